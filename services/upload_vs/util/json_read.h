#pragma once
// Reading the site's JSON answers: a parse that gives false for text that
// is not JSON, and typed readers of one value at a dotted path ("error.code")
// that give false, leaving the target unchanged, when the path is missing
// or the value does not convert. Numbers and texts are interchangeable, as
// the site writes some numbers quoted. Nothing here throws.

#include <json/json.h>

#include <cstdint>
#include <string>

namespace bo::svc::upload {

bool parse_json(const std::string& text, Json::Value& out);
bool parse_json_w(const std::wstring& text, Json::Value& out);

bool json_subtree(const Json::Value& tree, const std::string& path, Json::Value& out);
bool json_text(const Json::Value& tree, const std::string& path, std::string& out);
bool json_bool(const Json::Value& tree, const std::string& path, bool& out);
bool json_int(const Json::Value& tree, const std::string& path, int& out);
bool json_int64(const Json::Value& tree, const std::string& path, int64_t& out);
bool json_uint64(const Json::Value& tree, const std::string& path, uint64_t& out);

}  // namespace bo::svc::upload
