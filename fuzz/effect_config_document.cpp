// Feeds arbitrary bytes to the reader of the effect pack's configuration
// files: in a parsed document every value of every item reads as text
// without failing, the number conversions never throw, and a text accepted
// as a path component never leads out of its folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <json/value.h>

#include "common/text/text_convert.h"
#include "common/effects/effect_config_document.h"
#include "services/gui/datacenter/effect_paths.h"

namespace {

using Status = EffectConfigDocument::Status;

void check_component(const std::string& text) {
  const std::wstring part = bo::common::to_wide(text);
  if (!effect_paths::isSafeComponent(part)) return;
  if (part.find(L'/') != std::wstring::npos || part.find(L'\0') != std::wstring::npos ||
      part == L"." || part == L"..")
    std::abort();
  const std::wstring folder = effect_paths::folderOf(L"/root/effects", part);
  if (folder.rfind(L"/root/effects/", 0) != 0 || folder.back() != L'/') std::abort();
}

void read_values(const EffectConfigDocument& doc, const Json::Value& object, int depth) {
  if (!object.isObject() || depth > 3) return;
  for (const std::string& key : object.getMemberNames()) {
    const std::string text = doc.text(object, key.c_str());
    (void)doc.wtext(object, key.c_str());
    (void)configInt(text);
    (void)configInt64(text);
    (void)configDouble(text);
    check_component(text);
    if (const Json::Value* child = EffectConfigDocument::child(object, key.c_str()))
      read_values(doc, *child, depth + 1);
    if (const Json::Value* list = EffectConfigDocument::array(object, key.c_str()))
      for (const Json::Value& item : *list) read_values(doc, item, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  EffectConfigDocument doc;
  if (doc.parse(text) != Status::ok) return 0;
  if (!doc.root().isObject()) std::abort();
  if (!isValidUtf8(doc.text(doc.root(), "uuid"))) std::abort();
  read_values(doc, doc.root(), 0);
  return 0;
}
