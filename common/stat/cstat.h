#pragma once
// Usage counters of one plug-in: named arrays of int counters, reported as
// one statistics record per array that has counted anything when the
// detector collects ("internal.collect-stat"), then started again from zero.
//
// Each deliverable that counts defines CStat::instance() once, building its
// object from its own table of arrays, so every plug-in has its own instance.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/module/module.h"

struct Memory_Buffer;

namespace bo::common {

class CStat : public Module {
 public:
  struct Array {
    const char* name;
    int counters;
  };

  // The arrays with their sizes, fixed for the object's life.
  explicit CStat(const std::vector<Array>& arrays);
  ~CStat() override;

  // The deliverable's statistics object (defined by the deliverable).
  static CStat& instance();

  // Adds one to counter index of the named array; an unknown name or an
  // index outside the array is ignored.
  void increase(std::string name, int index);
  int clear();
  // Appends one record per array whose counters sum to something, in name
  // order, then zeroes every counter. 0; a buffer that cannot take a record
  // keeps what it had, and the counters are kept for the next collection.
  int collect(Memory_Buffer* buffer);

  // One counter's value (-1 for an unknown array or index); for the tests
  // and the console.
  int value(const std::string& name, int index) const;

  // The counter line of a record: "2.0.1.1200", a tab, each counter and a
  // tab, the last tab replaced by a NUL that the line keeps.
  static std::string counter_line(const std::vector<int32_t>& counters);

 private:
  mutable std::recursive_mutex lock_;
  std::map<std::string, std::vector<int32_t>> arrays_;
};

}  // namespace bo::common
