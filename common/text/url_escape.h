#pragma once
// Percent-encoding of form and query values, and its reverse. Locale-free;
// bytes are handled one by one, so UTF-8 texts are encoded byte by byte.

#include <string>

namespace bo::utils {

// Keeps the ASCII letters, digits, "_" and "-" (and "." when keep_dot is
// set); every other byte becomes "%" and two upper-case hex digits, so a
// blank is sent as %20 and a full stop as %2E. A text made only of kept
// characters comes back unchanged.
std::string url_escape(const std::string& text, bool keep_dot = false);

// "%" and two hex digits become that byte (a "%" not followed by two hex
// digits stays as it is); with plus_as_space a "+" becomes a blank.
std::string url_unescape(const std::string& text, bool plus_as_space);

}  // namespace bo::utils
