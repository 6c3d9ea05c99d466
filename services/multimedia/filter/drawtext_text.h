#pragma once
// User text placed into a drawtext filter inside a filter-graph text.

#include <string>

namespace mev::svc::multimedia {

// The text (UTF-8) as the value of drawtext's "text" option inside a graph
// text, escaped for both the option and the graph parser, so that quotes,
// colons, backslashes, brackets, commas, semicolons, blanks and newlines
// arrive as written. NUL characters are dropped. Use it together with
// DRAWTEXT_NO_EXPANSION so that percent signs stay plain text.
std::string drawtext_text(const std::string& text);

// Appended to a drawtext's options: the text is shown without expansion.
inline constexpr const char* DRAWTEXT_NO_EXPANSION = ":expansion=none";

}  // namespace mev::svc::multimedia
