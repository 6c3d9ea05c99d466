#include "services/upload_pl/task_file/task_file.h"

#include <charconv>
#include <cmath>

#include <boost/property_tree/ptree.hpp>

#include "common/json/json_document.h"
#include "common/json/json_put.h"
#include "common/text/text_convert.h"

namespace mev::svc::upload_pl {
namespace {

using bo::common::to_utf8_string;
using bo::common::to_wide;
using boost::property_tree::wptree;

constexpr uint32_t k_uploading = 1, k_all_sent = 5, k_stop_requested = 6, k_delete_requested = 7,
                   k_cancel_requested = 9, k_idle = 0, k_stopped = 4;

// ---- reading numbers written as text ----

template <class T>
T number_or_zero(const std::string& text) {
  T value{};
  const char* first = text.data();
  const char* last = text.data() + text.size();
  while (first < last && (*first == ' ' || *first == '\t')) ++first;
  while (last > first && (last[-1] == ' ' || last[-1] == '\t')) --last;
  const auto [ptr, ec] = std::from_chars(first, last, value);
  if (first == last || ec != std::errc() || ptr != last) return T{};
  return value;
}

double double_or_zero(const std::string& text) {
  const double value = number_or_zero<double>(text);
  return std::isfinite(value) ? value : 0.0;
}

bool bool_value(const std::string& text) { return text == "true" || text == "1"; }

// ---- the tolerant scanner ----

class Scanner {
 public:
  explicit Scanner(const std::string& text) : s_(text) {}

  Task_List_Scan run() {
    Task_List_Scan result;
    // A byte-order mark some editors add changes nothing of the content.
    if (s_.compare(0, 3, "\xEF\xBB\xBF") == 0) i_ = 3;
    skip_ws();
    if (!take('{')) return result;
    bool ok = true;
    bool seen_tasks = false;
    skip_ws();
    if (peek() == '}') {
      ++i_;
      result.structure_ok = at_end();
      return result;
    }
    for (;;) {
      skip_ws();
      std::string key;
      if (!string_value(&key)) return result;
      skip_ws();
      if (!take(':')) return result;
      skip_ws();
      if (key == "tasks" && !seen_tasks && peek() == '[') {
        seen_tasks = true;
        ++i_;
        if (!elements(result.entries)) ok = false;
        if (!ok && i_ >= s_.size()) return result;
      } else if (!skip_value()) {
        return result;
      }
      skip_ws();
      if (take(',')) continue;
      if (take('}')) break;
      return result;
    }
    result.structure_ok = ok && seen_tasks && at_end();
    return result;
  }

 private:
  char peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }
  bool take(char c) {
    if (peek() != c || i_ >= s_.size()) return false;
    ++i_;
    return true;
  }
  bool at_end() {
    skip_ws();
    return i_ >= s_.size();
  }
  void skip_ws() {
    while (i_ < s_.size() &&
           (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r' || s_[i_] == '\n')) {
      ++i_;
    }
  }

  // A string starting at '"'; its raw content (escapes kept) into out.
  bool string_value(std::string* out) {
    if (peek() != '"') return false;
    const std::size_t start = ++i_;
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c == '\\') {
        i_ += 2;
        continue;
      }
      if (c == '"') {
        if (out) out->assign(s_, start, i_ - start);
        ++i_;
        return true;
      }
      ++i_;
    }
    return false;
  }

  // Any value; brackets balanced and strings honoured.
  bool skip_value() {
    const char c = peek();
    if (c == '"') return string_value(nullptr);
    if (c == '{' || c == '[') return balanced();
    const std::size_t start = i_;
    while (i_ < s_.size() && s_[i_] != ',' && s_[i_] != '}' && s_[i_] != ']' && s_[i_] != ' ' &&
           s_[i_] != '\n' && s_[i_] != '\r' && s_[i_] != '\t') {
      ++i_;
    }
    return i_ > start;
  }

  // From an opening bracket to its partner; false when the text ends first.
  bool balanced() {
    int depth = 0;
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c == '"') {
        if (!string_value(nullptr)) return false;
        continue;
      }
      ++i_;
      if (c == '{' || c == '[') ++depth;
      if ((c == '}' || c == ']') && --depth == 0) return true;
    }
    return false;
  }

  // The elements of the list after its '['; true when the list closed
  // cleanly. After a stray character the scan goes on at the next '{'.
  bool elements(std::vector<std::string>& out) {
    bool clean = true;
    skip_ws();
    if (take(']')) return true;
    for (;;) {
      skip_ws();
      if (i_ >= s_.size()) return false;
      const std::size_t start = i_;
      if (skip_value()) {
        out.emplace_back(s_, start, i_ - start);
      } else {
        // Cut short or unreadable: nothing after this point is whole.
        if (i_ >= s_.size()) return false;
        clean = false;
      }
      skip_ws();
      if (take(',')) continue;
      if (take(']')) return clean;
      clean = false;
      const std::size_t next = peek() == '{' ? i_ : s_.find('{', i_ + 1);
      if (next == std::string::npos) {
        i_ = s_.size();
        return false;
      }
      i_ = next;
    }
  }

  const std::string& s_;
  std::size_t i_ = 0;
};

// ---- one entry ----

struct Entry {
  bo::common::Json_Document document;
  bool ok = false;

  explicit Entry(const std::string& text) {
    if (text.empty() || text.front() != '{') return;
    ok = document.parse_narrow(text);
  }
  std::string text(const char* key) const {
    return bo::common::json_node_get_string_narrow(key, document);
  }
  std::wstring wide(const char* key) const { return to_wide(text(key)); }
};

bool read_entry(const std::string& text, Uploading_Record& r) {
  Entry e(text);
  if (!e.ok) return false;
  r.id = number_or_zero<int32_t>(e.text("id"));
  if (r.id <= 0) return false;
  r.sort_id = number_or_zero<uint32_t>(e.text("sort_id"));
  r.item_id = e.text("item_id");
  if (number_or_zero<uint64_t>(r.item_id) == 0) r.item_id.clear();
  r.id_time = e.text("id_time");
  r.token = e.text("token");
  r.file_name = e.wide("file_name");
  r.start_time = e.text("start_time");
  r.file_size = number_or_zero<uint64_t>(e.text("file_size"));
  r.ft_type = number_or_zero<int32_t>(e.text("ft_type"));
  r.file_uuid = e.wide("file_uuid");
  r.state = state_from_file(number_or_zero<uint32_t>(e.text("state")));
  r.error_code = number_or_zero<int32_t>(e.text("error_code"));
  r.total_time = number_or_zero<uint64_t>(e.text("total_time"));
  r.md5 = e.text("md5");
  r.md5_checked = number_or_zero<int32_t>(e.text("md5_checked"));
  r.progress = double_or_zero(e.text("progress"));
  r.uploadingurl = e.text("uploadingurl");
  r.progurl = e.text("progurl");
  r.finupurl = e.text("finupurl");
  r.itemurl = e.text("itemurl");
  r.checktcpurl = e.text("checktcpurl");
  r.queryurl = e.text("queryurl");
  r.md5queryurl = e.text("md5queryurl");
  r.piece_size = number_or_zero<uint64_t>(e.text("piece_size"));
  r.piece_bitmap = e.text("piece_bitmap");
  r.info_title = e.wide("info_title");
  r.info_description = e.wide("info_description");
  r.info_tags = e.wide("info_tags");
  r.info_category = e.wide("info_category");
  r.info_mirlet = e.wide("info_mirlet");
  return true;
}

bool read_entry(const std::string& text, Uploaded_Record& r) {
  Entry e(text);
  if (!e.ok) return false;
  r.item_id = number_or_zero<uint64_t>(e.text("item_id"));
  if (r.item_id == 0) return false;
  r.file_path = e.wide("file_path");
  r.item_code = e.wide("item_code");
  r.title = e.wide("title");
  r.item_url = e.wide("item_url");
  r.release_date = e.wide("release_date");
  r.item_state = number_or_zero<int32_t>(e.text("item_state"));
  r.item_duration = std::max(0, number_or_zero<int32_t>(e.text("item_duration")));
  r.picture_path = e.wide("picture_path");
  r.item_secret = bool_value(e.text("item_secret"));
  return true;
}

template <class Record>
Task_File_Read<Record> read_file(const std::string& text) {
  Task_File_Read<Record> result;
  if (text.size() > k_max_task_file_bytes) {
    result.damaged = true;
    return result;
  }
  Task_List_Scan scan = scan_task_list(text);
  result.damaged = !scan.structure_ok;
  for (const std::string& entry : scan.entries) {
    Record record;
    if (read_entry(entry, record)) {
      result.records.push_back(std::move(record));
    } else {
      ++result.skipped;
      result.damaged = true;
    }
  }
  return result;
}

// ---- writing ----

std::wstring decimal(uint64_t v) { return std::to_wstring(v); }
std::wstring decimal(int64_t v) { return std::to_wstring(v); }

void put(wptree& t, const wchar_t* key, const std::wstring& value) {
  t.push_back(std::make_pair(key, wptree(value)));
}
void put(wptree& t, const wchar_t* key, const std::string& utf8) { put(t, key, to_wide(utf8)); }

std::string file_text(const wptree& list) {
  // The writer prints an empty list as "" rather than []; the files keep
  // the exact empty form.
  if (list.empty()) return "{\"tasks\":[]}";
  wptree root;
  root.add_child(L"tasks", list);
  return to_utf8_string(bo::common::json_to_wstring(root));
}

}  // namespace

uint32_t state_for_file(uint32_t state) {
  if (state == k_uploading || state == k_all_sent) return k_idle;
  if (state == k_stop_requested || state == k_delete_requested || state == k_cancel_requested) {
    return k_stopped;
  }
  return state;
}

uint32_t state_from_file(uint32_t stored) { return state_for_file(stored); }

Task_List_Scan scan_task_list(const std::string& text) { return Scanner(text).run(); }

std::string uploading_file_text(const std::vector<Uploading_Record>& records) {
  wptree list;
  for (const Uploading_Record& r : records) {
    wptree e;
    put(e, L"id", decimal(int64_t{r.id}));
    put(e, L"sort_id", decimal(uint64_t{r.sort_id}));
    put(e, L"item_id", r.item_id);
    put(e, L"id_time", r.id_time);
    put(e, L"token", r.token);
    put(e, L"file_name", r.file_name);
    put(e, L"start_time", r.start_time);
    put(e, L"file_size", decimal(r.file_size));
    put(e, L"ft_type", decimal(int64_t{r.ft_type}));
    put(e, L"file_uuid", r.file_uuid);
    put(e, L"state", decimal(uint64_t{state_for_file(r.state)}));
    put(e, L"error_code", decimal(int64_t{r.error_code}));
    put(e, L"total_time", decimal(r.total_time));
    put(e, L"md5", r.md5);
    put(e, L"md5_checked", decimal(int64_t{r.md5_checked}));
    wptree progress;
    bo::common::json_put_double(progress, L"v", r.progress);
    put(e, L"progress", progress.get<std::wstring>(L"v", L"0"));
    put(e, L"uploadingurl", r.uploadingurl);
    put(e, L"progurl", r.progurl);
    put(e, L"finupurl", r.finupurl);
    put(e, L"itemurl", r.itemurl);
    put(e, L"checktcpurl", r.checktcpurl);
    put(e, L"queryurl", r.queryurl);
    put(e, L"md5queryurl", r.md5queryurl);
    put(e, L"piece_size", decimal(r.piece_size));
    put(e, L"piece_bitmap", r.piece_bitmap);
    put(e, L"info_title", r.info_title);
    put(e, L"info_description", r.info_description);
    put(e, L"info_tags", r.info_tags);
    put(e, L"info_category", r.info_category);
    put(e, L"info_mirlet", r.info_mirlet);
    list.push_back(std::make_pair(L"", std::move(e)));
  }
  return file_text(list);
}

std::string uploaded_file_text(const std::vector<Uploaded_Record>& records) {
  wptree list;
  for (const Uploaded_Record& r : records) {
    wptree e;
    put(e, L"file_path", r.file_path);
    put(e, L"item_id", decimal(r.item_id));
    put(e, L"item_code", r.item_code);
    put(e, L"title", r.title);
    put(e, L"item_url", r.item_url);
    put(e, L"release_date", r.release_date);
    put(e, L"item_state", decimal(int64_t{r.item_state}));
    put(e, L"item_duration", decimal(int64_t{r.item_duration}));
    put(e, L"picture_path", r.picture_path);
    put(e, L"item_secret", std::wstring(r.item_secret ? L"true" : L"false"));
    list.push_back(std::make_pair(L"", std::move(e)));
  }
  return file_text(list);
}

Task_File_Read<Uploading_Record> read_uploading_file(const std::string& text) {
  return read_file<Uploading_Record>(text);
}

Task_File_Read<Uploaded_Record> read_uploaded_file(const std::string& text) {
  return read_file<Uploaded_Record>(text);
}

}  // namespace mev::svc::upload_pl
