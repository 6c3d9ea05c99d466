#pragma once
// The running window's end of the single-instance channel: a second start
// of the program hands its command text over the channel; the texts are
// taken on the channel's own thread and handed, in order, to a receiver on
// the UI thread. Texts that come before a receiver is attached (the main
// frame is not built yet) wait for it.

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "common/platform/instance_channel.h"

class QObject;

namespace gui {

class Instance_Listener {
 public:
  using Receiver = std::function<void(const std::string& text)>;
  // The code a second start sends its command text with.
  static constexpr uint32_t HAND_OVER_CODE = 100;

  Instance_Listener() = default;
  Instance_Listener(const Instance_Listener&) = delete;
  Instance_Listener& operator=(const Instance_Listener&) = delete;
  ~Instance_Listener();

  // Serves the named channel; -1 when this process does not hold the
  // channel's lock or the channel cannot be set up.
  int start(const std::string& name);
  // Stops serving and joins the channel's thread; texts not yet handed on
  // are dropped.
  void stop();
  bool listening() const { return channel_.listening(); }

  // From now on texts go to receiver, called on context's thread (the UI
  // thread) through its event loop; waiting texts go first. context must
  // outlive the attachment: detach before it is destroyed.
  void attach(QObject* context, Receiver receiver);
  void detach();

  // Takes one frame as the channel does (public for the channel's handler).
  void take(uint32_t code, std::string bytes);

 private:
  void schedule_locked();
  void hand_on();

  bo::platform::Instance_Listener channel_;
  std::mutex lock_;
  std::deque<std::string> pending_;
  QObject* context_ = nullptr;
  Receiver receiver_;
  bool scheduled_ = false;
};

}  // namespace gui
