/*
 * Turns JSON answers into fields of a login record, and the login page's JSON into a Login_Page.
 * Each reader first parses the text as an object, then picks members through small helpers that
 * map a missing or mistyped value to zero, "0" or an empty text instead of throwing. The readers
 * with error codes store a code in the record and return a result that may differ from it. They
 * build on each other through the record: the information reader, for example, falls back on the
 * nick that the token reader set.
 */
#include "services/user_pl/login/open_api_answers.h"

#include <json/json.h>

#include <charconv>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>

#include "common/json/json_reader.h"
#include "services/user_pl/login/error_codes.h"

namespace mev::svc::user_pl {
namespace {

// The answer as a JSON object; false for anything else.
bool parse_object(const std::string& text, Json::Value& root) {
  bo::common::Json_Read_Options options;
  // An answer that repeats a key is still read, not refused as broken JSON.
  options.allow_duplicate_keys = true;
  return bo::common::read_json_value(text, root, nullptr, options) && root.isObject();
}

// One lasting null value lets at() return a reference even when nothing was found.
const Json::Value& null_value() {
  static const Json::Value none;
  return none;
}

// The member at a path of object keys; null when a step is missing or is
// not an object.
const Json::Value& at(const Json::Value& root, std::initializer_list<const char*> path) {
  const Json::Value* node = &root;
  for (const char* key : path) {
    // JsonCpp's find may only be used on an object or null, so a text or a number in the middle of
    // the path has to stop the walk here.
    if (!node->isObject()) return null_value();
    node = node->find(key, key + std::char_traits<char>::length(key));
    if (!node) return null_value();
  }
  return *node;
}

const Json::Value* object_at(const Json::Value& root, const char* key) {
  const Json::Value& v = at(root, {key});
  return v.isObject() ? &v : nullptr;
}

// A whole number given as a JSON number or as a text of decimal digits.
bool integer_of(const Json::Value& v, std::int64_t* out) {
  // JsonCpp also counts a real number without a fraction as an integer, so 5.0 passes as 5.
  if (v.isInt64()) {
    *out = v.asInt64();
    return true;
  }
  if (!v.isString()) return false;
  const char* begin = nullptr;
  const char* end = nullptr;
  if (!v.getString(&begin, &end) || begin == end) return false;
  std::int64_t n = 0;
  auto [p, ec] = std::from_chars(begin, end, n);
  // The whole text must be used up: "12a" and " 12" fail, and so does a number beyond 64 bits.
  // *out is untouched on failure.
  if (ec != std::errc() || p != end) return false;
  *out = n;
  return true;
}

std::int64_t integer_or_zero(const Json::Value& v) {
  std::int64_t n = 0;
  return integer_of(v, &n) ? n : 0;
}

int int_or_zero(const Json::Value& v) {
  if (v.isBool()) return v.asBool() ? 1 : 0;
  const std::int64_t n = integer_or_zero(v);
  // An out-of-range number gives 0 instead of being cut to its low bits, where 4294967297 would
  // read as 1.
  if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max()) return 0;
  return static_cast<int>(n);
}

std::string decimal(std::int64_t n) {
  // The longest 64-bit value takes 20 characters with its sign. to_chars writes no NUL, so the
  // text is built from the end pointer.
  char text[24];
  auto [end, ec] = std::to_chars(text, text + sizeof(text), n);
  return std::string(text, end);
}

// A missing or unreadable id becomes "0", which the readers below test for as "no id".
std::string id_text(const Json::Value& v) { return decimal(integer_or_zero(v)); }

// A value read as text: texts as they are, numbers and booleans in their
// JSON spelling, anything else empty.
std::string text_of(const Json::Value& v) {
  if (v.isString()) return v.asString();
  if (v.isBool()) return v.asBool() ? "true" : "false";
  // This test must come before isDouble, which JsonCpp also answers with true for integers.
  // Integers above the signed 64-bit range go through asString.
  if (v.isIntegral()) return v.isInt64() ? decimal(v.asInt64()) : v.asString();
  if (v.isDouble()) {
    char text[32];
    auto [end, ec] = std::to_chars(text, text + sizeof(text), v.asDouble());
    return ec == std::errc() ? std::string(text, end) : std::string();
  }
  return std::string();
}

// Clamping keeps a non-zero error non-zero: a plain cast could turn 4294967296 into 0, which
// callers would take for success.
int clamp_to_int(std::int64_t n) {
  if (n > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (n < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(n);
}

}  // namespace

int read_token_answer(const std::string& answer, Login_Info& record) {
  Json::Value root;
  if (!parse_object(answer, root)) {
    record.token_error = TOKEN_NOT_JSON;
    return -1;
  }
  if (const Json::Value* group = object_at(root, "group")) {
    // user_name must already be in the record when this reader runs.
    record.nick = record.user_name;
    record.user_id = id_text(at(*group, {"id"}));
    record.plid = id_text(at(*group, {"plid"}));
    record.vpid = id_text(at(*group, {"vpid"}));
    const bool has_vs = record.user_id != "0";
    const bool has_pl = record.plid != "0";
    // A vpid decides first and gives kind 5, lending its value to a missing plid. Otherwise an id
    // without a plid gives 3, and a plid gives 1 with or without an id. For id 7 and no other ids
    // the kind is 3. With all three "0" the kind stays as it was.
    if (record.vpid != "0") {
      record.user_type = 5;
      if (!has_pl) record.plid = record.vpid;
    } else if (has_vs && !has_pl) {
      record.user_type = 3;
    } else if (has_pl) {
      record.user_type = 1;
    }
    if (record.user_type == 5 || record.user_type == 3) {
      if (const Json::Value* vesto = object_at(root, "vesto")) {
        record.access_token = text_of(at(*vesto, {"access_token"}));
        record.expires_in = text_of(at(*vesto, {"expires_in"}));
        record.refresh_token = text_of(at(*vesto, {"refresh_token"}));
        record.token_type = text_of(at(*vesto, {"token_type"}));
      }
    }
    // Here plid can be "0" only for kind 3 or when no id came at all. A plid found in "pallo"
    // changes the kind to 1, while token fields read just above stay.
    if (record.plid == "0") {
      if (const Json::Value* pallo = object_at(root, "pallo")) {
        record.plid = id_text(at(*pallo, {"plid"}));
        if (record.plid != "0") record.user_type = 1;
      }
    }
    return 0;
  }
  if (const Json::Value* error = object_at(root, "error")) {
    record.user_type = 0;
    // Code 201234 leaves 1234 after the modulo, so the stored error is 101003000 + 1234 =
    // 101004234.
    record.token_error = TOKEN_API + api_detail(integer_or_zero(at(*error, {"code"})));
    return record.token_error;
  }
  // Neither an account nor a refusal is no login.
  record.token_error = TOKEN_NOT_JSON;
  return -1;
}

int read_my_info_answer(const std::string& answer, Login_Info& record) {
  Json::Value root;
  if (!parse_object(answer, root)) {
    record.info_error = INFO_NOT_JSON;
    return record.info_error;
  }
  // The key alone decides; its value is not looked at.
  if (root.isMember("id")) {
    record.name = text_of(root["name"]);
    if (record.name.empty()) record.name = record.nick;
    record.is_share = int_or_zero(root["is_share"]);
    record.is_verified = int_or_zero(root["is_verified"]);
    return 0;
  }
  if (const Json::Value* error = object_at(root, "error")) {
    record.info_error = INFO_API + api_detail(integer_or_zero(at(*error, {"code"})));
    return record.info_error;
  }
  record.info_error = INFO_NOT_JSON;
  return record.info_error;
}

int read_third_login_answer(const std::string& answer, Login_Info& record) {
  Json::Value root;
  if (!parse_object(answer, root)) return -1;
  // On a non-const object, operator[] adds a null for a missing key, which text_of then reads as
  // an empty text.
  record.access_token = text_of(root["access_token"]);
  record.expires_in = text_of(root["expires_in"]);
  record.user_id = text_of(at(root, {"userinfo", "userid"}));
  return 0;
}

bool read_correspond_answer(const std::string& answer, Login_Info& record) {
  Json::Value root;
  if (!parse_object(answer, root)) return false;
  record.user_id = id_text(root["uid"]);
  record.vpid = id_text(root["vpid"]);
  record.plid = id_text(root["plid"]);
  if (record.plid == "0") record.plid = record.vpid;
  return true;
}

int read_band_answer(const std::string& answer, Login_Info& record) {
  Json::Value root;
  if (!parse_object(answer, root)) {
    record.info_error = BAND_QUERY_NOT_JSON;
    return record.info_error;
  }
  std::int64_t error = 0;
  // A missing errno must not pass for 0, which would mean success, so integer_or_zero is not used
  // here.
  if (!integer_of(root["errno"], &error)) return -1;
  if (error != 0) {
    record.info_error = BAND_REFUSED + api_detail(error);
    return clamp_to_int(error);
  }
  if (const Json::Value* data = object_at(root, "data")) {
    // Once "data" is there, an id missing from it overwrites the record's old one with "0".
    record.user_id = id_text(at(*data, {"uid"}));
    record.plid = id_text(at(*data, {"plid"}));
    record.vpid = id_text(at(*data, {"vpid"}));
    record.band_type = int_or_zero(at(*data, {"band_type"}));
    record.email = text_of(at(*data, {"email"}));
  }
  return 0;
}

int read_check_and_band_answer(const std::string& answer, Login_Info& record,
                               std::string* error_text) {
  Json::Value root;
  if (!parse_object(answer, root)) {
    record.info_error = BAND_NOT_JSON;
    return record.info_error;
  }
  std::int64_t error = 0;
  // info_error is left as it was in this case; only the return value tells.
  if (!integer_of(root["errno"], &error)) return NOT_ASKED;
  if (error != 0) {
    if (error_text) *error_text = text_of(root["errText"]);
    record.info_error = BAND_REFUSED + api_detail(error);
    return clamp_to_int(error);
  }
  if (const Json::Value* data = object_at(root, "data")) {
    // The account id is under "id" here, while the binding query has it under "uid".
    record.user_id = id_text(at(*data, {"id"}));
    record.plid = id_text(at(*data, {"plid"}));
    record.vpid = id_text(at(*data, {"vpid"}));
    if (record.vpid != "0") record.user_type = 5;
  }
  return 0;
}

bool read_following_answer(const std::string& answer) {
  Json::Value root;
  // Both the JSON boolean true and the text "true" count.
  return parse_object(answer, root) && text_of(root["following"]) == "true";
}

bool read_friendship_answer(const std::string& answer, const std::string& account) {
  Json::Value root;
  // The type test keeps a missing name from matching an empty account.
  return parse_object(answer, root) && root["name"].isString() &&
         root["name"].asString() == account;
}

bool read_login_page(const std::string& page_json, Login_Page* page) {
  Json::Value root;
  if (!parse_object(page_json, root)) return false;
  page->trd_uid = text_of(at(root, {"data", "trdInfo", "uid"}));
  page->trd_name = text_of(at(root, {"data", "trdInfo", "name"}));
  page->appid = text_of(at(root, {"data", "vsInfo", "appid"}));
  // A missing "isbind" reads as an empty text, which is not "0", so the uid is taken then too.
  // Otherwise bound_uid keeps its earlier value.
  if (text_of(at(root, {"data", "vsInfo", "isbind"})) != "0")
    page->bound_uid = text_of(at(root, {"data", "vsInfo", "uid"}));
  page->access_token = text_of(at(root, {"data", "authInfo", "access_token"}));
  page->refresh_token = text_of(at(root, {"data", "authInfo", "refresh_token"}));
  page->expire_in = text_of(at(root, {"data", "authInfo", "expire_in"}));
  page->r_expire_in = text_of(at(root, {"data", "authInfo", "r_expire_in"}));
  page->user_grade_type = text_of(at(root, {"data", "authInfo", "user_grade_type"}));
  page->token_secret = text_of(at(root, {"data", "authInfo", "token_secret"}));
  return true;
}

}  // namespace mev::svc::user_pl
