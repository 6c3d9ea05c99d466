#include "common/fs/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "common/fs/file_utils.h"
#include "common/fs/path_utils.h"

namespace bo::utils {
namespace {

// Makes the rename itself durable.
void sync_folder(const std::string& path) {
  const std::string folder = path_folder(path);
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

int write_file_atomic(const std::string& path, const void* data, std::size_t length) {
  if (path.empty() || path.back() == '/') return -EINVAL;
  std::string pattern = path + ".tmp-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return -errno;
  const std::string temp(name.data());

  struct stat st;
  if (::stat(path.c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);

  int result = write_all(fd, data, length) ? 0 : -errno;
  if (result == 0 && ::fsync(fd) != 0) result = -errno;
  if (::close(fd) != 0 && result == 0) result = -errno;
  if (result == 0 && ::rename(temp.c_str(), path.c_str()) != 0) result = -errno;
  if (result != 0) {
    ::unlink(temp.c_str());
    return result;
  }
  sync_folder(path);
  return 0;
}

}  // namespace bo::utils
