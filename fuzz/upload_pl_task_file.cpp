// Feeds arbitrary bytes to the second-site upload service's task-file
// reader (both files). Whatever entries it reads must be written and read
// back to the same entries, the write must be whole (never damaged), a
// text can never give more entries than its scan found, and reading it as a
// stream in small pieces finds the same entries.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "services/upload_pl/task_file/task_file.h"

namespace {

using namespace mev::svc::upload_pl;

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const Task_List_Scan scan = scan_task_list(text);
  const std::size_t scanned = scan.entries.size();

  // Read as a stream in pieces of any size, the text gives the same.
  const std::size_t piece = size > 0 ? 1 + data[0] % 7 : 1;
  std::size_t at = 0;
  std::vector<std::string> entries;
  bo::common::Json_List_Scanner scanner(
      "tasks",
      [&](char* buffer, std::size_t room) -> long {
        const std::size_t n = std::min({piece, room, text.size() - at});
        std::memcpy(buffer, text.data() + at, n);
        at += n;
        return static_cast<long>(n);
      },
      [&entries](std::string&& entry) { entries.push_back(std::move(entry)); });
  check(scanner.run() == scan.structure_ok);
  check(entries == scan.entries);

  const auto uploading = read_uploading_file(text);
  check(uploading.records.size() + uploading.skipped == scanned);
  const std::string written = uploading_file_text(uploading.records);
  const auto again = read_uploading_file(written);
  check(!again.damaged);
  check(again.records.size() == uploading.records.size());
  for (std::size_t i = 0; i < again.records.size(); ++i) {
    check(again.records[i].id == uploading.records[i].id);
    check(again.records[i].piece_bitmap == uploading.records[i].piece_bitmap);
    check(again.records[i].state == uploading.records[i].state);
  }
  check(uploading_file_text(again.records) == written);

  const auto uploaded = read_uploaded_file(text);
  check(uploaded.records.size() + uploaded.skipped == scanned);
  const std::string written_uploaded = uploaded_file_text(uploaded.records);
  const auto uploaded_again = read_uploaded_file(written_uploaded);
  check(!uploaded_again.damaged);
  check(uploaded_file_text(uploaded_again.records) == written_uploaded);
  return 0;
}
