#include "services/upload_pl/task_file/task_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include <boost/property_tree/ptree.hpp>
#include <json/value.h>

#include "common/effects/effect_config_document.h"
#include "common/json/json_reader.h"
#include "common/json/json_put.h"
#include "common/json/json_writer.h"
#include "common/text/text_convert.h"
#include "services/upload_pl/task_file/flat_entry.h"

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

// A size is written as decimal digits; "-1", an empty text or anything else
// is no size a file or a piece can have, and the entry is damaged.
bool size_value(const std::string& text, uint64_t& value) {
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && text.front() != '-' && ec == std::errc() &&
         ptr == text.data() + text.size();
}

// ---- one entry ----

// A fraction as the common writer puts it.
std::wstring progress_text(double progress) {
  wptree t;
  bo::common::json_put_double(t, L"v", progress);
  return t.get<std::wstring>(L"v", L"0");
}

bo::common::Json_Read_Options entry_options() {
  bo::common::Json_Read_Options options;
  options.allow_duplicate_keys = true;
  return options;
}

// What reads the entries of one list: the form the writer puts at once,
// any other through the common reader (jsoncpp), made once for the list.
struct Entry_Reader {
  Flat_Entry flat;
  bo::common::Json_Value_Reader json{entry_options()};
};

// One entry. The files hold every value as a string; a number or a boolean
// written by hand reads as its text, a list, an object or null as empty
// text. A key given twice counts with its last value.
struct Entry {
  Entry_Reader& reader;
  Json::Value value;
  bool flat = false;
  bool ok = false;

  Entry(const std::string& text, Entry_Reader& r) : reader(r) {
    if (text.empty() || text.front() != '{') return;
    flat = reader.flat.read(text);
    ok = flat || (reader.json.read(text, value) && value.isObject());
  }
  std::string text(const char* key) const {
    if (flat) {
      const std::string_view* v = reader.flat.find(key);
      return v ? std::string(*v) : std::string();
    }
    const Json::Value* v = value.find(key, key + std::strlen(key));
    if (v == nullptr) return {};
    if (v->isString()) return v->asString();
    if (v->isBool()) return v->asBool() ? "true" : "false";
    if (v->isInt64()) return std::to_string(v->asInt64());
    if (v->isUInt64()) return std::to_string(v->asUInt64());
    if (v->isDouble()) return bo::common::to_utf8_string(progress_text(v->asDouble()));
    return {};
  }
  // A text field: its bytes must be UTF-8, or the field is refused (read as
  // empty, and the entry counts as damaged) rather than read with
  // replacement characters that the next write would keep.
  std::wstring wide(const char* key) {
    const std::string bytes = text(key);
    if (isValidUtf8(bytes)) return to_wide(bytes);
    ++refused;
    return {};
  }
  std::size_t refused = 0;
};

bool read_entry(const std::string& text, Entry_Reader& reader, Uploading_Record& r,
                std::size_t& refused) {
  Entry e(text, reader);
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
  if (!size_value(e.text("file_size"), r.file_size)) return false;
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
  if (!size_value(e.text("piece_size"), r.piece_size)) return false;
  r.piece_bitmap = e.text("piece_bitmap");
  r.info_title = e.wide("info_title");
  r.info_description = e.wide("info_description");
  r.info_tags = e.wide("info_tags");
  r.info_category = e.wide("info_category");
  r.info_mirlet = e.wide("info_mirlet");
  refused += e.refused;
  return true;
}

bool read_entry(const std::string& text, Entry_Reader& reader, Uploaded_Record& r,
                std::size_t& refused) {
  Entry e(text, reader);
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
  refused += e.refused;
  return true;
}

// The key every entry of a kind holds: an element without it is skipped
// before it is parsed (a file of garbage braces costs no parse each).
const char* key_of(const Uploading_Record*) { return "\"id\""; }
const char* key_of(const Uploaded_Record*) { return "\"item_id\""; }

template <class Record>
Task_File_Read<Record> read_list(const bo::common::Json_List_Scanner::Read& read,
                                 const Take_Record<Record>& take) {
  Task_File_Read<Record> result;
  const char* key = key_of(static_cast<const Record*>(nullptr));
  Entry_Reader reader;
  bo::common::Json_List_Scanner scanner("tasks", read, [&](std::string&& entry) {
    Record record;
    if (entry.find(key) != std::string::npos && read_entry(entry, reader, record, result.refused)) {
      ++result.read;
      if (take) {
        take(std::move(record));
      } else {
        result.records.push_back(std::move(record));
      }
    } else {
      ++result.skipped;
    }
  });
  result.damaged = !scanner.run() || result.skipped != 0 || result.refused != 0;
  result.read_failed = scanner.read_failed();
  return result;
}

bo::common::Json_List_Scanner::Read text_source(const std::string& text) {
  return [&text, at = std::size_t{0}](char* buffer, std::size_t size) mutable -> long {
    const std::size_t n = std::min(size, text.size() - at);
    std::memcpy(buffer, text.data() + at, n);
    at += n;
    return static_cast<long>(n);
  };
}

// ---- writing ----

// The layout of the common writer: four spaces a level, the list's entries
// at the third level.
constexpr char k_list_head[] = "{\n    \"tasks\": [\n";
constexpr char k_list_tail[] = "\n    ]\n}\n";
constexpr char k_entry_indent[] = "        ";
constexpr char k_value_indent[] = "            ";

}  // namespace

uint32_t state_for_file(uint32_t state) {
  if (state == k_uploading || state == k_all_sent) return k_idle;
  if (state == k_stop_requested || state == k_delete_requested || state == k_cancel_requested) {
    return k_stopped;
  }
  return state;
}

uint32_t state_from_file(uint32_t stored) { return state_for_file(stored); }

Task_List_Scan scan_task_list(const std::string& text) {
  Task_List_Scan scan;
  bo::common::Json_List_Scanner scanner(
      "tasks", text_source(text), [&scan](std::string&& entry) { scan.entries.push_back(entry); });
  scan.structure_ok = scanner.run();
  return scan;
}

void Task_List_Text::reserve(std::size_t chars) {
  if (wide_) {
    wide_text_.reserve(chars);
  } else {
    text_.reserve(chars);
  }
}

namespace {

// Appends text escaped as the common writer escapes it, when it is all
// ASCII (the common case: numbers, tokens, addresses, most names); false,
// with nothing appended, when it is not.
template <class Out, class Char>
bool append_ascii_escaped(Out& out, const Char* text, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (static_cast<uint32_t>(text[i]) >= 0x80) return false;
  }
  static const char hex[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\' && c != '/') {
      out += static_cast<typename Out::value_type>(c);
      continue;
    }
    const char* escape = nullptr;
    switch (c) {
      case '"': escape = "\\\""; break;
      case '\\': escape = "\\\\"; break;
      case '/': escape = "\\/"; break;
      case '\b': escape = "\\b"; break;
      case '\f': escape = "\\f"; break;
      case '\n': escape = "\\n"; break;
      case '\r': escape = "\\r"; break;
      case '\t': escape = "\\t"; break;
      default: break;
    }
    if (escape) {
      for (; *escape; ++escape) out += static_cast<typename Out::value_type>(*escape);
      continue;
    }
    for (const char e : {'\\', 'u', '0', '0', hex[(c >> 4) & 0xF], hex[c & 0xF]}) {
      out += static_cast<typename Out::value_type>(e);
    }
  }
  return true;
}

}  // namespace

void Task_List_Text::append_ascii(const char* text) {
  if (wide_) {
    for (; *text; ++text) wide_text_ += static_cast<wchar_t>(*text);
  } else {
    text_ += text;
  }
}

void Task_List_Text::begin_entry() {
  if (entries_ == 0) {
    // Cleared, not assigned: the room the text was given stays.
    wide_text_.clear();
    text_.clear();
    append_ascii(k_list_head);
  } else {
    append_ascii(",\n");
  }
  append_ascii(k_entry_indent);
  append_ascii("{\n");
}

void Task_List_Text::put_key(const wchar_t* key) {
  append_ascii(k_value_indent);
  append_ascii("\"");
  if (wide_) {
    wide_text_ += key;
  } else {
    for (; *key; ++key) text_ += static_cast<char>(*key);
  }
  append_ascii("\": \"");
}

void Task_List_Text::put(const wchar_t* key, const std::wstring& value, bool last) {
  put_key(key);
  if (wide_) {
    if (!append_ascii_escaped(wide_text_, value.data(), value.size())) {
      bo::common::append_json_escaped(wide_text_, value);
    }
  } else if (!append_ascii_escaped(text_, value.data(), value.size())) {
    std::wstring escaped;
    bo::common::append_json_escaped(escaped, value);
    text_ += to_utf8_string(escaped);
  }
  append_ascii(last ? "\"\n" : "\",\n");
}

void Task_List_Text::put(const wchar_t* key, const std::string& bytes, bool last) {
  const bool ascii = std::all_of(bytes.begin(), bytes.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // UTF-8 goes as the common writer puts its text; a message to the window
  // gets the text as best it reads.
  if (!ascii && (wide_ || isValidUtf8(bytes))) {
    put(key, to_wide(bytes), last);
    return;
  }
  put_key(key);
  if (wide_) {
    append_ascii_escaped(wide_text_, bytes.data(), bytes.size());
  } else if (ascii) {
    append_ascii_escaped(text_, bytes.data(), bytes.size());
  } else {
    // Bytes that are not UTF-8 go into the file as they are (ASCII escaped
    // where JSON wants it), so that reading the file again gives them back.
    for (const char c : bytes) {
      if (static_cast<unsigned char>(c) >= 0x80) {
        text_ += c;
      } else {
        append_ascii_escaped(text_, &c, 1);
      }
    }
  }
  append_ascii(last ? "\"\n" : "\",\n");
}

void Task_List_Text::put(const wchar_t* key, uint64_t value, bool last) {
  put(key, std::to_string(value), last);
}

void Task_List_Text::put(const wchar_t* key, int64_t value, bool last) {
  put(key, std::to_string(value), last);
}

void Task_List_Text::end_entry() {
  append_ascii(k_entry_indent);
  append_ascii("}");
  ++entries_;
}

void Task_List_Text::add(const Uploading_Record& r) {
  begin_entry();
  put(L"id", int64_t{r.id});
  put(L"sort_id", uint64_t{r.sort_id});
  put(L"item_id", r.item_id);
  put(L"id_time", r.id_time);
  put(L"token", r.token);
  put(L"file_name", r.file_name);
  put(L"start_time", r.start_time);
  put(L"file_size", r.file_size);
  put(L"ft_type", int64_t{r.ft_type});
  put(L"file_uuid", r.file_uuid);
  put(L"state", uint64_t{state_for_file(r.state)});
  put(L"error_code", int64_t{r.error_code});
  put(L"total_time", r.total_time);
  put(L"md5", r.md5);
  put(L"md5_checked", int64_t{r.md5_checked});
  put(L"progress", progress_text(r.progress));
  put(L"uploadingurl", r.uploadingurl);
  put(L"progurl", r.progurl);
  put(L"finupurl", r.finupurl);
  put(L"itemurl", r.itemurl);
  put(L"checktcpurl", r.checktcpurl);
  put(L"queryurl", r.queryurl);
  put(L"md5queryurl", r.md5queryurl);
  put(L"piece_size", r.piece_size);
  put(L"piece_bitmap", r.piece_bitmap);
  put(L"info_title", r.info_title);
  put(L"info_description", r.info_description);
  put(L"info_tags", r.info_tags);
  put(L"info_category", r.info_category);
  put(L"info_mirlet", r.info_mirlet, true);
  end_entry();
}

void Task_List_Text::add(const Uploaded_Record& r) {
  begin_entry();
  put(L"file_path", r.file_path);
  put(L"item_id", r.item_id);
  put(L"item_code", r.item_code);
  put(L"title", r.title);
  put(L"item_url", r.item_url);
  put(L"release_date", r.release_date);
  put(L"item_state", int64_t{r.item_state});
  put(L"item_duration", int64_t{r.item_duration});
  put(L"picture_path", r.picture_path);
  put(L"item_secret", std::wstring(r.item_secret ? L"true" : L"false"), true);
  end_entry();
}

void Task_List_Text::take_text(std::string& out) {
  out.swap(text_);
  text_.clear();
}

std::string Task_List_Text::finish() {
  // The writer prints an empty list as "" rather than []; the files keep
  // the exact empty form.
  std::string text = entries_ == 0 ? std::string("{\"tasks\":[]}") : std::move(text_) + k_list_tail;
  text_.clear();
  entries_ = 0;
  return text;
}

const std::wstring& Task_List_Text::finish_wide() {
  if (entries_ == 0) {
    wide_text_ = L"{\"tasks\":[]}";
  } else {
    append_ascii(k_list_tail);
  }
  entries_ = 0;
  return wide_text_;
}

std::string uploading_file_text(const std::vector<Uploading_Record>& records) {
  Task_List_Text text;
  for (const Uploading_Record& r : records) text.add(r);
  return text.finish();
}

std::string uploaded_file_text(const std::vector<Uploaded_Record>& records) {
  Task_List_Text text;
  for (const Uploaded_Record& r : records) text.add(r);
  return text.finish();
}

Task_File_Read<Uploading_Record> read_uploading_file(const std::string& text) {
  return read_list<Uploading_Record>(text_source(text), nullptr);
}

Task_File_Read<Uploaded_Record> read_uploaded_file(const std::string& text) {
  return read_list<Uploaded_Record>(text_source(text), nullptr);
}

template <class Record>
Task_File_Read<Record> read_task_list(const bo::common::Json_List_Scanner::Read& read,
                                      const Take_Record<Record>& take) {
  return read_list<Record>(read, take);
}

template Task_File_Read<Uploading_Record> read_task_list(const bo::common::Json_List_Scanner::Read&,
                                                         const Take_Record<Uploading_Record>&);
template Task_File_Read<Uploaded_Record> read_task_list(const bo::common::Json_List_Scanner::Read&,
                                                        const Take_Record<Uploaded_Record>&);

}  // namespace mev::svc::upload_pl
