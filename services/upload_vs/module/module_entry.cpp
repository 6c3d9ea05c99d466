#include "services/upload_vs/module/module_entry.h"

#include <cstring>
#include <exception>

#include "common/log/log_manager.h"
#include "common/module/module_descriptor.h"
#include "services/upload_vs/controller/vesto_upload_ctrl.h"

namespace bo::svc::upload {
namespace {

void copy_text(char* field, std::size_t size, const char* text) {
  std::memset(field, 0, size);
  std::strncpy(field, text, size - 1);
}

}  // namespace

int fill_module_descriptor(Module_Descriptor* descriptor, int index) {
  if (descriptor == nullptr || index != 0) return -1;
  descriptor->version = Version(2, 0, 1, 1200);
  descriptor->id = MODULE_ID;
  descriptor->order = MODULE_ORDER;
  copy_text(descriptor->family, sizeof(descriptor->family), "MEV");
  copy_text(descriptor->name, sizeof(descriptor->name), Vesto_Upload_Ctrl::MODULE_NAME);
  copy_text(descriptor->nick, sizeof(descriptor->nick), "mev_upload_vs");
  descriptor->reserved[0] = 0;
  descriptor->flags &= Module_Descriptor::FLAG_CALLBACK;
  descriptor->callback =
      (descriptor->flags & Module_Descriptor::FLAG_CALLBACK) != 0 ? module_callback : nullptr;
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
  return -1;
}

}  // namespace bo::svc::upload
