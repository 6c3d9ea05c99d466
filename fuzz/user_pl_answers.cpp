// Feeds arbitrary bytes to the user service's readers of the first site's
// answers (token, user information, external login, correspondence,
// binding, subscriptions) and of the external login page, and checks that
// each leaves the record in a state its caller can take: a token answer
// either gives an account kind the service knows or one of its own error
// codes, and the other readers' error codes stay within their bases.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/user/login_info.h"
#include "services/user_pl/login/error_codes.h"
#include "services/user_pl/login/open_api_answers.h"

namespace {

using namespace mev::svc::user_pl;

void check(bool condition) {
  if (!condition) std::abort();
}

bool in_base(int code, int base) { return code >= base && code < base + 100000; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string answer(reinterpret_cast<const char*>(data), size);

  Login_Info token;
  token.user_name = "someone";
  const int rc = read_token_answer(answer, token);
  if (rc == 0) {
    check(token.token_error == 0);
    check(token.user_type == 0 || token.user_type == 1 || token.user_type == 3 ||
          token.user_type == 5);
    check(token.nick == "someone");
  } else {
    check(token.token_error == TOKEN_NOT_JSON || in_base(token.token_error, TOKEN_API));
    check(token.user_type == 0);
  }

  Login_Info info;
  const int info_rc = read_my_info_answer(answer, info);
  check(info_rc == 0 || info_rc == INFO_NOT_JSON || in_base(info_rc, INFO_API));
  check(info_rc == info.info_error);

  Login_Info third;
  read_third_login_answer(answer, third);
  Login_Info correspond;
  if (read_correspond_answer(answer, correspond)) check(!correspond.plid.empty());

  Login_Info band;
  const int band_rc = read_band_answer(answer, band);
  check(band.info_error == 0 || band.info_error == BAND_QUERY_NOT_JSON ||
        in_base(band.info_error, BAND_REFUSED));
  if (band_rc == 0) check(band.info_error == 0);

  Login_Info bind;
  std::string error_text;
  read_check_and_band_answer(answer, bind, &error_text);
  check(bind.info_error == 0 || bind.info_error == BAND_NOT_JSON ||
        in_base(bind.info_error, BAND_REFUSED));

  read_following_answer(answer);
  read_friendship_answer(answer, "someone");
  Login_Page page;
  read_login_page(answer, &page);
  return 0;
}
