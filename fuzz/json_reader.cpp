// Feeds arbitrary bytes to the common reader of outside JSON in all its
// forms (jsoncpp strict and lenient, narrow and wide property trees) with a
// small nesting limit. Nothing may throw or crash; text over the limits is
// refused by every form, and a refusal says why.

#include <cstdint>
#include <cstdlib>
#include <string>

#include <boost/property_tree/ptree.hpp>
#include <json/value.h>

#include "common/json/json_reader.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  bo::common::Json_Read_Options options;
  options.max_depth = 40;
  options.max_length = 1u << 16;
  const bool within = bo::common::json_within_limits(text, options);

  Json::Value strict;
  std::string error;
  const bool strict_read = bo::common::read_json_value(text, strict, &error, options);
  check(strict_read || !error.empty());
  bo::common::Json_Read_Options lenient = options;
  lenient.strict = false;
  Json::Value loose;
  const bool lenient_read = bo::common::read_json_value(text, loose, nullptr, lenient);

  boost::property_tree::ptree narrow;
  const bool narrow_read = bo::common::read_json_tree(text, narrow, nullptr, options);
  boost::property_tree::wptree wide;
  const std::wstring widened(text.begin(), text.end());
  const bool wide_read = bo::common::read_json_tree(widened, wide, nullptr, options);

  if (!within) check(!strict_read && !lenient_read && !narrow_read && !wide_read);

  return 0;
}
