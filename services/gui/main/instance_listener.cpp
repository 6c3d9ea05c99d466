/*
 * Queues command texts that arrive on the channel's thread and passes them to the receiver through
 * the event loop of its context. Both take() and attach() end in schedule_locked(), which keeps at
 * most one hand_on() posted at a time; that one call empties the whole queue. One mutex guards the
 * queue, the context, the receiver and the scheduled flag.
 */
#include "services/gui/main/instance_listener.h"

#include <utility>

#include <QMetaObject>
#include <QObject>

#include "common/log/log_manager.h"

namespace gui {

Instance_Listener::~Instance_Listener() { stop(); }

int Instance_Listener::start(const std::string& name) {
  const int result = channel_.start(
      name, [this](uint32_t code, std::string bytes) { take(code, std::move(bytes)); });
  if (result != 0)
    bo_log(bo::common::LM_INFO, "Instance_Listener::start: not serving %s\n", name.c_str());
  return result;
}

void Instance_Listener::stop() {
  // The channel goes first, without the lock: its thread may be waiting for the lock in take(),
  // and joining it while holding the lock would deadlock.
  channel_.stop();
  std::lock_guard<std::mutex> guard(lock_);
  pending_.clear();
}

void Instance_Listener::take(uint32_t code, std::string bytes) {
  // Only the hand-over of a command text is part of the protocol.
  if (code != HAND_OVER_CODE) {
    bo_log(bo::common::LM_WARNING, "Instance_Listener::take: frame with code %u ignored\n", code);
    return;
  }
  const std::size_t nul = bytes.find('\0');
  // A text ends at its first NUL: "open\0xy" is queued as "open".
  if (nul != std::string::npos) bytes.resize(nul);
  bo_log(bo::common::LM_INFO, "Instance_Listener::take: %s\n", bytes.c_str());
  std::lock_guard<std::mutex> guard(lock_);
  pending_.push_back(std::move(bytes));
  schedule_locked();
}

void Instance_Listener::attach(QObject* context, Receiver receiver) {
  std::lock_guard<std::mutex> guard(lock_);
  context_ = context;
  receiver_ = std::move(receiver);
  scheduled_ = false;
  schedule_locked();
}

void Instance_Listener::detach() {
  std::lock_guard<std::mutex> guard(lock_);
  context_ = nullptr;
  receiver_ = nullptr;
  scheduled_ = false;
}

void Instance_Listener::schedule_locked() {
  if (!context_ || !receiver_ || scheduled_ || pending_.empty()) return;
  scheduled_ = true;
  // Under the lock, so that detach() (before the context goes away) cannot
  // pass a post in flight; a post whose context is destroyed is dropped.
  QMetaObject::invokeMethod(
      context_, [this] { hand_on(); }, Qt::QueuedConnection);
}

void Instance_Listener::hand_on() {
  std::deque<std::string> texts;
  Receiver receiver;
  {
    std::lock_guard<std::mutex> guard(lock_);
    scheduled_ = false;
    // After detach() the texts stay queued for the next attach().
    if (!receiver_) return;
    texts.swap(pending_);
    receiver = receiver_;
  }
  // Called outside the lock, so that the receiver may call attach() or detach() itself.
  for (const std::string& text : texts) receiver(text);
}

}  // namespace gui
