/*
 * Holds the product's settings as typed fields, each bound by a key to an item of the base class's
 * store, and builds the server addresses from one deployment setting. open() puts the defaults in
 * place, binds the fields and then loads the file over them; apply() carries the result over to
 * the session's autorun registration and the work folders. The fields are shared between threads
 * under the base class's recursive mutex. Setters change memory only, so a change reaches the disk
 * with the next save.
 */
#include "host/basic/config.h"

#include <sys/stat.h>

#include <cstdlib>

#include "common/config/settings_catalogue.h"
#include "common/effects/effect_pack_failure.h"
#include "common/fs/data_folders.h"
#include "common/fs/directories.h"
#include "common/fs/path_utils.h"
#include "common/fs/save_folders.h"
#include "common/fs/work_root.h"
#include "common/log/log_manager.h"
#include "common/text/text_convert.h"
#include "host/basic/shell_integration.h"

namespace mev::svc::basic {
namespace {

std::string product_address(const char* path) {
  // Trailing slashes are dropped because each path brings its own: a base ending in "//" joined
  // with "/mev/config.php" has a single slash between them. An empty base leaves the bare path.
  std::string base = bo::config::setting(bo::config::settings::product_base);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + path;
}

std::wstring home_folder() {
  const char* home = std::getenv("HOME");
  // HOME unset and HOME set to an empty text both give "/".
  return bo::common::to_wide(home && *home ? home : "/");
}

}  // namespace

// Gives the fields their values only; they are bound to items in open(). A virtual call in a
// constructor runs this class's own version, which is the one wanted here.
Config::Config() { set_defaults(); }

int Config::set_defaults() {
  // open() already holds this mutex when it calls here, which works only because it is recursive.
  std::lock_guard<std::recursive_mutex> guard(mutex());
  const std::wstring root = bo::utils::largest_drive_folder();
  first_time_run_ = true;
  path_user_data_save_video_ = bo::utils::standard_save_folder(root, L"path_user_data_save_video");
  path_user_data_save_mv_ = bo::utils::standard_save_folder(root, L"path_user_data_save_mv");
  path_user_data_save_enhangce_ =
      bo::utils::standard_save_folder(root, L"path_user_data_save_enhangce");
  path_user_data_save_split_ = bo::utils::standard_save_folder(root, L"path_user_data_save_split");
  path_user_data_save_merge_ = bo::utils::standard_save_folder(root, L"path_user_data_save_merge");
  path_user_data_save_clipsplit_ =
      bo::utils::standard_save_folder(root, L"path_user_data_save_Clipsplit");
  path_user_file_select_ = home_folder();
  user_guide_switch_ = L"1111";
  upgrade_recommend_last_check_ = 0;
  user_save_pwd_ = true;
  user_auto_login_ = true;
  user_name_.clear();
  user_pwd_.clear();
  user_logined_ = false;
  autorun_ = false;
  close_for_exit_ = false;
  works_delete_file_ = false;
  caption_navigation_ = L"captionWnd_NavigationWnd";
  effect_download_status_ = L"0";
  effect_file_md5_.clear();
  effect_pack_failure_.clear();
  effect_pack_retry_at_.clear();
  return 0;
}

// The items keep pointers to the fields, so the fields must live as long as the items do. A key is
// the name in the saved file: respelling one, even "enhangce" or the capital in "Clipsplit", would
// cut users off from their stored value. A new field needs a line here and one in set_defaults(),
// or a second open() would keep its value from the run before.
int Config::register_items() {
  add_item(L"first_time_run", &first_time_run_);
  add_item(L"path_user_data_save_video", &path_user_data_save_video_);
  add_item(L"path_user_data_save_mv", &path_user_data_save_mv_);
  add_item(L"path_user_data_save_enhangce", &path_user_data_save_enhangce_);
  add_item(L"path_user_data_save_split", &path_user_data_save_split_);
  add_item(L"path_user_data_save_merge", &path_user_data_save_merge_);
  add_item(L"path_user_data_save_Clipsplit", &path_user_data_save_clipsplit_);
  add_item(L"path_user_file_select", &path_user_file_select_);
  add_item(L"user_guide_switch", &user_guide_switch_);
  add_item(L"upgrade_recommend_last_check", &upgrade_recommend_last_check_);
  add_item(L"user_save_pwd", &user_save_pwd_);
  add_item(L"user_auto_login", &user_auto_login_);
  add_item(L"user_name", &user_name_);
  add_item(L"user_pwd", &user_pwd_);
  add_item(L"user_logined", &user_logined_);
  add_item(L"autorun", &autorun_);
  add_item(L"close_for_exit", &close_for_exit_);
  add_item(L"works_delete_file", &works_delete_file_);
  add_item(L"captionWnd_NavigationWnd", &caption_navigation_);
  add_item(L"effect_download_status", &effect_download_status_);
  add_item(L"effect_file_md5", &effect_file_md5_);
  add_item(bo::effects::k_pack_failure_key, &effect_pack_failure_);
  add_item(bo::effects::k_pack_retry_key, &effect_pack_retry_at_);
  return 0;
}

int Config::open() {
  {
    std::lock_guard<std::recursive_mutex> guard(mutex());
    // A second open (a module started again in the same process) starts
    // from the defaults, not from what the previous run merged.
    items_.clear();
    set_defaults();
    // Clearing the items also dropped their bindings to the fields, so they are bound again before
    // load() merges the file.
    register_items();
  }
  const std::string path = bo::utils::path_join_utf8(bo::utils::config_folder_utf8(), file_name);
  if (load(path) < 0) {
    bo_log(bo::common::LM_INFO, "Config::open: %s not read, defaults in force\n", path.c_str());
    std::lock_guard<std::recursive_mutex> guard(mutex());
    // Records where the file belongs even though it could not be read, as on a first start, so
    // that a later save_file() has a path to write to.
    path_ = bo::common::to_wide(path);
    apply();
  }
  return 0;
}

int Config::apply() {
  std::lock_guard<std::recursive_mutex> guard(mutex());
  // The registration is touched only when it differs from the setting. The setting wins: with
  // autorun_ at its default of false, an existing registration is removed.
  const bool registered = is_autorun();
  if (autorun_ && !registered) {
    set_autorun(true);
  } else if (!autorun_ && registered) {
    set_autorun(false);
  }
  for (const std::wstring* folder :
       {&path_user_data_save_mv_, &path_user_data_save_enhangce_, &path_user_data_save_split_,
        &path_user_data_save_merge_, &path_user_data_save_clipsplit_}) {
    // A loaded file may have set a folder to an empty text, which is skipped. The result is not
    // looked at, so a folder that cannot be made does not fail the start.
    if (!folder->empty()) bo::utils::create_directories_w(*folder);
  }
  return 0;
}

int Config::save_file() {
  const int result = save();
  const std::string path = bo::common::to_utf8_string(this->path());
  // Set after the save, since writing may have created the file with the process's default mode,
  // and the store includes the user_pwd item. It runs after a failed save too, for a file already
  // there; its own failure does not change the result.
  if (!path.empty()) ::chmod(path.c_str(), 0600);
  if (result < 0) bo_log(bo::common::LM_ERROR, "Config::save_file: %s not written\n", path.c_str());
  return result;
}

std::string Config::config_query_address() { return product_address("/mev/config.php"); }
std::string Config::statistics_address() { return product_address("/ebo/log/acc"); }
std::string Config::upgrade_query_address() { return product_address("/mev/update/upgrade.php"); }
std::string Config::effect_query_address() { return product_address("/onlineconfig/aroeffect?"); }

bool Config::autorun() {
  std::lock_guard<std::recursive_mutex> guard(mutex());
  return autorun_;
}

uint64_t Config::upgrade_recommend_last_check() {
  std::lock_guard<std::recursive_mutex> guard(mutex());
  return upgrade_recommend_last_check_;
}

void Config::set_upgrade_recommend_last_check(uint64_t seconds) {
  std::lock_guard<std::recursive_mutex> guard(mutex());
  upgrade_recommend_last_check_ = seconds;
}

// Returned by value, because a reference would be read after the lock is released, while another
// thread may be replacing the text.
std::wstring Config::effect_pack_failure() {
  std::lock_guard<std::recursive_mutex> guard(mutex());
  return effect_pack_failure_;
}

std::wstring Config::effect_pack_retry_at() {
  std::lock_guard<std::recursive_mutex> guard(mutex());
  return effect_pack_retry_at_;
}

void Config::set_effect_pack_failure(const std::wstring& word, const std::wstring& retry_at) {
  // Both change under one lock. A call without retry_at empties the old time, so a hold's end does
  // not linger beside a later, unrelated word.
  std::lock_guard<std::recursive_mutex> guard(mutex());
  effect_pack_failure_ = word;
  effect_pack_retry_at_ = retry_at;
}

// Puts just these two items back to their first-start values and leaves the rest alone; the values
// must match those in set_defaults().
void Config::set_first_run_markers() {
  std::lock_guard<std::recursive_mutex> guard(mutex());
  first_time_run_ = true;
  user_guide_switch_ = L"1111";
}

}  // namespace mev::svc::basic
