#pragma once
// One process at a time over a folder of files it keeps: an exclusive
// flock on a lock file in the folder, held while the object holds it. The
// kernel lets go of it with the process, so a killed one leaves no stale
// lock behind.

#include <string>

namespace bo::utils {

class Folder_Lock {
 public:
  Folder_Lock() = default;
  ~Folder_Lock() { release(); }
  Folder_Lock(const Folder_Lock&) = delete;
  Folder_Lock& operator=(const Folder_Lock&) = delete;

  // Takes the lock of the lock file at path (made, with its folders, when
  // missing), letting go of one held before: 0, EWOULDBLOCK while another
  // holder has it, or another errno value.
  int take(const std::string& path);
  // Holds the lock of the lock file at path: taken unless it is held
  // already. False while another holder has it (or it cannot be taken);
  // the log then says so, naming caller.
  bool keep(const std::string& path, const char* caller);
  void release();
  bool held() const { return fd_ >= 0; }
  // The lock file held (empty when none).
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace bo::utils
