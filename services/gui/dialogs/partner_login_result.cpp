#include "services/gui/dialogs/partner_login_result.h"

#include <exception>
#include <memory>

#include <json/json.h>

Partner_Result_Check check_partner_login_result(std::string_view utf8) {
  if (utf8.size() > PARTNER_RESULT_MAX_BYTES) return Partner_Result_Check::too_large;
  Json::CharReaderBuilder builder;
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  // Nesting is bounded well below what the reader's recursion can take.
  builder.settings_["stackLimit"] = 256;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  try {
    if (!reader->parse(utf8.data(), utf8.data() + utf8.size(), &root, &errors))
      return Partner_Result_Check::not_json;
  } catch (const std::exception&) {
    // The reader throws when the nesting passes its limit.
    return Partner_Result_Check::not_json;
  }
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
