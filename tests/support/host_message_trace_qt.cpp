#include "tests/support/host_message_trace_qt.h"

#include <cstdint>
#include <map>
#include <mutex>

#include <QMetaObject>
#include <QObject>

#include "common/log/log_manager.h"
#include "common/user/login_info.h"

namespace stub_trace {
namespace {

std::mutex g_lock;
std::vector<Entry> g_entries;
// Entries on their way to their client's thread. The queued call carries
// only the key: Qt may destroy the call on the sending thread after the
// client's thread ran it, and a captured entry would be freed there
// without the handing over being seen by a race detector.
std::map<uint64_t, Entry> g_posted;
uint64_t g_next_post = 0;

std::string text_of(void* word) { return word ? static_cast<const char*>(word) : ""; }

}  // namespace

static void post(QObject* client, Entry entry);

void note(QObject* client, const char* client_name, int code, void* w1, void* w2, void* w3) {
  (void)w1;
  Entry entry;
  entry.client = client_name;
  entry.code = code;
  entry.arrived_on = std::this_thread::get_id();
  // Only what each code is known to carry is read, and only now: the
  // words belong to the sender.
  switch (code) {
    case 0:
      if (w3) entry.detail = "state=" + std::to_string(static_cast<Login_Info*>(w3)->login_state);
      break;
    case 1:
    case 100:
    case 103:
    case 106: entry.detail = text_of(w2); break;
    case 101: entry.detail = text_of(w3); break;
    default: break;
  }
  post(client, std::move(entry));
}

void note_detail(QObject* client, const char* client_name, int code, std::string detail) {
  Entry entry;
  entry.client = client_name;
  entry.code = code;
  entry.detail = std::move(detail);
  entry.arrived_on = std::this_thread::get_id();
  post(client, std::move(entry));
}

static void post(QObject* client, Entry entry) {
  uint64_t key;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    key = g_next_post++;
    g_posted.emplace(key, std::move(entry));
  }
  QMetaObject::invokeMethod(
      client,
      [key]() {
        Entry entry;
        {
          std::lock_guard<std::mutex> guard(g_lock);
          auto it = g_posted.find(key);
          if (it == g_posted.end()) return;
          entry = std::move(it->second);
          g_posted.erase(it);
        }
        entry.handled_on = std::this_thread::get_id();
        bo_log(bo::common::LM_DEBUG, "%s::handleHostMessage: code %d %s\n", entry.client.c_str(),
               entry.code, entry.detail.c_str());
        std::lock_guard<std::mutex> guard(g_lock);
        g_entries.push_back(std::move(entry));
      },
      Qt::QueuedConnection);
}

std::vector<Entry> entries() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_entries;
}

void clear() {
  std::lock_guard<std::mutex> guard(g_lock);
  g_entries.clear();
}

}  // namespace stub_trace
