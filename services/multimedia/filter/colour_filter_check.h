#pragma once
// Checks a colour-filter text that comes with a downloaded effect pack
// before it goes into a picture graph.

#include <string>

namespace mev::svc::multimedia {

// The text must be a plain chain of picture filters "a=...,b=...": no graph
// labels, no second chain, only filters with one picture input and one
// picture output that open no file, device or library and run no commands.
// A file-taking option is allowed only with the marker as its whole value.
// On success out is the text with every marker replaced by prepared_path
// (already escaped for a graph text) and the result is true; otherwise
// reason says why and out is left empty.
bool check_colour_filter(const std::string& text, const std::string& marker,
                         const std::string& prepared_path, std::string& out, std::string& reason);

}  // namespace mev::svc::multimedia
