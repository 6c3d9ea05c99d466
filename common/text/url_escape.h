#pragma once
// Percent-encoding of form and query values sent to the sites: ASCII
// letters, digits, "_" and "-" (and "." when asked) stay as they are, every
// other byte becomes "%" and two upper-case hex digits. A plain value is
// therefore sent byte for byte as it was.

#include <string>

namespace bo::utils {

std::string url_escape(const std::string& text, bool keep_dot = false);

}  // namespace bo::utils
