#pragma once
// Deployment settings for one test: writes "deployment.json" with the given
// values while the object lives, then removes it; the settings reader reads
// the file again at both ends.
//
//   aro::test::Scoped_Settings settings({{"store_max_bytes", "1024"}});

#include <initializer_list>
#include <string>
#include <utility>

namespace aro::test {

class Scoped_Settings {
 public:
  explicit Scoped_Settings(std::initializer_list<std::pair<std::string, std::string>> values);
  ~Scoped_Settings();
  Scoped_Settings(const Scoped_Settings&) = delete;
  Scoped_Settings& operator=(const Scoped_Settings&) = delete;
};

}  // namespace aro::test
