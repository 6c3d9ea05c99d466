#pragma once
// The single-instance guard of the host: holds the instance lock while the
// host runs and hands a second start's command text to the running one.

#include <cstdint>
#include <string>

#include "common/module/singleton.h"
#include "common/platform/instance_channel.h"

namespace mev::sm {

class Single_Instance : public bo::common::Singleton<Single_Instance> {
 public:
  // name is the lock's name ("Local\Aro": the part after the last '\' is
  // used). 0 when this process now holds it, -1 when another does.
  int lock(const std::string& name);
  // Releases the lock; 0.
  int unlock();
  // Hands data to the running instance whose channel is named title. 0
  // only once it answered, which it does after taking the text; until then
  // (not listening yet, a crowded queue, a dropped connection) it tries
  // again within timeout_ms, then gives -1. With
  // message <= 0 the frame carries code (100 when 0) and the data; with
  // message > 0 it carries message as its code and, as bytes, length and
  // code as two 32-bit little-endian words.
  int notify_running(const std::string& title, const char* data, int length, int code, int message,
                     int timeout_ms);
  bool held() const { return lock_.held(); }

  static std::string channel_name(const std::string& name);

 private:
  friend class bo::common::Singleton<Single_Instance>;
  Single_Instance() = default;

  bo::platform::Instance_Lock lock_;
};

}  // namespace mev::sm
