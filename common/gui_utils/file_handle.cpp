/*
 * Gives a C stream a single owner: moving hands the pointer over, and opening or assigning closes
 * the old stream first.
 */
#include "common/gui_utils/file_handle.h"

namespace bo::utils {

File_Handle& File_Handle::operator=(File_Handle&& other) noexcept {
  if (this != &other) {
    close();
    file = other.file;
    other.file = nullptr;
  }
  return *this;
}

bool File_Handle::open(const std::string& path, bool read) {
  close();
  if (path.empty()) return false;
  // "e": close-on-exec, so no child inherits the stream.
  file = std::fopen(path.c_str(), read ? "rbe" : "wbe");
  return file != nullptr;
}

void File_Handle::close() {
  // Nulling the pointer afterwards makes a second close, or the destructor, harmless.
  if (file) std::fclose(file);
  file = nullptr;
}

}  // namespace bo::utils
