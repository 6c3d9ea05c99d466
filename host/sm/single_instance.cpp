/*
 * Keeps a named lock for the one running host and carries a later start's command to it over a
 * channel. Both sides cut their names down in the same way, so a lock called "Local\Aro" and a
 * title "Aro" meet on one channel. A frame is built once and offered again until it is taken or
 * the time is up.
 */
#include "host/sm/single_instance.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "common/log/log_manager.h"

namespace mev::sm {

// "Local\Aro" has its backslash at index 5, so the text from index 6, "Aro", is kept.
std::string Single_Instance::channel_name(const std::string& name) {
  std::size_t cut = name.find_last_of('\\');
  return cut == std::string::npos ? name : name.substr(cut + 1);
}

int Single_Instance::lock(const std::string& name) { return lock_.lock(channel_name(name)); }

int Single_Instance::unlock() { return lock_.unlock(); }

int Single_Instance::notify_running(const std::string& title, const char* data, int length,
                                    int code, int message, int timeout_ms) {
  using Clock = std::chrono::steady_clock;
  const std::string name = channel_name(title);
  uint32_t frame_code;
  std::string bytes;
  if (message <= 0) {
    frame_code = code == 0 ? 100u : static_cast<uint32_t>(code);
    if (length > 0 && data) bytes.assign(data, static_cast<std::size_t>(length));
  } else {
    frame_code = static_cast<uint32_t>(message);
    unsigned char words[8];
    for (int i = 0; i < 4; ++i) {
      // Low byte first: a length of 300 is sent as 44, 1, 0, 0. The cast to unsigned gives
      // negative values a defined bit pattern to shift.
      words[i] = static_cast<unsigned char>(static_cast<uint32_t>(length) >> (8 * i));
      words[4 + i] = static_cast<unsigned char>(static_cast<uint32_t>(code) >> (8 * i));
    }
    bytes.assign(reinterpret_cast<const char*>(words), sizeof(words));
  }

  // The running instance may not listen yet (it is starting), or its
  // queue may be full; neither has taken the text, so another try cannot
  // deliver it twice.
  constexpr auto retry_pause = std::chrono::milliseconds(50);
  // A negative timeout counts as zero, and the loop still makes one try.
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
  int sent = bo::platform::SEND_NO_LISTENER;
  int attempts = 0;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    sent = bo::platform::send_to_running_instance(
        name, frame_code, bytes.empty() ? nullptr : bytes.data(),
        static_cast<uint32_t>(bytes.size()), static_cast<int>(std::max<long long>(left, 1)));
    ++attempts;
    if (sent == bo::platform::SEND_TAKEN) return 0;
    // Gives up when the pause would reach the deadline: with 5000 ms no pause begins after about
    // 4950 ms.
    if (Clock::now() + retry_pause >= deadline) break;
    std::this_thread::sleep_for(retry_pause);
  }
  const char* why = sent == bo::platform::SEND_NO_LISTENER ? "nothing listens"
                    : sent == bo::platform::SEND_BUSY      ? "it takes no connection"
                                                           : "it did not answer";
  bo_log(bo::common::LM_ERROR,
         "Single_Instance::notify_running: the running %s did not take the command in %d ms "
         "(%d tries, %s)\n",
         name.c_str(), timeout_ms, attempts, why);
  return -1;
}

}  // namespace mev::sm
