// The first site's open API as the upload service uses it: the upload
// rules, the category list, create, commit, cancel, video deletion and the
// two requests that convert uploads of the older protocol. Strict as the
// site: client id, access token, parameter order, digest and size are
// checked, and errors come as {"error": {"code": N, ...}}.

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tools/sitesim/json_text.h"
#include "tools/sitesim/routes.h"
#include "tools/sitesim/routes/site1/form_pairs.h"
#include "tools/sitesim/routes/site1/upload_store.h"
#include "tools/sitesim/routes/site1/video_store.h"

namespace sitesim::site1 {

// Deterministic: the same n gives the same token, so n must come from a counter that never
// repeats. The text is a chain of hashes, each round hashing the hex text of the round before.
std::string make_upload_token(uint64_t n) {
  // Letters and digits only, as the site's tokens are.
  std::string seed = sha256_hex("upload-token-" + std::to_string(n));
  std::string token;
  // Each round adds 64 hex digits, so the length goes 64, 128, 192, and three rounds are enough
  // before the cut to 148.
  while (token.size() < 148) {
    token += seed;
    seed = sha256_hex(seed);
  }
  token.resize(148);
  // Every third character, from index 0, is upper-cased when it is a letter from a to f; digits
  // stay. The tokens therefore mix letter cases, and a client that folds case no longer matches
  // the stored key.
  for (std::size_t i = 0; i < token.size(); i += 3) {
    if (token[i] >= 'a' && token[i] <= 'f') token[i] = static_cast<char>(token[i] - 32);
  }
  return token;
}

// Reads the file as a stream, so its size does not matter for memory. An empty result means the
// file could not be opened or the digest not started; an empty file still gives a 32-character
// digest, with *size 0. The size pointer is written first and must not be null.
std::string file_md5_upper(const std::string& path, uint64_t* size) {
  *size = 0;
  // The deleter closes the file on every return; unique_ptr does not call it for a null pointer,
  // so a failed fopen is harmless here.
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!f || !ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) return {};
  std::vector<char> block(1 << 20);
  std::size_t n;
  while ((n = std::fread(block.data(), 1, block.size(), f.get())) > 0) {
    EVP_DigestUpdate(ctx.get(), block.data(), n);
    *size += n;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &length);
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  // High half of the byte first, then the low half: 0x4F becomes "4F". The 16 bytes of an MD5 give
  // 32 characters.
  for (unsigned i = 0; i < length; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

}  // namespace sitesim::site1

namespace sitesim::routes {
namespace {

using site1::in_order;
using site1::Pairs;
using site1::pairs_of;
using site1::query_of;
using site1::value_of;

// The description goes into the JSON unescaped, so callers must pass text without quotes or
// backslashes. The HTTP status is not touched: a client tells a refusal from a success by the
// body.
void error(httplib::Response& res, long long code, const std::string& description) {
  res.set_content("{\"error\":{\"code\":" + std::to_string(code) +
                      ",\"type\":\"upload\",\"description\":\"" + description + "\"}}",
                  "application/json");
}

// Keeps only a reference to the simulator and reads each value anew on every call, so a test can
// change a value between two requests. The simulator must outlive it.
struct Site {
  Site_Sim& sim;

  std::string client_id() const { return sim.value("site1_client_id", "9c41f07e6a5d1b32"); }
  std::string client_secret() const {
    return sim.value("site1_client_secret", "c09d56eabf7f52eedb29d2904b9735a3");
  }
  // The value must start with a number, as stoull throws on other text.
  uint64_t max_size() const { return std::stoull(sim.value("site1_max_file_size", "4294967296")); }

  // False (with the error answered) when the client or the user is not
  // known.
  bool allowed(const Pairs& p, httplib::Response& res, bool with_token = true) const {
    // The client is checked before the token, so a request with both wrong gets 1001. On false the
    // answer is already filled in, and the caller must return without writing another.
    if (value_of(p, "client_id") != client_id()) {
      error(res, 1001, "invalid client id");
      return false;
    }
    // A token of a login, the simulator's token, or a user a test put in
    // the video store: the same tokens as every other route of the site.
    if (with_token && site1::video_user(sim, value_of(p, "access_token")).empty()) {
      error(res, 1009, "invalid access token");
      return false;
    }
    return true;
  }
};

// The site's time text of now: "YYYY-MM-DD hh:mm:ss".
std::string now_text() {
  // Local time, not UTC. The text is 19 characters and its terminator, which fits the buffer.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// Lower-case digits are refused because digests are later compared as plain text with the
// upper-case result of file_md5_upper and with known_md5.
bool upper_hex_md5(const std::string& s) {
  return s.size() == 32 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
         });
}

// At most 19 digits, because the largest such number, 9999999999999999999, still fits 64 bits;
// stoull could overflow and throw on 20.
bool decimal(const std::string& s) {
  return !s.empty() && s.size() <= 19 &&
         std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Checks run in a fixed order: parameters, client and user, forced error, digest, size. A record
// is made only after all of them pass, so a refused request uses up no number.
void create(const Site& site, const httplib::Request& req, httplib::Response& res) {
  const Pairs p = pairs_of(req.body);
  if (!in_order(p, {"access_token", "client_id", "title", "tags", "public_type", "copyright_type",
                    "?watch_password", "description", "file_md5", "file_name", "file_size",
                    "?category", "?playlist_id", "?sync_pallo"})) {
    error(res, 120010100, "parameters missing or out of order");
    return;
  }
  if (!site.allowed(p, res)) return;
  // Comes after the client and token checks, so a test sees the forced code only with valid
  // credentials. The value must be numeric for stoll.
  const std::string forced = site.sim.value("site1_create_error");
  if (!forced.empty()) {
    error(res, std::stoll(forced), "refused");
    return;
  }
  const std::string md5 = value_of(p, "file_md5");
  const std::string size_text = value_of(p, "file_size");
  if (!upper_hex_md5(md5)) {
    error(res, 120010102, "bad file digest");
    return;
  }
  // decimal must come first: it keeps text that stoull would throw on away from the calls after
  // it. With a limit of 4294967296, sizes from 1 to 4294967295 pass.
  if (!decimal(size_text) || std::stoull(size_text) == 0 ||
      std::stoull(size_text) >= site.max_size()) {
    error(res, 120010103, "bad file size");
    return;
  }
  auto& store = site1::upload_store();
  site1::Upload_Record r;
  bool instant;
  {
    // One lock covers taking the number, looking up the digest and storing the record, so parallel
    // requests get different tokens and ids.
    std::lock_guard<std::mutex> guard(store.lock);
    const uint64_t n = store.next_id++;
    r.token = site1::make_upload_token(n);
    // The first upload, n = 1, becomes "V1000000001".
    r.video_id = "V" + std::to_string(1000000000 + n);
    r.md5 = md5;
    r.size = std::stoull(size_text);
    r.file_name = value_of(p, "file_name");
    r.title = value_of(p, "title");
    r.tags = value_of(p, "tags");
    r.description = value_of(p, "description");
    // A digest becomes known when an upload with it is committed. The first create of a file thus
    // answers "no", and a create after its commit answers "yes".
    instant = store.known_md5.count(md5) > 0 || md5 == site.sim.value("site1_known_md5");
    r.instant = instant;
    r.created_at = std::chrono::steady_clock::now();
    // The map gets a copy; the answer below is built from the local record after the lock is
    // released.
    store.by_token[r.token] = r;
  }
  std::string body =
      "{\"video_id\":" + json_text(r.video_id) + ",\"upload_token\":" + json_text(r.token) +
      ",\"upload_server_uri\":" + json_text(site.sim.value("site1_upload_server_uri", "127.0.0.1"));
  if (site.sim.value("site1_instant_field") != "omit") {
    body += std::string(",\"instant_upload_ok\":") + (instant ? "\"yes\"" : "\"no\"");
  }
  res.set_content(body + "}", "application/json");
}

// Repeating a commit succeeds again as long as the token is not cancelled.
void commit(const Site& site, const httplib::Request& req, httplib::Response& res) {
  const Pairs p = pairs_of(req.body);
  if (!in_order(p,
                {"access_token", "client_id", "upload_token", "?upload_server_ip", "?shareType"})) {
    error(res, 120010100, "parameters missing or out of order");
    return;
  }
  if (!site.allowed(p, res)) return;
  auto& store = site1::upload_store();
  std::string video_id;
  site1::Stored_Video listed;
  {
    // Held while the assembled file is hashed too, so other requests that need the store wait for
    // a large file.
    std::lock_guard<std::mutex> guard(store.lock);
    auto it = store.by_token.find(value_of(p, "upload_token"));
    // A cancelled upload keeps its record but is answered like an unknown token.
    if (it == store.by_token.end() || it->second.cancelled) {
      error(res, 120010223, "upload token expired");
      return;
    }
    site1::Upload_Record& r = it->second;
    // An instant upload sends no slices, so there is nothing to check for completeness or digest.
    if (!r.instant) {
      if (!r.complete()) {
        error(res, 120010401, "upload not complete");
        return;
      }
      // The path is empty when slices are discarded; then only the slice states and the gateway's
      // create_file decide.
      if (!r.assembled_path.empty()) {
        // The assembled file must be the file that was announced.
        uint64_t size = 0;
        const std::string digest = site1::file_md5_upper(r.assembled_path, &size);
        if (size != r.size || digest != r.md5) {
          error(res, 120010402, "assembled file differs");
          return;
        }
      }
    }
    // The time of the first commit is kept when the request is repeated.
    if (!r.committed) r.committed_at = std::chrono::steady_clock::now();
    r.committed = true;
    store.known_md5.insert(r.md5);
    video_id = r.video_id;
    // Copied under the lock, because the record may be erased by destroy once it is released.
    listed.id = r.video_id;
    listed.title = r.title;
    listed.tags = r.tags;
    listed.description = r.description;
  }
  // The user's listings show the video from now on.
  listed.state = site.sim.value("site1_committed_state", "normal");
  listed.published = now_text();
  // Called after the upload store's lock is released, so this route never holds it while working
  // in the video store.
  site1::video_store().add_committed(site1::video_user(site.sim, value_of(p, "access_token")),
                                     listed);
  res.set_content("{\"video_id\":" + json_text(video_id) + "}", "application/json");
}

void cancel(const Site& site, const httplib::Request& req, httplib::Response& res) {
  const Pairs p = pairs_of(query_of(req));
  if (!in_order(p, {"access_token", "client_id", "upload_token", "?upload_server_ip"})) {
    error(res, 120010100, "parameters missing or out of order");
    return;
  }
  if (!site.allowed(p, res)) return;
  auto& store = site1::upload_store();
  std::lock_guard<std::mutex> guard(store.lock);
  // Counted before the lookup, so a cancel for an unknown token counts as well, but one refused
  // for its parameters or credentials does not.
  ++store.cancels;
  auto it = store.by_token.find(value_of(p, "upload_token"));
  if (it == store.by_token.end()) {
    error(res, 120010223, "upload token expired");
    return;
  }
  // The record is marked rather than erased, so commit can refuse it and a test can still read it.
  // A second cancel also answers ok.
  it->second.cancelled = true;
  res.set_content("{\"result\":\"ok\"}", "application/json");
}

// An id can be known in three places: a simulator value, the video store and the upload records.
// All three are visited even after a hit, so that a committed video disappears from both stores.
void destroy(const Site& site, const httplib::Request& req, httplib::Response& res) {
  const Pairs p = pairs_of(req.body);
  if (!in_order(p, {"client_id", "access_token", "video_id"})) {
    error(res, 120010100, "parameters missing or out of order");
    return;
  }
  if (!site.allowed(p, res)) return;
  const std::string id = value_of(p, "video_id");
  // The value is only read, so an id a test names this way can be deleted repeatedly.
  bool known = site.sim.value("site1_video_" + id) == "1";
  // A published video of the user's (the video store of videos.cpp), which
  // is where committed uploads are listed too.
  if (site1::video_store().destroy(site1::video_user(site.sim, value_of(p, "access_token")), id))
    known = true;
  {
    auto& store = site1::upload_store();
    std::lock_guard<std::mutex> guard(store.lock);
    // The map is keyed by token, hence the walk to find a video id. Uploads not yet committed are
    // passed over and keep their records.
    for (auto it = store.by_token.begin(); it != store.by_token.end(); ++it) {
      if (it->second.video_id == id && it->second.committed) {
        store.by_token.erase(it);
        known = true;
        // Leaving at once is required: erase has made the iterator invalid.
        break;
      }
    }
  }
  if (known) {
    res.set_content("{\"id\":" + json_text(id) + "}", "application/json");
    return;
  }
  error(res, 120020001, "no such video");
}

void gentoken(const Site& site, const httplib::Request& req, httplib::Response& res) {
  const Pairs p = pairs_of(query_of(req));
  if (!in_order(p, {"client_id", "client_secret", "sid", "file_id"})) {
    error(res, 120010100, "parameters missing or out of order");
    return;
  }
  // This request carries no access token, so only the client id is checked here and the secret
  // right after.
  if (!site.allowed(p, res, false)) return;
  if (value_of(p, "client_secret") != site.client_secret()) {
    error(res, 1002, "invalid client secret");
    return;
  }
  const std::string file_id = value_of(p, "file_id");
  if (file_id.empty() || value_of(p, "sid").empty()) {
    error(res, 120010104, "unknown upload");
    return;
  }
  auto& store = site1::upload_store();
  std::string token;
  {
    std::lock_guard<std::mutex> guard(store.lock);
    // Uses the same counter as create, moved up by a million: with the counter at 5 the token is
    // made from 1000005. The two kinds of token stay apart until create's own numbers reach that
    // range.
    token = site1::make_upload_token(1000000 + store.next_id++);
    store.migrated[token] = file_id;
  }
  // Exactly this form: older clients cut the token out at fixed places.
  res.set_content("{\"upload_token\":\"" + token + "\"}", "application/json");
}

void ext_info(const Site& site, const httplib::Request& req, httplib::Response& res) {
  const Pairs p = pairs_of(req.body);
  if (!in_order(
          p, {"client_id", "access_token", "upload_token", "file_name", "file_md5", "file_size"})) {
    error(res, 120010100, "parameters missing or out of order");
    return;
  }
  if (!site.allowed(p, res)) return;
  const std::string token = value_of(p, "upload_token");
  auto& store = site1::upload_store();
  std::lock_guard<std::mutex> guard(store.lock);
  // Only tokens made by gentoken are accepted; one from create is answered as expired. The entry
  // stays, so the request can be repeated.
  if (!store.migrated.count(token)) {
    error(res, 120010223, "upload token expired");
    return;
  }
  // A test can make the answer carry a token other than the one sent; without that value the
  // request's own token comes back.
  const std::string answered = site.sim.value("site1_ext_info_token").empty()
                                   ? token
                                   : site.sim.value("site1_ext_info_token");
  res.set_content("{\"upload_token\":\"" + answered + "\"}", "application/json");
}

}  // namespace

void register_site1_uploads(Routes& routes) {
  // Each handler that needs the Site holds a share of it, so it lives as long as the routes do,
  // well past the end of this function.
  auto site = std::make_shared<Site>(Site{routes.sim()});
  routes.get(
      "/v2/schemas/upload/spec.json", [site](const httplib::Request&, httplib::Response& res) {
        if (site->sim.value("site1_spec_error") == "1") {
          error(res, 1003, "not available");
          return;
        }
        // The same max_size that create checks against, so the announced limit and the enforced
        // one change together.
        res.set_content("{\"allowed_max_file_size\":" + std::to_string(site->max_size()) + "}",
                        "application/json");
      });
  routes.get("/v2/schemas/video/category.json",
             [](const httplib::Request&, httplib::Response& res) {
               res.set_content(
                   "{\"categories\":[{\"id\":97,\"term\":\"TV\",\"label\":\"TV\"},"
                   "{\"id\":96,\"term\":\"Movies\",\"label\":\"Movies\"},"
                   "{\"id\":86,\"term\":\"Entertainment\",\"label\":\"Entertainment\"},"
                   "{\"id\":106,\"term\":\"Others\",\"label\":\"Others\"}]}",
                   "application/json");
             });
  routes.post("/v2/uploads/create.json",
              [site](const httplib::Request& q, httplib::Response& r) { create(*site, q, r); });
  routes.post("/v2/uploads/commit.json",
              [site](const httplib::Request& q, httplib::Response& r) { commit(*site, q, r); });
  routes.get("/v2/uploads/cancel.json",
             [site](const httplib::Request& q, httplib::Response& r) { cancel(*site, q, r); });
  routes.post("/v2/videos/destroy.json",
              [site](const httplib::Request& q, httplib::Response& r) { destroy(*site, q, r); });
  routes.get("/v2/uploads/info/gentoken.json",
             [site](const httplib::Request& q, httplib::Response& r) { gentoken(*site, q, r); });
  routes.post("/v2/uploads/ext_info.json",
              [site](const httplib::Request& q, httplib::Response& r) { ext_info(*site, q, r); });
  // Clearing leaves next_id running, so tokens and video ids from before a reset are not handed
  // out again afterwards.
  routes.on_reset([] { site1::upload_store().clear(); });
}

}  // namespace sitesim::routes
