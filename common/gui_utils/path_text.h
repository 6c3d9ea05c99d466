#pragma once
// Small path and name texts: parents, joining, extensions and splitting at
// the last separator. Purely textual; the file system is never asked.

#include <string>

namespace bo::utils {

// True when path has a parent part ("a" has none; the root is its own and
// counts as none).
bool has_parent_path(const std::wstring& path);

// base joined with part by one "/" (none is added when either side already
// has one at the join); an empty side gives the other. A part that begins
// with "/" is appended, never taken as a new root.
std::string path_append(const std::string& base, const std::wstring& part);

// The text after the last "."; empty when there is none.
std::string file_extension(const std::string& name);

// Finds the last character of text that is one of set: empty text when
// there is none; else the text after it (after set) or the text up to and
// including it.
std::string split_at_last(const std::string& text, const std::string& set, bool after);

// Splits at the last "/": folder gets the part up to and including it, name
// the rest. False (outputs untouched) when there is no "/".
bool split_path_w(const std::wstring& path, std::wstring& folder, std::wstring& name);

// The part of path after its last "/", or the whole path when it has none.
std::string path_file_name(const std::string& path);

}  // namespace bo::utils
