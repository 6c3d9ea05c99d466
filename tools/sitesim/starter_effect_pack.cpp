/*
 * Loads the staged pack into one shared read-only object: the archive is read into memory whole,
 * while the tree's files are kept only as paths and must still exist when they are opened.
 */
#include "tools/sitesim/starter_effect_pack.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tools/effectpack/starter_pack.h"

namespace fs = std::filesystem;

namespace sitesim {

std::shared_ptr<const Starter_Effect_Pack> load_starter_effect_pack() {
  const fs::path folder = SITESIM_STARTER_PACK_DIR;
  const fs::path tree = folder / "effects";
  // With an empty folder, tree would be the relative path "effects" and could match a folder in
  // the working directory.
  if (folder.empty() || !fs::is_directory(tree)) return nullptr;
  auto pack = std::make_shared<Starter_Effect_Pack>();
  pack->min_version = effectpack::kMinGuiVersion;
  pack->max_version = effectpack::kMaxGuiVersion;
  pack->version = effectpack::kPackVersion;
  for (const std::string& name : effectpack::tree_files(tree))
    pack->files[name] = (tree / name).string();
  std::ifstream in(folder / "effects.zip", std::ios::binary);
  pack->archive.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // A file that cannot be opened also leaves the string empty.
  if (pack->archive.empty()) return nullptr;
  return pack;
}

}  // namespace sitesim
