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
  // Every field comes back as it was read, bytes that are not UTF-8
  // included ("progress" through its text).
  for (std::size_t i = 0; i < again.records.size(); ++i) {
    const Uploading_Record& a = again.records[i];
    const Uploading_Record& b = uploading.records[i];
    check(a.id == b.id && a.sort_id == b.sort_id && a.item_id == b.item_id &&
          a.id_time == b.id_time && a.token == b.token && a.file_name == b.file_name &&
          a.start_time == b.start_time && a.file_size == b.file_size && a.ft_type == b.ft_type &&
          a.file_uuid == b.file_uuid && a.state == b.state && a.error_code == b.error_code &&
          a.total_time == b.total_time && a.md5 == b.md5 && a.md5_checked == b.md5_checked);
    check(a.uploadingurl == b.uploadingurl && a.progurl == b.progurl && a.finupurl == b.finupurl &&
          a.itemurl == b.itemurl && a.checktcpurl == b.checktcpurl && a.queryurl == b.queryurl &&
          a.md5queryurl == b.md5queryurl && a.piece_size == b.piece_size &&
          a.piece_bitmap == b.piece_bitmap);
    check(a.info_title == b.info_title && a.info_description == b.info_description &&
          a.info_tags == b.info_tags && a.info_category == b.info_category &&
          a.info_mirlet == b.info_mirlet);
    check(uploading_file_text({a}) == uploading_file_text({b}));
  }
  check(uploading_file_text(again.records) == written);

  const auto uploaded = read_uploaded_file(text);
  check(uploaded.records.size() + uploaded.skipped == scanned);
  const std::string written_uploaded = uploaded_file_text(uploaded.records);
  const auto uploaded_again = read_uploaded_file(written_uploaded);
  check(!uploaded_again.damaged);
  check(uploaded_again.records.size() == uploaded.records.size());
  for (std::size_t i = 0; i < uploaded_again.records.size(); ++i) {
    const Uploaded_Record& a = uploaded_again.records[i];
    const Uploaded_Record& b = uploaded.records[i];
    check(a.file_path == b.file_path && a.item_id == b.item_id && a.item_code == b.item_code &&
          a.title == b.title && a.item_url == b.item_url && a.release_date == b.release_date &&
          a.item_state == b.item_state && a.item_duration == b.item_duration &&
          a.picture_path == b.picture_path && a.item_secret == b.item_secret);
  }
  check(uploaded_file_text(uploaded_again.records) == written_uploaded);
  return 0;
}
