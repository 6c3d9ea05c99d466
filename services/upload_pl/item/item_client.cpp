/*
 * Builds the requests to the site's item services and turns the JSON answers into records or plain
 * results. Requests go out through Item_Caller, whose progress callback lets the caller's
 * predicate stop a transfer. Form values pass through GBK conversion and then escaping, while
 * texts read from an answer's details mostly pass a form check before they enter a record. A
 * task's metadata update can run on its own thread, where two atomic flags in the task keep it to
 * one run at a time and let later requests join it.
 */
#include "services/upload_pl/item/item_client.h"

#include <algorithm>
#include <charconv>
#include <ctime>

#include "common/fs/digest.h"
#include "common/fs/file_utils.h"
#include "common/json/json_document.h"
#include "common/log/log_manager.h"
#include "common/text/text_convert.h"
#include "common/text/text_helpers.h"
#include "common/text/url_escape.h"
#include "common/webapi/pallo_api_caller.h"
#include "services/upload_pl/controller/pallo_upload_ctrl.h"
#include "services/upload_pl/item/gbk_text.h"
#include "services/upload_pl/settings/site2_settings.h"
#include "services/upload_pl/stat/upload_stat.h"
#include "services/upload_pl/task/uploading_task.h"

namespace mev::svc::upload_pl {
namespace {

using bo::common::Json_Document;
using bo::common::to_utf8_string;
using bo::common::to_wide;
using bo::utils::url_escape;

// Holds the predicate by reference, so the predicate must outlive the caller object; a temporary
// passed to the constructor would dangle once that statement ends.
class Item_Caller : public Pallo_Api_Caller {
 public:
  explicit Item_Caller(const Abandoned& abandoned) : abandoned_(abandoned) {}
  int progress(double, double, double, double) override {
    // The predicate is optional and calling an empty std::function throws, so it is tested before
    // it is called.
    return abandoned_ && abandoned_() ? 1 : 0;
  }

 private:
  const Abandoned& abandoned_;
};

int get_text(const std::string& url, std::string& body, const Abandoned& abandoned) {
  Item_Caller caller(abandoned);
  const int rc = caller.get(url);
  if (rc == 0) body = caller.response_text();
  return rc;
}

// Reads a whole decimal number or gives 0: "42" gives 42, while "42a", an empty text, a sign or a
// value beyond 64 bits gives 0. Callers take 0 as "no id" and drop the entry.
uint64_t u64_of(const std::wstring& text) {
  const std::string narrow = to_utf8_string(text);
  uint64_t value = 0;
  const auto [ptr, ec] = std::from_chars(narrow.data(), narrow.data() + narrow.size(), value);
  return ec == std::errc() && ptr == narrow.data() + narrow.size() ? value : 0;
}

// Converts before escaping, so the escapes stand for GBK bytes and not for UTF-8 ones: U+4E2D goes
// out as the bytes D6 D0. Unconvertible characters cost a warning, not the request.
std::string gbk_escaped(const std::wstring& text, const char* field) {
  std::size_t replaced = 0;
  const std::string gbk = to_gbk(text, &replaced);
  if (replaced > 0) {
    bo_log(
        bo::common::LM_WARNING,
        "Pallo_Upload_Ctrl::update_item: %zu character(s) of the %s have no GBK form; sent as ?\n",
        replaced, field);
  }
  return url_escape(gbk);
}

constexpr char k_empty_results[] = "{\"multiResult\":{\"results\":[]}}";

// Parses a state or detail answer; false (-1 for the caller) when it holds
// no results.
bool select_results(const std::string& body, Json_Document& d) {
  // The well-known empty answer is compared byte for byte and leaves without parsing or a warning;
  // an answer that differs even by a space goes on to the parser.
  if (body == k_empty_results) return false;
  if (!d.parse(to_wide(body))) return false;
  if (d.select(L"multiResult.results")) return true;
  // The error form names what went wrong; nothing acts on it.
  bo_log(bo::common::LM_WARNING, "Pallo_Upload_Ctrl::get_item: no results (%s)\n",
         to_utf8_string(d.get_string(L"desc")).c_str());
  return false;
}

// Keeps the ten characters of the date and cuts off the time, the form deletion_token hashes.
std::string today() { return bo::utils::minute_time_text(std::time(nullptr)).substr(0, 10); }

// What the site gives reaches the window (a row, a link it opens) and a
// request: it is taken only in a form that can do no more than it says.
// A code: letters, digits, "_" and "-", at most 64 (never a path's "..").
bool usable_code(const std::wstring& text) {
  if (text.size() > 64) return false;
  // The ranges are spelled out instead of asking the locale, so letters of other scripts fail, as
  // do dots and slashes: "ab_1" passes, "../a" does not.
  return std::all_of(text.begin(), text.end(), [](wchar_t c) {
    return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') ||
           c == L'_' || c == L'-';
  });
}

// A web address: http or https, with nothing a request line cannot hold.
bool usable_web_address(const std::wstring& text) {
  if (text.rfind(L"http://", 0) != 0 && text.rfind(L"https://", 0) != 0) return false;
  // The bound is <= 0x20 here, so a space is refused as well; usable_name uses < 0x20 and lets
  // spaces through.
  return text.size() <= 2048 && std::none_of(text.begin(), text.end(), [](wchar_t c) {
           return c <= 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F);
         });
}

// A name shown on one line: no control character.
bool usable_name(const std::wstring& text) {
  return std::none_of(text.begin(), text.end(),
                      [](wchar_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F); });
}

// value when check holds; else empty, and the refusal is logged.
std::wstring checked(std::wstring value, bool (*check)(const std::wstring&), const char* field,
                     uint64_t item_id) {
  // An empty value returns before the check, so a field without a value is not logged as a
  // refusal.
  if (value.empty() || check(value)) return value;
  bo_log(bo::common::LM_WARNING,
         "Pallo_Upload_Ctrl::get_item_info: item %llu: the site's %s is refused\n",
         static_cast<unsigned long long>(item_id), field);
  return {};
}

}  // namespace

int get_category_list(std::wstring& text, const Abandoned& abandoned) {
  // Cleared before anything can fail, so the early returns below leave no text of an earlier call
  // behind.
  text.clear();
  std::string body;
  if (get_text(site2_settings().web_base + "/crp/getCategoryList.action", body, abandoned) != 0) {
    return -1;
  }
  Json_Document d;
  if (!d.parse(to_wide(body))) return -1;
  const int error = bo::common::json_node_get_int(L"error", d);
  if (error > 0) return -1;
  if (error < 0) return 0;
  text = to_wide(body);
  return 0;
}

int get_user_setting_status(const std::string& user_id, std::wstring& digits,
                            const Abandoned& abandoned) {
  digits.clear();
  std::string body;
  const std::string url = site2_settings().login_base +
                          "/partner/common/getUserSettingStatus.action?uid=" + url_escape(user_id);
  if (get_text(url, body, abandoned) != 0) return -1;
  Json_Document d;
  if (!d.parse(to_wide(body))) return -1;
  // The raw body decides which of the two answer forms this is. With "status" present the three
  // account fields are not read and digits stays empty, even when the result is 0.
  if (body.find("status") != std::string::npos) {
    return bo::common::json_node_get_int(L"status", d) == 1 ? 0 : -1;
  }
  // The order is fixed as sina, tweibo, qzone: statuses 1, 0 and 1 give "101".
  digits = std::to_wstring(bo::common::json_node_get_int(L"sina", d)) +
           std::to_wstring(bo::common::json_node_get_int(L"tweibo", d)) +
           std::to_wstring(bo::common::json_node_get_int(L"qzone", d));
  return 0;
}

int update_item(UploadingTask& task) {
  uint64_t item_id;
  std::wstring title, description, tags, category, password;
  bool revenue, item_sync;
  {
    // The fields are copied together under the lock, which gives one consistent set and frees the
    // lock before the slow request starts.
    std::lock_guard<std::recursive_mutex> guard(task.lock);
    item_id = task.info.item_id;
    title = task.info.info_title;
    description = task.info.info_description;
    tags = task.info.info_tags;
    category = task.info.info_category;
    password = task.info.info_password;
    revenue = task.info.revenue;
    item_sync = task.info.item_sync;
  }
  const std::string user_id = Pallo_Upload_Ctrl::instance().get_user_id();
  if (item_id == 0 || title.empty() || user_id.empty()) return -1;
  const std::string body = "userId=" + url_escape(user_id) + "&itemId=" + std::to_string(item_id) +
                           "&title=" + gbk_escaped(title, "title") +
                           "&description=" + gbk_escaped(description, "description") +
                           "&tags=" + gbk_escaped(tags, "tags") +
                           "&channelId=" + gbk_escaped(category, "category") +
                           "&downEnable=true&picurl=&revenue=" + (revenue ? "true" : "false") +
                           "&itemSync=" + (item_sync ? "1" : "0") +
                           "&deletePassword=false&password=" + gbk_escaped(password, "password");
  // A named object rather than a temporary, because Item_Caller keeps only a reference to it. It
  // reads the atomic abort flag, so no lock is needed during the transfer.
  const Abandoned abandoned = [&task] { return task.abort.load(); };
  Item_Caller caller(abandoned);
  const int rc = caller.post_with_auth(
      site2_settings().web_base + "/my/programs/service/updateItem.html", "", "", body);
  if (rc != 0) return -1;
  Json_Document d;
  return d.parse(to_wide(caller.response_text())) ? 0 : -1;
}

void update_item_with_statistics(UploadingTask& task) {
  CStat& stat = CStat::instance();
  stat.record_update(k_update_attempt, task);
  const bool ok = update_item(task) == 0;
  stat.record_update(ok ? k_update_ok : k_update_failed, task);
  // An update cut short by the task's abort still counts as failed in the statistics, but is not
  // logged.
  if (ok || task.abort.load()) return;
  bo_log(bo::common::LM_WARNING,
         "Pallo_Upload_Ctrl::update_item: task %d: the item's details did not reach the site; "
         "the upload goes on without them\n",
         task.id);
}

void update_item_beside(const std::shared_ptr<UploadingTask>& task) {
  // Set before running is tested: a caller that finds a run under way returns at once and relies
  // on that run to see this flag.
  task->item_update_wanted = true;
  if (task->item_update_running.exchange(true)) return;
  // Captures the shared pointer by value, so the task lives as long as the thread works on it.
  auto run = [task] {
    for (;;) {
      // The flag is taken down before the update, not after, so a request arriving during the
      // update raises it again and gets another pass with the newer fields. Several requests made
      // during one pass collapse into one.
      while (task->item_update_wanted.exchange(false)) {
        if (!task->abort.load()) update_item_with_statistics(*task);
      }
      task->item_update_running = false;
      // One asked for between the last look and the end is not left behind.
      if (!task->item_update_wanted.load() || task->item_update_running.exchange(true)) return;
    }
  };
  // When no thread starts, running is released again; otherwise later calls would return early
  // forever.
  if (!Pallo_Upload_Ctrl::instance().threads().start(run)) task->item_update_running = false;
}

std::string deletion_token(uint64_t item_id, const std::string& user_id, const std::string& date) {
  // Item 12 of user 7 gives "12_7_" followed by the date.
  std::string text = std::to_string(item_id) + "_" + user_id + "_" + date;
  std::string hex = bo::utils::digest_hex(bo::utils::Digest_Kind::md5, text.data(), text.size());
  // Lowers A to F and leaves digits and lowercase letters alone, so the token is lowercase
  // whichever case digest_hex produces.
  for (char& c : hex) c = static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
  return hex;
}

int delete_item(uint64_t item_id, const std::string& user_id, const std::string& user_name,
                const std::string& password, const Abandoned& abandoned) {
  const Site2_Settings s = site2_settings();
  const std::string body = "app=" + url_escape(s.item_app_key) +
                           "&token=" + deletion_token(item_id, user_id, today()) +
                           "&userId=" + url_escape(user_id) + "&itemId=" + std::to_string(item_id);
  Item_Caller caller(abandoned);
  // Name and password go together or not at all; with one of them missing both are sent empty.
  const bool credentials = !user_name.empty() && !password.empty();
  const int rc =
      caller.post_with_auth(s.web_base + "/uis/item/deleteItemWithToken.action",
                            credentials ? user_name : "", credentials ? password : "", body);
  if (rc != 0) return -1;
  Json_Document d;
  if (!d.parse(to_wide(caller.response_text()))) return -1;
  return bo::common::json_node_get_int(L"code", d) == 0 ? 0 : -1;
}

// The four named states map to themselves plus 10, so 4 gives 14. Anything else, such as 0, 2 or
// 99, falls to 12, which is also the default of Item_State.
int32_t item_state_for(int site_state) {
  switch (site_state) {
    case 1: return 11;
    case 4: return 14;
    case 5: return 15;
    case 6: return 16;
    default: return 12;
  }
}

// The method name goes in unescaped, as both callers pass literals; the key and the id list are
// escaped.
static std::string gateway_query_url(const char* method, const std::string& ids) {
  const Site2_Settings s = site2_settings();
  return s.api_base + "/v3/gw?method=" + method + "&appKey=" + url_escape(s.item_app_key) +
         "&format=json&itemCodes=" + url_escape(ids);
}

int get_item_state(const std::string& ids, std::vector<Item_State>& results,
                   const Abandoned& abandoned) {
  results.clear();
  std::string body;
  if (get_text(gateway_query_url("item.state.get", ids), body, abandoned) != 0) return -1;
  Json_Document d;
  if (!select_results(body, d)) return -1;
  // The body runs before next() because select_results has already placed the document on the
  // results.
  do {
    Item_State r;
    r.item_id = u64_of(d.item_string(L"itemId"));
    r.item_state = item_state_for(d.item_int(L"state"));
    if (r.item_id != 0) results.push_back(r);
  } while (d.next());
  return 0;
}

int get_item_info(const std::string& ids, std::vector<Item_Detail>& results,
                  const Abandoned& abandoned) {
  results.clear();
  std::string body;
  if (get_text(gateway_query_url("item.info.get", ids), body, abandoned) != 0) return -1;
  Json_Document d;
  if (!select_results(body, d)) return -1;
  do {
    Item_Detail r;
    r.item_id = u64_of(d.item_string(L"itemId"));
    // In a do-while, continue jumps to the condition, so next() still runs and the loop moves past
    // the skipped entry.
    if (r.item_id == 0) continue;
    const uint64_t id = r.item_id;
    // A refused title leaves the record's title, description, tags and
    // category as they are.
    r.title = checked(d.item_string(L"title"), usable_name, "title", id);
    r.description = d.item_string(L"description");
    r.tags = checked(d.item_string(L"tags"), usable_name, "tags", id);
    r.channel_id = d.item_int(L"channelId");
    r.item_code = checked(d.item_string(L"itemCode"), usable_code, "item code", id);
    r.owner_nickname = checked(d.item_string(L"ownerNickname"), usable_name, "nickname", id);
    r.big_picture_url = checked(d.item_string(L"bigPicUrl"), usable_web_address, "cover", id);
    r.item_url = checked(d.item_string(L"itemUrl"), usable_web_address, "page", id);
    r.outer_player_url =
        checked(d.item_string(L"outerPlayerUrl"), usable_web_address, "player", id);
    r.release_date = checked(d.item_string(L"pubDate"), usable_name, "release date", id);
    r.play_times = d.item_int(L"playTimes");
    // A negative duration becomes 0.
    r.item_duration = std::max(0, d.item_int(L"totalTime"));
    r.item_secret = d.item_bool(L"secret");
    results.push_back(std::move(r));
  } while (d.next());
  return 0;
}

bool fetch_cover(const std::string& url, const std::string& path, const Abandoned& abandoned) {
  // Tested before the address, so a picture already there counts even when url is empty, and no
  // request is made.
  if (bo::utils::path_exists(path)) return true;
  if (url.empty()) return false;
  Item_Caller caller(abandoned);
  caller.get_to_file(url, path);
  return bo::utils::path_exists(path);
}

}  // namespace mev::svc::upload_pl
