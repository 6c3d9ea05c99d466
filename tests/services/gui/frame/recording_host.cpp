/*
 * Installs a lambda as the GUI service's entry point that logs each message and answers it from
 * tables the test filled in. For a service call p2 is the reply buffer, p3 the target and p4 the
 * body; a handler is tried first, then the fixed reply, and with neither the result is -1. One
 * mutex guards the log and the tables, so calls may come from other threads.
 */
#include "tests/services/gui/frame/recording_host.h"

#include "common/io/memory_buffer.h"
#include "services/gui/core/gui_service.h"
#include "tests/support/mev_json_payload.h"

namespace {

// The length is in bytes and leaves out the terminator: seven letters of four bytes each give 28.
// Without a buffer the text is dropped.
void append(Memory_Buffer* reply, const std::wstring& text) {
  if (reply) reply->append(text.c_str(), static_cast<uint32_t>(text.size() * sizeof(wchar_t)));
}

}  // namespace

Recording_Host::Recording_Host() {
  gui_service::install([this](const char* message, std::intptr_t, std::intptr_t p2,
                              std::intptr_t p3, std::intptr_t p4) {
    Recorded_Call call;
    call.message = message;
    auto* reply = reinterpret_cast<Memory_Buffer*>(p2);
    Handler handler;
    {
      std::lock_guard<std::mutex> guard(lock_);
      const bool mev_json = call.message == "service-find.mev-json";
      // Only a service call carries texts; other messages' words may be
      // numbers.
      if (mev_json && p3) call.target = reinterpret_cast<const char*>(p3);
      // The target decides how p4 is read, so it must be set first; a narrow packet read as wide
      // text could run past its end.
      if (mev_json && p4 && aro::test::carries_command_packet(call.target.c_str())) {
        call.packet = reinterpret_cast<const char*>(p4);
      } else if (mev_json && p4) {
        call.payload = reinterpret_cast<const wchar_t*>(p4);
      }
      // Logged before the lookup, so requests nobody answers are seen in calls() too.
      calls_.push_back(call);
      if (!mev_json) {
        auto it = message_answers_.find(call.message);
        if (it == message_answers_.end()) return 0;
        append(reply, it->second);
        return 0;
      }
      auto h = handlers_.find(call.target);
      if (h != handlers_.end()) {
        // Copied, so it can run after the lock is released even if on() replaces the entry.
        handler = h->second;
      } else {
        auto it = answers_.find(call.target);
        if (it == answers_.end()) return -1;
        append(reply, it->second);
        return 0;
      }
    }
    // Outside the lock: a handler may send again.
    return handler(call, reply);
  });
}

Recording_Host::~Recording_Host() { gui_service::uninstall(); }

void Recording_Host::answer(const std::string& target, const std::wstring& reply) {
  std::lock_guard<std::mutex> guard(lock_);
  answers_[target] = reply;
}

void Recording_Host::on(const std::string& target, Handler handler) {
  std::lock_guard<std::mutex> guard(lock_);
  handlers_[target] = std::move(handler);
}

void Recording_Host::answer_message(const std::string& message, const std::wstring& reply) {
  std::lock_guard<std::mutex> guard(lock_);
  message_answers_[message] = reply;
}

std::vector<Recorded_Call> Recording_Host::calls() const {
  std::lock_guard<std::mutex> guard(lock_);
  return calls_;
}

std::vector<Recorded_Call> Recording_Host::calls_to(const std::string& target) const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<Recorded_Call> found;
  for (const Recorded_Call& call : calls_) {
    if (call.message == "service-find.mev-json" && call.target == target) found.push_back(call);
  }
  return found;
}

// Answers and handlers stay in place; only the log is emptied.
void Recording_Host::clear() {
  std::lock_guard<std::mutex> guard(lock_);
  calls_.clear();
}
