// Reads arbitrary bytes as an upload task file, whole and as a stream in
// pieces (their size taken from the first byte): both give the same items.
// Whatever items come out are written again as a whole file, which must
// read back whole and the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/xml/xml_node.h"
#include "services/upload_vs/tasks/task_file_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  const auto read = bo::svc::upload::read_task_file_items(text, size);

  if (size > 0) {
    const std::size_t piece = 1 + data[0] % 64;
    bo::svc::upload::Task_File_Items streamed;
    bo::svc::upload::Task_File_Reader reader(
        [&](bo::svc::upload::Task_File_Item&& item) { streamed.items.push_back(std::move(item)); },
        piece);
    for (std::size_t at = 0; at < size; at += piece)
      reader.feed(text + at, std::min(piece, size - at));
    reader.finish();
    // The count of skipped items may differ (where the parser notices an
    // error depends on how the bytes came); what loads may not.
    if (streamed.items != read.items || reader.damaged() != read.damaged) std::abort();
  }

  TARN::XML_Node root("task");
  for (const auto& item : read.items) root.add_child("item")->attributes = item;
  const std::string again_text = root.to_text();
  const auto again = bo::svc::upload::read_task_file_items(again_text.data(), again_text.size());
  if (again.damaged || again.items != read.items) std::abort();
  return 0;
}
