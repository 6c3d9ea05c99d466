#pragma once
// The record of the logged-in user. The user service owns the one instance
// and sends its address with every login-state broadcast; receivers read it
// in place while they handle the broadcast and copy what they keep.
// Texts are UTF-8.

#include <string>

struct Login_Info {
  int login_state = 0;  // 0 none or failed, 1 logged in, 3 logged out
  std::string user_name;
  std::string password;
  int user_type = 0;
  int band_type = 0;
  int token_error = 0;
  int info_error = 0;
  std::string vpid;
  std::string plid;
  std::string user_id;
  std::string email;
  std::string access_token;
  std::string expires_in;
  std::string refresh_token;
  std::string token_type;
  std::string name;
  int is_share = 0;
  int is_verified = 0;
  std::string cookie_login;
  std::string nick;
  std::string cookie_user;
  std::string cookie_l;
  std::string reserved_1;
  std::string user_pic;
  std::string cookie_key;
  std::string reserved_2;
  std::string reserved_3;
  std::string reserved_4;
  std::string reserved_5;

  // Back to "not logged in": the state, the kinds and the error codes 0 and
  // every text empty (is_share and is_verified keep their values). The
  // password's bytes are overwritten before it is emptied.
  void reset();
};
