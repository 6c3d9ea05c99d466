#pragma once
// One work: a saved video or slide-show file and its row in the works
// database. The columns of a works table map one to one onto the fields of
// the same names.

#include <cstdint>
#include <string>

struct WorksInfo {
  std::wstring file_uuid;     // identity, 36 characters without braces
  std::wstring file_path;     // the file's full path
  std::wstring file_name;     // display name: the file name without folder and extension
  std::wstring file_format;   // the extension without the dot
  std::wstring file_date;     // local time as "yyyy/MM/dd hh:mm"
  int64_t file_size = 0;      // bytes
  int64_t file_duration = 0;  // microseconds
  int64_t item_id = 0;        // the site's item number once uploaded, else 0
  int32_t file_state = 0;     // upload state, 0 when never uploaded
  int32_t file_id = 0;        // number in an older catalogue, else 0
  // The site an upload of this work goes to (true: the first site); set by
  // the works page, never stored.
  bool to_first_site = false;

  bool operator==(const WorksInfo&) const = default;
};
