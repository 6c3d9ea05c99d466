/*
 * Wraps jsoncpp for two jobs: quoting one text as JSON, and reading a flat object of texts back in
 * its written order.
 */
#include "tools/sitesim/json_text.h"

#include <json/json.h>

#include <algorithm>
#include <memory>

namespace sitesim {

std::string json_text(const std::string& text) {
  Json::StreamWriterBuilder builder;
  builder["emitUTF8"] = true;
  // An empty indentation keeps the output on one line.
  builder["indentation"] = "";
  return Json::writeString(builder, Json::Value(text));
}

bool read_text_object(const std::string& text,
                      std::vector<std::pair<std::string, std::string>>* members, std::string* why) {
  Json::CharReaderBuilder builder;
  // Strict mode is what refuses a repeated key, which would otherwise silently replace the earlier
  // value.
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) {
    *why = "not JSON: " + errors;
    return false;
  }
  if (!root.isObject()) {
    *why = "not an object";
    return false;
  }
  // The reader keeps where each value stood; members come in that order.
  std::vector<std::pair<std::ptrdiff_t, std::pair<std::string, std::string>>> found;
  // Names come sorted by key, hence the offsets: {"b":"1","a":"2"} is visited as a, b and sorted
  // back to b, a.
  for (const std::string& key : root.getMemberNames()) {
    const Json::Value& value = root[key];
    if (!value.isString()) {
      *why = "the value of " + key + " is not a string";
      return false;
    }
    found.push_back({value.getOffsetStart(), {key, value.asString()}});
  }
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  // Appends without clearing what members already holds.
  for (auto& [at, member] : found) members->push_back(std::move(member));
  return true;
}

}  // namespace sitesim
