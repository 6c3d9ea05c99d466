/*
 * Keeps the host's entry pointer and the stopping flag, and builds the configuration calls on
 * them. set_host_entry also installs send in gui_service, so get_config and call_service pass
 * through gui_service and come back to send, while put_config and remember_config call send
 * directly. Without an entry, send answers -1.
 */
#include "services/gui/core/host_link.h"

#include <atomic>

#include <boost/property_tree/ptree.hpp>

#include "common/io/memory_buffer.h"
#include "common/json/json_document.h"
#include "common/json/json_put.h"
#include "common/json/json_writer.h"
#include "common/log/log_manager.h"
#include "services/gui/core/gui_service.h"

namespace host_link {
namespace {

std::atomic<Host_Entry> g_entry{nullptr};
std::atomic<bool> g_stopping{false};

}  // namespace

void set_host_entry(Host_Entry entry) {
  // Stored before install, so that a call arriving through gui_service right afterwards already
  // finds the entry.
  g_entry.store(entry);
  if (!entry) {
    gui_service::uninstall();
    return;
  }
  gui_service::install(send);
}

Host_Entry host_entry() { return g_entry.load(); }

int send(const char* message, std::intptr_t p1, std::intptr_t p2, std::intptr_t p3,
         std::intptr_t p4) {
  // Loaded once, so the pointer tested is the pointer called even if another thread clears g_entry
  // in between.
  Host_Entry entry = g_entry.load();
  if (!entry || !message) return -1;
  return entry(message, p1, p2, p3, p4);
}

std::wstring get_config(const std::wstring& key) {
  Memory_Buffer reply(nullptr, CONFIG_REPLY_BYTES, 1);
  // Through the service seam, as every other request: a test's stand-in
  // host answers it there.
  const int result = gui_service::host_send("service-name.basic.get-config", 0,
                                            reinterpret_cast<std::intptr_t>(&reply), 0, 0);
  bo::common::Json_Document document;
  if (!document.parse(gui_service::reply_text(reply))) {
    // Callers fall back to their own defaults on an empty value; a made-up
    // folder would be used as if it were the user's.
    bo_log(bo::common::LM_INFO, "host_link::get_config: no readable configuration (%d)\n", result);
    return std::wstring();
  }
  return document.get_string(key);
}

int put_config(const std::wstring& key, const std::wstring& value) {
  // An empty value is refused before anything is sent, so this call cannot clear a key.
  if (value.empty()) return -1;
  boost::property_tree::wptree tree;
  bo::common::json_put_wstring(tree, key, value);
  std::wstring text;
  if (!bo::common::write_json_wide(tree, text)) return -1;
  // The result of send is not passed on: 0 from here means that the JSON text could be written,
  // not that the host accepted it.
  send("service-name.basic.put-config", 0, 0, 0, reinterpret_cast<std::intptr_t>(text.c_str()));
  return 0;
}

int remember_config(const std::wstring& key, const std::wstring& value) {
  // The save request follows only when put_config returned 0, so a refused value does not cause
  // the file to be saved.
  if (put_config(key, value) != 0) return -1;
  send("service-name.basic.save-config-file", 0, 0, 0, 0);
  return 0;
}

int call_service(Memory_Buffer* reply, const char* target, const std::wstring& payload) {
  return gui_service::call_service(reply, target ? target : "", payload);
}

bool stopping() { return g_stopping.load(); }

// exchange returns the earlier value in one atomic step: the first caller gets false and later
// ones true, even when two threads call at once.
bool mark_stopping() { return g_stopping.exchange(true); }

}  // namespace host_link
