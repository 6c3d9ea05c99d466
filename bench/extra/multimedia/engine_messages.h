#pragma once
// What the engine's benchmarks share to drive it behind its dispatcher: the
// host entry that records every message the engine sends, bounded waits on
// them, and a private home with the deployment settings a run needs.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/config/deployment_settings.h"
#include "common/io/memory_buffer.h"
#include "common/json/json_document.h"
#include "common/text/text_convert.h"
#include "services/multimedia/module/manager.h"
#include "services/multimedia/module/reply_writer.h"

namespace aro::bench {

// One request to the engine, answered at once: the reply's text.
inline std::wstring request(mev::svc::multimedia::Manager& manager, const std::string& name,
                            const std::wstring& payload) {
  Memory_Buffer reply;
  manager.dispatch(name, payload, &reply);
  return mev::svc::multimedia::reply_text(reply);
}

struct Sent_Messages {
  std::mutex lock;
  std::condition_variable added;
  std::vector<std::pair<std::string, std::wstring>> sent;
};

inline Sent_Messages& sent_messages() {
  static Sent_Messages messages;
  return messages;
}

// The host entry: records the target and the payload of each message.
inline int record(const char*, std::intptr_t, std::intptr_t, std::intptr_t p3, std::intptr_t p4) {
  Sent_Messages& m = sent_messages();
  {
    std::lock_guard<std::mutex> guard(m.lock);
    m.sent.emplace_back(reinterpret_cast<const char*>(p3), reinterpret_cast<const wchar_t*>(p4));
  }
  m.added.notify_all();
  return 0;
}

inline std::wstring value(const std::wstring& json, const wchar_t* key) {
  bo::common::Json_Document document;
  if (!document.parse(json)) return L"";
  return document.get_string(key);
}

inline size_t sent_count() {
  Sent_Messages& m = sent_messages();
  std::lock_guard<std::mutex> guard(m.lock);
  return m.sent.size();
}

// Waits (bounded) for a message to target after `from` whose `state` is state.
// Each message is looked at once, when it comes: the engine's processor time
// a benchmark takes includes this wait.
inline bool wait_state(size_t from, const std::string& target, const std::wstring& state,
                       std::chrono::seconds limit, std::wstring* payload) {
  const auto end = std::chrono::steady_clock::now() + limit;
  Sent_Messages& m = sent_messages();
  std::unique_lock<std::mutex> guard(m.lock);
  for (size_t i = from;; ++i) {
    if (!m.added.wait_until(guard, end, [&] { return i < m.sent.size(); })) return false;
    if (m.sent[i].first != target || value(m.sent[i].second, L"state") != state) continue;
    if (payload) *payload = m.sent[i].second;
    return true;
  }
}

inline std::wstring wide(const std::filesystem::path& path) {
  return bo::common::to_wide(path.string());
}

// HOME and the XDG folders inside folder; the effect-usage report goes to a
// local port nobody listens on.
inline void set_private_home(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
    const fs::path path = folder / name;
    fs::create_directories(path);
    setenv(name, path.c_str(), 1);
  }
  const fs::path settings = bo::config::deployment_settings_path();
  fs::create_directories(settings.parent_path());
  if (FILE* f = std::fopen(settings.c_str(), "w")) {
    std::fputs("{\"product_base\": \"http://127.0.0.1:1\"}", f);
    std::fclose(f);
  }
  bo::config::reload_deployment_settings();
}

}  // namespace aro::bench
