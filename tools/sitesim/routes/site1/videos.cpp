// The first site's open API as the window layer uses it for published
// videos: one or several videos, the user's videos and albums, metadata
// changes and the user's recent tags (video deletion is in uploads.cpp).
// Strict as the site: client id and access token are checked, parameters
// must come in the site's order (optional ones only where the site allows
// them), and errors come as {"error": {"code": N, ...}}.

#include <algorithm>
#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "tools/sitesim/json_text.h"
#include "tools/sitesim/routes.h"
#include "tools/sitesim/routes/site1/form_pairs.h"
#include "tools/sitesim/routes/site1/site1_accounts.h"
#include "tools/sitesim/routes/site1/video_store.h"

namespace sitesim::site1 {

// Tokens are resolved in a fixed order: names the store knows, then the configured token, then
// logins. An empty result is the only sign of an unknown token, and user_of turns it into error
// 1008.
std::string video_user(Site_Sim& sim, const std::string& token) {
  if (token.empty()) return std::string();
  // The configured token is accepted even when the store has no entry for it, so a test that
  // stored nothing still gets a valid user with empty lists.
  if (video_store().has(token) || token == sim.value("site1_access_token", "sim-access-token"))
    return token;
  // Any other token must belong to a login. Its account, say "anna", becomes the store key
  // "login:anna", so a second login of that account reaches the same entry.
  const std::string account = token_user(sim, token);
  return account.empty() ? std::string() : "login:" + account;
}

}  // namespace sitesim::site1

namespace sitesim::routes {
namespace {

using site1::Pairs;
using site1::pairs_of;
using site1::query_of;
using site1::value_of;

// Tells a parameter that was sent from one left out. update relies on this to keep the stored
// value of each field the request does not name.
bool has(const Pairs& pairs, const std::string& name) {
  return std::any_of(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == name; });
}

// The site also refuses an optional parameter that is present but empty.
bool in_order(const Pairs& pairs, const std::vector<std::string>& keys) {
  return site1::in_order(pairs, keys, true);
}

// Writes only the body and leaves res.status alone, so a client has to read the code inside the
// JSON to see the failure.
void error(httplib::Response& res, long long code, const std::string& description) {
  res.set_content("{\"error\":{\"code\":" + std::to_string(code) +
                      ",\"type\":\"video\",\"description\":" + json_text(description) + "}}",
                  "application/json");
}

// One instance is shared by all the routes below. The counter is therefore common to them, and it
// is atomic because requests may be served on several threads at once.
struct Site {
  Site_Sim& sim;
  std::atomic<int> errors_given{0};

  explicit Site(Site_Sim& s) : sim(s) {}

  // Read anew for each request, so a test can change the expected id while the simulator runs.
  std::string client_id() const { return sim.value("site1_client_id", "9c41f07e6a5d1b32"); }

  // The delay and the injected error a test asked for; false when the
  // error was answered.
  bool pass_faults(httplib::Response& res) {
    const std::string delay = sim.value("site1_videos_delay_ms");
    // When the pause returns false the handler ends with nothing written to the response. The
    // setting must start with a number, as std::stoi throws otherwise.
    if (!delay.empty() && !sim.pause(std::stoi(delay))) return false;
    const std::string code = sim.value("site1_videos_error");
    if (code.empty()) return true;
    const int times = std::stoi(sim.value("site1_videos_error_times", "-1"));
    // With times = 2, fetch_add yields 0 and 1 for the first two requests, which get the error,
    // and 2 for the third, which passes. A negative times skips the counter altogether. The count
    // runs on until the reset, so setting the same number again without a reset injects nothing
    // more.
    if (times >= 0 && errors_given.fetch_add(1) >= times) return true;
    error(res, std::stoll(code), "injected");
    return false;
  }

  // Handlers call this before pass_faults, so a request with a wrong client id gets 1001 and does
  // not use up an injected error.
  bool client_ok(const Pairs& p, httplib::Response& res) const {
    if (value_of(p, "client_id") == client_id()) return true;
    error(res, 1001, "invalid client id");
    return false;
  }

  // The user of the token and the store's name of it; false (1008
  // answered) for an unknown token.
  bool user_of(const Pairs& p, httplib::Response& res, site1::Video_User& user,
               std::string* name = nullptr) const {
    const std::string key = site1::video_user(sim, value_of(p, "access_token"));
    if (key.empty()) {
      error(res, 1008, "access token expired or unknown");
      return false;
    }
    // This is a copy taken under the store's lock, so handlers can read it without holding the
    // lock. Changes made to it do not reach the store.
    user = site1::video_store().get(key);
    if (name) *name = key;
    return true;
  }
};

// Listings ask for the short form and the show routes for the full one. The duration is inserted
// without quotes, so a stored value must be the text of a JSON number, such as 12.5.
std::string video_json(const site1::Stored_Video& v, bool full) {
  std::string out = "{\"id\":" + json_text(v.id) + ",\"title\":" + json_text(v.title) +
                    ",\"link\":" + json_text("http://v.vesto.com/v_show/id_" + v.id + ".html") +
                    ",\"thumbnail\":\"\",\"duration\":" + v.duration +
                    ",\"category\":" + json_text(v.category) + ",\"state\":" + json_text(v.state) +
                    ",\"view_count\":12,\"favorite_count\":0,\"comment_count\":3,"
                    "\"up_count\":1,\"down_count\":0,\"published\":" +
                    json_text(v.published) + ",\"public_type\":" + json_text(v.public_type) +
                    ",\"operation_limit\":[\"COMMENT_DISABLED\"],\"streamtypes\":[\"flvhd\"]";
  if (full) {
    out += ",\"bigThumbnail\":" + json_text(v.big_thumbnail) +
           ",\"created\":" + json_text(v.published) +
           ",\"description\":" + json_text(v.description) +
           ",\"player\":\"\",\"copyright_type\":" + json_text(v.copyright_type) +
           ",\"tags\":" + json_text(v.tags) +
           ",\"user\":{\"id\":1001,\"name\":\"sim\",\"link\":\"\"},\"reference_count\":0,"
           "\"blocked_reason\":null,\"subcates\":[]";
  }
  return out + "}";
}

// Searches the videos of every user, since the show routes take no access token. The result points
// into holder, which must outlive it.
const site1::Stored_Video* find_video(const std::string& id, site1::Video_User& holder) {
  auto& store = site1::video_store();
  std::lock_guard<std::mutex> guard(store.lock);
  for (const auto& [token, user] : store.by_token) {
    for (const auto& v : user.videos) {
      if (v.id == id) {
        // The match is copied while the lock is held. A pointer into the store itself could dangle
        // as soon as another request inserts or erases a video.
        holder.videos = {v};
        return &holder.videos.front();
      }
    }
  }
  return nullptr;
}

void show_batch(Site& site, const httplib::Request& req, httplib::Response& res) {
  const Pairs p = pairs_of(query_of(req));
  // A leading "?" marks a parameter that may be left out; the others are required, in this order.
  if (!in_order(p, {"client_id", "video_ids", "?ext"})) {
    error(res, 1004, "parameters missing or out of order");
    return;
  }
  if (!site.client_ok(p, res) || !site.pass_faults(res)) return;
  std::string ids = value_of(p, "video_ids");
  std::vector<std::string> wanted;
  // Empty parts are skipped: "a,,b" gives a and b. After the last part start becomes size + 1,
  // which ends the loop; an empty text gives no ids and is refused below.
  for (std::size_t start = 0; start <= ids.size();) {
    std::size_t end = ids.find(',', start);
    if (end == std::string::npos) end = ids.size();
    if (end > start) wanted.push_back(ids.substr(start, end - start));
    start = end + 1;
  }
  // The limit counts ids as sent, so a repeated id counts twice and is also answered twice.
  if (wanted.empty() || wanted.size() > 100) {
    error(res, 1004, "video_ids");
    return;
  }
  std::string list;
  int total = 0;
  for (const std::string& id : wanted) {
    site1::Video_User holder;
    const site1::Stored_Video* v = find_video(id, holder);
    // Unknown ids are left out without an error: for "a,x,b" with x unknown, the total is 2.
    if (!v) continue;
    // The comma depends on the videos written so far, not on the position in wanted, because ids
    // may have been skipped before this one.
    if (total++) list += ",";
    list += video_json(*v, true);
  }
  res.set_content("{\"total\":" + std::to_string(total) + ",\"videos\":[" + list + "]}",
                  "application/json");
}

void show(Site& site, const httplib::Request& req, httplib::Response& res) {
  const Pairs p = pairs_of(query_of(req));
  if (!in_order(p, {"client_id", "video_id", "?ext"})) {
    error(res, 1004, "parameters missing or out of order");
    return;
  }
  if (!site.client_ok(p, res) || !site.pass_faults(res)) return;
  site1::Video_User holder;
  const site1::Stored_Video* v = find_video(value_of(p, "video_id"), holder);
  // Unlike the batch route, a single unknown id is an error here.
  if (!v) {
    error(res, 120020001, "no such video");
    return;
  }
  res.set_content(video_json(*v, true), "application/json");
}

// Pages count from 1 and hold 1 to 100 entries. std::stoi throws on an empty, non-numeric or too
// large value, and the catch turns that into a plain refusal. After false, page and count must not
// be used.
bool page_numbers(const Pairs& p, int& page, int& count) {
  try {
    page = std::stoi(value_of(p, "page"));
    count = std::stoi(value_of(p, "count"));
  } catch (const std::exception&) {
    return false;
  }
  return page >= 1 && count >= 1 && count <= 100;
}

void playlists_by_me(Site& site, const httplib::Request& req, httplib::Response& res) {
  const Pairs p = pairs_of(query_of(req));
  if (!in_order(p, {"client_id", "access_token", "orderby", "page", "count"})) {
    error(res, 1004, "parameters missing or out of order");
    return;
  }
  site1::Video_User user;
  // The order decides which error wins: a wrong client id, then an unknown token, then the
  // injected fault. Each step writes its own answer, so the handler just returns.
  if (!site.client_ok(p, res) || !site.user_of(p, res, user) || !site.pass_faults(res)) return;
  int page = 0, count = 0;
  if (!page_numbers(p, page, count)) {
    error(res, 1004, "page or count");
    return;
  }
  std::string list;
  for (std::size_t i = 0; i < user.albums.size(); ++i) {
    const auto& a = user.albums[i];
    if (i) list += ",";
    list += "{\"id\":" + json_text(a.id) + ",\"name\":" + json_text(a.name) +
            ",\"link\":\"\",\"play_link\":\"\",\"thumbnail\":\"\",\"video_count\":1,"
            "\"view_count\":0,\"duration\":0,\"published\":\"2026-01-01\"}";
  }
  res.set_content("{\"total\":" + std::to_string(user.albums.size()) +
                      ",\"page\":" + std::to_string(page) + ",\"count\":" + std::to_string(count) +
                      ",\"playlists\":[" + list + "]}",
                  "application/json");
}

// The user's videos as a listing shows them: destroyed ones stay until the
// listing delay has passed, then leave the store.
site1::Video_User listed_videos(Site& site, const std::string& name, site1::Video_User user) {
  const std::string delay_text = site.sim.value("site1_destroy_listing_delay_ms", "0");
  // A setting that exists but is empty counts as 0, since std::stoll would throw on it.
  const auto delay = std::chrono::milliseconds(std::stoll(delay_text.empty() ? "0" : delay_text));
  const auto now = std::chrono::steady_clock::now();
  auto gone = [&](const site1::Stored_Video& v) {
    // With a delay of 500, a video destroyed 200 ms ago is still listed and one destroyed 600 ms
    // ago is dropped.
    return v.destroyed && now - v.destroyed_at >= delay;
  };
  auto& store = site1::video_store();
  // The mutex is not recursive, so the store's own methods, which take it themselves, must not be
  // called from here on.
  std::lock_guard<std::mutex> guard(store.lock);
  auto owner = store.by_token.find(name);
  // The user has no entry, as with the configured token before a test stores anything, so the
  // caller's copy is handed back.
  if (owner == store.by_token.end()) return user;
  auto& videos = owner->second.videos;
  videos.erase(std::remove_if(videos.begin(), videos.end(), gone), videos.end());
  // The copy returned is made before the guard releases the lock.
  return owner->second;
}

void videos_by_me(Site& site, const httplib::Request& req, httplib::Response& res) {
  const Pairs p = pairs_of(query_of(req));
  if (!in_order(p, {"client_id", "access_token", "state", "orderby", "page", "count"})) {
    error(res, 1004, "parameters missing or out of order");
    return;
  }
  site1::Video_User user;
  std::string name;
  if (!site.client_ok(p, res) || !site.user_of(p, res, user, &name) || !site.pass_faults(res))
    return;
  int page = 0, count = 0;
  if (!page_numbers(p, page, count)) {
    error(res, 1004, "page or count");
    return;
  }
  // "state" is empty (every video) or a comma list of known states;
  // "orderby" is "published" (newest first is the store's order).
  const std::string state = value_of(p, "state");
  std::vector<std::string> states;
  // Unlike the id list of show_batch, empty parts are kept here, so "normal," yields "normal" and
  // "", and the check below refuses the second.
  for (std::size_t at = 0; !state.empty() && at <= state.size();) {
    // find returns npos, the largest size_t, when no comma is left; min then picks the end of the
    // text.
    const std::size_t comma = std::min(state.find(',', at), state.size());
    states.push_back(state.substr(at, comma - at));
    at = comma + 1;
  }
  for (const std::string& one : states) {
    if (one != "normal" && one != "limited" && one != "in_review" && one != "encoding" &&
        one != "checking" && one != "fail" && one != "blocked") {
      error(res, 1004, "unknown state");
      return;
    }
  }
  if (value_of(p, "orderby") != "published") {
    error(res, 1004, "unknown orderby");
    return;
  }
  // Replaces the copy from user_of with the store's present content, without the videos whose
  // delay is over. The pointers in chosen refer to this copy, so it must not change after the loop
  // below.
  user = listed_videos(site, name, user);
  std::vector<const site1::Stored_Video*> chosen;
  for (const auto& v : user.videos) {
    if (states.empty() || std::find(states.begin(), states.end(), v.state) != states.end())
      chosen.push_back(&v);
  }
  std::string list;
  // Page 3 with a count of 20 starts at index 40 and ends before 60. The cast comes before the
  // product, so a huge page number does not overflow int. A page past the end gives an empty list.
  const std::size_t first = static_cast<std::size_t>(page - 1) * count;
  for (std::size_t i = first; i < chosen.size() && i < first + count; ++i) {
    if (i > first) list += ",";
    list += video_json(*chosen[i], false);
  }
  // The total counts the user's videos of every state.
  res.set_content("{\"total\":" + std::to_string(user.videos.size()) +
                      ",\"page\":" + std::to_string(page) + ",\"count\":" + std::to_string(count) +
                      ",\"videos\":[" + list + "]}",
                  "application/json");
}

void update(Site& site, const httplib::Request& req, httplib::Response& res) {
  const Pairs p = pairs_of(req.body);
  if (!in_order(
          p, {"client_id", "access_token", "video_id", "copyright_type", "?public_type", "?title",
              "?tags", "?watch_password", "?description", "?thumbnail_seq", "?category"})) {
    error(res, 1004, "parameters missing or out of order");
    return;
  }
  site1::Video_User user;
  std::string name;
  if (!site.client_ok(p, res) || !site.user_of(p, res, user, &name) || !site.pass_faults(res))
    return;
  const std::string public_type = value_of(p, "public_type");
  // Checked before the request is recorded, so a refused password change does not appear in
  // store.updates.
  if (public_type == "password" && !has(p, "watch_password")) {
    error(res, 120020011, "watch_password missing");
    return;
  }
  const std::string id = value_of(p, "video_id");
  auto& store = site1::video_store();
  // Held to the end of the handler, so the recording and all field changes appear to other
  // requests as one step.
  std::lock_guard<std::mutex> guard(store.lock);
  // Recorded once the checks above have passed, but before the video is looked up, so a test also
  // sees updates that name an unknown video.
  store.updates.push_back(p);
  auto owner = store.by_token.find(name);
  if (owner == store.by_token.end()) {
    error(res, 120020001, "no such video");
    return;
  }
  // Only the token owner's videos are searched; another user's id ends in the same "no such video"
  // as an unknown one.
  for (auto& v : owner->second.videos) {
    if (v.id != id) continue;
    // This parameter is required, so it is set without asking. The optional ones below change only
    // when sent: a request with just a title leaves the tags as they were.
    v.copyright_type = value_of(p, "copyright_type");
    if (has(p, "public_type")) v.public_type = public_type;
    if (has(p, "title")) v.title = value_of(p, "title");
    if (has(p, "tags")) v.tags = value_of(p, "tags");
    if (has(p, "watch_password")) v.watch_password = value_of(p, "watch_password");
    if (has(p, "description")) v.description = value_of(p, "description");
    if (has(p, "thumbnail_seq")) v.thumbnail_seq = value_of(p, "thumbnail_seq");
    if (has(p, "category")) v.category = value_of(p, "category");
    res.set_content("{\"id\":" + json_text(id) + "}", "application/json");
    return;
  }
  error(res, 120020001, "no such video");
}

void tags(Site& site, const httplib::Request& req, httplib::Response& res) {
  const Pairs p = pairs_of(req.body);
  if (!in_order(p, {"client_id", "access_token"})) {
    error(res, 1004, "parameters missing or out of order");
    return;
  }
  site1::Video_User user;
  if (!site.client_ok(p, res) || !site.user_of(p, res, user) || !site.pass_faults(res)) return;
  std::string list;
  for (std::size_t i = 0; i < user.tags.size(); ++i) {
    if (i) list += ",";
    list += "{\"name\":" + json_text(user.tags[i]) + ",\"count\":1}";
  }
  res.set_content("{\"total\":" + std::to_string(user.tags.size()) + ",\"tags\":[" + list + "]}",
                  "application/json");
}

}  // namespace

void register_site1_videos(Routes& routes) {
  // Each handler captures the shared pointer by value, which keeps the Site alive as long as any
  // route can still be called.
  auto site = std::make_shared<Site>(routes.sim());
  routes.get("/v2/videos/show_batch.json",
             [site](const httplib::Request& q, httplib::Response& r) { show_batch(*site, q, r); });
  routes.get("/v2/videos/show.json",
             [site](const httplib::Request& q, httplib::Response& r) { show(*site, q, r); });
  routes.get("/v2/playlists/by_me.json", [site](const httplib::Request& q, httplib::Response& r) {
    playlists_by_me(*site, q, r);
  });
  routes.get("/v2/videos/by_me.json", [site](const httplib::Request& q, httplib::Response& r) {
    videos_by_me(*site, q, r);
  });
  routes.post("/v2/videos/update.json",
              [site](const httplib::Request& q, httplib::Response& r) { update(*site, q, r); });
  routes.post("/v2/uploads/info/tags.json",
              [site](const httplib::Request& q, httplib::Response& r) { tags(*site, q, r); });
  // Without clearing the counter, errors given in one test would count against the next test's
  // site1_videos_error_times.
  routes.on_reset([site] {
    site1::video_store().clear();
    site->errors_given = 0;
  });
}

}  // namespace sitesim::routes
