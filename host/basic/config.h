#pragma once
// The product's configuration store, "cf.dat" in the config folder: the
// user's work folders, the login choices, the start-with-the-session and
// close-button choices, the effect-pack download state and a few markers.
// Keys merged from put-config messages and online sections that have no
// item of their own stay as text items and are written back too.
//
// Besides its items the store carries fixed settings that never come from
// the file: the product servers' addresses (from the deployment setting
// "product_base") and the time spans of the upgrade checks.

#include <cstdint>
#include <string>

#include "common/config/config_manager_json.h"
#include "common/module/singleton.h"

namespace mev::svc::basic {

class Config : public ebo::utils::Config_Manager_Json, public bo::common::Singleton<Config> {
 public:
  static constexpr const char* file_name = "cf.dat";

  // Fixed time spans, in seconds.
  static constexpr int64_t retry_period_s = 3600;
  static constexpr int64_t check_period_s = 43200;
  static constexpr int64_t first_check_delay_s = 20;
  static constexpr int64_t recommend_interval_s = 604800;

  Config();

  // Back to the defaults (unknown keys dropped), then cf.dat of the config
  // folder merged; without a readable file apply() still runs. 0.
  int open() override;
  int set_defaults() override;
  int apply() override;
  int register_items() override;

  // save() to the loaded path, the file kept private to the user; 0 or -1.
  int save_file();

  // Fixed settings.
  static std::string config_query_address();
  static std::string statistics_address();
  static std::string upgrade_query_address();
  static std::string effect_query_address();

  // Reads and writes of items other threads may merge at the same time.
  bool autorun();
  uint64_t upgrade_recommend_last_check();
  void set_upgrade_recommend_last_check(uint64_t seconds);
  void set_first_run_markers();
  // Why the effect pack on offer could not be used (a word of
  // common/effects/effect_pack_failure.h), or empty; and, while a day's
  // bound holds the packs off, when they are fetched again (milliseconds
  // since 1970 in decimal), else empty. Both are set together.
  std::wstring effect_pack_failure();
  std::wstring effect_pack_retry_at();
  void set_effect_pack_failure(const std::wstring& word, const std::wstring& retry_at = {});

 private:
  bool first_time_run_ = true;
  std::wstring path_user_data_save_video_;
  std::wstring path_user_data_save_mv_;
  std::wstring path_user_data_save_enhangce_;
  std::wstring path_user_data_save_split_;
  std::wstring path_user_data_save_merge_;
  std::wstring path_user_data_save_clipsplit_;
  std::wstring path_user_file_select_;
  std::wstring user_guide_switch_;
  unsigned long long upgrade_recommend_last_check_ = 0;
  bool user_save_pwd_ = true;
  bool user_auto_login_ = true;
  std::wstring user_name_;
  std::wstring user_pwd_;
  bool user_logined_ = false;
  bool autorun_ = false;
  bool close_for_exit_ = false;
  bool works_delete_file_ = false;
  std::wstring caption_navigation_;
  std::wstring effect_download_status_;
  std::wstring effect_file_md5_;
  std::wstring effect_pack_failure_;
  std::wstring effect_pack_retry_at_;
};

}  // namespace mev::svc::basic
