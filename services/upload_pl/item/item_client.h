#pragma once
// The second site's web services besides the gateway: the category list,
// the bound social accounts, an item's metadata, item deletion, and the
// state and detail queries that refresh the uploaded list. Every request
// goes through the site's API caller (up to three attempts) and gives up
// early when `abandoned` answers true.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mev::svc::upload_pl {

class UploadingTask;

using Abandoned = std::function<bool()>;

// 0 with the list's text; -1 (empty text) for an "error" above 0, an answer
// that is not JSON or a transport failure; 0 with empty text for an
// "error" below 0.
int get_category_list(std::wstring& text, const Abandoned& abandoned = {});

// 0 with three digits (the "sina", "tweibo" and "qzone" statuses); an
// answer with "status" gives 0 (status 1) or -1 and no digits.
int get_user_setting_status(const std::string& user_id, std::wstring& digits,
                            const Abandoned& abandoned = {});

// The metadata of a task's item, in GBK and percent-encoded; 0 for any
// JSON answer, -1 without a request when the item id, the title or the
// user id is missing, or when the request fails.
int update_item(UploadingTask& task);
// The same, counted in the statistics (attempt, then success or failure).
void update_item_with_statistics(UploadingTask& task);
// The update of a task's item on a thread of its own, beside the upload,
// whose pieces and finish do not need its answer: counted in the
// statistics, its failure logged and held against nothing. One runs at a
// time for a task; one asked for meanwhile follows it. It ends with its
// caller's time-outs, or at once when the task leaves the list.
void update_item_beside(const std::shared_ptr<UploadingTask>& task);

// 0 when the site answers "code" 0.
int delete_item(uint64_t item_id, const std::string& user_id, const std::string& user_name,
                const std::string& password, const Abandoned& abandoned = {});
// The MD5 day token of a deletion: md5("<item id>_<user id>_<YYYY-MM-DD>").
std::string deletion_token(uint64_t item_id, const std::string& user_id, const std::string& date);

struct Item_State {
  uint64_t item_id = 0;
  int32_t item_state = 12;  // 11, 12, 14, 15 or 16
};
// One group of ids joined by ","; 0 with the results, -1 when the answer
// holds none or the request fails.
int get_item_state(const std::string& ids, std::vector<Item_State>& results,
                   const Abandoned& abandoned = {});
// The record's item_state for a site "state".
int32_t item_state_for(int site_state);

struct Item_Detail {
  uint64_t item_id = 0;
  std::wstring title, description, tags;  // title empty: keep the record's four fields
  int32_t channel_id = 0;
  std::wstring item_code, owner_nickname, big_picture_url, item_url, outer_player_url, release_date;
  int32_t play_times = 0;
  int32_t item_duration = 0;
  bool item_secret = false;
};
int get_item_info(const std::string& ids, std::vector<Item_Detail>& results,
                  const Abandoned& abandoned = {});

// Fetches a cover picture into path unless a file is there already; true
// when the file exists afterwards.
bool fetch_cover(const std::string& url, const std::string& path, const Abandoned& abandoned = {});

}  // namespace mev::svc::upload_pl
