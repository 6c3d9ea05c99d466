#pragma once
// Wide JSON writer with the layout of boost's indented property-tree writer:
// four spaces per level, every value a quoted string, a tree whose children
// all have empty keys written as an array, an empty node as "", and a line end
// after the closing brace. Unlike boost's wide writer on a 32-bit wchar_t it
// keeps characters above U+FFFF, writing them as UTF-16 surrogate-pair
// escapes ("\uD83D\uDE00"), the same text a 16-bit wchar_t gives.

#include <string>

#include <boost/property_tree/ptree_fwd.hpp>

namespace bo::common {

// Appends the JSON text of tree to out. False, with out untouched, when the
// tree cannot be written as JSON: the root holds a value, or a node holds both
// a value and children.
bool write_json_wide(const boost::property_tree::wptree& tree, std::wstring& out);

// Escapes one key or value the way the writer does (without the quotes).
void append_json_escaped(std::wstring& out, const std::wstring& text);

}  // namespace bo::common
