/*
 * Connects the host to the window plug-in through two entry points. gui_startup fills in the
 * host's descriptor and hands the host's handle and entry to the GUI_Framework singleton; from
 * then on gui_module_callback takes named messages with four integer-sized arguments. dispatch
 * compares the name and either calls a life-cycle method of the singleton or passes the arguments
 * to the main frame's router under a numeric code. What an argument means, pointer or number,
 * depends on the message alone.
 */
#include "services/gui/main/gui_module.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "common/io/memory_buffer.h"
#include "common/log/log_manager.h"
#include "common/stat/cstat.h"
#include "services/gui/core/config.h"
#include "services/gui/main/gui_framework.h"

namespace {

constexpr int MODULE_ID = 100000;
constexpr int MODULE_ORDER = 100000;

// Router codes (see the main frame's router).
enum Route_Code : int {
  // Code 4 is taken as well: GUI_Framework::stop routes it from a constant of its own, so a new
  // code here must not reuse it.
  ROUTE_LOGIN_STATE = 0,
  ROUTE_GUI_JSON = 1,
  ROUTE_EFFECT_RESULT = 5,
  ROUTE_UPLOAD_PL = 100,
  ROUTE_UPLOAD_VS = 101,
  ROUTE_CHECK_VIDEO = 102,
  ROUTE_UPGRADE_RESULT = 200,
  ROUTE_UPGRADE_PROGRESS = 201,
  ROUTE_UPGRADE_EVENT = 202,
};

void* word(std::intptr_t value) { return reinterpret_cast<void*>(value); }

bool is(const char* message, const char* name) { return std::strcmp(message, name) == 0; }

// The result is 0 even while there is no main frame, so a sender cannot tell a dropped
// notification from a delivered one.
int route(std::intptr_t reply, int code, void* w1, void* w2, void* w3) {
  GUI_Framework::instance().route(word(reply), code, w1, w2, w3);
  return 0;
}

// The command text of "internal.init": the buffer's data, or "" when there
// is none.
std::string startup_text(std::intptr_t p1) {
  const auto* buffer = reinterpret_cast<const Memory_Buffer*>(p1);
  if (!buffer || buffer->length() == 0) return std::string();
  std::string text = buffer->str();
  const std::size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  return text;
}

// p3 is the address of the argument count and p4 the argument vector. Both are dereferenced
// unchecked, so dispatch tests them first. The result is -1 when the display cannot be reached.
int init(std::intptr_t p1, std::intptr_t p3, std::intptr_t p4) {
  GUI_Framework& gui = GUI_Framework::instance();
  const std::string text = startup_text(p1);
  const int result =
      gui.init_application(*reinterpret_cast<int*>(p3), reinterpret_cast<char**>(p4), text.c_str());
  // Second starts hand their command text to this process from now on.
  gui.instance_listener().start(GUI_Framework::INSTANCE_CHANNEL);
  return result;
}

// A message whose required argument is zero fails its test, falls through the rest and ends at the
// final return 0, just like an unknown name.
int dispatch(const char* message, std::intptr_t p1, std::intptr_t p2, std::intptr_t p3,
             std::intptr_t p4) {
  GUI_Framework& gui = GUI_Framework::instance();
  // Several messages share ROUTE_UPLOAD_PL, so their own name travels along as w2 to tell them
  // apart.
  void* name = const_cast<char*>(message);
  if (is(message, "internal.uploading-update") && p3)
    return route(p2, ROUTE_UPLOAD_PL, word(p1), name, word(p3));
  if (is(message, "internal.login-state") && p4)
    return route(p2, ROUTE_LOGIN_STATE, word(p1), word(p3), word(p4));
  // p3 is read as a C string here, hence the null test before the comparison.
  // "gui.check_vesto_video" goes out as code 102, other texts as code 1.
  if (is(message, "internal.json") && p2 && p3) {
    const bool check = is(reinterpret_cast<const char*>(p3), "gui.check_vesto_video");
    return route(p2, check ? ROUTE_CHECK_VIDEO : ROUTE_GUI_JSON, word(p1), word(p3), word(p4));
  }
  if (is(message, "internal.upgrade-query-result") && p3)
    return route(p2, ROUTE_UPGRADE_RESULT, word(p1), word(p3), word(p4));
  if (is(message, "internal.upgrade-progress") && p3)
    return route(p2, ROUTE_UPGRADE_PROGRESS, word(p1), word(p3), word(p4));
  if (is(message, "internal.download_effect_result"))
    return route(p2, ROUTE_EFFECT_RESULT, word(p1), word(p3), word(p4));
  if (is(message, "internal.upgrade-event") && p3)
    return route(p2, ROUTE_UPGRADE_EVENT, word(p1), word(p3), word(p4));
  if (is(message, "internal.init") && p3 && p4) return init(p1, p3, p4);
  if (is(message, "internal.start")) {
    gui.start();
    return 0;
  }
  if (is(message, "internal.stop")) {
    gui.stop(0);
    return 0;
  }
  if (is(message, "internal.fini")) {
    gui.fini();
    return 0;
  }
  if (is(message, "internal.run-test")) {
    gui.set_run_test(1);
    return 1;
  }
  // Blocks the calling thread until the event loop ends.
  if (is(message, "internal.run")) return gui.run();
  if (is(message, "internal.logm") && p3) {
    bo::common::install_log(reinterpret_cast<bo::common::Log_Manager*>(p3), false);
    return 0;
  }
  if (is(message, "internal.put-config") && p4) {
    gui::Config::instance().put(reinterpret_cast<const wchar_t*>(p4), false);
    return 0;
  }
  if (is(message, "internal.tray-show-balloon") && p1) return 0;
  if (is(message, "internal.collect-stat") && p2)
    return bo::common::CStat::instance().collect(reinterpret_cast<Memory_Buffer*>(p2));
  if (is(message, "internal.uploading-load") || is(message, "internal.uploaded-load") ||
      is(message, "internal.uploaded-refresh"))
    return route(p2, ROUTE_UPLOAD_PL, word(p1), name, word(p3));
  // The name goes in w3 here, because w2 already carries p3.
  if (is(message, "internal.upload-vs"))
    return route(p2, ROUTE_UPLOAD_VS, word(p1), word(p3), name);
  // p3 is a plain number here, not a pointer; values other than 1 and 3 are accepted silently.
  if (is(message, "internal.internet-status")) {
    if (p3 == 3) bo_log(bo::common::LM_INFO | bo::common::LM_STDOUT_ONLY, "network error\n");
    if (p3 == 1) bo_log(bo::common::LM_INFO | bo::common::LM_STDOUT_ONLY, "network connectted\n");
    return 0;
  }
  return 0;
}

}  // namespace

int gui_startup(Module_Descriptor* descriptor, int index) {
  if (index >= 1 || !descriptor) return -1;
  descriptor->version = Version(2, 0, 1, 1200);
  descriptor->id = MODULE_ID;
  descriptor->order = MODULE_ORDER;
  std::snprintf(descriptor->family, sizeof(descriptor->family), "%s", "MEV");
  std::snprintf(descriptor->name, sizeof(descriptor->name), "%s", "gui");
  std::snprintf(descriptor->nick, sizeof(descriptor->nick), "%s", "mev_gui");
  descriptor->reserved[0] = '\0';
  // The mask clears every flag but the callback bit, which stays as the host set it. The next
  // statement depends on that: a host that did not set the bit gets a null callback.
  descriptor->flags &= Module_Descriptor::FLAG_CALLBACK;
  descriptor->callback =
      (descriptor->flags & Module_Descriptor::FLAG_CALLBACK) ? &gui_module_callback : nullptr;
  GUI_Framework& gui = GUI_Framework::instance();
  gui.set_module_handle(descriptor->handle);
  gui.set_host_entry(descriptor->host_entry);
  return 0;
}

// Returns -1 for a null name, after a stop and when a handler throws; otherwise the result is
// dispatch's.
int gui_module_callback(const char* message, std::intptr_t p1, std::intptr_t p2, std::intptr_t p3,
                        std::intptr_t p4) {
  if (!message) return -1;
  GUI_Framework& gui = GUI_Framework::instance();
  if (gui.stopping()) {
    // Refused like everything after stop; Qt objects a stop on another
    // thread could not delete are deleted here, on their own thread.
    if (is(message, "internal.fini")) gui.fini();
    return -1;
  }
  // Nothing may unwind into the sender.
  try {
    return dispatch(message, p1, p2, p3, p4);
  } catch (const std::exception& e) {
    bo_log(bo::common::LM_ERROR, "gui_module_callback: %s failed: %s\n", message, e.what());
  } catch (...) {
    bo_log(bo::common::LM_ERROR, "gui_module_callback: %s failed\n", message);
  }
  return -1;
}
