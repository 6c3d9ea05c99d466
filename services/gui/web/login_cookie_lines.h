#pragma once
// Reader of the login-cookie file the user service writes for the web
// pages (Netscape cookie-file lines: domain, subdomains flag, path, secure
// flag, expiry in seconds since 1970 (0: for the session), name, value;
// tab separated; "#" starts a comment, except "#HttpOnly_" before a
// domain). Lines that do not have that form are skipped.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct Login_Cookie {
  std::string domain;
  bool include_subdomains = false;
  std::string path;
  bool secure = false;
  bool http_only = false;
  std::int64_t expires = 0;
  std::string name;
  std::string value;
};

std::vector<Login_Cookie> read_login_cookie_lines(std::string_view text);
