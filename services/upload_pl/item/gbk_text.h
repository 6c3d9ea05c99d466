#pragma once
// Wide text in the GBK code page (the site's item service decodes its form
// values that way), through the C library's converter. A character GBK
// cannot hold becomes "?" and is counted.

#include <cstddef>
#include <string>

namespace mev::svc::upload_pl {

std::string to_gbk(const std::wstring& text, std::size_t* replaced = nullptr);

}  // namespace mev::svc::upload_pl
