#pragma once
// The module registry that the console's "module" command consults. No
// manager is ever installed, so the listing always says it is unusable.

#include <map>
#include <mutex>
#include <ostream>
#include <set>
#include <string>

#include "common/module/singleton.h"

namespace bo::common {

class Module;

class Module_Manager : public Singleton<Module_Manager> {
 public:
  virtual ~Module_Manager() = default;
  virtual std::ostream& print(std::ostream& stream, const char* name, int arg);

 private:
  friend class Singleton<Module_Manager>;
  Module_Manager() = default;

  std::recursive_mutex lock_;
  std::set<Module*> live_;
  std::map<std::string, int> finished_by_name_;
  std::map<int, int> finished_by_type_;
};

}  // namespace bo::common
