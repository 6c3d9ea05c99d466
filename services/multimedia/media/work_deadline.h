#pragma once
// A bound on the work of a call into the media library (opening and
// analysing an input, reading a packet, seeking): the processor time the
// thread that armed it has used since. A damaged input that keeps a demuxer
// reading and parsing reaches it; a thread that a busy machine starves uses
// no processor time while it waits, so slowness alone never does. Armed on
// the thread that then makes the call; asked from the media library's
// interrupt check, on any thread.

#include <time.h>

#include <cstdint>
#include <mutex>

namespace mev::svc::multimedia {

class Work_Deadline {
 public:
  // From now, limit_ms of the calling thread's processor time.
  void arm(int limit_ms);
  void disarm();
  // Whether the armed thread has used its time; false while not armed.
  bool passed() const;

 private:
  mutable std::mutex lock_;
  bool armed_ = false;
  clockid_t clock_{};
  int64_t end_ns_ = 0;
};

// The interrupt callback over a Work_Deadline (its opaque): 1 once passed.
int work_deadline_passed(void* deadline);

}  // namespace mev::svc::multimedia
