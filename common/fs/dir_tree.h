#pragma once
// Copying and deleting folder trees. Symbolic links are never followed
// into folders: a link is copied or deleted as what it is, never its target.

#include <functional>
#include <string>

namespace bo::utils {

// Copies the content of from_folder into to_folder (created with its
// parents). 0 on success; -1 when the two are the same text, the
// destination is empty, the source cannot be read, the destination cannot
// be created or already holds a file of a name being copied; otherwise the
// last negative result of a file copy (the walk goes on after one).
int dir_copy_tree(const std::string& from_folder, const std::string& to_folder);

// Deletes the files and sub-folders of a folder, then the folder, going on
// after a failure. True when the folder is gone afterwards (also when it
// did not exist).
bool dir_remove_tree(const std::string& folder);
// The same, giving up (false) as soon as cancelled() holds; it is looked at
// before every file, so a large tree never holds a stop up.
bool dir_remove_tree(const std::string& folder, const std::function<bool()>& cancelled);

}  // namespace bo::utils
