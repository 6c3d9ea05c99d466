#pragma once
// Walks over folder trees that copy file by file, and free names for cache
// files. Every entry of a folder is visited ("." and ".." are skipped by
// name); links to folders are never entered, and a destination inside the
// source is not walked into itself.

#include <functional>
#include <string>

namespace bo::utils {

// operation(source file, destination file): 0 or a negative result.
using File_Operation = std::function<int(const std::string& from, const std::string& to)>;

// Creates to with its parents, calls operation for each file of from
// (regular files and links to them) with the same name below to, and
// recurses into each sub-folder. -1 when from and to are the same text,
// either is empty, to cannot be created or from cannot be read; otherwise 0
// or the last negative result of an operation or of a sub-folder (the walk
// goes on after one).
int dir_walk_apply(const std::string& from, const std::string& to, const File_Operation& operation);

// dir_walk_apply with copy_file_make_dirs (existing files are overwritten).
int dir_copy_tree_files(const std::string& from, const std::string& to);

// Copies the tree like dir_copy_tree, but a file whose destination name is
// taken, or whose copy fails, is copied once more to the same folder under
// prefix + name; that second copy never overwrites either. -1 for the same
// text, an empty side, a destination that cannot be created or a source
// that cannot be read; otherwise 0 or the last negative result of a second
// copy or of a sub-folder.
int dir_copy_tree_renaming(const std::string& from, const std::string& to,
                           const std::string& prefix);

// The first name "cache_<n>.dat" (n from 0, at most 3000 tries) that does
// not exist in folder; empty when all are taken.
std::string free_cache_file_name(const std::string& folder);

}  // namespace bo::utils
