#pragma once
// The starter effect pack that the simulator's product server offers when
// a test sets no pack of its own: the tree the build staged, packed with
// the simulator's own address in its catalogue files, and each of its
// files served as a material page.

#include <map>
#include <memory>
#include <string>

namespace sitesim {

struct Starter_Effect_Pack {
  std::string archive;      // effects.zip
  std::string min_version;  // the window plug-in versions it fits
  std::string max_version;
  std::string version;
  // Material name (the file's path below the effects folder) -> the file.
  std::map<std::string, std::string> files;
};

// The pack whose catalogue names materials on material_base; made once per
// base (in work_dir) and kept for the process. Null when the build staged
// no pack or it could not be packed.
std::shared_ptr<const Starter_Effect_Pack> starter_effect_pack(const std::string& material_base,
                                                               const std::string& work_dir);

}  // namespace sitesim
