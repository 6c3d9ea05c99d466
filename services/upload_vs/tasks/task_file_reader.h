#pragma once
// Reading the items of a task file, also from a damaged one: a document
// that parses whole gives all its items; otherwise every element below the
// root is cut out and parsed on its own, so an item that is damaged is
// skipped and the rest still load.

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace bo::svc::upload {

struct Task_File_Items {
  std::vector<std::map<std::string, std::string>> items;  // attributes of each item
  bool damaged = false;                                   // the document did not parse whole
  int skipped = 0;                                        // items that could not be read
};

Task_File_Items read_task_file_items(const char* data, std::size_t length);

}  // namespace bo::svc::upload
