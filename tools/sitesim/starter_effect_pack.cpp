#include "tools/sitesim/starter_effect_pack.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "common/config/settings_catalogue.h"
#include "tools/effectpack/starter_pack.h"

namespace fs = std::filesystem;

namespace sitesim {

std::shared_ptr<const Starter_Effect_Pack> starter_effect_pack(const std::string& material_base,
                                                               const std::string& work_dir) {
  static std::mutex lock;
  static std::map<std::string, std::shared_ptr<const Starter_Effect_Pack>> made;
  const fs::path tree = SITESIM_STARTER_EFFECTS;
  if (tree.empty() || !fs::is_directory(tree)) return nullptr;
  std::lock_guard<std::mutex> guard(lock);
  auto found = made.find(material_base);
  if (found != made.end()) return found->second;

  auto pack = std::make_shared<Starter_Effect_Pack>();
  pack->min_version = effectpack::kMinGuiVersion;
  pack->max_version = effectpack::kMaxGuiVersion;
  pack->version = effectpack::kPackVersion;
  for (const std::string& name : effectpack::tree_files(tree))
    pack->files[name] = (tree / name).string();
  const fs::path archive = fs::path(work_dir) / "starter-effects.zip";
  std::string problem;
  const std::string base(bo::config::settings::product_base.default_value);
  if (!effectpack::write_pack(tree, archive, base, material_base, problem)) return nullptr;
  std::ifstream in(archive, std::ios::binary);
  pack->archive.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  std::error_code ec;
  fs::remove(archive, ec);
  if (pack->archive.empty()) return nullptr;
  made[material_base] = pack;
  return pack;
}

}  // namespace sitesim
