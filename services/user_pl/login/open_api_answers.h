#pragma once
// Readers of the first site's open-API answers that a login, a binding or a
// subscription question gets. Each reads the answer's text as JSON and
// writes what it finds into a user-information record; none throws, and
// every answer that is not what the API sends (HTML, cut JSON, wrong types,
// missing keys) ends in the error code the request has for it. Ids are
// 64-bit and written as decimal text; a number may also come as a text of
// digits.

#include <string>

#include "common/user/login_info.h"

namespace mev::svc::user_pl {

// The token answer: an "group" object is an account (0), an "error" object a
// refusal (token_error = TOKEN_API + detail, returned), anything else
// token_error = TOKEN_NOT_JSON (-1 returned). Sets the ids, the account kind
// and, for first-site accounts, the token fields; nick takes user_name.
int read_token_answer(const std::string& answer, Login_Info& record);

// The user information: an answer with an "id" key gives name (nick when
// empty), is_share and is_verified (0); an "error" object info_error =
// INFO_API + detail; anything else INFO_NOT_JSON. Returns info_error or 0.
int read_my_info_answer(const std::string& answer, Login_Info& record);

// The external-account login answer: 0 with access_token, expires_in and
// user_id ("userinfo"."userid") taken, -1 when it is not a JSON object.
int read_third_login_answer(const std::string& answer, Login_Info& record);

// The correspondence answer: true with user_id ("uid"), vpid and plid (the
// answer's, or vpid when that is "0" or missing) taken; false when it is
// not a JSON object.
bool read_correspond_answer(const std::string& answer, Login_Info& record);

// The binding query: 0 with ids, band_type and email taken from "data"
// (nothing changes without "data"); -1 without a numeric "errno"; a
// non-zero errno is returned with info_error = BAND_REFUSED + detail; not
// JSON: info_error = BAND_QUERY_NOT_JSON, returned.
int read_band_answer(const std::string& answer, Login_Info& record);

// The binding request: 0 with the ids of "data" taken (a joint id makes
// user_type 5); NOT_ASKED without a numeric "errno"; a non-zero errno is
// returned with *error_text = "errText" and info_error = BAND_REFUSED +
// detail; not JSON: info_error = BAND_NOT_JSON, returned.
int read_check_and_band_answer(const std::string& answer, Login_Info& record,
                               std::string* error_text);

// The subscription question: true when "following" reads "true".
bool read_following_answer(const std::string& answer);
// The subscription: true when "name" equals account.
bool read_friendship_answer(const std::string& answer, const std::string& account);

// What the external-account login page hands over, every value as text.
struct Login_Page {
  std::string trd_uid;
  std::string trd_name;
  std::string appid;
  std::string bound_uid;  // "data.vsInfo.uid", only when "isbind" is not "0"
  std::string access_token;
  std::string refresh_token;
  std::string expire_in;
  std::string r_expire_in;
  std::string user_grade_type;
  std::string token_secret;
};

// False when the page's text (UTF-8) is not a JSON object.
bool read_login_page(const std::string& page_json, Login_Page* page);

}  // namespace mev::svc::user_pl
