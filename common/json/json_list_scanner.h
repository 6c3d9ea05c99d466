#pragma once
// Reads the one list of a JSON object {"<key>": [...]} item by item as its
// bytes arrive, without parsing or holding the document: each element of
// the list is handed over as its own text, one at a time (for the common
// reader, json_reader.h), so memory stays at one element and one read
// buffer whatever the text holds. The scan is tolerant
// and linear: after a stray character between entries it goes on at the
// next '{', and an element larger than max_entry_bytes is handed over as
// empty text (unusable) without being kept.

#include <cstddef>
#include <functional>
#include <string>

namespace bo::common {

class Json_List_Scanner {
 public:
  // Fills buffer with up to size bytes: the number read, 0 at the end, -1
  // when reading failed.
  using Read = std::function<long(char* buffer, std::size_t size)>;
  // One element of the list, as it stands in the text.
  using On_Entry = std::function<void(std::string&& entry)>;

  static constexpr std::size_t k_max_entry_bytes = 1u << 20;

  // key: the name of the list in the object.
  Json_List_Scanner(std::string key, Read read, On_Entry on_entry,
                    std::size_t max_entry_bytes = k_max_entry_bytes);

  // Scans to the end. True when the text is one well-formed object whose
  // list closed cleanly (a byte-order mark before it is allowed) and the
  // reader never failed.
  bool run();
  // The reader failed (the scan ended there).
  bool read_failed() const { return read_failed_; }

 private:
  bool scan();
  int peek();
  void advance();
  bool at_end() { return peek() < 0; }
  bool take(char c);
  bool at_end_after_spaces();
  void skip_spaces();
  bool string_value(std::string* out);
  bool skip_value();
  bool balanced();
  bool elements();
  void keep_captured();
  void capture_start();
  std::string capture_end();

  std::string key_;
  Read read_;
  On_Entry on_entry_;
  std::size_t max_entry_bytes_;
  std::string buffer_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  bool eof_ = false;
  bool read_failed_ = false;
  bool capturing_ = false;
  bool capture_overflow_ = false;
  std::size_t capture_from_ = 0;  // in buffer_: the first byte not yet in capture_
  std::string capture_;
};

}  // namespace bo::common
