/*
 * Fills the record a plug-in hands to its host and keeps exceptions from crossing the module
 * border. Names are copied into fixed fields, then the flags decide whether the host gets the
 * callback.
 */
#include "common/module/plugin_descriptor.h"

#include <cstring>
#include <exception>

#include "common/log/log_manager.h"

namespace bo::common {
namespace {

// Zeroing first and copying at most size - 1 bytes keeps the field terminated: a 40-byte name in a
// 32-byte field keeps 31.
void copy_text(char* field, std::size_t size, const char* text) {
  std::memset(field, 0, size);
  std::strncpy(field, text, size - 1);
}

}  // namespace

int fill_plugin_descriptor(Module_Descriptor* descriptor, int index, const Plugin_Identity& who,
                           Module_Callback callback) {
  if (descriptor == nullptr || index != 0) return -1;
  descriptor->version = who.version;
  descriptor->id = who.id;
  descriptor->order = who.order;
  copy_text(descriptor->family, sizeof(descriptor->family), "MEV");
  copy_text(descriptor->name, sizeof(descriptor->name), who.name);
  copy_text(descriptor->nick, sizeof(descriptor->nick), who.nick);
  descriptor->reserved[0] = 0;
  descriptor->flags &= Module_Descriptor::FLAG_CALLBACK;
  descriptor->callback =
      (descriptor->flags & Module_Descriptor::FLAG_CALLBACK) != 0 ? callback : nullptr;
  return 0;
}

int guarded_module_call(const char* who, const char* message, const std::function<int()>& work) {
  // Checked before the work runs, so a null message skips it altogether.
  if (message == nullptr) return 0;
  try {
    return work();
  } catch (const std::exception& error) {
    bo_log(LM_ERROR, "%s::module_callback: %s: %s\n", who, message, error.what());
  } catch (...) {
    bo_log(LM_ERROR, "%s::module_callback: %s failed\n", who, message);
  }
  return -1;
}

}  // namespace bo::common
