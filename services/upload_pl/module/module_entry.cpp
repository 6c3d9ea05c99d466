/*
 * Connects the upload controller to the host through messages told apart by name. Filling the
 * descriptor passes on module_callback as the message entry and, on success, gives the controller
 * the host's entry. A message then goes through the guarded call into handle, which casts the
 * integer arguments to the pointers that message carries. The work is done by shared instances, so
 * no state is kept here between messages.
 */
#include "services/upload_pl/module/module_entry.h"

#include <cstring>
#include <string>

#include "common/io/memory_buffer.h"
#include "common/log/log_manager.h"
#include "common/module/module_descriptor.h"
#include "common/module/plugin_descriptor.h"
#include "common/user/login_info.h"
#include "services/upload_pl/config/upload_config.h"
#include "services/upload_pl/controller/pallo_upload_ctrl.h"
#include "services/upload_pl/stat/upload_stat.h"

namespace mev::svc::upload_pl {
namespace {

// Exact, case-sensitive match; message must be a non-null, terminated string.
bool is(const char* message, const char* name) { return std::strcmp(message, name) == 0; }

int handle(const char* message, std::intptr_t p2, std::intptr_t p3, std::intptr_t p4) {
  Pallo_Upload_Ctrl& ctrl = Pallo_Upload_Ctrl::instance();
  if (is(message, "internal.pulse")) {
    ctrl.uploading_update();
  } else if (is(message, "internal.json")) {
    // p4 is not checked, so on_message can receive a null third argument.
    if (p2 != 0 && p3 != 0) {
      ctrl.on_message(reinterpret_cast<Memory_Buffer*>(p2), reinterpret_cast<const char*>(p3),
                      reinterpret_cast<const wchar_t*>(p4));
    }
  } else if (is(message, "internal.init")) {
    ctrl.on_init();
  } else if (is(message, "internal.fini")) {
    ctrl.on_fini();
  } else if (is(message, "internal.stop")) {
    ctrl.on_stop();
  } else if (is(message, "internal.logm")) {
    if (p3 != 0) bo::common::install_log(reinterpret_cast<bo::common::Log_Manager*>(p3), false);
  } else if (is(message, "internal.put-config")) {
    if (p4 != 0) Config::instance().put(reinterpret_cast<const wchar_t*>(p4), false);
  } else if (is(message, "internal.collect-stat")) {
    // The one branch whose result reaches the caller; with a null p2 it falls through to 0.
    if (p2 != 0) return CStat::instance().collect(reinterpret_cast<Memory_Buffer*>(p2));
  } else if (is(message, "internal.login-state")) {
    if (p4 != 0) ctrl.on_login_state(reinterpret_cast<const Login_Info*>(p4));
  } else if (is(message, "internal.internet-status")) {
    // Diagnostic only: the tasks ride out a network change on their own.
    if (p3 == 3) bo_log(bo::common::LM_INFO, "Pallo_Upload_Ctrl: network error\n");
    if (p3 == 1) bo_log(bo::common::LM_INFO, "Pallo_Upload_Ctrl: network connectted\n");
  }
  // Unknown names and messages lacking their pointer also end here, so 0 does not tell that
  // anything was done.
  return 0;
}

}  // namespace

int fill_module_descriptor(Module_Descriptor* descriptor, int index) {
  const bo::common::Plugin_Identity identity{Version(2, 0, 1, 1200), MODULE_ID, MODULE_ORDER,
                                             "upload_pl", "mev_upload_pl"};
  const int rc = bo::common::fill_plugin_descriptor(descriptor, index, identity, &module_callback);
  // The descriptor is read only after rc is 0, since a null one gives -1.
  if (rc == 0) Pallo_Upload_Ctrl::instance().set_host_entry(descriptor->host_entry);
  return rc;
}

// The first argument is dropped; the others keep their host numbering, so p3 here is p3 in handle.
int module_callback(const char* message, std::intptr_t, std::intptr_t p2, std::intptr_t p3,
                    std::intptr_t p4) {
  return bo::common::guarded_module_call("mev_upload_pl", message,
                                         [&] { return handle(message, p2, p3, p4); });
}

}  // namespace mev::svc::upload_pl
