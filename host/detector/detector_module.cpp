/*
 * Connects the host's messages to the log component, the console, the configuration and the crash
 * handler, which are singletons shared by the functions here. startup() comes first, since it
 * stores the host entry that on_init() later passes on. "internal.init" then configures and starts
 * the parts, pulses keep them and the crash snapshot current, and the stop and fini messages take
 * them down again. The remaining messages carry configuration changes and report requests to the
 * component.
 */
#include "host/detector/detector_module.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <string>

#include "common/io/memory_buffer.h"
#include "common/log/log_manager.h"
#include "common/text/text_convert.h"
#include "host/detector/console.h"
#include "host/detector/crash_handler.h"
#include "host/detector/detector_config.h"
#include "host/detector/log_manager.h"

namespace mev::svc::detector {
namespace {

// Read once, during "internal.init"; changing it later neither installs nor removes the handler.
std::atomic<bool> g_crash_handler_enabled{true};

// The target of "internal.json" ("detector." and a command). Every sender
// names it as bytes ("service-find.mev-json"); a wide text cannot be told
// from a one-character byte text without reading past the end of the
// latter, so it is read as bytes too and matches no command.
std::string json_target(std::intptr_t p3) {
  const char* bytes = reinterpret_cast<const char*>(p3);
  // At most 64 bytes are examined, so a target without a terminator cannot draw the read any
  // further.
  const std::string target(bytes, ::strnlen(bytes, 64));
  if (target.rfind("detector.", 0) != 0)
    bo_log(bo::common::LM_WARNING, "Log_Manager::json: %s is no command of the detector\n",
           target.c_str());
  return target;
}

// Expects p3 to point to argc, p4 to be argv and p1 to be the command text, which may be null and
// then counts as empty. Without p3 or p4 it returns before touching any component.
int on_init(std::intptr_t p1, std::intptr_t p3, std::intptr_t p4) {
  if (!p3 || !p4) return -1;
  const int argc = *reinterpret_cast<int*>(p3);
  char** argv = reinterpret_cast<char**>(p4);
  const Memory_Buffer* command = reinterpret_cast<const Memory_Buffer*>(p1);
  const std::string text = command ? command->str() : std::string();

  Log_Manager& component = Log_Manager::instance();
  Console& console = Console::instance();
  // Options are loaded first, so the console and the component are initialised with the command
  // line's values already in place.
  component.config().load_options(text);
  console.set_host_entry(component.host_entry());
  console.init(argc, argv);
  if (component.init(argc, argv, text) < 0) return -1;

  CCatchException& handler = CCatchException::instance();
  // The product id is the file name alone: "/opt/app/host" gives "host". With no arguments it is
  // empty.
  const char* program = argc > 0 && argv[0] ? argv[0] : "";
  handler.set_product_id(std::filesystem::path(program).filename().string());
  handler.set_host_entry(component.host_entry());
  handler.set_log(bo::common::current_log());
  // The setters above must come before this call, because install() prepares what the handler
  // uses. Its result is not checked, so the module goes on without a crash handler if it fails.
  if (g_crash_handler_enabled) handler.install();

  // Starting comes after the install, so a fault while the parts start is already handled.
  component.start();
  console.start();
  return 0;
}

}  // namespace

void set_crash_handler_enabled(bool enabled) { g_crash_handler_enabled = enabled; }

int startup(Module_Descriptor* descriptor, int index) {
  if (!descriptor || index != 0) return -1;
  descriptor->version = Version(2, 0, 1, 1200);
  // Keeps just the callback bit of what the host offered. When that bit is clear, flags becomes 0
  // and the callback below is set to null.
  descriptor->flags &= Module_Descriptor::FLAG_CALLBACK;
  std::snprintf(descriptor->family, sizeof(descriptor->family), "%s", "mev");
  descriptor->id = 101;
  std::snprintf(descriptor->name, sizeof(descriptor->name), "%s", "detector");
  std::snprintf(descriptor->nick, sizeof(descriptor->nick), "%s", "detector");
  descriptor->reserved[0] = '\0';
  descriptor->order = 100;
  descriptor->callback = descriptor->flags ? &module_callback : nullptr;
  Log_Manager& component = Log_Manager::instance();
  component.set_host_entry(descriptor->host_entry);
  component.add_class_flags(descriptor->flags);
  return 0;
}

int module_callback(const char* message, std::intptr_t p1, std::intptr_t p2, std::intptr_t p3,
                    std::intptr_t p4) {
  if (!message) return -1;
  Log_Manager& component = Log_Manager::instance();
  if (std::strcmp(message, "internal.pulse") == 0) {
    component.pulse();
    // Follows the component's pulse, so the snapshot reflects the state that pulse leaves behind.
    CCatchException::instance().refresh();
    return -1;
  }
  if (std::strcmp(message, "internal.init") == 0) return on_init(p1, p3, p4);
  if (std::strcmp(message, "internal.pre-stop") == 0) {
    component.begin_stop();
    return -1;
  }
  if (std::strcmp(message, "internal.stop") == 0) {
    component.stop(0);
    Console::instance().stop(0);
    return -1;
  }
  if (std::strcmp(message, "internal.fini") == 0) {
    Console& console = Console::instance();
    // After an "internal.stop" this is the second stop for both parts, so their stop() has to
    // accept being repeated.
    component.stop(0);
    console.stop(0);
    console.fini();
    component.fini();
    // The host entry is read after component.fini(), which must therefore leave it in place.
    if (Host_Entry host = component.host_entry()) host("internal.logm", 0, 0, 0, 0);
    // Comes last, so a fault during the teardown above still reaches the crash handler.
    CCatchException::instance().uninstall();
    return 0;
  }
  if (std::strcmp(message, "internal.put-config") == 0) {
    if (p4) component.config().put(reinterpret_cast<const wchar_t*>(p4), false);
    return -1;
  }
  if (std::strcmp(message, "internal.json") == 0) {
    if (!p3) return -1;
    const std::string target = json_target(p3);
    // A null payload becomes an empty wide text, so the report methods always get a valid pointer.
    const wchar_t* payload = p4 ? reinterpret_cast<const wchar_t*>(p4) : L"";
    if (target == "detector.feedback") component.report_feedback_request(payload, true);
    if (target == "detector.reportlog") component.report_logs(payload, true);
    // Returns 0 for unknown targets too; the result does not tell whether a command matched.
    return 0;
  }
  if (std::strcmp(message, "internal.upgrade-feedback") == 0) {
    if (p3) component.report_upgrade(reinterpret_cast<const char*>(p3), true);
    return -1;
  }
  if (std::strcmp(message, "internal.initiative-report") == 0) {
    if (!p1) return -1;
    // Passes the component's own result back to the host, unlike the other report messages, which
    // return a fixed value.
    return component.report_initiative(reinterpret_cast<const Memory_Buffer*>(p1), true);
  }
  (void)p2;
  return -1;
}

}  // namespace mev::svc::detector
