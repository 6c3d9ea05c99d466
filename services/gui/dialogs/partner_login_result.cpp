/*
 * Sorts a callback text into ok or the first reason it fails, testing size, then syntax, then
 * type.
 */
#include "services/gui/dialogs/partner_login_result.h"

#include <json/value.h>

#include "common/json/json_reader.h"

Partner_Result_Check check_partner_login_result(std::string_view utf8) {
  // Tested before parsing, so an oversized text never costs a parse; exactly 65536 bytes still
  // pass.
  if (utf8.size() > PARTNER_RESULT_MAX_BYTES) return Partner_Result_Check::too_large;
  Json::Value root;
  if (!bo::common::read_json_value(utf8, root)) return Partner_Result_Check::not_json;
  return root.isObject() ? Partner_Result_Check::ok : Partner_Result_Check::not_object;
}

const char* partner_result_check_text(Partner_Result_Check check) {
  switch (check) {
    case Partner_Result_Check::ok: return "ok";
    case Partner_Result_Check::too_large: return "too large";
    case Partner_Result_Check::not_json: return "not JSON";
    case Partner_Result_Check::not_object: return "not an object";
  }
  return "?";
}
