#pragma once
// The online configuration text and what of it a module may take.
//
// The text is a sequence of sections: "[" service " " minimum " " maximum
// "]\r\n" and a body up to the next "[" (or the end) holding a JSON object
// of that module's keys. Text before the first "[" is ignored; a body can
// hold no "[" since the first one ends it.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mev::svc::basic {

struct Config_Section {
  std::vector<std::string> pieces;  // the header split at blanks
  std::string body;                 // the bytes after the header's CR LF
};

// At most this many sections of one text are looked at; a text of a
// million tiny sections still ends in bounded time.
inline constexpr std::size_t k_max_sections = 256;

// Calls visit for every section in order; returns the number visited. A
// "[" without a "]\r\n" after it ends the walk.
std::size_t walk_sections(const std::string& text,
                          const std::function<void(const Config_Section&)>& visit);

// Which keys of a module an online section may change: the deployment
// setting "online_config_allow" as "module:key,key;module:*". Keys of the
// user, the work folders, the start choices and server addresses are never
// taken, whatever the list says.
class Online_Allow_List {
 public:
  explicit Online_Allow_List(const std::string& setting);
  bool allows(const std::string& module, const std::string& key) const;
  static bool never_taken(const std::string& key);

 private:
  std::vector<std::pair<std::string, std::vector<std::string>>> modules_;
};

struct Filtered_Body {
  std::string json;                  // an object of the allowed members (UTF-8)
  std::vector<std::string> refused;  // keys left out
  std::size_t taken = 0;             // members kept
};

// The body's allowed members, or nothing when the body is not a JSON object.
std::optional<Filtered_Body> filter_section_body(const std::string& body, const std::string& module,
                                                 const Online_Allow_List& allow);

}  // namespace mev::svc::basic
