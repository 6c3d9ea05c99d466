#pragma once
// The first site's accounts as the simulator knows them, and what its
// account and user routes share: decoding form bodies, issuing and checking
// access tokens, the JSON texts of answers, and the faults a test can ask
// of a route.
//
// Tokens and subscriptions live in the simulator's named values, so they
// vanish with its reset between tests. A test expires every token with the
// value "site1_tokens_expired" = "1", and asks a route for a broken answer
// with "site1_fault:<path>" = one of
//   "error_1002"      {"error":{"code":1002,...}}
//   "error_below_100" an error code of 42
//   "group_in_error"  an error whose description holds "group"
//   "id_in_error"     an error whose description holds "id"
//   "html"            an HTML page with status 200
//   "empty"           an empty body
//   "huge"            2 MiB of JSON-looking text

#include <httplib.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "tools/sitesim/routes.h"

namespace sitesim::site1 {

struct Account {
  const char* name;      // the login name (UTF-8)
  const char* password;  // the first-site password; its MD5 is what a login sends
  std::int64_t id;       // "group" of the token answer
  std::int64_t plid;
  std::int64_t vpid;
  std::int64_t pallo_plid;  // "pallo"."plid"; 0: no "pallo" object
  int token_error;          // answered instead of the account (0: none)
  const char* display_name;
  // The binding query: band_type, or -1 for a refusal (errno 20001).
  int band_type;
  const char* email;
  const char* pl_password;  // the bound second-site account's password
  std::int64_t bound_vpid;  // the joint id that binding gives
  int bind_errno;           // a binding refused with this errno (0: accepted)
  bool avatar;              // the author card has a large avatar
};

// The accounts, by login name.
const Account* find_account(const std::string& name);
const Account* find_account_by_id(std::int64_t id);
const Account* find_account_by_plid(std::int64_t plid);
const Account* find_account_by_email(const std::string& email);

// An external (third-party) account and the first-site ids it corresponds to.
struct Partner_Account {
  const char* tuid;
  const char* access_token;  // the partner's token the login page hands over
  const char* name;
  const char* appid;
  std::int64_t userid;  // the first-site user id the external login gives
  std::int64_t uid;     // the correspondence answer
  std::int64_t plid;
  std::int64_t vpid;
};
const Partner_Account* find_partner(const std::string& tuid);
const Partner_Account* find_partner_by_userid(std::int64_t userid);
// The partner-login callback's text for a site word ("qzone", "sina",
// "alipay"), empty for another word (partner_login.cpp).
std::string partner_login_result(const std::string& site);

// A decoded form body: every key once, or nothing (a key twice, or a body
// that is not a form).
std::optional<std::map<std::string, std::string>> read_form(const httplib::Request& req);

// True when the form carries the program's client id (and secret, when
// with_secret); otherwise answers the API's refusal.
bool check_client(const std::map<std::string, std::string>& form, bool with_secret,
                  httplib::Response& res);

// A new access token for who (a login name or a partner user id).
std::string issue_token(Site_Sim& sim, const std::string& who);
// Who owns a token a login issued; empty when the token is unknown or
// expired. Every route that takes an access token asks this (video_store.h).
std::string token_user(Site_Sim& sim, const std::string& token);
// The same, with the 1008 refusal answered when there is nobody.
std::string token_owner(Site_Sim& sim, const std::string& token, httplib::Response& res);

// {"error":{"code":..,"type":..,"description":..}}
void answer_error(httplib::Response& res, int code, const std::string& type,
                  const std::string& description);
void answer_json(httplib::Response& res, const std::string& json);
std::string md5_hex(const std::string& text);

// Registers a POST route that first applies the fault a test asked for.
void post_with_faults(Routes& routes, const std::string& path, Handler handler);

}  // namespace sitesim::site1
