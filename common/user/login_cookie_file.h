#pragma once
// Where the user service leaves the second site's login cookies for the
// window layer's web profile: the file "cookies" in the data folder, in the
// Netscape cookie-file format (one cookie a line: domain, subdomains flag,
// path, secure flag, expiry (0: for the session), name, value; tab
// separated; "#" lines are comments). Mode 0600, always replaced as a whole.

#include <string>

namespace bo::user {

std::string login_cookie_file_path();

}  // namespace bo::user
