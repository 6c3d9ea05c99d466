#include "host/basic/effect_dl_manager.h"

#include <dirent.h>
#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "common/config/settings_catalogue.h"
#include "common/effects/effect_catalogue.h"
#include "common/fs/data_folders.h"
#include "common/fs/digest.h"
#include "common/fs/dir_tree.h"
#include "common/fs/directories.h"
#include "common/fs/file_utils.h"
#include "common/fs/path_utils.h"
#include "common/io/memory_buffer.h"
#include "common/io/memory_io.h"
#include "common/json/json_document.h"
#include "common/log/log_manager.h"
#include "common/net/http_client.h"
#include "common/text/text_convert.h"
#include "common/text/text_helpers.h"
#include "common/version/version.h"
#include "common/zip/zip_utils.h"
#include "host/basic/client_info.h"
#include "host/basic/config.h"

namespace mev::svc::basic {
namespace {

using bo::common::LM_ERROR;
using bo::common::LM_INFO;

constexpr uint32_t k_reply_buffer_bytes = 8192;

// The window plug-in's version in the module list: the run of digits and
// dots after "mev_gui=".
std::string gui_version(const std::string& query) {
  const std::size_t at = query.find("mev_gui=");
  if (at == std::string::npos) return std::string();
  std::size_t end = at + 8;
  while (end < query.size() && ((query[end] >= '0' && query[end] <= '9') || query[end] == '.'))
    ++end;
  return query.substr(at + 8, end - at - 8);
}

// Outside the range when below a minimum or above a maximum that parse as
// versions (compared part by part); a bound that does not parse is no bound.
bool version_in_range(const std::string& version, const std::string& minimum,
                      const std::string& maximum) {
  Version v;
  if (v.parse(version) != 0) return true;
  Version low;
  if (low.parse(minimum) == 0 && v < low) return false;
  Version high;
  if (high.parse(maximum) == 0 && high < v) return false;
  return true;
}

// Logs the progress of a download in steps of a tenth: a pack of many
// megabytes would otherwise write a hundred lines.
int log_progress(int kind, int value, void* user_data) {
  if (kind == bo::common::WinInet_Http::progress_kind) {
    int* last = static_cast<int*>(user_data);
    const int step = value / 10;
    if (step > last[1]) {
      last[1] = step;
      bo_log(LM_INFO, "effects:downloading...[%d,%d%%] \n", last[0], value);
    }
  }
  return 0;
}

// A rename where both folders lie on one file system; a copy and a removal
// across two.
int move_folder(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return 0;
  if (errno != EXDEV) return -1;
  if (bo::utils::dir_copy_tree(from, to) != 0) {
    bo::utils::dir_remove_tree(to);
    return -1;
  }
  bo::utils::dir_remove_tree(from);
  return 0;
}

// The names in folder that begin with prefix.
std::vector<std::string> names_with_prefix(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return names;
  while (const struct dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name.rfind(prefix, 0) == 0) names.push_back(name);
  }
  return names;
}

bo::utils::Unzip_Options pack_limits() {
  using namespace bo::config;
  bo::utils::Unzip_Options options;
  options.max_entry_bytes = static_cast<uint64_t>(
      std::max<int64_t>(1, setting_int(settings::effect_pack_max_entry_bytes)));
  options.max_total_bytes = static_cast<uint64_t>(
      std::max<int64_t>(1, setting_int(settings::effect_pack_max_total_bytes)));
  options.max_entries =
      static_cast<uint64_t>(std::max<int64_t>(1, setting_int(settings::effect_pack_max_entries)));
  return options;
}

}  // namespace

Effect_DL_Manager::Effect_DL_Manager() {
  set_name("effect-download");
  set_tree_mover(nullptr);
}

Effect_DL_Manager::~Effect_DL_Manager() { stop(0); }

void Effect_DL_Manager::set_sender(Sender sender) {
  worker_.set_sender(sender);
  unpack_worker_.set_sender(std::move(sender));
}

void Effect_DL_Manager::set_timings(const Timings& timings) {
  std::lock_guard<std::mutex> guard(worker_.mutex());
  timings_ = timings;
}

Effect_DL_Manager::Timings Effect_DL_Manager::timings() const {
  std::lock_guard<std::mutex> guard(worker_.mutex());
  return timings_;
}

void Effect_DL_Manager::set_tree_mover(Tree_Mover mover) {
  if (!mover) mover = move_folder;
  std::lock_guard<std::mutex> guard(worker_.mutex());
  mover_ = std::move(mover);
}

void Effect_DL_Manager::set_step_hook(Step_Hook hook) {
  std::lock_guard<std::mutex> guard(worker_.mutex());
  hook_ = std::move(hook);
}

void Effect_DL_Manager::step(const char* name) const {
  Step_Hook hook;
  {
    std::lock_guard<std::mutex> guard(worker_.mutex());
    hook = hook_;
  }
  if (hook) hook(name);
}

std::string Effect_DL_Manager::staging_folder() {
  return bo::utils::path_join_utf8(bo::utils::app_data_folder_utf8(), "effect_temp");
}

std::string Effect_DL_Manager::staged_pack_path() {
  return bo::utils::path_join_utf8(staging_folder(), "effects.zip");
}

std::string Effect_DL_Manager::live_folder() {
  return bo::utils::path_join_utf8(bo::utils::app_data_folder_utf8(), "effects");
}

int Effect_DL_Manager::start() {
  if (state() == STARTED) return 0;
  worker_.start();
  if (unpack_worker_.start()) unpack_worker_.post([this] { clean_leftovers(); });
  set_state(STARTED);
  return 0;
}

int Effect_DL_Manager::stop(int) {
  if (state() == STOPPED) return 0;
  set_state(STOPPED);
  // The query and the unpack may each wait for the other's work lock: both
  // are told before either is joined.
  worker_.request_stop();
  unpack_worker_.request_stop();
  unpack_worker_.stop();
  worker_.stop();
  std::lock_guard<std::mutex> guard(worker_.mutex());
  query_queued_ = false;
  return 0;
}

void Effect_DL_Manager::send_result(int status, const char* md5) {
  unpack_worker_.send("service-name.gui.download_effect_result", 0, status,
                      reinterpret_cast<std::intptr_t>(md5));
}

int Effect_DL_Manager::download_effect(bool post) {
  if (!post) {
    int status = 0;
    std::string md5;
    if (query(&status, &md5) != 0) return -1;
    send_result(status, md5.c_str());
    return 0;
  }
  {
    // One query at a time is enough: it asks until it is answered.
    std::lock_guard<std::mutex> guard(worker_.mutex());
    if (query_queued_) return 0;
    query_queued_ = true;
  }
  if (worker_.post([this] { query_until_answered(); })) return 0;
  std::lock_guard<std::mutex> guard(worker_.mutex());
  query_queued_ = false;
  return -1;
}

// A server that is slow, away or answers nonsense is asked again, with
// pauses that grow so that a server long away is not pressed.
void Effect_DL_Manager::query_until_answered() {
  int pause_ms = std::max(1, timings().retry_first_ms);
  for (;;) {
    int status = -1;
    std::string md5;
    const bool answered = query(&status, &md5) == 0;
    if (answered && status != REPLY_UNREADABLE) {
      // Free before the answer goes out: whoever it reaches may ask again
      // at once, and that request must not be taken for this one.
      {
        std::lock_guard<std::mutex> guard(worker_.mutex());
        query_queued_ = false;
      }
      send_result(status, md5.c_str());
      return;
    }
    if (answered) send_result(status, md5.c_str());
    bo_log(LM_INFO, "Effect_DL_Manager::query: no effect pack yet, asking again in %d ms\n",
           pause_ms);
    if (!worker_.pause(pause_ms)) break;
    pause_ms = std::min(pause_ms * 2, std::max(pause_ms, timings().retry_max_ms));
  }
  std::lock_guard<std::mutex> guard(worker_.mutex());
  query_queued_ = false;
}

int Effect_DL_Manager::query(int* status_out, std::string* md5_out) {
  std::lock_guard<std::mutex> work(work_lock_);
  const std::string address = Config::effect_query_address();
  Memory_Buffer reply(nullptr, k_reply_buffer_bytes, 1);
  bo::common::Memory_Io stream(&reply);
  bo::common::WinInet_Http client;
  const int timeout_ms = timings().timeout_ms;
  client.set_timeouts(timeout_ms, timeout_ms, timeout_ms);
  if (!worker_.attach(&client)) return -1;
  const int result = client.get(bo::common::to_wide(address), &stream, max_reply_bytes);
  worker_.detach();
  if (result != 0 || reply.length() == 0) {
    bo_log(LM_ERROR, "effects: download_effects_file: failed.[result=%d] from %s\n", result,
           address.c_str());
    return -1;
  }

  int status = evaluate(reply.str());
  if (status == DOWNLOAD_NEEDED) {
    if (strategy_seen_) {
      bo::utils::create_directories(staging_folder());
      download_loop(url_);
    }
    if (check_staged() != 1) return -1;
    status = DOWNLOADED;
  }
  *status_out = status;
  *md5_out = md5_;
  return 0;
}

int Effect_DL_Manager::evaluate(const std::string& body) {
  bo::common::Json_Document document;
  if (!document.parse_narrow(body) || !bo::common::json_select_narrow("strategies", document))
    return REPLY_UNREADABLE;
  do {
    minimum_ = bo::common::json_get_string_narrow("arominver", document);
    maximum_ = bo::common::json_get_string_narrow("aromaxver", document);
    effect_version_ = bo::common::json_get_string_narrow("effectver", document);
    url_ = bo::common::json_get_string_narrow("url", document);
    md5_ = bo::common::json_get_string_narrow("filemd5", document);
    strategy_seen_ = true;
  } while (document.next());

  const std::string staged = staged_pack_path();
  if (bo::utils::path_exists(staged) && bo::utils::file_md5_hex(staged) == md5_) {
    bo_log(LM_INFO, "effects:zip file exist\n");
    return ALREADY_STAGED;
  }
  const std::string version = gui_version(bo::utils::client_info_query(true, worker_.sender()));
  if (!version.empty()) {
    bo_log(LM_INFO, "effects:gui_version is %s, config version[%s, %s]\n", version.c_str(),
           minimum_.c_str(), maximum_.c_str());
    if (!version_in_range(version, minimum_, maximum_)) {
      bo_log(LM_INFO, "effects: version is invalid\n");
      return VERSION_OUT_OF_RANGE;
    }
    bo_log(LM_INFO, "effects: version is valid\n");
  }
  return DOWNLOAD_NEEDED;
}

void Effect_DL_Manager::download_loop(const std::string& url) {
  const std::string staged = staged_pack_path();
  const Timings timings = this->timings();
  int progress[2] = {0, -1};  // attempt, last percent logged
  for (int attempts = 0;;) {
    bo::utils::path_remove(staged);
    bo_log(LM_INFO, "effects:[%d]downloading...\n", attempts);
    progress[0] = attempts;
    progress[1] = -1;
    auto client = std::make_unique<bo::common::WinInet_Http>();
    client->set_timeouts(timings.timeout_ms, timings.timeout_ms, timings.timeout_ms);
    client->set_save_path(bo::common::to_wide(staged));
    client->set_progress_callback(&log_progress, progress);
    if (!worker_.attach(client.get())) break;
    const int result = client->get(
        bo::common::to_wide(url), nullptr,
        std::max<int64_t>(1, bo::config::setting_int(bo::config::settings::effect_pack_max_bytes)));
    worker_.detach();
    if (result == 0) break;
    ++attempts;
    if (!worker_.pause(timings.attempt_pause_ms)) break;
    if (check_staged() == 1 || attempts >= timings.attempts) break;
  }
  bo_log(LM_INFO, "effects:download finished\n");
}

int Effect_DL_Manager::check_staged() const {
  const std::string staged = staged_pack_path();
  if (!bo::utils::path_exists(staged)) return -1;
  if (md5_.empty()) return 0;
  return bo::utils::stricmp(bo::utils::file_md5_hex(staged).c_str(), md5_.c_str()) == 0 ? 1 : -2;
}

int Effect_DL_Manager::unzip_effect(bool post) {
  if (!post) {
    unpack();
    return 0;
  }
  return unpack_worker_.post([this] { unpack(); }) ? 0 : -1;
}

bool Effect_DL_Manager::remove_tree(const std::string& folder) const {
  return bo::utils::dir_remove_tree(folder, [this] { return unpack_worker_.stopping(); });
}

// The pack is unpacked into a folder of its own below "effect_temp" (an
// entry of the pack can then never replace the staged archive), its
// catalogues are loaded, and only a pack whose every catalogue loads
// replaces the live folder.
int Effect_DL_Manager::unpack() {
  std::lock_guard<std::mutex> work(work_lock_);
  const std::string staging = staging_folder();
  const std::string target = bo::utils::path_join_utf8(staging, "unpacked");
  const std::string unpacked = bo::utils::path_join_utf8(target, "effects");
  bo::utils::create_directories(staging);
  if (!remove_tree(target) && unpack_worker_.stopping()) return -1;
  bo::utils::Unzip_Options options = pack_limits();
  options.cancelled = [this] { return unpack_worker_.stopping(); };
  std::vector<std::string> names;
  const int unzipped = bo::utils::unzip_file(staged_pack_path(), target, &names, "", options);
  if (unzipped == bo::utils::k_unzip_cancelled) {
    // The program is ending; the next start removes what was written.
    bo_log(LM_INFO, "effects:unpack stopped\n");
    return -1;
  }
  if (unzipped != 0 || names.empty()) {
    bo_log(LM_INFO, "effects:upzip failed\n");
  } else {
    bo_log(LM_INFO, "effects:upzip finished\n");
    step("unpacked");
    std::string why;
    if (!bo::effects::catalogues_load(unpacked, &why)) {
      bo_log(LM_ERROR, "effects:the new pack is refused, the current effects stay: %s\n",
             why.c_str());
    } else {
      step("checked");
      swap_in(unpacked);
      step("swapped");
    }
  }
  if (!remove_tree(target) && unpack_worker_.stopping()) return -1;
  send_result(UNPACK_RAN, nullptr);
  return 0;
}

// What an unpack or a swap that the end of the program (or a crash) cut
// short left: the unpacking folders below "effect_temp", the new tree
// beside the live one, and the previous live folder (put back when it is
// the only one).
void Effect_DL_Manager::clean_leftovers() {
  std::lock_guard<std::mutex> work(work_lock_);
  const std::string staging = staging_folder();
  std::vector<std::string> partial;
  for (const std::string& name : names_with_prefix(staging, ".unzip-"))
    partial.push_back(bo::utils::path_join_utf8(staging, name));
  for (const char* name : {"unpacked", "effects"})
    partial.push_back(bo::utils::path_join_utf8(staging, name));
  const std::string live = live_folder();
  partial.push_back(live + ".new");
  if (bo::utils::path_exists(live + "_")) {
    if (!bo::utils::path_exists(live) && bo::utils::rename_file(live + "_", live)) {
      bo_log(LM_INFO, "effects:the previous effects are put back\n");
    } else {
      partial.push_back(live + "_");
    }
  }
  for (const std::string& folder : partial) {
    if (!bo::utils::path_exists(folder)) continue;
    bo_log(LM_INFO, "effects:removing what an interrupted unpack left: %s\n", folder.c_str());
    if (!remove_tree(folder) && unpack_worker_.stopping()) return;
  }
}

// The new tree is moved beside the live one and renamed into place, so a
// failure at any step leaves the previous "effects" as it was.
bool Effect_DL_Manager::swap_in(const std::string& unpacked) {
  const std::string live = live_folder();
  const std::string previous = live + "_";
  const std::string fresh = live + ".new";
  Tree_Mover mover;
  {
    std::lock_guard<std::mutex> guard(worker_.mutex());
    mover = mover_;
  }
  // Left-overs of an interrupted swap: a lone previous folder is the live one.
  remove_tree(fresh);
  if (bo::utils::path_exists(previous)) {
    if (!bo::utils::path_exists(live)) {
      bo::utils::rename_file(previous, live);
    } else {
      remove_tree(previous);
    }
  }
  if (!bo::utils::path_exists(unpacked) || bo::utils::path_exists(fresh) ||
      mover(unpacked, fresh) != 0) {
    bo_log(LM_ERROR, "effects:copy effects failed, the current effects stay\n");
    remove_tree(fresh);
    return false;
  }
  const bool had_live = bo::utils::path_exists(live);
  if (had_live && !bo::utils::rename_file(live, previous)) {
    bo_log(LM_ERROR, "effects:the current effects cannot be moved aside\n");
    remove_tree(fresh);
    return false;
  }
  if (!bo::utils::rename_file(fresh, live)) {
    bo_log(LM_ERROR, "effects:the new effects cannot be moved in, the current effects stay\n");
    if (had_live) bo::utils::rename_file(previous, live);
    remove_tree(fresh);
    return false;
  }
  bo_log(LM_INFO, "effects:copy effects finished\n");
  // A large previous tree takes long to remove; a stop leaves the rest to
  // the next start.
  remove_tree(previous);
  return true;
}

}  // namespace mev::svc::basic
