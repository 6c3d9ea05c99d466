#include "services/gui/datacenter/effect_types.h"

namespace {

const char* const kTypeNames[kEffectTypeCount] = {
    "theme",      "music",  "subtitle", "animation",   "sound",
    "decoration", "border", "color",    "transitions",
};

const char* const kRootKeys[kEffectTypeCount] = {
    "themes",      "musics",  "subtitles", "animations",  "sounds",
    "decorations", "borders", "colors",    "transitions",
};

bool known(int type) { return type >= 0 && type < kEffectTypeCount; }

}  // namespace

const char* effectTypeNameUtf8(int type) { return known(type) ? kTypeNames[type] : ""; }

std::wstring effectTypeName(int type) {
  const char* name = effectTypeNameUtf8(type);
  return std::wstring(name, name + std::char_traits<char>::length(name));
}

const char* effectRootKey(int type) { return known(type) ? kRootKeys[type] : nullptr; }
