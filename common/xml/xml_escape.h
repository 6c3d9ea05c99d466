#pragma once
// Entity escaping of the XML wrapper.

#include <cstddef>
#include <string>

namespace TARN {

// Replaces the five markup characters (" & ' < >) by their entities and a
// carriage return by "&#13;" (a raw one would be folded by the parser's
// line-end handling); every other byte stays. A text without such
// characters comes back unchanged.
std::string xml_escape(const std::string& text);

// xml_escape plus tab and line feed as character references, for attribute
// values: a parser turns raw white space in an attribute into blanks.
std::string xml_escape_attribute(const std::string& text);

// Resolves the five named entities of xml_escape; any other ampersand is
// copied unchanged. The result replaces out, or is appended when append is set.
void xml_unescape(const char* data, std::size_t length, std::string& out, bool append);

}  // namespace TARN

using TARN::xml_escape;
