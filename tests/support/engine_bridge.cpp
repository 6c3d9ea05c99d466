/*
 * Joins two harnesses: attach routes the window's requests into forward, which notes them and
 * sends them to the engine, while the answer installed by load notes the engine's notices and
 * passes on the gui ones. One plain mutex guards both lists and the deliver function; it is
 * released before the engine or that function is called, so the calls may nest. Requests get
 * through only after load has succeeded.
 */
#include "tests/support/engine_bridge.h"

#include <cstring>

namespace aro::test {

Engine_Bridge::~Engine_Bridge() {
  if (!loaded_) return;
  // Comes first so that notices caused by the shutdown requests below are not handed to a test
  // function whose captures may be gone.
  set_deliver(nullptr);
  request("multimedia.play_stop");
  request("multimedia.set_livewindow", L"{\"ptr_addr\":\"0\"}");
  engine_.send("internal.stop");
  engine_.send("internal.fini");
}

bool Engine_Bridge::load(const std::filesystem::path& plugin) {
  // Every notice the engine sends is copied by the harness before this
  // answer runs; it is handed on at once, on the engine's thread.
  engine_.answer("service-find.mev-json", [this](const Recorded_Message& m) {
    Deliver deliver;
    {
      std::lock_guard<std::mutex> guard(lock_);
      notices_.push_back({m.target, m.payload});
      deliver = deliver_;
    }
    if (deliver && m.target.rfind("gui.", 0) == 0) deliver(m.target, m.payload);
    return 0;
  });
  if (engine_.load(plugin) != 0 || !engine_.callback()) return false;
  // Stays false when init refuses, and the destructor then sends no stop or fini.
  loaded_ = engine_.send("internal.init") == 0;
  return loaded_;
}

void Engine_Bridge::attach(Plugin_Harness& window) {
  window.answer("service-find.mev-json", [this](const Recorded_Message& m) {
    if (m.target.rfind("multimedia.", 0) != 0) return -1;
    return forward(m.target, m.payload, reinterpret_cast<Memory_Buffer*>(m.p2));
  });
}

void Engine_Bridge::set_deliver(Deliver deliver) {
  std::lock_guard<std::mutex> guard(lock_);
  deliver_ = std::move(deliver);
}

int Engine_Bridge::forward(const std::string& target, const std::wstring& payload,
                           Memory_Buffer* reply) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Noted before the check below, so requests that are turned away count as well.
    requests_.push_back({target, payload});
  }
  if (!loaded_ || !reply) return -1;
  return engine_.send("internal.json", 0, reinterpret_cast<std::intptr_t>(reply),
                      reinterpret_cast<std::intptr_t>(target.c_str()),
                      reinterpret_cast<std::intptr_t>(payload.c_str()));
}

std::wstring Engine_Bridge::request(const std::string& target, const std::wstring& payload) {
  Memory_Buffer reply;
  forward(target, payload, &reply);
  // The reply length is in bytes; a failed request leaves the buffer empty and gives an empty
  // text.
  std::wstring text(reply.length() / sizeof(wchar_t), L'\0');
  if (!text.empty()) std::memcpy(text.data(), reply.begin, text.size() * sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return text;
}

std::vector<Engine_Bridge::Message> Engine_Bridge::requests() const {
  std::lock_guard<std::mutex> guard(lock_);
  return requests_;
}

std::vector<Engine_Bridge::Message> Engine_Bridge::notices() const {
  std::lock_guard<std::mutex> guard(lock_);
  return notices_;
}

std::size_t Engine_Bridge::count_requests(const std::string& target) const {
  std::lock_guard<std::mutex> guard(lock_);
  std::size_t n = 0;
  for (const Message& m : requests_) n += m.target == target;
  return n;
}

}  // namespace aro::test
