/*
 * Sends the login requests and sorts what comes back. Each request builds its own caller, which
 * watches the cancel check and the answer's size during the transfer. The outcome then becomes an
 * Api_Answer holding either a transport failure or an API code with the body.
 */
#include "services/user_pl/login/open_api_request.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>

#include "common/config/settings_catalogue.h"
#include "common/fs/digest.h"
#include "common/webapi/url_escape.h"
#include "common/webapi/vesto_v2api_caller.h"

namespace mev::svc::user_pl {
namespace {

// The open API's caller with a bounded answer and a way to call it off.
class Open_Api_Caller : public VesTo_V2Api_Caller {
 public:
  explicit Open_Api_Caller(const Cancel_Check& cancelled) : cancelled_(cancelled) {}

  int progress(double, double, double, double) override {
    // A non-zero return makes libcurl abort the transfer.
    return cancelled_ && cancelled_() ? 1 : 0;
  }

  std::size_t body_received(const char* data, std::size_t length) override {
    // Taking fewer bytes than were offered makes libcurl fail the transfer with a write error.
    if (response().length() + length > MAX_ANSWER_BYTES) return 0;
    return VesTo_V2Api_Caller::body_received(data, length);
  }

 private:
  // Held by reference, so the check must outlive the caller; the request functions keep the caller
  // on their own stack.
  const Cancel_Check& cancelled_;
};

Api_Answer answer_of(Open_Api_Caller& caller, int result) {
  Api_Answer answer;
  // The transfer's own error comes first. After a good transfer, a negative result is still a
  // transport failure, and zero or more is the API's code.
  if (caller.last_result() != CURLE_OK) {
    answer.transport = caller.last_result();
  } else if (result < 0) {
    answer.transport = result;
  } else {
    answer.api_code = result;
    answer.body = caller.response_text();
  }
  return answer;
}

}  // namespace

Form& Form::add(const char* name, const std::string& value) {
  if (!text_.empty() || leading_separator_) text_ += '&';
  text_ += name;
  text_ += '=';
  text_ += bo::utils::url_escape(value, true);
  return *this;
}

std::string open_api_address(const std::string& path) {
  std::string base = bo::config::setting(bo::config::settings::site1_api_base);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + path;
}

Api_Answer post_open_api(const std::string& path, const Form& form, const Cancel_Check& cancelled) {
  Open_Api_Caller caller(cancelled);
  const int result = caller.get_json(open_api_address(path), form.text(), true);
  return answer_of(caller, result);
}

Api_Answer get_address(const std::string& address, const Cancel_Check& cancelled) {
  Open_Api_Caller caller(cancelled);
  const int result = caller.get_checked(address, true);
  return answer_of(caller, result);
}

std::string md5_lower_hex(const std::string& text) {
  // An empty text stays empty instead of getting the digest of no bytes.
  if (text.empty()) return std::string();
  std::string hex = bo::utils::digest_hex(bo::utils::Digest_Kind::md5, text.data(), text.size());
  // tolower is undefined for negative values, hence the unsigned char.
  std::transform(hex.begin(), hex.end(), hex.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return hex;
}

std::string client_id() { return bo::config::setting(bo::config::settings::site1_client_id); }

std::string client_secret() {
  return bo::config::setting(bo::config::settings::site1_client_secret);
}

}  // namespace mev::svc::user_pl
