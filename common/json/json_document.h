#pragma once
// Reader for the JSON payloads the modules exchange: module replies,
// notifications and site replies. Wide documents hold std::wstring keys and
// values, narrow ones UTF-8 std::string. Paths use "." between keys, so a key
// that itself contains a dot cannot be addressed.
//
// No operation throws: a parse that fails (also text longer or nested deeper
// than the common reader takes, json_reader.h) returns false and leaves an
// empty document, a read that fails (missing path, text that does not convert, no
// current element) gives 0, 0.0, false or an empty text.
//
// Lists: select() copies a node of the document and stands on its first
// child; the item getters read below that child and next() moves on.
// select_sub() does the same one level deeper, below the current element.
//
// The property trees stay out of this header: it is included almost
// everywhere, and property_tree costs seconds per translation unit.

#include <cstdint>
#include <memory>
#include <string>

namespace bo::common {

class Json_Document {
 public:
  Json_Document();
  ~Json_Document();
  Json_Document(const Json_Document&) = delete;
  Json_Document& operator=(const Json_Document&) = delete;

  // Reads wide JSON text and switches next()/next_sub() to the wide lists.
  bool parse(const std::wstring& text);
  // Reads UTF-8 JSON text and switches next()/next_sub() to the narrow lists.
  bool parse_narrow(const std::string& text);

  std::wstring get_string(const std::wstring& path) const;

  // Makes the node at path the current list; true when it has a child.
  // A missing path keeps the previous list and its cursor.
  bool select(const std::wstring& path);
  // Moves the current element; true while it has not passed the last child.
  bool next();

  std::wstring item_string(const std::wstring& path) const;
  int item_int(const std::wstring& path) const;
  std::int64_t item_int64(const std::wstring& path) const;
  bool item_bool(const std::wstring& path) const;

  // Makes the node at path below the current element the current sub-list.
  bool select_sub(const std::wstring& path);
  bool next_sub();

  std::wstring sub_item_string(const std::wstring& path) const;
  int sub_item_int(const std::wstring& path) const;
  std::int64_t sub_item_int64(const std::wstring& path) const;
  double sub_item_double(const std::wstring& path) const;

 private:
  struct Trees;

  void clear();

  bool wide_mode_ = false;
  std::unique_ptr<Trees> trees_;

  friend int json_node_get_int(const std::wstring& path, const Json_Document& document);
  friend std::int64_t json_node_get_int64(const std::wstring& path, const Json_Document& document);
  friend bool json_node_get_bool(const std::wstring& path, const Json_Document& document);
  friend double json_node_get_double(const std::wstring& path, const Json_Document& document);
  friend std::string json_node_get_string_narrow(const std::string& path,
                                                 const Json_Document& document);
  friend int json_get_int_narrow(const std::string& path, const Json_Document& document);
  friend bool json_select_narrow(const std::string& path, Json_Document& document);
  friend std::string json_get_string_narrow(const std::string& path, const Json_Document& document);
};

// Readers at a path from the root of the parsed wide document.
int json_node_get_int(const std::wstring& path, const Json_Document& document);
std::int64_t json_node_get_int64(const std::wstring& path, const Json_Document& document);
// "true" and "1" read as true; anything else, or nothing, as false.
bool json_node_get_bool(const std::wstring& path, const Json_Document& document);
double json_node_get_double(const std::wstring& path, const Json_Document& document);

// Readers of the parsed narrow document (UTF-8 paths and texts).
std::string json_node_get_string_narrow(const std::string& path, const Json_Document& document);
int json_get_int_narrow(const std::string& path, const Json_Document& document);
// select() on the narrow document; next() walks it after parse_narrow().
bool json_select_narrow(const std::string& path, Json_Document& document);
// Text below the current element of the narrow list.
std::string json_get_string_narrow(const std::string& path, const Json_Document& document);

}  // namespace bo::common
