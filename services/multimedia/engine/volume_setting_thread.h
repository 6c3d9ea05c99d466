#pragma once
// Applies volume changes to the mix at most once per 400 ms, the latest
// value of each kind winning, so that a dragged slider does not rebuild the
// mix on every step. The thread is owned and joined by this object.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace mev::svc::multimedia {

class VolumeSettingThread {
 public:
  // kind: 1 master, 2 music, 3 voice.
  using Apply = std::function<void(int kind, float volume)>;
  static constexpr int64_t MIN_INTERVAL_US = 400000;

  explicit VolumeSettingThread(Apply apply);
  ~VolumeSettingThread();
  VolumeSettingThread(const VolumeSettingThread&) = delete;
  VolumeSettingThread& operator=(const VolumeSettingThread&) = delete;

  // Stores the volume as pending for its kind; other types only wake the
  // thread.
  void request(int type, float volume);
  // Ends and joins the thread; later requests are ignored.
  void stop();
  // Number of times pending values were applied (for tests and logs).
  int applications();

 private:
  void run();

  Apply apply_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool pending_ = false;
  bool stopping_ = false;
  float master_ = -0.1f;
  float music_ = -0.1f;
  float voice_ = -0.1f;
  int applications_ = 0;
  std::thread thread_;
};

}  // namespace mev::svc::multimedia
