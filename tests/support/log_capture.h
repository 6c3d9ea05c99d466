#pragma once
// Captures what the code under test logs: installs an in-memory log for as
// long as the object lives, then puts the default log back.

#include <cstddef>
#include <memory>
#include <string>

namespace bo::common {
class Log_Manager;
}

namespace aro::test {

class Log_Capture {
 public:
  // With with_levels, each line begins with its level ("[erro] ",
  // "[info] ", ...).
  explicit Log_Capture(bool with_levels = false);
  ~Log_Capture();
  Log_Capture(const Log_Capture&) = delete;
  Log_Capture& operator=(const Log_Capture&) = delete;

  // Every line logged so far, at any level.
  std::string text() const;
  // The number of lines that contain part.
  std::size_t lines_with(const std::string& part) const;

 private:
  std::unique_ptr<bo::common::Log_Manager> log_;
};

}  // namespace aro::test
