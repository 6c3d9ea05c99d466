/*
 * Answers every listing request with one fixed line, whatever name is given.
 */
#include "common/module/module_manager.h"

namespace bo::common {

std::ostream& Module_Manager::print(std::ostream& stream, const char*, int) {
  stream << "module manager is not useable.\n\n";
  return stream;
}

}  // namespace bo::common
