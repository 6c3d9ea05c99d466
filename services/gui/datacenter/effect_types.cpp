/*
 * Answers by type number what an effect type is called, leaving the names and root keys to the
 * shared catalogue.
 */
#include "services/gui/datacenter/effect_types.h"

#include "common/effects/effect_catalogue.h"

static_assert(kEffectTypeCount == bo::effects::k_catalogue_types);

const char* effectTypeNameUtf8(int type) { return bo::effects::catalogue_type_name(type); }

// Widens byte by byte, which suits ASCII names only.
std::wstring effectTypeName(int type) {
  const char* name = effectTypeNameUtf8(type);
  return std::wstring(name, name + std::char_traits<char>::length(name));
}

const char* effectRootKey(int type) { return bo::effects::catalogue_list_key(type); }
