#pragma once
// The reader of a type's configuration file: the whole file as UTF-8 JSON
// text, its top-level object, and every value read as text, the way the
// pack writes them (a number may be a JSON number or a quoted text; a
// number's text is taken exactly as the file writes it).
//
// The file is outside input, read through the common JSON reader: it is
// refused whole when it is larger than 10 MiB, is not UTF-8, is not one
// JSON object, nests deeper than a sane configuration ever does or holds
// more values than one ever holds. Inside a good file every value is read
// defensively: a missing or mistyped value gives the empty text.

#include <cstdint>
#include <string>
#include <string_view>

#include <json/value.h>

class EffectConfigDocument {
 public:
  static constexpr std::size_t kMaxFileBytes = 10485760;
  static constexpr int kMaxDepth = 64;
  // A DOM node costs about a hundred bytes; a hostile file made only of
  // tiny values would otherwise turn 10 MiB into a gigabyte. Real files
  // stay far below this count (5,000 items are some 200,000 values).
  static constexpr std::size_t kMaxValues = 1000000;

  enum class Status { ok, missing, too_large, unreadable, not_utf8, not_json };

  // Reads the file at path (UTF-8) into bytes; nothing larger than
  // kMaxFileBytes is read.
  static Status readFile(const std::string& path, std::string& bytes);
  static const char* statusText(Status status);

  // Parses UTF-8 JSON text whose top level is an object; the document keeps
  // the text (number texts are taken from it).
  Status parse(std::string text);

  const Json::Value& root() const { return m_root; }

  // The value at key of object as UTF-8 text: a string as it is, a number
  // as the file writes it, true/false as "true"/"false"; the empty text
  // for anything else, a missing key or an object that is not an object.
  std::string text(const Json::Value& object, const char* key) const;
  // The same as a wide text.
  std::wstring wtext(const Json::Value& object, const char* key) const;
  // The array at key of object, or null (missing, or not an array).
  static const Json::Value* array(const Json::Value& object, const char* key);
  // The object at key of object, or null.
  static const Json::Value* child(const Json::Value& object, const char* key);

 private:
  std::string m_text;
  Json::Value m_root;
};

// Text to number conversions of configuration values: the whole text must
// be the number, blanks around it allowed; anything else (also "1.5" for
// an integer, or a value out of range) gives 0.
int configInt(std::string_view text);
std::int64_t configInt64(std::string_view text);
double configDouble(std::string_view text);

// True when bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool isValidUtf8(std::string_view bytes);
