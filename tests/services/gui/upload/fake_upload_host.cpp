/*
 * Stands in for the GUI's host service: it records each call and answers it from canned replies
 * chosen by target or by the method named in the packet. Calls may come from pool workers while a
 * test changes answers, so lock_ guards the recorded calls, the replies and the hook. The reply is
 * picked under the lock, then the hook runs and the buffer is filled without it.
 */
#include "tests/services/gui/upload/fake_upload_host.h"

#include <algorithm>

#include "common/io/memory_buffer.h"
#include "services/gui/core/gui_service.h"
#include "services/gui/upload/upload_pools.h"
#include "tests/support/mev_json_payload.h"

Fake_Upload_Host::Fake_Upload_Host() {
  gui_service::install([this](const char* message, std::intptr_t, std::intptr_t p2,
                              std::intptr_t p3, std::intptr_t p4) {
    Upload_Call call;
    call.message = message;
    if (p3) call.target = reinterpret_cast<const char*>(p3);
    // The target decides how p4 is read: as char text for a command packet, otherwise as wchar_t
    // text.
    const bool first_site = aro::test::carries_command_packet(call.target.c_str());
    if (p4 && first_site) call.packet = reinterpret_cast<const char*>(p4);
    if (p4 && !first_site) call.payload = reinterpret_cast<const wchar_t*>(p4);
    auto* reply = reinterpret_cast<Memory_Buffer*>(p2);
    if (reply) call.reply_capacity = reply->capacity;
    std::function<void(const Upload_Call&)> hook;
    std::string narrow;
    std::wstring wide;
    bool known = false;
    {
      std::lock_guard<std::mutex> guard(lock_);
      calls_.push_back(call);
      // Copied so that it runs unlocked and may itself call answer or calls.
      hook = hook_;
      if (auto it = narrow_.find(call.target); it != narrow_.end()) {
        narrow = it->second;
        known = true;
      }
      if (auto it = wide_.find(call.target); it != wide_.end()) {
        wide = it->second;
        known = true;
      }
      // A method match overrides a narrow reply set for the target. Inside this loop reply is the
      // canned text, not the buffer.
      for (const auto& [method, reply] : methods_) {
        // The tags force a whole-name match: "upload.add" does not match "upload.addupload".
        if (call.packet.find("<s>" + method + "</s>") == std::string::npos) continue;
        narrow = reply;
        known = true;
      }
    }
    // Runs for unanswered calls too. An answer it sets counts from the next call, as this reply is
    // already chosen.
    if (hook) hook(call);
    if (!known) return -1;
    if (reply) {
      // A receiver never writes past the buffer the sender gave.
      const uint32_t room = reply->capacity;
      if (!narrow.empty()) {
        // Keeps one character free: a capacity of 8 takes at most 7, and 0 takes none.
        const uint32_t n = std::min<uint32_t>(room ? room - 1 : 0, narrow.size());
        reply->append(narrow.data(), n);
      } else {
        // Capacity is in bytes: with a 4-byte wchar_t, 18 bytes hold 4 characters, so at most 3
        // are copied.
        const uint32_t chars = room / sizeof(wchar_t);
        const uint32_t n = std::min<uint32_t>(chars ? chars - 1 : 0, wide.size());
        reply->append(wide.data(), n * sizeof(wchar_t));
      }
    }
    return 0;
  });
}

Fake_Upload_Host::~Fake_Upload_Host() {
  // The pools' workers may still be sending through this host: they are
  // joined before it goes.
  shutdownUploadPools();
  gui_service::uninstall();
}

void Fake_Upload_Host::answer(const std::string& target, const std::string& reply) {
  std::lock_guard<std::mutex> guard(lock_);
  narrow_[target] = reply;
}

void Fake_Upload_Host::answer_wide(const std::string& target, const std::wstring& reply) {
  std::lock_guard<std::mutex> guard(lock_);
  wide_[target] = reply;
}

void Fake_Upload_Host::answer_method(const std::string& method, const std::string& reply) {
  std::lock_guard<std::mutex> guard(lock_);
  methods_[method] = reply;
}

void Fake_Upload_Host::on_call(std::function<void(const Upload_Call&)> hook) {
  std::lock_guard<std::mutex> guard(lock_);
  hook_ = std::move(hook);
}

std::vector<Upload_Call> Fake_Upload_Host::calls() const {
  std::lock_guard<std::mutex> guard(lock_);
  return calls_;
}

// Takes no lock itself, since calls() does and the mutex is not recursive.
std::vector<Upload_Call> Fake_Upload_Host::calls_to(const std::string& target) const {
  std::vector<Upload_Call> out;
  for (const Upload_Call& c : calls()) {
    if (c.target == target) out.push_back(c);
  }
  return out;
}

// Forgets only the recorded calls; replies and hook stay.
void Fake_Upload_Host::clear() {
  std::lock_guard<std::mutex> guard(lock_);
  calls_.clear();
}
