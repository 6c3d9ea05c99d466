// Feeds arbitrary bytes to the one-pass reader of the second-site task
// files' entries: whatever it takes, the common reader (jsoncpp) must take
// as well, with the same text for every key; and a read leaves nothing of
// the one before.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <json/value.h>

#include "common/json/json_reader.h"
#include "services/upload_pl/task_file/flat_entry.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  mev::svc::upload_pl::Flat_Entry flat;
  check(flat.read("{\"\\u\": \"1\"}") == false);
  check(flat.read("{\"left over\": \"1\"}"));
  if (!flat.read(text)) {
    check(flat.find("left over") == nullptr);
    return 0;
  }
  bo::common::Json_Read_Options options;
  options.allow_duplicate_keys = true;
  Json::Value value;
  check(bo::common::read_json_value(text, value, nullptr, options) && value.isObject());
  if (!value.isMember("left over")) check(flat.find("left over") == nullptr);
  for (const std::string& key : value.getMemberNames()) {
    const std::string_view* found = flat.find(key);
    check(found != nullptr && value[key].isString() && *found == value[key].asString());
  }
  return 0;
}
