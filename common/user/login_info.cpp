#include "common/user/login_info.h"

#include <algorithm>

namespace {

void wipe(std::string& text) {
  std::fill(text.begin(), text.end(), '\0');
  text.clear();
}

}  // namespace

void Login_Info::reset() {
  login_state = 0;
  user_type = 0;
  band_type = 0;
  token_error = 0;
  info_error = 0;
  // The password and the tokens are secrets: their bytes do not linger.
  wipe(password);
  wipe(access_token);
  wipe(refresh_token);
  for (std::string* text :
       {&user_name, &vpid, &plid, &user_id, &email, &expires_in, &token_type, &name, &cookie_login,
        &nick, &cookie_user, &cookie_l, &reserved_1, &user_pic, &cookie_key, &reserved_2,
        &reserved_3, &reserved_4, &reserved_5}) {
    text->clear();
  }
}
