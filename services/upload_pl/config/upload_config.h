#pragma once
// The service's "upload_*" configuration items, filled from the basic
// service's configuration messages. Of them the service uses only the
// limit of running uploads, "upload_max_count".

#include <string>

#include "common/config/config_manager_json.h"
#include "common/module/singleton.h"

namespace mev::svc::upload_pl {

class Config : public ebo::utils::Config_Manager_Json, public bo::common::Singleton<Config> {
 public:
  Config();
  ~Config() override;

  int set_defaults() override;
  // Puts the personal folder right and upload_max_count into 1..6.
  int apply() override;
  int register_items() override;

  // The limit of running task main threads.
  int max_count();
  std::wstring personal_path();

 private:
  unsigned int upload_max_count_ = 3;
  std::wstring upload_personal_path_;
  bool upload_shutdown_ = false;
  bool upload_auto_upload_ = false;
  bool upload_check_hd_video_ = false;
  std::wstring upload_hd_video_;
  std::wstring upload_sd_video_;
  std::wstring upload_title_info_;
  std::wstring upload_tags_info_;
  std::wstring upload_brief_info_;
  std::wstring upload_category_info_;
  unsigned int upload_copyright_info_ = 1;
  std::wstring upload_album_info_;
};

}  // namespace mev::svc::upload_pl
