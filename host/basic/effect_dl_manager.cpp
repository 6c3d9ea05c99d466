#include "host/basic/effect_dl_manager.h"

#include <memory>
#include <vector>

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

int log_progress(int kind, int value, void* user_data) {
  if (kind == bo::common::WinInet_Http::progress_kind) {
    int* last = static_cast<int*>(user_data);
    if (value != last[1]) {
      last[1] = value;
      bo_log(LM_INFO, "effects:downloading...[%d,%d%%] \n", last[0], value);
    }
  }
  return 0;
}

}  // namespace

Effect_DL_Manager::Effect_DL_Manager() {
  set_name("effect-download");
  set_tree_copier(nullptr);
}

Effect_DL_Manager::~Effect_DL_Manager() { stop(0); }

void Effect_DL_Manager::set_sender(Sender sender) { worker_.set_sender(std::move(sender)); }

void Effect_DL_Manager::set_timings(const Timings& timings) {
  std::lock_guard<std::mutex> guard(worker_.mutex());
  timings_ = timings;
}

Effect_DL_Manager::Timings Effect_DL_Manager::timings() const {
  std::lock_guard<std::mutex> guard(worker_.mutex());
  return timings_;
}

void Effect_DL_Manager::set_tree_copier(Tree_Copier copier) {
  if (!copier) {
    copier = [](const std::string& from, const std::string& to) {
      return bo::utils::dir_copy_tree(from, to);
    };
  }
  std::lock_guard<std::mutex> guard(worker_.mutex());
  copier_ = std::move(copier);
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
  set_state(STARTED);
  return 0;
}

int Effect_DL_Manager::stop(int) {
  if (state() == STOPPED) return 0;
  set_state(STOPPED);
  worker_.stop();
  return 0;
}

void Effect_DL_Manager::send_result(int status, const char* md5) {
  worker_.send("service-name.gui.download_effect_result", 0, status,
               reinterpret_cast<std::intptr_t>(md5));
}

int Effect_DL_Manager::download_effect(bool post) {
  if (!post) return query();
  return worker_.post([this] { query(); }) ? 0 : -1;
}

int Effect_DL_Manager::query() {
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
  send_result(status, md5_.c_str());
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
    const int result = client->get(bo::common::to_wide(url), nullptr, 0);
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

int Effect_DL_Manager::unzip_effect() {
  std::lock_guard<std::mutex> work(work_lock_);
  const std::string staging = staging_folder();
  const std::string unpacked = bo::utils::path_join_utf8(staging, "effects");
  bo::utils::create_directories(staging);
  bo::utils::dir_remove_tree(unpacked);
  std::vector<std::string> names;
  if (bo::utils::unzip_file(staged_pack_path(), staging, &names, "") != 0 || names.empty()) {
    bo_log(LM_INFO, "effects:upzip failed\n");
  } else {
    bo_log(LM_INFO, "effects:upzip finished\n");
    swap_in(unpacked);
    bo::utils::dir_remove_tree(unpacked);
  }
  send_result(UNPACK_RAN, nullptr);
  return 0;
}

// The new tree is copied beside the live one and renamed into place, so a
// failure at any step leaves the previous "effects" as it was.
int Effect_DL_Manager::swap_in(const std::string& unpacked) {
  const std::string live = live_folder();
  const std::string previous = live + "_";
  const std::string fresh = live + ".new";
  Tree_Copier copier;
  {
    std::lock_guard<std::mutex> guard(worker_.mutex());
    copier = copier_;
  }
  // Left-overs of an interrupted swap: a lone previous folder is the live one.
  bo::utils::dir_remove_tree(fresh);
  if (bo::utils::path_exists(previous)) {
    if (!bo::utils::path_exists(live)) {
      bo::utils::rename_file(previous, live);
    } else {
      bo::utils::dir_remove_tree(previous);
    }
  }
  if (!bo::utils::path_exists(unpacked) || copier(unpacked, fresh) != 0) {
    bo_log(LM_ERROR, "effects:copy effects failed, the current effects stay\n");
    bo::utils::dir_remove_tree(fresh);
    return -1;
  }
  const bool had_live = bo::utils::path_exists(live);
  if (had_live && !bo::utils::rename_file(live, previous)) {
    bo_log(LM_ERROR, "effects:the current effects cannot be moved aside\n");
    bo::utils::dir_remove_tree(fresh);
    return -1;
  }
  if (!bo::utils::rename_file(fresh, live)) {
    bo_log(LM_ERROR, "effects:the new effects cannot be moved in, the current effects stay\n");
    if (had_live) bo::utils::rename_file(previous, live);
    bo::utils::dir_remove_tree(fresh);
    return -1;
  }
  bo::utils::dir_remove_tree(previous);
  bo_log(LM_INFO, "effects:copy effects finished\n");
  return 0;
}

}  // namespace mev::svc::basic
