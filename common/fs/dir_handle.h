#pragma once
// An open folder listing that closes itself.

#include <dirent.h>

#include <memory>
#include <string>

namespace bo::utils {

struct Dir_Closer {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

using Dir_Handle = std::unique_ptr<DIR, Dir_Closer>;

// opendir of folder (UTF-8); empty when it cannot be opened.
inline Dir_Handle open_dir(const std::string& folder) {
  return Dir_Handle(::opendir(folder.c_str()));
}

}  // namespace bo::utils
