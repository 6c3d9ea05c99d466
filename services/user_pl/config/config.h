#pragma once
// The user service's configuration items. They have no file of their own:
// the basic service sends its whole store with "internal.put-config", and
// the service writes back through "service-name.basic.put-config".
//
// "user_pwd" is only read: a value found there (the Base64 text that older
// versions kept) is taken out once, to be moved into the secret store, and
// the item stays empty; remembered passwords never live in the store.

#include <string>

#include "common/config/config_manager_json.h"
#include "common/module/singleton.h"

namespace mev::svc::user_pl {

class Config : public ebo::utils::Config_Manager_Json, public bo::common::Singleton<Config> {
 public:
  Config();

  int set_defaults() override;
  int register_items() override;
  // Makes "user_data_path" name an existing folder.
  int apply() override;

  // "internal.put-config": takes the values of its own keys; -1 when the
  // text is not a JSON object.
  int take(const std::wstring& json_text);
  // "internal.get-config": the items the request's keys name, as an object
  // of texts; -1 when the request is not a JSON object.
  int answer(const std::wstring& request, std::wstring* answer);

  bool save_password() const;
  bool auto_login() const;
  std::string user_name() const;
  std::string user_data_path() const;
  void set_login_options(bool save_password, bool auto_login);
  // The "user_pwd" text last taken from the store (then forgotten); empty
  // when there was none.
  std::string take_saved_password_text();

 private:
  bool user_save_pwd_ = false;
  bool user_auto_login_ = true;
  std::string user_name_;
  std::string user_pwd_;
  std::string user_data_path_;
  std::string taken_password_text_;
};

}  // namespace mev::svc::user_pl
