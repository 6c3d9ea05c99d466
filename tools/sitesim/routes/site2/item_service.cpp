// The second site's web services besides the gateway (HTTP and HTTPS on the
// site2 listeners):
//
//   GET  /crp/getCategoryList.action                        the category list
//   GET  /partner/common/getUserSettingStatus.action?uid=   bound accounts
//   POST /my/programs/service/updateItem.html               an item's metadata (GBK form)
//   POST /uis/item/deleteItemWithToken.action               delete an item (basic credentials)
//   GET  /v3/gw?method=item.state.get|item.info.get&appKey&format=json&itemCodes=
//   GET  /cover.jpg?id=                                     an item's cover picture
//
// Items are those the gateway made (value site2.item.<id> = the user id) or
// that a test registers the same way. Values a test sets:
//   site2.bound.<uid>         three digits: sina, tweibo, qzone
//   site2.account.<user>      the password of a login name (deletion)
//   site2.item.<id>.state     the review state the state query reports
//   site2.review_state        the same for every item without its own (2)
//   site2.item.<id>.title     (and .description, .tags, .channel) details
//   site2.item.<id>.code      (and .url, .cover, .pub_date) what the detail
//                             query says in place of the item's own values
//   site2.item.<id>.duration  "totalTime" in milliseconds (otherwise the
//                             stored file's own duration, 12 when it has none)
//   site2.update_item         "hold": an item update is taken and not answered
//                             until the value changes (or the simulator stops,
//                             or two minutes passed)
// Values it publishes: site2.item.<id>.title etc. from an update (decoded
// from GBK to UTF-8), site2.deleted.<id>.

#include <fcntl.h>
#include <iconv.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "tools/sitesim/json_text.h"
#include "tools/sitesim/routes.h"

// Handed to posix_spawnp so that ffprobe runs with the simulator's own environment.
extern char** environ;

namespace sitesim::routes {
namespace {

// Compared exactly with two request fields: "app" when an item is deleted and "appKey" at /v3/gw.
constexpr char k_item_app_key[] = "4e3a7b1a293ebc32";
// Largest number of ids in one /v3/gw query: 20 are answered, 21 get code 11. Empty and unknown
// ids count too, since the size is checked before any id is looked at.
constexpr std::size_t k_max_group = 20;

// Sends a JSON body and leaves the status alone, so the refusals below also arrive as HTTP 200;
// clients have to read the code inside the body.
void answer(httplib::Response& res, const std::string& json) {
  res.set_content(json, "application/json");
}

// True for a decimal number from 1 to the largest 64-bit value, which has 20 digits. from_chars
// takes no blanks or plus sign, and p must reach the end, so "12a" fails. Ids that pass are pasted
// unquoted into JSON and into value names; the text is the key, so "007" and "7" name different
// items.
bool is_number(const std::string& s) {
  if (s.empty() || s.size() > 20) return false;
  uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && p == s.data() + s.size() && v > 0;
}

// GBK bytes as UTF-8; empty with ok false when they are not GBK.
std::string gbk_to_utf8(const std::string& gbk, bool* ok) {
  *ok = true;
  // An empty field is valid and stays empty; it is not a conversion error.
  if (gbk.empty()) return {};
  iconv_t cd = iconv_open("UTF-8", "GBK");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    *ok = false;
    return {};
  }
  // iconv wants a pointer to non-const input, hence the copy.
  std::string in = gbk;
  // A two-byte GBK character becomes at most a few UTF-8 bytes, so four output bytes for each
  // input byte leave room to spare: 2 bytes in, 12 available. Running out of space therefore can't
  // be mistaken for bad input.
  std::string out(gbk.size() * 4 + 4, '\0');
  char* src = in.data();
  std::size_t src_left = in.size();
  char* dst = out.data();
  std::size_t dst_left = out.size();
  // iconv also returns -1 for a character cut off at the end of the input, so a truncated field
  // counts as not GBK.
  if (iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<std::size_t>(-1)) *ok = false;
  iconv_close(cd);
  // dst_left is what iconv left unused; cutting it off removes the zero padding.
  out.resize(out.size() - dst_left);
  return *ok ? out : std::string();
}

// Gives 32 lower-case hex digits, high half of each byte first: 0x0A becomes "0a". The deletion
// token is compared as text, so the letter case matters.
std::string md5_hex(const std::string& text) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(text.data(), text.size(), out, &n, EVP_md5(), nullptr);
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned i = 0; i < n; ++i) {
    hex.push_back(digits[out[i] >> 4]);
    hex.push_back(digits[out[i] & 15]);
  }
  return hex;
}

// The duration of a media file in whole milliseconds as ffprobe tells it;
// empty when the file is none (a test's random bytes).
std::string media_duration_ms(const std::string& path) {
  // An item without a stored file has an empty path; it ends here without starting a process.
  if (path.empty() || ::access(path.c_str(), R_OK) != 0) return {};
  int out[2];
  // Close-on-exec keeps both pipe ends out of the child; the copy that adddup2 makes as its
  // standard output is the one that stays open there.
  if (::pipe2(out, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  // Error messages for files that are no media are expected and would only clutter the test
  // output.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // These options make ffprobe print the bare duration in seconds, such as "12.345", with no key
  // or section name around it.
  const char* argv[] = {"ffprobe", "-v",      "error",      "-show_entries", "format=duration",
                        "-of",     "csv=p=0", path.c_str(), nullptr};
  pid_t pid = 0;
  const int rc =
      posix_spawnp(&pid, "ffprobe", &actions, nullptr, const_cast<char* const*>(argv), environ);
  // The parent's write end is closed right after this. While it stayed open, the read loop would
  // never see the end of the output, even after ffprobe had exited.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  char chunk[256];
  // Skipped when the spawn failed. The size check stops the reading once 4096 bytes are in, so odd
  // output can't grow the text without bound.
  for (ssize_t n; rc == 0 && (n = ::read(out[0], chunk, sizeof chunk)) > 0 && text.size() < 4096;)
    text.append(chunk, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  // rc is tested first because pid is meaningful only after a successful spawn. waitpid also reaps
  // the child, so no zombie is left for each query.
  if (rc != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return {};
  }
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  // Output without a leading number, such as "N/A", leaves end at the start of the text. Otherwise
  // "12.345" becomes "12345" below.
  if (end == text.c_str() || !std::isfinite(seconds) || seconds <= 0) return {};
  return std::to_string(static_cast<long long>(std::llround(seconds * 1000)));
}

// The local date, zero-padded as in 2024-03-05. It is part of the deletion token, so the client
// must compute its token on the same day in the same time zone.
std::string today() {
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  char text[48];
  std::snprintf(text, sizeof(text), "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday);
  return text;
}

// Looks for a value set by the test first, then probes the stored file, then falls back to 12. The
// result goes unquoted into the JSON, so a test has to set a plain number. Nothing is cached:
// without a set value, each query with a readable file runs ffprobe again.
std::string duration_ms(Site_Sim& sim, const std::string& id) {
  const std::string set = sim.value("site2.item." + id + ".duration");
  if (!set.empty()) return set;
  const std::string probed = media_duration_ms(sim.value("site2.file." + id));
  return probed.empty() ? "12" : probed;
}

std::vector<std::string> split_ids(const std::string& text) {
  std::vector<std::string> ids;
  std::size_t start = 0;
  // The "<=" keeps a trailing empty piece: "5," gives "5" and "", and an empty text gives one
  // empty id. Both then fail is_number in the caller instead of passing unnoticed.
  while (start <= text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    ids.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return ids;
}

// Decodes up to the first "=" or the end of the text; a character outside the alphabet makes the
// whole result empty, which the caller then treats as an unknown login.
std::string base64_decode(const std::string& text) {
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=') break;
    const std::size_t v = alphabet.find(c);
    if (v == std::string::npos) return {};
    bits = (bits << 6) | static_cast<unsigned>(v);
    count += 6;
    // Each character adds 6 bits and a byte leaves as soon as 8 are waiting. For "YTpi", Y (24)
    // and T (19) make 1555 with 12 bits; shifted right by 4 that is 97, "a", and 4 bits wait for
    // the next character. The full result is "a:b".
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return out;
}

// Only the start is compared, so a charset parameter after the type is accepted.
bool is_form(const httplib::Request& req) {
  return req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0;
}

}  // namespace

void register_site2_item_service(Routes& routes) {
  // The handlers keep this reference and run later on the server's threads, so the simulator has
  // to outlive them. Its value store does its own locking.
  Site_Sim& sim = routes.sim();

  routes.get("/crp/getCategoryList.action", [](const httplib::Request&, httplib::Response& res) {
    static const char* names[] = {"电影", "电视剧", "综艺", "动漫", "音乐", "原创"};
    std::string data;
    // The bound has to match the length of names. Ids start at 1, so the first entry is id 1 with
    // the url "/c/1".
    for (int i = 0; i < 6; ++i) {
      if (!data.empty()) data += ",";
      data += "{\"id\":" + std::to_string(i + 1) + ",\"name\":\"" + names[i] + "\",\"url\":\"/c/" +
              std::to_string(i + 1) + "\"}";
    }
    answer(res, "{\"error\":0,\"data\":[" + data + "]}");
  });

  routes.get("/partner/common/getUserSettingStatus.action",
             [&sim](const httplib::Request& req, httplib::Response& res) {
               const std::string uid = req.get_param_value("uid");
               if (uid.empty()) return answer(res, "{\"status\":0,\"msg\":\"no uid\"}");
               std::string digits = sim.value("site2.bound." + uid, "000");
               // Makes sure the three indexes below exist: "1" becomes "100" and longer text is
               // cut. The characters go out as bare JSON numbers, so they should be digits.
               digits.resize(3, '0');
               std::string text = "{\"sina\":";
               text += digits[0];
               text += ",\"tweibo\":";
               text += digits[1];
               text += ",\"qzone\":";
               text += digits[2];
               answer(res, text + "}");
             });

  routes.post("/my/programs/service/updateItem.html",
              [&sim](const httplib::Request& req, httplib::Response& res) {
                const auto held_until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
                // The hold comes before any check, so a malformed request is held too. The value
                // is polled every 5 ms; pause returns false once the simulator stops, which keeps
                // this handler from blocking the shutdown. When the wait is given up, the handler
                // sets no body and leaves the item unchanged.
                while (sim.value("site2.update_item") == "hold") {
                  if (std::chrono::steady_clock::now() > held_until || !sim.pause(5)) return;
                }
                if (!is_form(req)) return answer(res, "{\"code\":2,\"msg\":\"form expected\"}");
                const std::string& body = req.body;
                for (const char* key :
                     {"userId", "itemId", "title", "description", "tags", "channelId", "downEnable",
                      "picurl", "revenue", "itemSync", "deletePassword", "password"}) {
                  // Only the presence of "key=" is required, so an empty field passes. The first
                  // missing key in the order of the list is the one reported.
                  if (body.find(std::string(key) + "=") == std::string::npos) {
                    return answer(res, std::string("{\"code\":3,\"msg\":\"missing ") + key + "\"}");
                  }
                }
                const std::string user = form_value(body, "userId");
                const std::string item = form_value(body, "itemId");
                // The value of an item is its owner's user id; an empty one means unknown or
                // deleted. This comes before the owner check so that the two cases give different
                // codes, 4 and 5.
                if (!is_number(item) || sim.value("site2.item." + item).empty()) {
                  return answer(res, "{\"code\":4,\"msg\":\"no such item\"}");
                }
                if (user.empty() || sim.value("site2.item." + item) != user) {
                  return answer(res, "{\"code\":5,\"msg\":\"not the owner\"}");
                }
                for (const char* key : {"title", "description", "tags", "channel"}) {
                  bool ok = true;
                  const std::string field = std::string(key) == "channel" ? "channelId" : key;
                  // An empty field is stored as an empty value, and value() returns that in place
                  // of its default: after an update with an empty title, the detail query reports
                  // "" and not "item <id>".
                  const std::string text = gbk_to_utf8(form_value(body, field), &ok);
                  if (!ok) return answer(res, "{\"code\":6,\"msg\":\"not GBK\"}");
                  sim.set_value("site2.item." + item + "." + key, text);
                }
                answer(res, "{\"code\":0,\"msg\":\"ok\"}");
              });

  routes.post("/uis/item/deleteItemWithToken.action", [&sim](const httplib::Request& req,
                                                             httplib::Response& res) {
    if (!is_form(req)) return answer(res, "{\"code\":2,\"msg\":\"form expected\"}");
    // Basic credentials of a known account.
    const std::string auth = req.get_header_value("Authorization");
    if (auth.rfind("Basic ", 0) != 0) {
      return answer(res, "{\"code\":401,\"msg\":\"login required\",\"data\":\"\"}");
    }
    // Skips the six characters of "Basic " matched above.
    const std::string decoded = base64_decode(auth.substr(6));
    const std::size_t colon = decoded.find(':');
    // The split is at the first colon, so a password may contain colons itself. Without a colon
    // the whole text is the user name and the password is empty.
    const std::string user = decoded.substr(0, colon);
    const std::string pass = colon == std::string::npos ? std::string() : decoded.substr(colon + 1);
    const std::string known = sim.value("site2.account." + user);
    // An account nobody registered reads as empty; without the first test, an empty password would
    // log in to it.
    if (known.empty() || known != pass) {
      return answer(res, "{\"code\":401,\"msg\":\"bad credentials\",\"data\":\"\"}");
    }
    const std::string& body = req.body;
    const std::string item = form_value(body, "itemId");
    const std::string uid = form_value(body, "userId");
    if (form_value(body, "app") != k_item_app_key) {
      return answer(res, "{\"code\":7,\"msg\":\"bad app\",\"data\":\"\"}");
    }
    // An unknown item reads as "", which would equal a missing userId; the test for an empty uid
    // closes that case.
    if (!is_number(item) || sim.value("site2.item." + item) != uid || uid.empty()) {
      return answer(res, "{\"code\":4,\"msg\":\"no such item\",\"data\":\"\"}");
    }
    // The client must hash the same text: item 42 of user 7 on 2024-03-05 gives the MD5 of
    // "42_7_2024-03-05".
    if (form_value(body, "token") != md5_hex(item + "_" + uid + "_" + today())) {
      return answer(res, "{\"code\":8,\"msg\":\"bad token\",\"data\":\"\"}");
    }
    // An empty owner is how a deleted item looks to the other handlers: queries leave it out, its
    // cover answers 404 and a second deletion gets code 4.
    sim.set_value("site2.item." + item, "");
    sim.set_value("site2.deleted." + item, "1");
    answer(res, "{\"code\":0,\"msg\":\"ok\",\"data\":\"\"}");
  });

  routes.get("/v3/gw", [&sim](const httplib::Request& req, httplib::Response& res) {
    const std::string method = req.get_param_value("method");
    if (req.get_param_value("appKey") != k_item_app_key ||
        req.get_param_value("format") != "json") {
      return answer(res, "{\"code\":\"10\",\"status\":\"fail\",\"desc\":\"bad appKey or format\"}");
    }
    const std::vector<std::string> ids = split_ids(req.get_param_value("itemCodes"));
    if (ids.size() > k_max_group) {
      return answer(res, "{\"code\":\"11\",\"status\":\"fail\",\"desc\":\"too many items\"}");
    }
    const std::string base = sim.base(Peer::site2);
    std::string results;
    for (const std::string& id : ids) {
      // One malformed id refuses the whole query, even when entries for earlier ids were already
      // built.
      if (!is_number(id)) {
        return answer(res, "{\"code\":\"12\",\"status\":\"fail\",\"desc\":\"bad item id\"}");
      }
      // Unknown items are left out without an error, so the list can be shorter than the query and
      // has to be matched by itemId, not by position.
      if (sim.value("site2.item." + id).empty()) continue;
      const std::string p = "site2.item." + id;
      std::string entry;
      if (method == "item.state.get") {
        // The item's own state wins over the site-wide one, and that over 2. It is pasted in
        // unquoted, so tests must set a number.
        const std::string state = sim.value(p + ".state", sim.value("site2.review_state", "2"));
        entry = "{\"state\":" + state + ",\"desc\":\"\",\"itemId\":" + id + ",\"itemCode\":\"c" +
                id + "\"}";
      } else if (method == "item.info.get") {
        // Texts go through json_text, which makes them JSON strings; the id, channel and duration
        // are pasted as bare numbers. Each default applies only where no value was ever set.
        entry = "{\"itemId\":" + id +
                ",\"title\":" + json_text(sim.value(p + ".title", "item " + id)) +
                ",\"description\":" + json_text(sim.value(p + ".description")) +
                ",\"tags\":" + json_text(sim.value(p + ".tags")) +
                ",\"channelId\":" + sim.value(p + ".channel_id", "3") +
                ",\"itemCode\":" + json_text(sim.value(p + ".code", "c" + id)) +
                ",\"ownerNickname\":\"owner\",\"bigPicUrl\":" +
                json_text(sim.value(p + ".cover", base + "/cover.jpg?id=" + id)) +
                ",\"itemUrl\":" + json_text(sim.value(p + ".url", base + "/v/" + id)) +
                ",\"outerPlayerUrl\":\"\",\"pubDate\":" +
                json_text(sim.value(p + ".pub_date", "2024-01-02 03:04")) +
                ",\"playTimes\":7,"
                "\"totalTime\":" +
                duration_ms(sim, id) + ",\"secret\":false}";
      } else {
        return answer(res, "{\"code\":\"13\",\"status\":\"fail\",\"desc\":\"unknown method\"}");
      }
      if (!results.empty()) results += ",";
      results += entry;
    }
    answer(res, "{\"multiResult\":{\"results\":[" + results + "]}}");
  });

  routes.get("/cover.jpg", [&sim](const httplib::Request& req, httplib::Response& res) {
    const std::string id = req.get_param_value("id");
    if (!is_number(id) || sim.value("site2.item." + id).empty()) {
      // Unlike the JSON services, a missing picture is reported by the HTTP status.
      res.status = 404;
      res.set_content("no such cover\n", "text/plain");
      return;
    }
    std::string jpeg = "\xFF\xD8\xFF\xE0";
    // Only the markers at both ends are JPEG; the text with the id makes the covers of different
    // items differ. It must stay a literal of its own: directly after \xE0, the "c" would be read
    // as one more hex digit.
    jpeg += "cover of " + id;
    jpeg += "\xFF\xD9";
    res.set_content(jpeg, "image/jpeg");
  });
}

}  // namespace sitesim::routes
