/*
 * Cuts a configuration text into sections and reduces a section's JSON body to the members its
 * module may change. The walk hands out each header's pieces and the raw body without interpreting
 * either. The filter then parses one body and asks the allow list about each top-level key. The
 * allow list does not change after its construction, and the functions keep no state between
 * calls.
 */
#include "host/basic/online_config_text.h"

#include <json/json.h>

#include <memory>
#include <sstream>

#include "common/json/json_reader.h"

namespace mev::svc::basic {
namespace {

// Runs of the separator count as one and those at the ends add nothing, so "a  b " gives two
// pieces and no piece is ever empty.
std::vector<std::string> split_blanks(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = text.find_first_not_of(separator, pos);
    if (start == std::string::npos) break;
    std::size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    pieces.push_back(text.substr(start, end - start));
    pos = end;
  }
  return pieces;
}

std::string trim(const std::string& text) {
  const std::size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return std::string();
  return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

bool ends_with(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

std::size_t walk_sections(const std::string& text,
                          const std::function<void(const Config_Section&)>& visit) {
  std::size_t visited = 0;
  std::size_t open = text.find('[');
  while (open != std::string::npos && visited < k_max_sections) {
    const std::size_t close = text.find("]\r\n", open);
    if (close == std::string::npos) break;
    // Skips the three bytes of "]\r\n": in "[m 1 2]\r\n{}" the bracket closes at 6 and the body
    // starts at 9.
    const std::size_t body_start = close + 3;
    const std::size_t next = text.find('[', body_start);
    Config_Section section;
    section.pieces = split_blanks(text.substr(open + 1, close - open - 1), ' ');
    section.body =
        text.substr(body_start, next == std::string::npos ? std::string::npos : next - body_start);
    visit(section);
    ++visited;
    open = next;
  }
  return visited;
}

Online_Allow_List::Online_Allow_List(const std::string& setting) {
  for (const std::string& entry : split_blanks(setting, ';')) {
    const std::size_t colon = entry.find(':');
    if (colon == std::string::npos) continue;
    std::vector<std::string> keys;
    for (const std::string& key : split_blanks(entry.substr(colon + 1), ',')) {
      const std::string k = trim(key);
      if (!k.empty()) keys.push_back(k);
    }
    // A module named twice stays as two entries. allows() looks through both, so their key lists
    // add up.
    modules_.emplace_back(trim(entry.substr(0, colon)), std::move(keys));
  }
}

bool Online_Allow_List::never_taken(const std::string& key) {
  return starts_with(key, "user_") || starts_with(key, "path_") || key == "autorun" ||
         key == "first_time_run" || ends_with(key, "-url") || key == "stat-address";
}

bool Online_Allow_List::allows(const std::string& module, const std::string& key) const {
  // Tested before the list is read, so even "*" cannot open one of these keys.
  if (never_taken(key)) return false;
  for (const auto& [name, keys] : modules_) {
    if (name != module) continue;
    for (const std::string& k : keys) {
      if (k == "*" || k == key) return true;
    }
  }
  return false;
}

std::optional<Filtered_Body> filter_section_body(const std::string& body, const std::string& module,
                                                 const Online_Allow_List& allow) {
  Json::Value root;
  if (!bo::common::read_json_value(body, root) || !root.isObject()) return std::nullopt;

  Filtered_Body filtered;
  // Starts as an object, so a body with every member refused is written as {} and not as null.
  Json::Value kept(Json::objectValue);
  for (const std::string& key : root.getMemberNames()) {
    if (!allow.allows(module, key)) {
      filtered.refused.push_back(key);
      continue;
    }
    // The value is copied whole; the list is asked about top-level keys only.
    kept[key] = root[key];
    ++filtered.taken;
  }
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  writer["emitUTF8"] = true;
  filtered.json = Json::writeString(writer, kept);
  return filtered;
}

}  // namespace mev::svc::basic
