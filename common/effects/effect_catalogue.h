#pragma once
// The effect pack's catalogues as the basic service and the window plug-in
// both read them: one "<type>.cfg" file per effect type at the top of the
// effects folder, each a JSON object whose list of the type (its list key)
// holds the categories. The basic service loads every catalogue of a new
// pack before it lets the pack replace the current one; the window
// plug-in's loader reads them with the same document reader.

#include <string>
#include <vector>

namespace bo::effects {

inline constexpr int k_catalogue_types = 9;

// "theme", "music", "subtitle", "animation", "sound", "decoration",
// "border", "color", "transitions"; "" for any other type.
const char* catalogue_type_name(int type);
// "themes", "musics", ... "transitions"; null for any other type.
const char* catalogue_list_key(int type);

// "theme.cfg" ... "transitions.cfg": the catalogue files of the nine types
// that lie at the top of the effects folder, in type order.
std::vector<std::string> catalogue_files(const std::string& folder);

// The catalogue files a new pack must hold to replace the effects of the
// live folder: every one the live effects have, or all nine when they have
// none (a first install).
std::vector<std::string> catalogues_required(const std::string& live_folder);

// Whether the catalogues of the effects folder load: at least one
// "<type>.cfg" lies in it, and every one that does is a catalogue document
// (effect_config_document.h) with its type's list, not empty. False with
// the first file refused and why in *why.
bool catalogues_load(const std::string& folder, std::string* why);

}  // namespace bo::effects
