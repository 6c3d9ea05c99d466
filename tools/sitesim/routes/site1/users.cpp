// The first site's user routes of its open API (HTTPS).
//   POST /v2/users/show.json               with a token: whether its owner
//        follows user_name ("following"); without one: the author card of
//        user_name ("name", "avatar_large", "link")
//   POST /v2/users/friendship/create.json  the token's owner follows user_name
//   GET  /v2/users/avatar.jpg?user_name=   the large avatar of an author card
// Subscriptions last until the simulator's reset.

#include <string>

#include "common/config/settings_catalogue.h"
#include "tools/sitesim/routes/site1/site1_accounts.h"

namespace sitesim::site1 {
namespace {

constexpr char FOLLOWING_KEY[] = "site1_following:";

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

void show(Site_Sim& sim, const httplib::Request& req, httplib::Response& res) {
  auto form = read_form(req);
  if (!form) return answer_error(res, 21301, "request", "malformed form");
  if (!check_client(*form, false, res)) return;
  const std::string user_name = field(*form, "user_name");
  const Account* author = find_account(user_name);
  if (form->count("access_token") == 0) {
    if (!author) return answer_error(res, 20003, "user", "user does not exist");
    std::string card = "{\"name\":" + json_text(user_name);
    if (author->avatar) {
      card += ",\"avatar_large\":" +
              json_text(sim.base_https(Peer::site1) +
                        "/v2/users/avatar.jpg?user_name=" + std::to_string(author->id));
    }
    const std::string channel = std::string(bo::config::settings::site1_user_base.default_value) +
                                "/u/" + std::to_string(author->id);
    return answer_json(res, card + ",\"link\":" + json_text(channel) + "}");
  }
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
  routes.get("/v2/users/avatar.jpg", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(reinterpret_cast<const char*>(site1::AVATAR), sizeof(site1::AVATAR),
                    "image/jpeg");
  });
}

}  // namespace sitesim::routes
