// Feeds arbitrary bytes to the window plug-in's two readers of outside
// text: the partner-login callback check and the login-cookie file reader.
// The check must agree with its size limit; every cookie read must have a
// name and a domain and no tab or new line in any field.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "services/gui/dialogs/partner_login_result.h"
#include "services/gui/web/login_cookie_lines.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

bool plain(const std::string& field) { return field.find_first_of("\t\n") == std::string::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Partner_Result_Check outcome = check_partner_login_result(text);
  if (size > PARTNER_RESULT_MAX_BYTES) check(outcome == Partner_Result_Check::too_large);
  check(partner_result_check_text(outcome) != nullptr);
  for (const Login_Cookie& cookie : read_login_cookie_lines(text)) {
    check(!cookie.name.empty() && !cookie.domain.empty());
    check(plain(cookie.domain) && plain(cookie.path) && plain(cookie.name) && plain(cookie.value));
  }
  return 0;
}
