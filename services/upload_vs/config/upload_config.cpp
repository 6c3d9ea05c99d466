/*
 * Holds the upload settings as plain members and registers their addresses with the configuration
 * base, so that access by key and the typed getters work on the same memory. Values start from
 * set_defaults(), are merged by key in put_json() and are brought into range by apply(). The
 * getters, the setter and these steps take the base's recursive mutex, and getters return copies,
 * so callers hold nothing that another thread may change.
 */
#include "services/upload_vs/config/upload_config.h"

#include <sys/stat.h>

#include <mutex>

#include "common/fs/data_folders.h"
#include "common/fs/directories.h"
#include "services/upload_vs/util/json_read.h"

namespace bo::svc::upload {
namespace {

// False for an empty path, a missing one or a plain file. stat() follows links, so a link to a
// folder counts as a folder.
bool is_folder(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

Config::Config() { set_defaults(); }

Config::~Config() = default;

int Config::init(std::intptr_t, std::intptr_t) { return 0; }

int Config::reserved(std::intptr_t, std::intptr_t) { return 0; }

int Config::set_defaults() {
  std::lock_guard<std::recursive_mutex> guard(mutex());
  upload_max_count_ = 3;
  upload_shutdown_ = false;
  upload_auto_upload_ = false;
  upload_check_hd_video_ = false;
  upload_hd_video_ =
      "{duration|30}{width|600}{height|480}{bitrate|h264=1000000,wmv3=1000000,rv40=1000000,"
      "mpeg4=2000000,xvid=2000000,divx=2000000,mpeg1video=5000000,mpeg2video=5000000}";
  upload_sd_video_ =
      "{duration|30}{width|960}{height|720}{bitrate|h264=1500000,wmv3=1500000,rv40=1500000,"
      "mpeg4=3000000,xvid=3000000,divx=3000000,mpeg1video=7000000,mpeg2video=7000000}";
  // An empty path is no folder, so the next apply() fills in the default one.
  upload_personal_path_.clear();
  upload_title_info_.clear();
  upload_tags_info_.clear();
  upload_brief_info_.clear();
  upload_category_info_ = "TV";
  upload_copyright_info_ = 1;
  upload_album_info_.clear();
  return 0;
}

int Config::apply() {
  std::lock_guard<std::recursive_mutex> guard(mutex());
  // Replaces a path that is empty, gone or not a folder, and leaves a usable one alone. The
  // default folder is created for its owner only.
  if (!is_folder(upload_personal_path_)) {
    upload_personal_path_ = bo::utils::upload_folder_utf8();
    bo::utils::create_directories(upload_personal_path_, 0700);
  }
  // A count of 0 becomes 1 and a count of 9 becomes 6.
  if (upload_max_count_ < MIN_MAX_COUNT) upload_max_count_ = MIN_MAX_COUNT;
  if (upload_max_count_ > MAX_MAX_COUNT) upload_max_count_ = MAX_MAX_COUNT;
  return 0;
}

// The base gets pointers to the members, so a new setting needs its member, its default in
// set_defaults() and a line here before it can be reached by key.
void Config::register_items() {
  register_int("upload_max_count", "", GROUP, &upload_max_count_);
  register_string("upload_personal_path", "", GROUP, &upload_personal_path_);
  register_bool("upload_shutdown", "", GROUP, &upload_shutdown_);
  register_bool("upload_auto_upload", "", GROUP, &upload_auto_upload_);
  register_bool("upload_check_hd_video", "", GROUP, &upload_check_hd_video_);
  register_string("upload_hd_video", "", GROUP, &upload_hd_video_);
  register_string("upload_sd_video", "", GROUP, &upload_sd_video_);
  register_string("upload_title_info", "", GROUP, &upload_title_info_);
  register_string("upload_tags_info", "", GROUP, &upload_tags_info_);
  register_string("upload_brief_info", "", GROUP, &upload_brief_info_);
  register_string("upload_category_info", "", GROUP, &upload_category_info_);
  register_int("upload_copyright_info", "", GROUP, &upload_copyright_info_);
  register_string("upload_album_info", "", GROUP, &upload_album_info_);
}

int Config::put_json(const std::wstring& json_text) {
  Json::Value root;
  // Text that does not parse, or is an array or a plain value, changes nothing, and apply() is not
  // run.
  if (!parse_json_w(json_text, root) || !root.isObject()) return -1;
  {
    // One lock covers the whole merge, so no getter sees half of the new texts.
    std::lock_guard<std::recursive_mutex> guard(mutex());
    for (const std::string& key : root.getMemberNames()) {
      const Json::Value& v = root[key];
      std::string text;
      if (v.isBool()) {
        text = v.asBool() ? "true" : "false";
      } else if (v.isString() || v.isNumeric()) {
        text = v.asString();
      } else {
        // Null, arrays and nested objects leave the setting as it was.
        continue;
      }
      // The configuration store writes switches as "1" and "0" as well.
      if (value_text(key) == "true" || value_text(key) == "false") {
        if (text == "1") text = "true";
        if (text == "0") text = "false";
      }
      set_value_text(key, text);
    }
  }
  // Merged values may be out of range or name no folder, so they are checked again here.
  return apply();
}

int Config::max_count() {
  std::lock_guard<std::recursive_mutex> guard(mutex());
  return upload_max_count_;
}

bool Config::auto_upload() {
  std::lock_guard<std::recursive_mutex> guard(mutex());
  return upload_auto_upload_;
}

bool Config::check_hd_video() {
  std::lock_guard<std::recursive_mutex> guard(mutex());
  return upload_check_hd_video_;
}

std::string Config::personal_path() {
  std::lock_guard<std::recursive_mutex> guard(mutex());
  return upload_personal_path_;
}

std::string Config::hd_profile_text() {
  std::lock_guard<std::recursive_mutex> guard(mutex());
  return upload_hd_video_;
}

std::string Config::sd_profile_text() {
  std::lock_guard<std::recursive_mutex> guard(mutex());
  return upload_sd_video_;
}

// All the values are copied under one lock, so the form is never a mix of two set_remembered()
// calls.
Remembered_Form Config::remembered() {
  std::lock_guard<std::recursive_mutex> guard(mutex());
  Remembered_Form f;
  f.title = upload_title_info_;
  f.tags = upload_tags_info_;
  f.brief = upload_brief_info_;
  f.category = upload_category_info_;
  f.copyright = upload_copyright_info_;
  f.album = upload_album_info_;
  return f;
}

void Config::set_remembered(const Remembered_Form& form) {
  std::lock_guard<std::recursive_mutex> guard(mutex());
  upload_title_info_ = form.title;
  upload_tags_info_ = form.tags;
  upload_brief_info_ = form.brief;
  upload_category_info_ = form.category;
  upload_copyright_info_ = form.copyright;
  upload_album_info_ = form.album;
}

}  // namespace bo::svc::upload
