#pragma once
// File paths and rectangles in the texts the filter-graph builders write.

#include <string>

namespace mev::svc::multimedia {

// A path (UTF-8) as one option value inside a filter-graph text, e.g. the
// fontfile of drawtext or the file of movie: written as
//   movie=filename=<escape_filter_path(path)>
// The path is escaped for the option parser (\ ' :) and the result once
// more for the graph parser (\ ' [ ] , ;), so blanks, quotes, colons,
// commas, backslashes and any UTF-8 text arrive unchanged.
std::string escape_filter_path(const std::string& path);

// UTF-8 passes unchanged: the media library reads UTF-8 paths on this
// system. Kept so callers convert at one place.
std::string utf8_to_ansi(const std::string& text);

// left <= x <= left + width and top <= y <= top + height.
bool point_in_rect(double x, double y, double left, double top, double width, double height);

}  // namespace mev::svc::multimedia
