/*
 * Maps the effect types to their catalogue files and decides whether a folder of them can be used.
 * The type number indexes two parallel tables, one giving the file name and the other the key of
 * the list inside that file. The listing functions look only at which files exist, while
 * catalogues_load() reads and parses each one.
 */
#include "common/effects/effect_catalogue.h"

#include <sys/stat.h>

#include <json/value.h>

#include "common/effects/effect_config_document.h"
#include "common/fs/path_utils.h"

namespace bo::effects {
namespace {

const char* const k_type_names[k_catalogue_types] = {
    "theme",      "music",  "subtitle", "animation",   "sound",
    "decoration", "border", "color",    "transitions",
};

// Must keep the order of k_type_names: entry 7 pairs "color.cfg" with the list "colors".
const char* const k_list_keys[k_catalogue_types] = {
    "themes",      "musics",  "subtitles", "animations",  "sounds",
    "decorations", "borders", "colors",    "transitions",
};

bool known(int type) { return type >= 0 && type < k_catalogue_types; }

// Does no range check; the callers here pass only loop values from 0 to 8.
std::string file_name(int type) { return std::string(k_type_names[type]) + ".cfg"; }

}  // namespace

const char* catalogue_type_name(int type) { return known(type) ? k_type_names[type] : ""; }

const char* catalogue_list_key(int type) { return known(type) ? k_list_keys[type] : nullptr; }

std::vector<std::string> catalogue_files(const std::string& folder) {
  std::vector<std::string> files;
  for (int type = 0; type < k_catalogue_types; ++type) {
    struct stat st;
    const std::string path = bo::utils::path_join_utf8(folder, file_name(type));
    // A directory that happens to be called "theme.cfg" does not count.
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) files.push_back(file_name(type));
  }
  return files;
}

std::vector<std::string> catalogues_required(const std::string& live_folder) {
  std::vector<std::string> required = catalogue_files(live_folder);
  // A live folder with just theme.cfg and music.cfg requires those two and no others.
  if (!required.empty()) return required;
  for (int type = 0; type < k_catalogue_types; ++type) required.push_back(file_name(type));
  return required;
}

bool catalogues_load(const std::string& folder, std::string* why) {
  int found = 0;
  for (int type = 0; type < k_catalogue_types; ++type) {
    const std::string name = file_name(type);
    std::string text;
    const auto read = EffectConfigDocument::readFile(bo::utils::path_join_utf8(folder, name), text);
    // Only an absent file is passed over. One that exists but cannot be read counts as found and
    // refuses the whole folder.
    if (read == EffectConfigDocument::Status::missing) continue;
    ++found;
    EffectConfigDocument document;
    // A failed read hands its status on, so the single check below reports read and parse failures
    // alike.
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
  // Without this check an empty folder would pass, since no file in it was refused.
  if (found == 0) {
    if (why) *why = "no catalogue";
    return false;
  }
  return true;
}

}  // namespace bo::effects
