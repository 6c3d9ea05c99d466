// The first site's account routes of its open API (HTTPS), strict as the
// real service: form bodies decoded, the client id and secret checked, the
// password digest compared with the account's, tokens issued and required.
//   POST /v2/oauth2/token.json              login with name and password digest
//   POST /v2/users/myinfo.json              the token owner's information
//   POST /v2/thirdparts/login.json          login with an external account
//   POST /v2/schemas/user/correspond.json   first- and second-site ids of a user
//   POST /v2/p/passport/get_band.json       binding state of an account
//   POST /v2/p/passport/check_and_band.json binding of the two sites' accounts
// API refusals are {"error":{"code",...}}; the passport routes answer
// {"errno", "errText", "data"}, the text in the site's language, shown to
// the person as it comes. Ids go above 2^31.
//
// Also the helpers that users.cpp shares (site1_accounts.h).

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <charconv>
#include <cstdio>
#include <string>

#include "common/config/settings_catalogue.h"
#include "tools/sitesim/json_text.h"
#include "tools/sitesim/routes/site1/site1_accounts.h"

namespace sitesim::site1 {
namespace {

// name, password, id, plid, vpid, pallo plid, token error, display name,
// band type, email, second-site password, joint id after binding, binding
// errno, avatar.
const Account ACCOUNTS[] = {
    // A first-site account, offered a binding (band_type 2).
    {"alice", "alice-pw", 3000000001, 0, 0, 0, 0, "Alice A.", 2, "alice@example.com", "alice-pallo",
     7000000001, 0, true},
    // A second-site account with incomplete information (band_type 4, no e-mail).
    {"bob", "bob-pw", 0, 4000000002, 0, 0, 0, "Bob", 4, "", "bob-pw", 0, 0, false},
    // A joint account.
    {"carol", "carol-pw", 5, 0, 6000000003, 0, 0, "", 0, "", "", 0, 0, true},
    // A first-site account bound at once (band_type 1).
    {"dave", "dave-pw", 7, 0, 0, 0, 0, "Dave", 1, "dave@example.com", "", 7000000004, 0, false},
    // Accounts of both sites whose binding the site refuses.
    {"erin", "erin-pw", 11, 12, 0, 0, 0, "Erin", 3, "erin@example.com", "", 0, 30002, false},
    // A first-site account whose binding query is refused.
    {"frank", "frank-pw", 13, 0, 0, 0, 0, "Frank", -1, "", "", 0, 0, false},
    // Known to the second site only ("pallo"), complete.
    {"grace", "grace-pw", 0, 0, 0, 15, 0, "Grace", 4, "grace@example.com", "", 0, 0, false},
    // A name with a blank, "&" and a non-ASCII letter, and such a password.
    {"Zo\xc3\xab & Co", "p\xc3\xa4ss w\xc3\xb6rd&=", 0, 17, 0, 0, 0, "Zoe", 0, "", "", 0, 0, false},
    // An account whose e-mail address is not verified.
    {"heidi", "heidi-pw", 19, 0, 0, 0, 10011, "Heidi", 0, "", "", 0, 0, false},
};

// The external accounts that third_login checks a login against and correspond resolves to site
// ids. The escaped letters are UTF-8 bytes and texts are compared byte by byte, so a client's
// decoded field must carry the same UTF-8 text.
const Partner_Account PARTNERS[] = {
    {"qq-1001", "trd-token-1", "QQ \xe7\x94\xa8\xe6\x88\xb7", "101", 8000000005, 7, 0, 9},
    {"wb-2002", "trd-token-2", "wb user", "102", 8000000006, 8000000006, 3000000010, 0},
    {"ali-3003", "trd-token-3", "ali user", "103", 8000000007, 8000000007, 3000000011, 0},
};

// While this value is "1", token_user treats every token as expired. The stored tokens are not
// erased by that, so they count again once the switch is off.
constexpr char TOKENS_EXPIRED[] = "site1_tokens_expired";
// Joined with a token's text, this gives the key under which issue_token stores the token's owner
// and token_user looks it up.
constexpr char TOKEN_KEY[] = "site1_token:";
// Joined with a route's path, this names that route's own fault switch, for example
// "site1_fault:/v2/users/myinfo.json".
constexpr char FAULT_KEY[] = "site1_fault:";

// The whole text must be one decimal number in the range of 64 bits. Empty text, "12x", a leading
// blank or an overflow give -1, which no table row holds and which the lookups by id refuse, so
// malformed ids need no check of their own.
std::int64_t number(const std::string& text) {
  std::int64_t n = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  return ec == std::errc() && p == text.data() + text.size() ? n : -1;
}

// A missing key and a key sent with an empty value both give empty text. Where the difference
// counts, as for the optional ids and passwords, callers ask has() first.
std::string value_of(const std::map<std::string, std::string>& form, const std::string& key) {
  auto it = form.find(key);
  return it == form.end() ? std::string() : it->second;
}

bool has(const std::map<std::string, std::string>& form, const std::string& key) {
  return form.count(key) != 0;
}

// Gives the three members without braces, so that callers can append more members to the same
// object or wrap it under a name of their own.
std::string ids_json(std::int64_t id, std::int64_t plid, std::int64_t vpid, const char* id_key) {
  return std::string("\"") + id_key + "\":" + std::to_string(id) +
         ",\"plid\":" + std::to_string(plid) + ",\"vpid\":" + std::to_string(vpid);
}

// Takes data as bare members and adds the braces here. Empty data leaves the "data" member out
// altogether, which is how the refusals are sent.
void answer_passport(httplib::Response& res, int error, const std::string& text,
                     const std::string& data) {
  std::string json = "{\"errno\":" + std::to_string(error) + ",\"errText\":" + json_text(text);
  if (!data.empty()) json += ",\"data\":{" + data + "}";
  answer_json(res, json + "}");
}

// The checks run from the form to the client, the grant, the name and the password, and the first
// that fails decides the code. Each refusal writes its answer and returns, so exactly one answer
// is written per request.
void token(Site_Sim& sim, const httplib::Request& req, httplib::Response& res) {
  auto form = read_form(req);
  if (!form) return answer_error(res, 21301, "request", "malformed form");
  if (!check_client(*form, true, res)) return;
  if (value_of(*form, "grant_type") != "multiplatform")
    return answer_error(res, 21323, "grant", "unsupported grant type");
  // The refusals' codes are those the login window tells apart: 10001 a
  // wrong password, 10002 an unknown user, 10011 an unverified address.
  const Account* account = find_account(value_of(*form, "username"));
  if (!account) return answer_error(res, 10002, "auth", "unknown user");
  if (value_of(*form, "password") != md5_hex(account->password))
    return answer_error(res, 10001, "auth", "wrong password");
  // Comes after the password check, so heidi with a wrong digest gets 10001 and only with the
  // right one 10011.
  if (account->token_error != 0)
    return answer_error(res, account->token_error, "auth", "e-mail address not verified");
  std::string json =
      "{\"group\":{" + ids_json(account->id, account->plid, account->vpid, "id") + "}";
  // The token part is given only for a first-site or joint id. Alice (id 3000000001) and carol
  // (vpid 6000000003) get it; bob, who has only a plid, gets the "group" part alone.
  if (account->id != 0 || account->vpid != 0) {
    // The access token is stored with the account's name, which my_info later turns back into the
    // account. The refresh token is issued with an empty owner, so nothing is stored for it.
    json += ",\"vesto\":{\"access_token\":" + json_text(issue_token(sim, account->name)) +
            ",\"expires_in\":3600,\"refresh_token\":" + json_text(issue_token(sim, "")) +
            ",\"token_type\":\"bearer\"}";
  }
  // Independent of the part above: grace, with neither id nor vpid, gets "pallo" with plid 15
  // beside a "group" of zeros.
  if (account->pallo_plid != 0)
    json += ",\"pallo\":{\"plid\":" + std::to_string(account->pallo_plid) + "}";
  answer_json(res, json + "}");
}

void my_info(Site_Sim& sim, const httplib::Request& req, httplib::Response& res) {
  auto form = read_form(req);
  if (!form) return answer_error(res, 21301, "request", "malformed form");
  if (!check_client(*form, false, res)) return;
  const std::string owner = token_owner(sim, value_of(*form, "access_token"), res);
  // token_owner has already written the refusal when the owner is empty; a second answer here
  // would overwrite it.
  if (owner.empty()) return;
  const Account* account = find_account(owner);
  // Reached with tokens from third_login too: their owner is a user id in digits, such as
  // "8000000005", which is no account name, so they end here with 20003.
  if (!account) return answer_error(res, 20003, "user", "user does not exist");
  answer_json(res, "{\"id\":" + std::to_string(account->id) +
                       ",\"name\":" + json_text(account->display_name) +
                       ",\"is_share\":1,\"is_verified\":" + (account->token_error ? "0" : "1") +
                       "}");
}

void third_login(Site_Sim& sim, const httplib::Request& req, httplib::Response& res) {
  auto form = read_form(req);
  if (!form) return answer_error(res, 21301, "request", "malformed form");
  if (!check_client(*form, true, res)) return;
  if (value_of(*form, "from") != "vsebo" || value_of(*form, "userinfo") != "1")
    return answer_error(res, 21301, "request", "missing parameters");
  const Partner_Account* partner = find_partner(value_of(*form, "tuid"));
  // Token, appid and name must all belong to the row found by tuid. An unknown tuid and a mismatch
  // get the same code.
  if (!partner || value_of(*form, "access_token") != partner->access_token ||
      value_of(*form, "appid") != partner->appid || value_of(*form, "tunm") != partner->name)
    return answer_error(res, 21327, "auth", "external account not authorised");
  // The uid is optional, but once sent it must equal the partner's userid. An empty or malformed
  // one becomes -1 and is refused.
  if (has(*form, "uid") && number(value_of(*form, "uid")) != partner->userid)
    return answer_error(res, 21328, "auth", "bound account does not match");
  // Kept as text because it serves both as the token's owner and as a quoted JSON string in the
  // answer. This route also quotes expires_in, unlike the password login.
  const std::string userid = std::to_string(partner->userid);
  answer_json(res, "{\"access_token\":" + json_text(issue_token(sim, userid)) +
                       ",\"expires_in\":\"7200\",\"userinfo\":{\"userid\":" + json_text(userid) +
                       "}}");
}

void correspond(const httplib::Request& req, httplib::Response& res) {
  auto form = read_form(req);
  if (!form) return answer_error(res, 21301, "request", "malformed form");
  if (!check_client(*form, false, res)) return;
  // Takes the userid that third_login handed out. Malformed text becomes -1, finds no partner and
  // is answered as an unknown user.
  const Partner_Account* partner = find_partner_by_userid(number(value_of(*form, "user_id")));
  if (!partner) return answer_error(res, 20003, "user", "user does not exist");
  answer_json(res, "{" + ids_json(partner->uid, partner->plid, partner->vpid, "uid") + "}");
}

void get_band(const httplib::Request& req, httplib::Response& res) {
  auto form = read_form(req);
  if (!form) return answer_passport(res, 10001, "请求格式错误", "");
  if (!check_client(*form, false, res)) return;
  const std::string kind = value_of(*form, "user_type");
  const std::int64_t uid = number(value_of(*form, "uid"));
  // The user type chooses which site's id the uid is: "0" the first site's, "1" the second's. With
  // any other type no account is looked up and the answer is 20002.
  const Account* account = kind == "0"   ? find_account_by_id(uid)
                           : kind == "1" ? find_account_by_plid(uid)
                                         : nullptr;
  if (!account) return answer_passport(res, 20002, "账号不存在", "");
  // A negative band_type marks an account that exists but has no binding to tell, so uid 13 with
  // type "0" (frank) gets 20001, not 20002.
  if (account->band_type < 0) return answer_passport(res, 20001, "没有绑定信息", "");
  // The account's own plid goes first and the pallo one stands in when it is 0; for grace that
  // gives 15.
  const std::int64_t plid = account->plid != 0 ? account->plid : account->pallo_plid;
  answer_passport(res, 0, "",
                  ids_json(account->id, plid, account->vpid, "uid") +
                      ",\"band_type\":" + std::to_string(account->band_type) +
                      ",\"email\":" + json_text(account->email));
}

void check_and_band(const httplib::Request& req, httplib::Response& res) {
  auto form = read_form(req);
  if (!form) return answer_passport(res, 10001, "请求格式错误", "");
  if (!check_client(*form, false, res)) return;
  const Account* account = find_account_by_email(value_of(*form, "email"));
  if (!account) return answer_passport(res, 30003, "该邮箱没有对应的账号", "");
  const std::int64_t plid = account->plid != 0 ? account->plid : account->pallo_plid;
  // Each id is compared only when sent. The plid is held against the one get_band reports, so a
  // client can return that answer's values unchanged: grace passes with 15.
  if ((has(*form, "vsid") && number(value_of(*form, "vsid")) != account->id) ||
      (has(*form, "plid") && number(value_of(*form, "plid")) != plid))
    return answer_passport(res, 30004, "账号不匹配", "");
  // Presence counts here, not content: a password field sent empty still counts as sent.
  const bool with_passwords =
      has(*form, "vs_password") || has(*form, "pl_password") || has(*form, "vp_password");
  // Band types 1 and 3 may bind without any password, as dave and erin can. Alice (2) and grace
  // (4) are asked for one.
  if (!with_passwords && account->band_type != 1 && account->band_type != 3)
    return answer_passport(res, 30005, "请输入密码", "");
  // A password is compared only when sent, each with its own site's digest. As md5_hex of empty
  // text is empty, an empty pl_password matches an account that has no second-site password.
  if ((has(*form, "vs_password") && value_of(*form, "vs_password") != md5_hex(account->password)) ||
      (has(*form, "pl_password") &&
       value_of(*form, "pl_password") != md5_hex(account->pl_password)))
    return answer_passport(res, 30001, "密码错误", "");
  // Tested last, so erin's 30002 appears only after her ids and any password sent have passed.
  if (account->bind_errno != 0)
    return answer_passport(res, account->bind_errno, "账号已被锁定", "");
  // Reports the joint id set aside for the binding, for alice 7000000001. The table is constant,
  // so nothing is recorded and a later get_band still reports her vpid as 0.
  answer_passport(
      res, 0, "",
      ids_json(account->id, plid, account->bound_vpid, "id") + ",\"cookie\":\"vp_session=1\"");
}

}  // namespace

// The name must match exactly, letter case included. The pointer leads into the constant table: it
// stays valid while the program runs and must not be freed.
const Account* find_account(const std::string& name) {
  for (const Account& a : ACCOUNTS)
    if (name == a.name) return &a;
  return nullptr;
}

// An id of 0 means no account at that site. Without the test for a positive id, a lookup of 0
// would return bob, the first row with id 0.
const Account* find_account_by_id(std::int64_t id) {
  for (const Account& a : ACCOUNTS)
    if (id > 0 && a.id == id) return &a;
  return nullptr;
}

// Searches both plid fields, so 15 finds grace through her pallo one. A 0 must find nothing, or it
// would match alice.
const Account* find_account_by_plid(std::int64_t plid) {
  for (const Account& a : ACCOUNTS)
    if (plid > 0 && (a.plid == plid || a.pallo_plid == plid)) return &a;
  return nullptr;
}

// Several rows have no e-mail address; without the test for empty text, a request lacking one
// would be taken for bob's.
const Account* find_account_by_email(const std::string& email) {
  for (const Account& a : ACCOUNTS)
    if (!email.empty() && email == a.email) return &a;
  return nullptr;
}

const Partner_Account* find_partner(const std::string& tuid) {
  for (const Partner_Account& p : PARTNERS)
    if (tuid == p.tuid) return &p;
  return nullptr;
}

const Partner_Account* find_partner_by_userid(std::int64_t userid) {
  for (const Partner_Account& p : PARTNERS)
    if (userid > 0 && p.userid == userid) return &p;
  return nullptr;
}

// Gives nothing for another content type, a piece without "=" or a repeated key. The type is
// compared as a prefix, so a charset after it is accepted. An empty body gives an empty form, not
// a refusal.
std::optional<std::map<std::string, std::string>> read_form(const httplib::Request& req) {
  if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) != 0)
    return std::nullopt;
  std::map<std::string, std::string> form;
  std::size_t pos = 0;
  const std::string& body = req.body;
  // The last piece ends at the body's size and moves pos one past it, which ends the loop. For
  // "a=1&b=2" (7 bytes) pos goes 0, 4, 8.
  while (pos <= body.size()) {
    std::size_t amp = body.find('&', pos);
    if (amp == std::string::npos) amp = body.size();
    const std::string pair = body.substr(pos, amp - pos);
    pos = amp + 1;
    // Lets a doubled or trailing "&" pass.
    if (pair.empty()) continue;
    // Split at the first "=" and before decoding, so "a=b=c" gives the value "b=c" and an encoded
    // "&" or "=" stays part of its value.
    const std::size_t eq = pair.find('=');
    if (eq == std::string::npos) return std::nullopt;
    // Keys are compared after decoding, so "a" and "%61" count as the same key repeated.
    if (!form.emplace(url_decode(pair.substr(0, eq)), url_decode(pair.substr(eq + 1))).second)
      return std::nullopt;
  }
  return form;
}

// On false the refusal is already written and the caller must just return. Without with_secret the
// secret is not looked at, even when sent.
bool check_client(const std::map<std::string, std::string>& form, bool with_secret,
                  httplib::Response& res) {
  const bool id_ok =
      value_of(form, "client_id") == bo::config::settings::site1_client_id.default_value;
  const bool secret_ok =
      !with_secret ||
      value_of(form, "client_secret") == bo::config::settings::site1_client_secret.default_value;
  if (id_ok && secret_ok) return true;
  answer_error(res, 21322, "client", "invalid client");
  return false;
}

// Makes 16 random bytes into 32 lowercase hex digits. With an empty owner the token is returned
// but not stored; if the random source fails, the result is empty and nothing is stored.
std::string issue_token(Site_Sim& sim, const std::string& who) {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof(bytes)) != 1) return std::string();
  static const char digits[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += digits[b >> 4];
    token += digits[b & 0x0F];
  }
  if (!who.empty()) sim.set_value(TOKEN_KEY + token, who);
  return token;
}

std::string token_user(Site_Sim& sim, const std::string& token) {
  // An empty token is turned away before the lookup, whose key would otherwise be the bare prefix.
  if (token.empty() || sim.value(TOKENS_EXPIRED) == "1") return std::string();
  return sim.value(TOKEN_KEY + token);
}

std::string token_owner(Site_Sim& sim, const std::string& token, httplib::Response& res) {
  const std::string owner = token_user(sim, token);
  if (owner.empty()) answer_error(res, 1008, "token", "invalid or expired access token");
  return owner;
}

void answer_error(httplib::Response& res, int code, const std::string& type,
                  const std::string& description) {
  answer_json(res, "{\"error\":{\"code\":" + std::to_string(code) + ",\"type\":" + json_text(type) +
                       ",\"description\":" + json_text(description) + "}}");
}

// Refusals of the API pass through here as well, so they too carry status 200; a client must read
// the body to tell them from success.
void answer_json(httplib::Response& res, const std::string& json) {
  res.status = 200;
  res.set_content(json, "application/json");
}

std::string md5_hex(const std::string& text) {
  // Empty text stands for no password and stays empty instead of becoming the digest of nothing. A
  // failed digest gives empty text as well.
  if (text.empty()) return std::string();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr) != 1) return "";
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += digits[digest[i] >> 4];
    hex += digits[digest[i] & 0x0F];
  }
  return hex;
}

// Wraps a route so that a test can make it misbehave. The switch is read at each request and not
// cleared here, so a fault lasts until its value changes. The simulator is held by reference and
// must outlive the routes.
void post_with_faults(Routes& routes, const std::string& path, Handler handler) {
  Site_Sim& sim = routes.sim();
  routes.post(path, [&sim, path, handler](const httplib::Request& req, httplib::Response& res) {
    const std::string fault = sim.value(FAULT_KEY + path);
    if (fault.empty()) return handler(req, res);
    if (fault == "error_1002") return answer_error(res, 1002, "server", "service busy");
    if (fault == "error_below_100") return answer_error(res, 42, "server", "internal");
    if (fault == "group_in_error")
      return answer_error(res, 10001, "auth", "the account group refused the password");
    if (fault == "id_in_error") return answer_error(res, 1003, "request", "invalid request");
    if (fault == "html") {
      res.status = 200;
      return res.set_content("<html><body>Service maintenance: group id error</body></html>",
                             "text/html");
    }
    if (fault == "empty") {
      res.status = 200;
      return res.set_content("", "application/json");
    }
    // 2u << 20 is 2097152 bytes, that is 2 MiB.
    if (fault == "huge") return set_pattern_body(res, 2u << 20, "application/json");
    // A fault name not listed above leaves the route working normally.
    handler(req, res);
  });
}

}  // namespace sitesim::site1

namespace sitesim::routes {

// The first three routes issue or look up tokens and so need the simulator, which small lambdas
// pass on. The other three answer from the constant tables alone and are registered directly.
void register_site1_account(Routes& routes) {
  using site1::post_with_faults;
  Site_Sim& sim = routes.sim();
  post_with_faults(
      routes, "/v2/oauth2/token.json",
      [&sim](const httplib::Request& q, httplib::Response& r) { site1::token(sim, q, r); });
  post_with_faults(
      routes, "/v2/users/myinfo.json",
      [&sim](const httplib::Request& q, httplib::Response& r) { site1::my_info(sim, q, r); });
  post_with_faults(
      routes, "/v2/thirdparts/login.json",
      [&sim](const httplib::Request& q, httplib::Response& r) { site1::third_login(sim, q, r); });
  post_with_faults(routes, "/v2/schemas/user/correspond.json", site1::correspond);
  post_with_faults(routes, "/v2/p/passport/get_band.json", site1::get_band);
  post_with_faults(routes, "/v2/p/passport/check_and_band.json", site1::check_and_band);
}

}  // namespace sitesim::routes
