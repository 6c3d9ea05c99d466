#pragma once
// The small path toolkit of the common library: joining, splitting and
// combining paths. Paths travel as UTF-8 std::string; the wide forms exist
// for callers that hold wide text. The separator is "/".

#include <string>

namespace bo::utils {

// folder + "/" + name, without doubling a separator the folder already ends
// with. An empty folder gives the name alone, never a path at the root.
std::wstring path_join(const std::wstring& folder, const std::wstring& name);
std::string path_join_utf8(const std::string& folder, const std::string& name);
// The same for C strings (null counts as empty).
std::string path_join_w(const char* folder, const char* name);

// Combines folder and name and resolves "." and ".." parts; a name that is
// itself absolute replaces the folder. Empty when the result would exceed
// the system's path limit.
std::wstring path_combine_w(const std::wstring& folder, const std::wstring& name);

// A path written in Windows form, as this system's files from that platform
// may hold, in the form of this one: "\" becomes "/", and the forms that
// have no equivalent here (a "\\?\" prefix, a drive letter) are dropped,
// so "C:\a\b" becomes "/a/b".
std::string native_path(const std::string& path);

// Splits at the last "/": the folder part keeps the "/", the name part is
// the rest. False, with both outputs untouched, when there is no "/".
bool path_split(const std::string& path, std::string& folder_out, std::string& name_out);
// The folder part of path_split, or an empty text when there is no "/".
std::string path_folder(const std::string& path);

}  // namespace bo::utils
