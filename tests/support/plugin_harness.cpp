/*
 * Gives each live harness a plain C function that a loaded module can call, and routes that call
 * back to the harness object. A harness claims a slot in a process-wide table when built, and
 * load() passes that slot's trampoline to the module's startup. Messages from the module arrive in
 * on_host_entry(), which copies their data, picks an answer, records them and wakes waiters;
 * send() goes the other way through the callback that startup left in the descriptor. One mutex
 * guards the record, answers and readers, since the module may call from several threads.
 */
#include "tests/support/plugin_harness.h"

#include <dlfcn.h>

#include <array>
#include <atomic>
#include <cstring>

#include "common/text/text_convert.h"
#include "tests/support/mev_json_payload.h"

namespace aro::test {
namespace {

std::array<std::atomic<Plugin_Harness*>, Plugin_Harness::MAX_HARNESSES> g_slots{};

// A host entry is a bare function pointer with no room for an object, so the slot number is
// compiled into the function: trampoline<2> serves whichever harness holds slot 2. With the slot
// empty the module gets -1.
template <int I>
int trampoline(const char* message, std::intptr_t p1, std::intptr_t p2, std::intptr_t p3,
               std::intptr_t p4) {
  // Loaded once, so the pointer tested is the pointer used.
  Plugin_Harness* harness = g_slots[I].load();
  return harness ? harness->on_host_entry(message, p1, p2, p3, p4) : -1;
}

template <std::size_t... I>
constexpr std::array<Host_Entry, sizeof...(I)> make_trampolines(std::index_sequence<I...>) {
  return {&trampoline<static_cast<int>(I)>...};
}

constexpr auto g_trampolines =
    make_trampolines(std::make_index_sequence<Plugin_Harness::MAX_HARNESSES>());

}  // namespace

Plugin_Harness::Plugin_Harness() {
  for (int i = 0; i < MAX_HARNESSES; ++i) {
    // Reset for each slot, because a failed exchange overwrites it with the slot's current owner.
    Plugin_Harness* expected = nullptr;
    if (g_slots[i].compare_exchange_strong(expected, this)) {
      slot_ = i;
      break;
    }
  }
}

// Modules stay loaded after this, so the slot is emptied to turn their later calls into -1.
Plugin_Harness::~Plugin_Harness() {
  if (slot_ >= 0) g_slots[slot_].store(nullptr);
}

Host_Entry Plugin_Harness::host_entry() const {
  return slot_ >= 0 ? g_trampolines[slot_] : nullptr;
}

int Plugin_Harness::load(const std::filesystem::path& file, int flags) {
  if (slot_ < 0) return -1;
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return -1;
  auto startup = reinterpret_cast<Module_Startup>(dlsym(handle, "EBOStartup"));
  if (!startup) return -1;
  handle_ = reinterpret_cast<uint64_t>(handle);
  descriptor_ = Module_Descriptor{};
  descriptor_.flags = flags;
  // Set before startup runs, so the module can already send messages from inside it.
  descriptor_.host_entry = host_entry();
  descriptor_.handle = handle_;
  descriptor_.first_of_file = 1;
  std::snprintf(descriptor_.path, sizeof(descriptor_.path), "%s", file.c_str());
  return startup(&descriptor_, 0);
}

int Plugin_Harness::send(const std::string& message, std::intptr_t p1, std::intptr_t p2,
                         std::intptr_t p3, std::intptr_t p4) {
  if (!descriptor_.callback) return -1;
  return descriptor_.callback(message.c_str(), p1, p2, p3, p4);
}

int Plugin_Harness::send_json(const std::string& target, const std::wstring& payload,
                              Memory_Buffer* reply) {
  // Must outlive the call below, which passes only its address.
  const std::wstring wide_target = bo::common::to_wide(target);
  return send("internal.json", 0, reinterpret_cast<std::intptr_t>(reply),
              reinterpret_cast<std::intptr_t>(wide_target.c_str()),
              reinterpret_cast<std::intptr_t>(payload.c_str()));
}

// The words are copied, not what they point at: pointed-to data and the harness must last until
// the call ends. Dropping the future blocks until then.
std::future<int> Plugin_Harness::send_from_thread(const std::string& message, std::intptr_t p1,
                                                  std::intptr_t p2, std::intptr_t p3,
                                                  std::intptr_t p4) {
  return std::async(std::launch::async,
                    [this, message, p1, p2, p3, p4] { return send(message, p1, p2, p3, p4); });
}

void Plugin_Harness::answer(const std::string& message, int result) {
  answer(message, [result](const Recorded_Message&) { return result; });
}

void Plugin_Harness::answer(const std::string& message, Answer answer) {
  std::lock_guard<std::mutex> guard(lock_);
  answers_[message] = std::move(answer);
}

void Plugin_Harness::set_default_result(int result) {
  std::lock_guard<std::mutex> guard(lock_);
  default_result_ = result;
}

// Readers add up, unlike answers, where a later one replaces the earlier for the same name.
void Plugin_Harness::set_reader(const std::string& prefix, Reader reader) {
  std::lock_guard<std::mutex> guard(lock_);
  readers_.emplace_back(prefix, std::move(reader));
}

std::vector<Recorded_Message> Plugin_Harness::messages() const {
  std::lock_guard<std::mutex> guard(lock_);
  return messages_;
}

std::size_t Plugin_Harness::count(const std::string& message) const {
  std::lock_guard<std::mutex> guard(lock_);
  std::size_t n = 0;
  for (const auto& m : messages_) n += m.name == message ? 1 : 0;
  return n;
}

std::vector<Recorded_Message> Plugin_Harness::messages_from(std::size_t first,
                                                            std::size_t* clears) const {
  std::lock_guard<std::mutex> guard(lock_);
  if (clears) *clears = clears_;
  // With five messages recorded, first = 3 gives the last two and first = 5 gives none.
  if (first >= messages_.size()) return {};
  return {messages_.begin() + static_cast<std::ptrdiff_t>(first), messages_.end()};
}

void Plugin_Harness::clear() {
  std::lock_guard<std::mutex> guard(lock_);
  messages_.clear();
  ++clears_;
}

bool Plugin_Harness::wait_for_message(const std::string& message, std::chrono::milliseconds timeout,
                                      Recorded_Message* out, std::size_t times) {
  std::unique_lock<std::mutex> guard(lock_);
  const Recorded_Message* found = nullptr;
  // Searches afresh on each wake-up, since new messages may have moved the vector's storage; found
  // stays valid below because the lock is still held.
  auto seen = [&] {
    std::size_t n = 0;
    for (const auto& m : messages_) {
      if (m.name != message) continue;
      ++n;
      found = &m;
    }
    return n >= times;
  };
  if (!changed_.wait_for(guard, timeout, seen)) return false;
  if (out) *out = *found;
  return true;
}

int Plugin_Harness::on_host_entry(const char* message, std::intptr_t p1, std::intptr_t p2,
                                  std::intptr_t p3, std::intptr_t p4) {
  Recorded_Message record;
  record.name = message ? message : "";
  record.p1 = p1;
  record.p2 = p2;
  record.p3 = p3;
  record.p4 = p4;
  record.thread = std::this_thread::get_id();
  if (record.name == "service-find.json" && p3) {
    record.target = bo::common::to_utf8_string(reinterpret_cast<const wchar_t*>(p3));
    if (p4) record.payload = reinterpret_cast<const wchar_t*>(p4);
  } else if (record.name == "service-find.mev-json" && p3) {
    record.target = reinterpret_cast<const char*>(p3);
    if (p4 && carries_command_packet(record.target.c_str())) {
      record.bytes = reinterpret_cast<const char*>(p4);
    } else if (p4) {
      record.payload = reinterpret_cast<const wchar_t*>(p4);
    }
  }
  Answer answer;
  int result;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Every matching reader runs, in order of registration and under the lock, so a reader must
    // not call harness methods that take it.
    for (const auto& [prefix, reader] : readers_) {
      if (record.name.compare(0, prefix.size(), prefix) == 0) reader(&record);
    }
    auto it = answers_.find(record.name);
    if (it != answers_.end()) answer = it->second;
    result = default_result_;
  }
  // The answer runs outside the lock: it may call back into the module.
  if (answer) result = answer(record);
  {
    // Recorded only after the answer has run, so a waiter that sees the message knows its answer
    // is finished. Messages sent during the answer are recorded before this one.
    std::lock_guard<std::mutex> guard(lock_);
    messages_.push_back(std::move(record));
  }
  changed_.notify_all();
  return result;
}

}  // namespace aro::test
