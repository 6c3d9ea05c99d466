/*
 * Builds a Netscape-format cookie text from a login record and puts it in place of the login
 * cookie file. Writing and clearing share one replacement routine, so both report errors alike and
 * leave the file readable by the user alone. Clearing writes the bare header instead of removing
 * the file.
 */
#include "services/user_pl/login/login_cookies.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "common/config/settings_catalogue.h"
#include "common/fs/atomic_file.h"
#include "common/log/log_manager.h"
#include "common/user/login_cookie_file.h"
#include "common/webapi/url_escape.h"

namespace mev::svc::user_pl {
namespace {

constexpr char HEADER[] =
    "# Netscape HTTP Cookie File\n"
    "# The second site's login cookies, written by Aro's user service.\n";

// Cookie values never hold a tab or a line end: the file's separators.
std::string field(const std::string& value) {
  // Dropping the separators keeps one value in one column of one line: "a<tab>b" becomes "ab".
  std::string out;
  for (const char c : value) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

int replace_file(const std::string& text) {
  const std::string path = bo::user::login_cookie_file_path();
  // rc is 0 or a negated errno, so the log call below negates it again for strerror.
  int rc = bo::utils::write_file_atomic(path, text.data(), text.size());
  // A file made earlier with wider rights keeps them through the
  // replacement; the cookies are the user's alone.
  if (rc == 0 && chmod(path.c_str(), 0600) != 0) rc = -errno;
  if (rc != 0) {
    bo_log(bo::common::LM_ERROR, "CLogin::set_cookies: cannot write %s: %s\n", path.c_str(),
           std::strerror(-rc));
  }
  return rc;
}

}  // namespace

std::string login_cookie_text(const Login_Info& record, const std::string& domain) {
  const std::pair<const char*, std::string> cookies[] = {
      {"u_nick", bo::utils::url_escape(record.nick, false)},
      {"u_user", record.cookie_user},
      {"u_id", record.plid},
      {"u_l", record.cookie_l},
      {"u_key", record.cookie_key},
      {"u_login", record.cookie_login},
  };
  const std::string host = field(domain);
  // The second column says whether subdomains match: ".example.com" gives TRUE, "example.com"
  // gives FALSE, and so does an empty domain.
  const char* subdomains = !host.empty() && host[0] == '.' ? "TRUE" : "FALSE";
  std::string text = HEADER;
  for (const auto& [name, value] : cookies) {
    text += host + '\t' + subdomains + "\t/\tFALSE\t0\t" + name + '\t' + field(value) + '\n';
  }
  return text;
}

int write_login_cookies(const Login_Info& record) {
  return replace_file(
      login_cookie_text(record, bo::config::setting(bo::config::settings::site2_cookie_domain)));
}

int clear_login_cookies() { return replace_file(HEADER); }

}  // namespace mev::svc::user_pl
