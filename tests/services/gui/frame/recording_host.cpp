#include "tests/services/gui/frame/recording_host.h"

#include "common/io/memory_buffer.h"
#include "services/gui/upload/gui_service.h"

Recording_Host::Recording_Host() {
  gui_service::install([this](const char* message, std::intptr_t, std::intptr_t p2,
                              std::intptr_t p3, std::intptr_t p4) {
    Recorded_Call call;
    call.message = message;
    // Only a service call carries texts; other messages' words may be numbers.
    const bool texts = call.message == "service-find.mev-json";
    if (texts && p3) call.target = reinterpret_cast<const char*>(p3);
    if (texts && p4) call.payload = reinterpret_cast<const wchar_t*>(p4);
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back(call);
    if (!texts) return 0;
    auto it = answers_.find(call.target);
    if (it == answers_.end()) return -1;
    if (auto* reply = reinterpret_cast<Memory_Buffer*>(p2))
      reply->append(it->second.c_str(), it->second.size() * sizeof(wchar_t));
    return 0;
  });
}

Recording_Host::~Recording_Host() { gui_service::uninstall(); }

void Recording_Host::answer(const std::string& target, const std::wstring& reply) {
  std::lock_guard<std::mutex> guard(lock_);
  answers_[target] = reply;
}

std::vector<Recorded_Call> Recording_Host::calls() const {
  std::lock_guard<std::mutex> guard(lock_);
  return calls_;
}
