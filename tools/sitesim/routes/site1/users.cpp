// The first site's user routes of its open API (HTTPS).
//   POST /v2/users/show.json               with a token: whether its owner
//        follows user_name ("following"); without one: the author card of
//        user_name ("name", "avatar_large", "link")
//   POST /v2/users/friendship/create.json  the token's owner follows user_name
//   GET  /v2/users/avatar.jpg?user_name=   the large avatar of an author card
// Subscriptions last until the simulator's reset.
//
// Besides the accounts, a test may register authors of materials by name
// (any UTF-8 text): "site1_author:<name>" = "avatar" (the card has a large
// avatar) or "plain" (none); "site1_author_link:<name>" replaces the
// card's channel link ("none": the card has no link). The avatar answers
// "site1_fault:/v2/users/avatar.jpg" = "404", "oversize" (5 MiB) or
// "not_picture" (a text page) when a test asks.

#include <cctype>
#include <string>

#include "common/config/settings_catalogue.h"
#include "tools/sitesim/json_text.h"
#include "tools/sitesim/routes/site1/site1_accounts.h"

namespace sitesim::site1 {
namespace {

constexpr char FOLLOWING_KEY[] = "site1_following:";
constexpr char AUTHOR_KEY[] = "site1_author:";
constexpr char AUTHOR_LINK_KEY[] = "site1_author_link:";
constexpr char AVATAR_PATH[] = "/v2/users/avatar.jpg";

// An 8 x 8 JPEG picture.
const unsigned char AVATAR[] = {
    0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46, 0x00, 0x01, 0x02, 0x00, 0x00, 0x01,
    0x00, 0x01, 0x00, 0x00, 0xff, 0xfe, 0x00, 0x10, 0x4c, 0x61, 0x76, 0x63, 0x35, 0x39, 0x2e, 0x33,
    0x37, 0x2e, 0x31, 0x30, 0x30, 0x00, 0xff, 0xdb, 0x00, 0x43, 0x00, 0x08, 0x04, 0x04, 0x04, 0x04,
    0x04, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06,
    0x06, 0x06, 0x06, 0x06, 0x07, 0x07, 0x07, 0x08, 0x08, 0x08, 0x07, 0x07, 0x07, 0x06, 0x06, 0x07,
    0x07, 0x08, 0x08, 0x08, 0x08, 0x09, 0x09, 0x09, 0x08, 0x08, 0x08, 0x08, 0x09, 0x09, 0x0a, 0x0a,
    0x0a, 0x0c, 0x0c, 0x0b, 0x0b, 0x0e, 0x0e, 0x0e, 0x11, 0x11, 0x14, 0xff, 0xc4, 0x00, 0x4b, 0x00,
    0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x05, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x06, 0x10, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x11, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xc0, 0x00, 0x11, 0x08, 0x00, 0x08, 0x00,
    0x08, 0x03, 0x01, 0x22, 0x00, 0x02, 0x11, 0x00, 0x03, 0x11, 0x00, 0xff, 0xda, 0x00, 0x0c, 0x03,
    0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3f, 0x00, 0x82, 0x01, 0xd8, 0xeb, 0xff, 0xd9};

std::string field(const std::map<std::string, std::string>& form, const std::string& key) {
  auto it = form.find(key);
  return it == form.end() ? std::string() : it->second;
}

std::string percent_encoded(const std::string& text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// The card of an author without a token: "name", "avatar_large" when the
// author has one, and the channel "link".
void author_card(Site_Sim& sim, const std::string& user_name, httplib::Response& res) {
  const Account* account = find_account(user_name);
  const std::string registered = sim.value(AUTHOR_KEY + user_name);
  if (!account && registered.empty())
    return answer_error(res, 20003, "user", "user does not exist");
  const std::string key = account ? std::to_string(account->id) : percent_encoded(user_name);
  std::string card = "{\"name\":" + json_text(user_name);
  if (account ? account->avatar : registered == "avatar") {
    card += ",\"avatar_large\":" +
            json_text(sim.base_https(Peer::site1) + "/v2/users/avatar.jpg?user_name=" + key);
  }
  std::string channel = sim.value(AUTHOR_LINK_KEY + user_name);
  if (channel.empty())
    channel = std::string(bo::config::settings::site1_user_base.default_value) + "/u/" + key;
  if (channel != "none") card += ",\"link\":" + json_text(channel);
  answer_json(res, card + "}");
}

void avatar(Site_Sim& sim, httplib::Response& res) {
  const std::string fault = sim.value(std::string("site1_fault:") + AVATAR_PATH);
  if (fault == "404") {
    res.status = 404;
    res.set_content("<html><body>Not Found</body></html>", "text/html");
  } else if (fault == "oversize") {
    set_pattern_body(res, 5u << 20, "image/jpeg");
  } else if (fault == "not_picture") {
    res.set_content("<html><body>this is no picture</body></html>", "image/jpeg");
  } else {
    res.set_content(reinterpret_cast<const char*>(AVATAR), sizeof(AVATAR), "image/jpeg");
  }
}

void show(Site_Sim& sim, const httplib::Request& req, httplib::Response& res) {
  auto form = read_form(req);
  if (!form) return answer_error(res, 21301, "request", "malformed form");
  if (!check_client(*form, false, res)) return;
  const std::string user_name = field(*form, "user_name");
  if (form->count("access_token") == 0) return author_card(sim, user_name, res);
  const Account* author = find_account(user_name);
  const std::string owner = token_owner(sim, field(*form, "access_token"), res);
  if (owner.empty()) return;
  if (!author) return answer_error(res, 20003, "user", "user does not exist");
  const bool following = sim.value(FOLLOWING_KEY + owner + "\n" + user_name) == "1";
  answer_json(res, "{\"name\":" + json_text(user_name) +
                       ",\"following\":" + (following ? "true" : "false") + "}");
}

void follow(Site_Sim& sim, const httplib::Request& req, httplib::Response& res) {
  auto form = read_form(req);
  if (!form) return answer_error(res, 21301, "request", "malformed form");
  if (!check_client(*form, false, res)) return;
  const std::string owner = token_owner(sim, field(*form, "access_token"), res);
  if (owner.empty()) return;
  const std::string user_name = field(*form, "user_name");
  if (!find_account(user_name)) return answer_error(res, 20003, "user", "user does not exist");
  sim.set_value(FOLLOWING_KEY + owner + "\n" + user_name, "1");
  answer_json(res, "{\"name\":" + json_text(user_name) + ",\"following\":true}");
}

}  // namespace
}  // namespace sitesim::site1

namespace sitesim::routes {

void register_site1_users(Routes& routes) {
  Site_Sim& sim = routes.sim();
  site1::post_with_faults(
      routes, "/v2/users/show.json",
      [&sim](const httplib::Request& q, httplib::Response& r) { site1::show(sim, q, r); });
  site1::post_with_faults(
      routes, "/v2/users/friendship/create.json",
      [&sim](const httplib::Request& q, httplib::Response& r) { site1::follow(sim, q, r); });
  routes.get(site1::AVATAR_PATH,
             [&sim](const httplib::Request&, httplib::Response& res) { site1::avatar(sim, res); });
}

}  // namespace sitesim::routes
