#pragma once
// What a binary stream throws on a short read or write. It derives from
// std::runtime_error so that every handler catching standard exceptions at
// a module border or in a pump worker also catches it.

#include <stdexcept>
#include <string>

namespace bo::common {

class Io_Exception : public std::runtime_error {
 public:
  // The message is category + ":  " + text, e.g. "IO Error:  Read Io failure".
  Io_Exception(const std::string& category, const std::string& text)
      : std::runtime_error(category + ":  " + text) {}
};

}  // namespace bo::common
