#pragma once
// Percent-encoding of form and query values, and its reverse. Locale-free;
// bytes are handled one by one, so UTF-8 texts are encoded byte by byte.

#include <string>
#include <string_view>

namespace bo::utils {

// Keeps the ASCII letters, digits, "_" and "-" (and "." when keep_dot is
// set); every other byte becomes "%" and two upper-case hex digits, so a
// blank is sent as %20 and a full stop as %2E. A text made only of kept
// characters comes back unchanged.
std::string url_escape(const std::string& text, bool keep_dot = false);

// For a text that may hold escapes already (a form value as it was posted,
// "key=value" pairs encoded one by one): keeps the unreserved characters
// (ASCII letters, digits, "-", ".", "_", "~"), the bytes in keep, and a "%"
// that starts a valid escape, so nothing is encoded twice; every other byte
// becomes "%" and two upper-case hex digits.
std::string url_escape_once(const std::string& text, std::string_view keep = {});

// "%" and two hex digits become that byte (a "%" not followed by two hex
// digits stays as it is); with plus_as_space a "+" becomes a blank.
std::string url_unescape(const std::string& text, bool plus_as_space);

}  // namespace bo::utils
