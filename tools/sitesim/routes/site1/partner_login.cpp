// The first site's partner-login pages (its passport host, HTTPS): the
// program shows them in a browser and takes the callback page's text.
//   GET  /partner_thirdLoginEntry?tlclient=vsebo&tlsite=qzone|sina|alipay
//        sets the session cookie "tl_session" and redirects to the partner's
//        form; another client or site word: 400
//   GET  /partner_thirdLoginForm   the partner's login form (needs the cookie)
//   POST /partner_thirdLoginForm   the user signed in at the partner (needs
//        the cookie): a redirect to the callback with a one-time code
//   GET  /partner_thirdLoginCallback?code=  the login's result as text/plain
//        JSON: data.trdInfo, data.vsInfo, data.authInfo of the site's
//        partner account (site1_accounts.h); a code that is unknown or used
//        answers an error object
//   GET  /partner_thirdlogincallback   a look-alike path in other letter case
//        that answers a valid-looking result
//
// The value "partner_login_outcome" changes what follows the form:
//   "error"     the callback answers {"error": {...}}
//   "not_json"  the callback answers text that is not JSON
//   "huge"      the callback answers a JSON object of 1 MiB (many lines)
//   "case"      the form redirects to the look-alike path
//   "decoy"     the form redirects to the second site's look-alike
//               (tools/sitesim/routes/site2/partner_decoy.cpp)
//   "http"      the form redirects to the callback over plain HTTP
// The value "partner_login_last_body" holds the last result text served.

#include <string>

#include "tools/sitesim/json_text.h"
#include "tools/sitesim/routes/site1/site1_accounts.h"

namespace sitesim::site1 {
namespace {

constexpr char OUTCOME_KEY[] = "partner_login_outcome";
constexpr char LAST_BODY_KEY[] = "partner_login_last_body";
constexpr char SESSION_KEY[] = "partner_login_session:";
constexpr char CODE_KEY[] = "partner_login_code:";
constexpr char COOKIE_NAME[] = "tl_session";
constexpr char CALLBACK_PATH[] = "/partner_thirdLoginCallback";
constexpr char LOOK_ALIKE_PATH[] = "/partner_thirdlogincallback";

// The partner account behind each site word.
const char* partner_of(const std::string& site) {
  if (site == "qzone") return "qq-1001";
  if (site == "sina") return "wb-2002";
  if (site == "alipay") return "ali-3003";
  return nullptr;
}

std::string session_of(Site_Sim& sim, const httplib::Request& req) {
  const std::string cookies = req.get_header_value("Cookie");
  const std::string prefix = std::string(COOKIE_NAME) + "=";
  std::size_t at = 0;
  while (at < cookies.size()) {
    while (at < cookies.size() && (cookies[at] == ' ' || cookies[at] == ';')) ++at;
    const std::size_t end = cookies.find(';', at);
    const std::string pair = cookies.substr(at, end == std::string::npos ? end : end - at);
    if (pair.rfind(prefix, 0) == 0) {
      const std::string id = pair.substr(prefix.size());
      return sim.value(SESSION_KEY + id);
    }
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return std::string();
}

}  // namespace

// The result text the callback serves for a site word ("" for none).
std::string partner_login_result(const std::string& site) {
  const char* tuid = partner_of(site);
  const Partner_Account* partner = tuid ? find_partner(tuid) : nullptr;
  if (!partner) return std::string();
  const bool bound = site == "sina";
  return "{\"data\":{\"trdInfo\":{\"uid\":" + json_text(partner->tuid) +
         ",\"name\":" + json_text(partner->name) +
         ",\"icon\":\"https://img.example/icon.png\"},\"vsInfo\":{\"tlsite\":" + json_text(site) +
         ",\"appid\":" + json_text(partner->appid) + ",\"isbind\":\"" + (bound ? "1" : "0") +
         "\",\"uid\":\"" + (bound ? std::to_string(partner->userid) : std::string()) +
         "\"},\"authInfo\":{\"access_token\":" + json_text(partner->access_token) +
         ",\"refresh_token\":\"refresh-" + partner->tuid +
         "\",\"expire_in\":\"7200\",\"r_expire_in\":\"2592000\",\"user_grade_type\":\"0\","
         "\"token_secret\":\"secret-" +
         partner->tuid + "\"}}}";
}

namespace {

void entry(Site_Sim& sim, const httplib::Request& req, httplib::Response& res) {
  const std::string site = req.get_param_value("tlsite");
  if (req.get_param_value("tlclient") != "vsebo" || !partner_of(site)) {
    res.status = 400;
    return res.set_content("unknown partner login", "text/plain");
  }
  const std::string id = issue_token(sim, "");
  sim.set_value(SESSION_KEY + id, site);
  res.set_header("Set-Cookie",
                 std::string(COOKIE_NAME) + "=" + id + "; Path=/; Secure; HttpOnly; SameSite=Lax");
  res.set_redirect("/partner_thirdLoginForm?tlsite=" + site);
}

void form(Site_Sim& sim, const httplib::Request& req, httplib::Response& res) {
  const std::string site = session_of(sim, req);
  if (site.empty()) {
    res.status = 403;
    return res.set_content("no partner login session", "text/plain");
  }
  res.set_content(
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + site +
          "</title></head><body>\n<form id=\"login\" method=\"post\" "
          "action=\"/partner_thirdLoginForm\">\n<input name=\"account\" value=\"partner-user\">\n"
          "<input type=\"password\" name=\"password\" value=\"partner-pw\">\n"
          "<input type=\"submit\" id=\"submit\" value=\"login\">\n</form>\n</body></html>\n",
      "text/html; charset=utf-8");
}

void sign_in(Site_Sim& sim, const httplib::Request& req, httplib::Response& res) {
  const std::string site = session_of(sim, req);
  if (site.empty()) {
    res.status = 403;
    return res.set_content("no partner login session", "text/plain");
  }
  const std::string code = issue_token(sim, "");
  sim.set_value(CODE_KEY + code, site);
  const std::string outcome = sim.value(OUTCOME_KEY);
  const std::string query = "?code=" + code;
  if (outcome == "case") return res.set_redirect(LOOK_ALIKE_PATH + query);
  if (outcome == "decoy")
    return res.set_redirect(sim.base_https(Peer::site2) + CALLBACK_PATH + query);
  if (outcome == "http") return res.set_redirect(sim.base(Peer::site1) + CALLBACK_PATH + query);
  res.set_redirect(CALLBACK_PATH + query);
}

void callback(Site_Sim& sim, const httplib::Request& req, httplib::Response& res) {
  const std::string key = CODE_KEY + req.get_param_value("code");
  const std::string site = sim.value(key);
  sim.set_value(key, "");
  const std::string outcome = sim.value(OUTCOME_KEY);
  std::string body;
  if (site.empty() || outcome == "error") {
    body =
        "{\"error\":{\"code\":21327,\"type\":\"auth\",\"description\":\"partner login refused\"}}";
  } else if (outcome == "not_json") {
    body = "Login finished. <b>Thank you.</b>";
  } else if (outcome == "huge") {
    // One short line per element: a browser lays it out quickly.
    body = "{\"data\":{\"padding\":[\n";
    const std::string line = "\"" + std::string(62, 'x') + "\",\n";
    while (body.size() < (1u << 20)) body += line;
    body += "\"\"]}}";
  } else {
    body = partner_login_result(site);
  }
  sim.set_value(LAST_BODY_KEY, body);
  res.set_content(body, "text/plain; charset=utf-8");
}

}  // namespace
}  // namespace sitesim::site1

namespace sitesim::routes {

void register_site1_partner_login(Routes& routes) {
  Site_Sim& sim = routes.sim();
  routes.get("/partner_thirdLoginEntry",
             [&sim](const httplib::Request& q, httplib::Response& r) { site1::entry(sim, q, r); });
  routes.get("/partner_thirdLoginForm",
             [&sim](const httplib::Request& q, httplib::Response& r) { site1::form(sim, q, r); });
  routes.post("/partner_thirdLoginForm", [&sim](const httplib::Request& q, httplib::Response& r) {
    site1::sign_in(sim, q, r);
  });
  routes.get(
      "/partner_thirdLoginCallback",
      [&sim](const httplib::Request& q, httplib::Response& r) { site1::callback(sim, q, r); });
  routes.get("/partner_thirdlogincallback", [&sim](const httplib::Request&, httplib::Response& r) {
    r.set_content(site1::partner_login_result("qzone"), "text/plain; charset=utf-8");
  });
}

}  // namespace sitesim::routes
