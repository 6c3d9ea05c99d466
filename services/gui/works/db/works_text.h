#pragma once
// Texts of the works database, which keeps them in UTF-8, into the wide
// texts of WorksInfo.

#include <string>
#include <string_view>

// Sets *out to the wide form of utf8 (ill-formed parts become U+FFFD),
// reusing the storage it has.
void assign_wide(std::string_view utf8, std::wstring* out);
