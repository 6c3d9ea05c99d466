#pragma once
// The first-site upload service's configuration (group "upload"): kept in
// memory only, changed by "internal.put-config" and by the remembered form
// values of the add and change requests.

#include <string>

#include "common/config/config_manager.h"
#include "common/module/module.h"
#include "common/module/singleton.h"

namespace bo::svc::upload {

// The remembered values of the upload form.
struct Remembered_Form {
  std::string title;
  std::string tags;
  std::string brief;
  std::string category;
  int copyright = 1;
  std::string album;
};

class Config : public bo::common::Module,
               public bo::common::Singleton<Config>,
               public bo::common::Config_Manager {
 public:
  static constexpr const char* GROUP = "upload";
  static constexpr int MIN_MAX_COUNT = 1;
  static constexpr int MAX_MAX_COUNT = 6;

  Config();
  ~Config() override;

  int init(std::intptr_t p1, std::intptr_t p2) override;
  int reserved(std::intptr_t a, std::intptr_t b) override;
  int set_defaults() override;
  // Fills the task-file folder when it names no folder (creating the
  // default one) and clamps "upload_max_count" to 1..6.
  int apply() override;
  void register_items() override;

  // Merges a wide JSON object of configuration keys and texts (the basic
  // service's broadcast); unknown keys are ignored. apply()'s result, or -1
  // for text that is not a JSON object.
  int put_json(const std::wstring& json_text);

  // Consistent copies, safe from any thread.
  int max_count();
  bool auto_upload();
  bool check_hd_video();
  std::string personal_path();
  std::string hd_profile_text();
  std::string sd_profile_text();
  Remembered_Form remembered();
  void set_remembered(const Remembered_Form& form);

 private:
  int upload_max_count_ = 3;
  std::string upload_personal_path_;
  bool upload_shutdown_ = false;
  bool upload_auto_upload_ = false;
  bool upload_check_hd_video_ = false;
  std::string upload_hd_video_;
  std::string upload_sd_video_;
  std::string upload_title_info_;
  std::string upload_tags_info_;
  std::string upload_brief_info_;
  std::string upload_category_info_;
  int upload_copyright_info_ = 1;
  std::string upload_album_info_;
};

}  // namespace bo::svc::upload
