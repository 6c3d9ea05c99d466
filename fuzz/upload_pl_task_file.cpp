// Feeds arbitrary bytes to the second-site upload service's task-file
// reader (both files). Whatever entries it reads must be written and read
// back to the same entries, the write must be whole (never damaged), and a
// text can never give more entries than its scan found.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "services/upload_pl/task_file/task_file.h"

namespace {

using namespace mev::svc::upload_pl;

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::size_t scanned = scan_task_list(text).entries.size();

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
