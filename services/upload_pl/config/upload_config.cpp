/*
 * Holds the upload settings: the constructor fills in defaults, register_items ties each item name
 * to its field, and apply corrects the folder and the upload limit. set_defaults, apply and the
 * two getters take the same recursive mutex, so a reader does not see a half-changed value.
 */
#include "services/upload_pl/config/upload_config.h"

#include <algorithm>
#include <filesystem>

#include "common/gui_utils/maker_folder.h"
#include "common/text/text_convert.h"

namespace mev::svc::upload_pl {

Config::Config() { set_defaults(); }

Config::~Config() = default;

int Config::set_defaults() {
  std::lock_guard<std::recursive_mutex> guard(mutex());
  upload_max_count_ = 3;
  upload_personal_path_.clear();
  upload_shutdown_ = false;
  upload_auto_upload_ = false;
  upload_check_hd_video_ = false;
  // Groups of {name|value}, where bitrate holds codec=number pairs. The two literals join without
  // a separator, so the comma ending the first one is needed.
  upload_hd_video_ =
      L"{duration|30}{width|600}{height|480}{bitrate|h264=1000000,wmv3=1000000,rv40=1000000,"
      L"mpeg4=2000000,xvid=2000000,divx=2000000,mpeg1video=5000000,mpeg2video=5000000}";
  upload_sd_video_ =
      L"{duration|30}{width|960}{height|720}{bitrate|h264=1500000,wmv3=1500000,rv40=1500000,"
      L"mpeg4=3000000,xvid=3000000,divx=3000000,mpeg1video=7000000,mpeg2video=7000000}";
  upload_title_info_.clear();
  upload_tags_info_.clear();
  upload_brief_info_.clear();
  upload_category_info_ = L"TV";
  upload_copyright_info_ = 1;
  upload_album_info_.clear();
  return 0;
}

int Config::register_items() {
  // The fields are handed over by address, so a name must stay paired with a field of the matching
  // type.
  add_item(L"upload_max_count", &upload_max_count_);
  add_item(L"upload_personal_path", &upload_personal_path_);
  add_item(L"upload_shutdown", &upload_shutdown_);
  add_item(L"upload_auto_upload", &upload_auto_upload_);
  add_item(L"upload_check_hd_video", &upload_check_hd_video_);
  add_item(L"upload_hd_video", &upload_hd_video_);
  add_item(L"upload_sd_video", &upload_sd_video_);
  add_item(L"upload_title_info", &upload_title_info_);
  add_item(L"upload_tags_info", &upload_tags_info_);
  add_item(L"upload_brief_info", &upload_brief_info_);
  add_item(L"upload_category_info", &upload_category_info_);
  add_item(L"upload_copyright_info", &upload_copyright_info_);
  add_item(L"upload_album_info", &upload_album_info_);
  return 0;
}

int Config::apply() {
  std::lock_guard<std::recursive_mutex> guard(mutex());
  std::error_code ec;
  const std::string path = bo::common::to_utf8_string(upload_personal_path_);
  // With an error code the test does not throw; a path that cannot be examined counts as missing
  // and is replaced by the default folder.
  if (path.empty() || !std::filesystem::is_directory(path, ec)) {
    const std::string folder = bo::utils::maker_data_folder(1, true) + "/upload";
    std::filesystem::create_directories(folder, ec);
    upload_personal_path_ = bo::common::to_wide(folder);
  }
  // 0 becomes 1 and 9 becomes 6.
  upload_max_count_ = std::clamp(upload_max_count_, 1u, 6u);
  return 0;
}

int Config::max_count() {
  std::lock_guard<std::recursive_mutex> guard(mutex());
  // Clamped again, because the field may hold a value that apply has not seen yet.
  return static_cast<int>(std::clamp(upload_max_count_, 1u, 6u));
}

std::wstring Config::personal_path() {
  std::lock_guard<std::recursive_mutex> guard(mutex());
  // Returned as a copy, so the caller needs no lock to use it.
  return upload_personal_path_;
}

}  // namespace mev::svc::upload_pl
