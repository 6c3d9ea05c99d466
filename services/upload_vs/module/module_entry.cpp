/*
 * Gives the host a descriptor carrying module_callback, then passes the non-null messages arriving
 * there to the single Vesto_Upload_Ctrl instance, turning exceptions into a logged -1.
 */
#include "services/upload_vs/module/module_entry.h"

#include <exception>

#include "common/log/log_manager.h"
#include "common/module/plugin_descriptor.h"
#include "services/upload_vs/controller/vesto_upload_ctrl.h"

namespace bo::svc::upload {

int fill_module_descriptor(Module_Descriptor* descriptor, int index) {
  bo::common::Plugin_Identity who;
  who.version = Version(2, 0, 1, 1200);
  who.id = MODULE_ID;
  who.order = MODULE_ORDER;
  who.name = Vesto_Upload_Ctrl::MODULE_NAME;
  who.nick = "mev_upload_vs";
  if (bo::common::fill_plugin_descriptor(descriptor, index, who, module_callback) != 0) return -1;
  // Must follow the check above: with a null descriptor or an index such as 1 the function has
  // already returned -1, and the controller's host entry stays as it was.
  Vesto_Upload_Ctrl::instance().set_host_entry(descriptor->host_entry);
  return 0;
}

int module_callback(const char* message, std::intptr_t p1, std::intptr_t p2, std::intptr_t p3,
                    std::intptr_t p4) {
  if (message == nullptr) return 0;
  try {
    return Vesto_Upload_Ctrl::instance().on_module_message(message, p1, p2, p3, p4);
  } catch (const std::exception& error) {
    bo_log(bo::common::LM_ERROR, "Vesto_Upload_Ctrl::on_module_message: %s: %s\n", message,
           error.what());
  } catch (...) {
    bo_log(bo::common::LM_ERROR, "Vesto_Upload_Ctrl::on_module_message: %s failed\n", message);
  }
  // Reached only after one of the handlers has logged; a null message returns 0 instead.
  return -1;
}

}  // namespace bo::svc::upload
