#pragma once
// The starter effect pack that the simulator's product server offers when
// a test sets no pack of its own: the archive the build made, byte for
// byte as a real server would offer it (its catalogue names the product
// server's default address, which the program reaches through its
// product_base setting), and each file of its tree served as a material
// page. The same bytes whatever port the simulator listens on, so a pack
// the program has already stays current across runs.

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

// Reads the pack the build staged; null when it staged none. Route files
// read it while the simulator starts, before it answers anything, and keep
// it for the simulator's life.
std::shared_ptr<const Starter_Effect_Pack> load_starter_effect_pack();

}  // namespace sitesim
