/*
 * Sends a version-2 API request and turns the outcome into one integer: a transfer problem, an
 * empty reply or the code inside the reply. get_json prepares a POST and joins get_checked, which
 * does the exchange and, if asked, reads the code with error_code_of. The notification entry is
 * shared by all objects of the class.
 */
#include "common/webapi/vesto_v2api_caller.h"

#include <json/value.h>

#include <atomic>
#include <memory>

#include "common/json/json_reader.h"
#include "common/log/log_manager.h"
#include "common/text/text_helpers.h"

namespace {

// Atomic because the entry may be set on one thread while requests run on others.
std::atomic<Host_Entry> g_notification_entry{nullptr};

constexpr int TOKEN_EXPIRED = 1008;
constexpr int TOKEN_REVOKED = 1009;

}  // namespace

void VesTo_V2Api_Caller::set_notification_entry(Host_Entry entry) {
  g_notification_entry.store(entry);
}

Host_Entry VesTo_V2Api_Caller::notification_entry() { return g_notification_entry.load(); }

int VesTo_V2Api_Caller::get_json(const std::string& url, const std::string& body, bool check) {
  if (body.empty()) {
    end_request();
    return -1;
  }
  set_request_body(body);
  return get_checked(url, check);
}

int VesTo_V2Api_Caller::get_checked(const std::string& url, bool check) {
  if (url.empty()) {
    end_request();
    return -1;
  }
  set_url(url);
  if (perform(true) != CURLE_OK) return last_result_;
  if (response_->length() == 0) return -2;
  if (!check) return 0;
  const int code = error_code_of(response_->str());
  if (code == TOKEN_EXPIRED || code == TOKEN_REVOKED) {
    // Loaded once into a local, so the pointer tested is the pointer called. The call runs on the
    // requesting thread, before the code is returned.
    if (Host_Entry entry = g_notification_entry.load()) {
      bo_log(bo::common::LM_INFO, "VesTo_V2Api_Caller::get_checked: code %d: the login ends\n",
             code);
      entry("service-name.user_pl.logout", 0, 0, 0, 0);
    }
  }
  return code;
}

// The number 1008 and the text "1008" give the same result; 3000000000 does not fit an int and
// gives 0.
int VesTo_V2Api_Caller::error_code_of(const std::string& reply) {
  try {
    bo::common::Json_Read_Options lenient;
    lenient.strict = false;
    Json::Value root;
    if (!bo::common::read_json_value(reply, root, nullptr, lenient) || !root.isObject()) return 0;
    const Json::Value& error = root["error"];
    if (!error.isObject()) return 0;
    const Json::Value& code = error["code"];
    if (code.isString()) return bo::utils::lexical_cast_to_int(code.asString());
    if (code.isIntegral() && code.isInt()) return code.asInt();
    return 0;
  } catch (...) {
    return 0;
  }
}
