#pragma once
// The second site's login cookies (u_nick, u_user, u_id, u_l, u_key,
// u_login) for the embedded browser, written to the login cookie file
// (common/user/login_cookie_file.h) for the domain of the setting
// "site2_cookie_domain". They carry no expiry, so they last for the
// browser's session; clearing leaves the file without them.

#include <string>

#include "common/user/login_info.h"

namespace mev::svc::user_pl {

// The file's text for the record's cookies (u_nick percent-encoded).
std::string login_cookie_text(const Login_Info& record, const std::string& domain);

// 0, or minus the system error when the file cannot be replaced.
int write_login_cookies(const Login_Info& record);
int clear_login_cookies();

}  // namespace mev::svc::user_pl
