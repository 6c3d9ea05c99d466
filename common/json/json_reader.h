#pragma once
// The one way into the process for JSON text from outside it: a server's
// answer, a file in the data folder, a peer's or a link's message. Both
// libraries in use recurse once per nesting level and throw on some input,
// so every read goes through here: text longer than the limit or nested
// deeper than the limit is refused before a library sees it, and nothing
// thrown inside a library gets past these functions. A refusal returns
// false with a short reason for the log in *error.
//
// Callers keep their own types: a jsoncpp value or a property tree (narrow
// UTF-8 or wide).

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include <boost/property_tree/ptree_fwd.hpp>

namespace Json {
class Value;
}

namespace bo::common {

struct Json_Read_Options {
  // Characters of the text (bytes of UTF-8 text).
  std::size_t max_length = 64u << 20;
  // Arrays and objects inside one another; real payloads nest a handful.
  int max_depth = 256;
  // Values (strings, arrays, objects, and one per "," or ":" for the rest)
  // outside strings; 0: no limit. A document of tiny values costs far more
  // memory than its text.
  std::size_t max_values = 0;
  // jsoncpp only. Strict: an object or array at the root, no comments, nothing
  // after the value, a key twice in one object refused. Lenient: jsoncpp's
  // defaults (comments and trailing commas taken, text after the value ignored).
  bool strict = true;
  // jsoncpp only: in strict mode, take a key given twice (the last one counts).
  bool allow_duplicate_keys = false;
  // jsoncpp only: in lenient mode, refuse text after the value.
  bool fail_if_extra = false;
};

// False when text is longer, deeper or of more values than the options
// allow; the reason in *error. Does not check the grammar.
bool json_within_limits(std::string_view text, const Json_Read_Options& options,
                        std::string* error = nullptr);
bool json_within_limits(std::wstring_view text, const Json_Read_Options& options,
                        std::string* error = nullptr);

// jsoncpp. On failure out is left untouched.
bool read_json_value(std::string_view text, Json::Value& out, std::string* error = nullptr,
                     const Json_Read_Options& options = {});

// read_json_value for many texts with the same options: the library's
// reader is made once, not for every text (a list of many small entries
// would spend more on making readers than on reading).
class Json_Value_Reader {
 public:
  explicit Json_Value_Reader(const Json_Read_Options& options = {});
  ~Json_Value_Reader();
  Json_Value_Reader(const Json_Value_Reader&) = delete;
  Json_Value_Reader& operator=(const Json_Value_Reader&) = delete;

  bool read(std::string_view text, Json::Value& out, std::string* error = nullptr);

 private:
  struct Impl;
  Json_Read_Options options_;
  std::unique_ptr<Impl> impl_;
};

// Boost property trees (every value as text, arrays as children with empty
// keys). On failure out is left untouched.
bool read_json_tree(const std::string& text, boost::property_tree::ptree& out,
                    std::string* error = nullptr, const Json_Read_Options& options = {});
bool read_json_tree(const std::wstring& text, boost::property_tree::wptree& out,
                    std::string* error = nullptr, const Json_Read_Options& options = {});

}  // namespace bo::common
