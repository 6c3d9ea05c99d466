#include "common/module/plugin_descriptor.h"

#include <cstring>

namespace bo::common {
namespace {

void copy_text(char* field, std::size_t size, const char* text) {
  std::memset(field, 0, size);
  std::strncpy(field, text, size - 1);
}

}  // namespace

int fill_plugin_descriptor(Module_Descriptor* descriptor, int index, const Plugin_Module& module) {
  if (descriptor == nullptr || index != 0) return -1;
  descriptor->version = Version(2, 0, 1, 1200);
  descriptor->id = module.id;
  descriptor->order = module.order;
  copy_text(descriptor->family, sizeof(descriptor->family), "MEV");
  copy_text(descriptor->name, sizeof(descriptor->name), module.name);
  copy_text(descriptor->nick, sizeof(descriptor->nick), module.nick);
  descriptor->reserved[0] = 0;
  descriptor->flags &= Module_Descriptor::FLAG_CALLBACK;
  descriptor->callback =
      (descriptor->flags & Module_Descriptor::FLAG_CALLBACK) != 0 ? module.callback : nullptr;
  return 0;
}

}  // namespace bo::common
