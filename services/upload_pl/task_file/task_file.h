#pragma once
// The two task files of a user, "uploading" and "uploaded": one JSON object
// {"tasks": [...]} in UTF-8, every value a string, written by the common
// wide writer (indented; characters above U+FFFF as surrogate-pair escapes);
// an empty list is exactly {"tasks":[]}.
//
// What is read is written back byte for byte: the texts the service keeps
// as bytes (token, addresses, digest, piece bitmap, ...) go back as they
// came, even bytes that are not UTF-8; a text the window shows (a title, a
// file name) must be UTF-8, or the field is refused and the file counts as
// damaged, so it is kept aside instead of being written over.
//
// Reading is a stream, entry by entry: every element of "tasks" is parsed on
// its own as it is read, so one damaged entry (an impossible value such as
// a size of "-1" included) costs only itself and memory holds one entry at
// a time besides the records. A file whose structure is broken (cut short,
// stray bytes) gives the entries that are whole and is reported as damaged,
// so that the caller keeps it aside instead of writing over it.
//
// These are plain records; the task classes are built from them elsewhere.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/json/json_list_scanner.h"

namespace mev::svc::upload_pl {

// One entry of "uploading", in the file's key order. state holds the task
// state word; the writer stores it mapped (running states as idle or
// stopped) and the reader maps it back the same way.
struct Uploading_Record {
  int32_t id = 0;
  uint32_t sort_id = 0;
  std::string item_id;  // decimal text, empty when unknown
  std::string id_time;
  std::string token;
  std::wstring file_name;
  std::string start_time;
  uint64_t file_size = 0;
  int32_t ft_type = 0;
  std::wstring file_uuid;
  uint32_t state = 0;
  int32_t error_code = 0;
  uint64_t total_time = 0;
  std::string md5;
  int32_t md5_checked = 0;
  double progress = 0;  // percent of file_size
  std::string uploadingurl, progurl, finupurl, itemurl, checktcpurl, queryurl, md5queryurl;
  uint64_t piece_size = 0;
  std::string piece_bitmap;
  std::wstring info_title, info_description, info_tags, info_category, info_mirlet;
};

// One entry of "uploaded".
struct Uploaded_Record {
  std::wstring file_path;
  uint64_t item_id = 0;
  std::wstring item_code;
  std::wstring title;
  std::wstring item_url;
  std::wstring release_date;
  int32_t item_state = 0;
  int32_t item_duration = 0;
  std::wstring picture_path;
  bool item_secret = false;
};

template <class Record>
struct Task_File_Read {
  std::vector<Record> records;
  std::size_t read = 0;      // entries read (kept in records or handed over)
  bool damaged = false;      // something of the file could not be read
  bool read_failed = false;  // the reader failed (too large, or an I/O error)
  std::size_t skipped = 0;   // entries found but not usable
  // Text fields refused (not UTF-8): read as empty, the entry kept.
  std::size_t refused = 0;
  // Damaged, and still where it was: it could not be kept aside.
  bool left_in_place = false;
};

// The state stored for a state word, and the state a stored value means.
uint32_t state_for_file(uint32_t state);
uint32_t state_from_file(uint32_t stored);

std::string uploading_file_text(const std::vector<Uploading_Record>& records);
std::string uploaded_file_text(const std::vector<Uploaded_Record>& records);

// The text of a task file built entry by entry, so that a list need not be
// copied into records first: the same bytes as the functions above, which
// are the common wide writer's layout (json_put.h) in UTF-8.
class Task_List_Text {
 public:
  // wide: the text is kept as wide characters, for a message to the window
  // (finish_wide), rather than as the file's UTF-8.
  explicit Task_List_Text(bool wide = false) : wide_(wide) {}
  void add(const Uploading_Record& r);
  void add(const Uploaded_Record& r);
  std::size_t entries() const { return entries_; }
  // Room for about this many characters: a long text grows in one step.
  void reserve(std::size_t chars);
  // Moves the text made so far to out, for a long list written piece by
  // piece; the entries added later follow it, and finish() gives the rest.
  void take_text(std::string& out);
  // The text, {"tasks":[]} when no entry was added; the builder is empty
  // again afterwards.
  std::string finish();
  // The wide text, valid until the next add; the builder starts over with
  // its next add, keeping its room.
  const std::wstring& finish_wide();

 private:
  void append_ascii(const char* text);
  void begin_entry();
  void put_key(const wchar_t* key);
  void put(const wchar_t* key, const std::wstring& value, bool last = false);
  // Bytes kept as they are (the file's), not necessarily UTF-8.
  void put(const wchar_t* key, const std::string& bytes, bool last = false);
  void put(const wchar_t* key, uint64_t value, bool last = false);
  void put(const wchar_t* key, int64_t value, bool last = false);
  void end_entry();

  const bool wide_;
  // The text being built: the file's UTF-8, or wide characters.
  std::string text_;
  std::wstring wide_text_;
  std::size_t entries_ = 0;
};

Task_File_Read<Uploading_Record> read_uploading_file(const std::string& text);
Task_File_Read<Uploaded_Record> read_uploaded_file(const std::string& text);

// Reads a task file from read (Record: Uploading_Record or
// Uploaded_Record). take, when set, is handed every record as it is read,
// which then is not kept in the result's records (a long list is never
// held as records and as what is made of them at once).
template <class Record>
using Take_Record = std::function<void(Record&& record)>;
template <class Record>
Task_File_Read<Record> read_task_list(const bo::common::Json_List_Scanner::Read& read,
                                      const Take_Record<Record>& take);

// The elements of the "tasks" list of a text as separate texts (tests and
// the fuzz target); structure_ok is false when the document around them is
// not a well-formed {"tasks": [...]} object.
struct Task_List_Scan {
  std::vector<std::string> entries;
  bool structure_ok = false;
};
Task_List_Scan scan_task_list(const std::string& text);

}  // namespace mev::svc::upload_pl
