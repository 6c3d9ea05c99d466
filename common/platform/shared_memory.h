#pragma once
// A named POSIX shared-memory object mapped read/write, owner-only (0600).
//
// A POSIX object outlives the processes that used it, so "newly created"
// cannot be learned from the object alone. Every opener therefore holds a
// shared flock on a companion lock file for as long as it keeps the
// mapping; an opener that can take that lock exclusively is the only one
// and treats the object as new. Opening, the freshness test and the
// caller's set-up run under a second, exclusive lock (an open-file-
// description lock on the same file), so two openers never set up the
// object at the same time.
//
// The process that made the object removes it when it lets go last: its
// last opener's close(), or remove_if_made_here() when the process ends
// without closing what its modules opened.

#include <cstddef>
#include <functional>
#include <string>

namespace bo::platform {

class Shared_Memory {
 public:
  enum class Failure { NONE, OBJECT, VIEW };

  Shared_Memory() = default;
  ~Shared_Memory();
  Shared_Memory(const Shared_Memory&) = delete;
  Shared_Memory& operator=(const Shared_Memory&) = delete;

  // Opens or creates `name` ("/name") and maps `size` bytes. An existing
  // object that is not owned by this user, or is shorter than `size`, is
  // refused. `setup` (may be empty) runs on the mapped bytes before any
  // other opener gets them; `fresh` is true when no other opener holds the
  // object. 0 on success; otherwise an errno value, with failure() telling
  // whether the object could not be opened or the view not mapped.
  int open(const std::string& name, std::size_t size, const std::string& lock_path,
           const std::function<void(unsigned char* view, bool fresh)>& setup);

  // Unmaps and lets go of the lock. The object goes too when this process
  // made it and no opener anywhere holds it any more.
  void close();

  // Removes the object when this process made it and no other process
  // holds it, whatever openers of this process still do (for a process
  // about to end). True when it was removed.
  static bool remove_if_made_here(const std::string& name, const std::string& lock_path);

  unsigned char* data() const { return view_; }
  std::size_t size() const { return size_; }
  bool fresh() const { return fresh_; }
  Failure failure() const { return failure_; }

  // The companion lock file for an object name: "<dir>/<name without
  // slashes>.lock" in the private runtime folder (runtime_folder.h).
  static std::string default_lock_path(const std::string& name);

 private:
  int fail(Failure where, int error);

  unsigned char* view_ = nullptr;
  std::size_t size_ = 0;
  int lock_fd_ = -1;
  std::string name_;
  bool fresh_ = false;
  Failure failure_ = Failure::NONE;
};

}  // namespace bo::platform
