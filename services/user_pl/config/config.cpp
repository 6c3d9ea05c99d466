/*
 * Holds the user service's settings in memory, filled from JSON text through the base class's put
 * and read through locked getters that return copies. The constructor sets the defaults and then
 * puts an empty object; apply moves a password text out of its item and settles the data folder.
 * That password text can be taken once, after which it is gone from here.
 */
#include "services/user_pl/config/config.h"

#include <json/value.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>

#include "common/gui_utils/maker_folder.h"
#include "common/json/json_put.h"
#include "common/json/json_reader.h"
#include "common/log/log_manager.h"
#include "common/text/text_convert.h"

namespace mev::svc::user_pl {
namespace {

// CLogin writes the first four keys as literals of its own, so a name changed here has to change
// there too.
constexpr wchar_t USER_SAVE_PWD[] = L"user_save_pwd";
constexpr wchar_t USER_AUTO_LOGIN[] = L"user_auto_login";
constexpr wchar_t USER_NAME[] = L"user_name";
constexpr wchar_t USER_PWD[] = L"user_pwd";
constexpr wchar_t USER_DATA_PATH[] = L"user_data_path";

}  // namespace

Config::Config() {
  set_defaults();
  // Registers the items and makes the data folder valid.
  put(L"{}", false);
}

// Leaves user_data_path_ alone: apply chooses the folder when the path is empty or names no
// directory.
int Config::set_defaults() {
  std::lock_guard<std::recursive_mutex> guard(mutex());
  user_save_pwd_ = false;
  user_auto_login_ = true;
  user_name_.clear();
  user_pwd_.clear();
  return 0;
}

int Config::register_items() {
  add_item(USER_SAVE_PWD, &user_save_pwd_);
  add_item(USER_AUTO_LOGIN, &user_auto_login_);
  add_item(USER_NAME, &user_name_);
  add_item(USER_PWD, &user_pwd_);
  add_item(USER_DATA_PATH, &user_data_path_);
  return 0;
}

int Config::apply() {
  std::lock_guard<std::recursive_mutex> guard(mutex());
  if (!user_pwd_.empty()) {
    // The swap puts an older text that nobody took into user_pwd_, where clear() drops it: the
    // latest text wins and the item reads empty.
    taken_password_text_.swap(user_pwd_);
    user_pwd_.clear();
  }
  std::error_code ec;
  if (!user_data_path_.empty() && std::filesystem::is_directory(user_data_path_, ec)) return 0;
  user_data_path_ = bo::utils::maker_data_folder(1, true) + "/user";
  // A folder that exists already is no error here. A failure is only logged, and the path stays
  // set.
  std::filesystem::create_directories(user_data_path_, ec);
  if (ec) {
    bo_log(bo::common::LM_ERROR, "Config::apply: cannot create %s: %s\n", user_data_path_.c_str(),
           ec.message().c_str());
  }
  return 0;
}

int Config::take(const std::wstring& json_text) { return put(json_text, false); }

int Config::answer(const std::wstring& request, std::wstring* answer) {
  const std::string text = bo::common::to_utf8_string(request);
  Json::Value root;
  bo::common::Json_Read_Options lenient;
  lenient.strict = false;
  if (!bo::common::read_json_value(text, root, nullptr, lenient) || !root.isObject()) return -1;
  boost::property_tree::wptree tree;
  {
    // One lock over the whole loop, so the values in an answer belong to the same state.
    std::lock_guard<std::recursive_mutex> guard(mutex());
    for (const std::string& key : root.getMemberNames()) {
      std::wstring value;
      const std::wstring wide_key = bo::common::to_wide(key);
      if (item_text(wide_key, value)) bo::common::json_put_wstring(tree, wide_key, value);
    }
  }
  *answer = bo::common::json_to_wstring(tree);
  return 0;
}

bool Config::save_password() const {
  std::lock_guard<std::recursive_mutex> guard(mutex());
  return user_save_pwd_;
}

bool Config::auto_login() const {
  std::lock_guard<std::recursive_mutex> guard(mutex());
  return user_auto_login_;
}

std::string Config::user_name() const {
  std::lock_guard<std::recursive_mutex> guard(mutex());
  return user_name_;
}

std::string Config::user_data_path() const {
  std::lock_guard<std::recursive_mutex> guard(mutex());
  return user_data_path_;
}

// Changes memory only; the store gets the options when a successful own-account login calls
// save_login_config.
void Config::set_login_options(bool save_password, bool auto_login) {
  std::lock_guard<std::recursive_mutex> guard(mutex());
  user_save_pwd_ = save_password;
  user_auto_login_ = auto_login;
}

std::string Config::take_saved_password_text() {
  std::lock_guard<std::recursive_mutex> guard(mutex());
  std::string text;
  text.swap(taken_password_text_);
  return text;
}

}  // namespace mev::svc::user_pl
