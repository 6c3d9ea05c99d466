/*
 * Asks the kernel through /proc/self/exe where the running program lies and cuts the folder out of
 * the answer; an empty file name carries through as an empty folder.
 */
#include "common/fs/module_path.h"

#include <unistd.h>

#include <vector>

#include "common/fs/path_utils.h"
#include "common/text/text_convert.h"

namespace bo::utils {

std::string module_file_name() {
  std::vector<char> buffer(4096);
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  // readlink cuts a long target without an error, so a full buffer counts as failure.
  if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) return std::string();
  return std::string(buffer.data(), static_cast<size_t>(n));
}

std::string module_folder() { return path_folder(module_file_name()); }

std::wstring module_folder_w() {
  std::string folder = module_folder();
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return bo::common::to_wide(folder);
}

}  // namespace bo::utils
