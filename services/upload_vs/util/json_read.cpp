/*
 * Parses JSON text and reads single values out of the tree by dotted path. The typed readers share
 * one helper that walks the path, then convert what it finds, and write their output only once the
 * conversion has succeeded. A caller can therefore preset a default and ignore a false result.
 */
#include "services/upload_vs/util/json_read.h"

#include <charconv>

#include "common/json/json_reader.h"
#include "common/text/text_convert.h"

namespace bo::svc::upload {
namespace {

// The value at path, or null when a step is missing or not an object.
const Json::Value* find(const Json::Value& tree, const std::string& path) {
  const Json::Value* node = &tree;
  std::size_t start = 0;
  // For "error.code" the passes look up "error", then "code"; start ends at 11, past the size of
  // 10, which stops the loop. An empty path still makes one pass, with an empty key.
  while (start <= path.size()) {
    std::size_t dot = path.find('.', start);
    if (dot == std::string::npos) dot = path.size();
    if (!node->isObject()) return nullptr;
    const std::string key = path.substr(start, dot - start);
    // The const operator[] yields a null value for a missing key, so only this test tells absent
    // from null.
    if (!node->isMember(key)) return nullptr;
    node = &(*node)[key];
    start = dot + 1;
  }
  return node;
}

template <class T>
bool whole_number(const std::string& text, T& out) {
  T v{};
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // A number at the front is not enough: "12a" stops short of the end and fails, as do a leading
  // space or plus sign, an overflow, and a minus for an unsigned T.
  if (ec != std::errc() || p != text.data() + text.size() || text.empty()) return false;
  out = v;
  return true;
}

}  // namespace

bool parse_json(const std::string& text, Json::Value& out) {
  bo::common::Json_Read_Options options;
  options.strict = false;
  options.fail_if_extra = true;
  return bo::common::read_json_value(text, out, nullptr, options);
}

bool parse_json_w(const std::wstring& text, Json::Value& out) {
  return parse_json(bo::common::to_utf8_string(text), out);
}

bool json_subtree(const Json::Value& tree, const std::string& path, Json::Value& out) {
  const Json::Value* v = find(tree, path);
  if (!v) return false;
  out = *v;
  return true;
}

bool json_text(const Json::Value& tree, const std::string& path, std::string& out) {
  try {
    const Json::Value* v = find(tree, path);
    if (!v || !(v->isString() || v->isNumeric() || v->isBool())) return false;
    if (v->isString()) {
      out = v->asString();
    } else if (v->isBool()) {
      out = v->asBool() ? "true" : "false";
    } else if (v->isUInt64()) {
      // Tried before int64 so that values above its maximum keep their digits; negative integers
      // take the next branch, fractions the last.
      out = std::to_string(v->asUInt64());
    } else if (v->isInt64()) {
      out = std::to_string(v->asInt64());
    } else {
      out = v->asString();
    }
    return true;
  } catch (...) {
    return false;
  }
}

bool json_bool(const Json::Value& tree, const std::string& path, bool& out) {
  const Json::Value* v = find(tree, path);
  if (!v) return false;
  if (v->isBool()) {
    out = v->asBool();
    return true;
  }
  if (v->isString() && (v->asString() == "true" || v->asString() == "false")) {
    out = v->asString() == "true";
    return true;
  }
  return false;
}

bool json_int64(const Json::Value& tree, const std::string& path, int64_t& out) {
  try {
    const Json::Value* v = find(tree, path);
    if (!v) return false;
    if (v->isInt64()) {
      out = v->asInt64();
      return true;
    }
    if (v->isString()) return whole_number(v->asString(), out);
    return false;
  } catch (...) {
    return false;
  }
}

bool json_uint64(const Json::Value& tree, const std::string& path, uint64_t& out) {
  try {
    const Json::Value* v = find(tree, path);
    if (!v) return false;
    if (v->isUInt64()) {
      out = v->asUInt64();
      return true;
    }
    if (v->isString()) return whole_number(v->asString(), out);
    return false;
  } catch (...) {
    return false;
  }
}

bool json_int(const Json::Value& tree, const std::string& path, int& out) {
  int64_t v = 0;
  // A quoted "42" works through json_int64; 2147483648 is read there but rejected here, with out
  // unchanged.
  if (!json_int64(tree, path, v) || v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<int>(v);
  return true;
}

}  // namespace bo::svc::upload
