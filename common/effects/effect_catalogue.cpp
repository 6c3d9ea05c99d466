#include "common/effects/effect_catalogue.h"

#include <json/value.h>

#include "common/effects/effect_config_document.h"
#include "common/fs/path_utils.h"

namespace bo::effects {
namespace {

const char* const k_type_names[k_catalogue_types] = {
    "theme",      "music",  "subtitle", "animation",   "sound",
    "decoration", "border", "color",    "transitions",
};

const char* const k_list_keys[k_catalogue_types] = {
    "themes",      "musics",  "subtitles", "animations",  "sounds",
    "decorations", "borders", "colors",    "transitions",
};

bool known(int type) { return type >= 0 && type < k_catalogue_types; }

}  // namespace

const char* catalogue_type_name(int type) { return known(type) ? k_type_names[type] : ""; }

const char* catalogue_list_key(int type) { return known(type) ? k_list_keys[type] : nullptr; }

bool catalogues_load(const std::string& folder, std::string* why) {
  int found = 0;
  for (int type = 0; type < k_catalogue_types; ++type) {
    const std::string name = std::string(k_type_names[type]) + ".cfg";
    std::string text;
    const auto read = EffectConfigDocument::readFile(bo::utils::path_join_utf8(folder, name), text);
    if (read == EffectConfigDocument::Status::missing) continue;
    ++found;
    EffectConfigDocument document;
    const auto parsed =
        read == EffectConfigDocument::Status::ok ? document.parse(std::move(text)) : read;
    if (parsed != EffectConfigDocument::Status::ok) {
      if (why) *why = name + ": " + EffectConfigDocument::statusText(parsed);
      return false;
    }
    const Json::Value* list = EffectConfigDocument::array(document.root(), k_list_keys[type]);
    if (!list || list->empty()) {
      if (why) *why = name + ": no \"" + k_list_keys[type] + "\" list";
      return false;
    }
  }
  if (found == 0) {
    if (why) *why = "no catalogue";
    return false;
  }
  return true;
}

}  // namespace bo::effects
