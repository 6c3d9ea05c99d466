#pragma once
// A failure's detail may hold a whole answer of the site: its start is
// enough to tell the reason.

#include <string>

namespace bo::svc::upload {

// The detail's first 256 bytes at most, cut where no UTF-8 character is
// split.
std::string short_reason(const std::string& detail);

}  // namespace bo::svc::upload
