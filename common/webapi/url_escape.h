#pragma once
// Percent-encoding of form and query values sent to the sites.

#include <string>

namespace bo::utils {

// Keeps ASCII letters, digits, "_" and "-" (and "." when keep_dot is set)
// and writes every other byte as "%" and two upper-case hex digits. Plain
// values (ids, hex digests, tokens) come out unchanged.
std::string url_escape(const std::string& text, bool keep_dot);

}  // namespace bo::utils
