// Reads arbitrary bytes as an upload task file. Whatever items come out
// are written again as a whole file, which must read back whole and the
// same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/xml/xml_node.h"
#include "services/upload_vs/tasks/task_file_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto read =
      bo::svc::upload::read_task_file_items(reinterpret_cast<const char*>(data), size);
  TARN::XML_Node root("task");
  for (const auto& item : read.items) root.add_child("item")->attributes = item;
  const std::string text = root.to_text();
  const auto again = bo::svc::upload::read_task_file_items(text.data(), text.size());
  if (again.damaged || again.items != read.items) std::abort();
  return 0;
}
