// The partner login's addresses and the check of its result text (no
// engine needed).

#include <gtest/gtest.h>

#include <string>

#include <QUrl>

#include "services/gui/dialogs/partner_login.h"
#include "services/gui/dialogs/partner_login_result.h"
#include "tests/support/scoped_settings.h"

// Exercises the partner login's helpers as plain functions, each through a table or a run of
// calls. The passport base comes from settings held only for one test, so the entry addresses and
// the callback check are judged against a known server. The result check takes just a text and
// answers with one of four outcomes. Together they cover the way in, the recognition of the way
// back and the acceptance of what came back.
TEST(PartnerLogin, EntryAddressesCarryTheSiteWord) {
  // The base ends in a slash here, yet the expected address has only one before the path, so
  // joining the two must not double it.
  aro::test::Scoped_Settings settings({{"site1_passport_base", "https://127.0.0.1:4443/"}});
  const QString base = "https://127.0.0.1:4443/partner_thirdLoginEntry?tlclient=vsebo&tlsite=";
  EXPECT_EQ(partnerLoginEntryUrl(1), base + "alipay");
  EXPECT_EQ(partnerLoginEntryUrl(2), base + "sina");
  EXPECT_EQ(partnerLoginEntryUrl(3), base + "qzone");
  // Numbers outside 1 to 3 still give an address, with the site word left empty.
  EXPECT_EQ(partnerLoginEntryUrl(0), base);
  EXPECT_EQ(partnerLoginEntryUrl(4), base);
}

TEST(PartnerLogin, TheCallbackIsKnownByItsParsedAddress) {
  aro::test::Scoped_Settings settings({{"site1_passport_base", "https://passport.vesto.com"}});
  struct Case {
    const char* url;
    bool callback;
  };
  // Scheme, host, port, user part and path all count, and the path's case matters too; a query is
  // ignored. An explicit :443 equals no port under https, while a path reaching the callback
  // through ".." is refused.
  const Case cases[] = {
      {"https://passport.vesto.com/partner_thirdLoginCallback", true},
      {"https://passport.vesto.com/partner_thirdLoginCallback?code=abc&x=1", true},
      {"https://PASSPORT.vesto.com:443/partner_thirdLoginCallback?code=abc", true},
      {"http://passport.vesto.com/partner_thirdLoginCallback?code=abc", false},
      {"https://passport.vesto.com:8443/partner_thirdLoginCallback", false},
      {"https://evil.example/partner_thirdLoginCallback", false},
      {"https://passport.vesto.com.evil.example/partner_thirdLoginCallback", false},
      {"https://evil.example/?https://passport.vesto.com/partner_thirdLoginCallback", false},
      {"https://user@passport.vesto.com/partner_thirdLoginCallback", false},
      {"https://passport.vesto.com/partner_thirdlogincallback", false},
      {"https://passport.vesto.com/partner_thirdLoginCallbackX", false},
      {"https://passport.vesto.com/partner_thirdLoginCallback/more", false},
      {"https://passport.vesto.com/x/../partner_thirdLoginCallback", false},
      // An unreserved letter written with its code is the same address.
      {"https://passport.vesto.com/partner_third%4CoginCallback", true},
      {"https://passport.vesto.com/", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(isPartnerLoginCallback(QUrl(c.url)), c.callback);
  }
}

TEST(PartnerLogin, OnlyOneSmallJsonObjectIsALoginResult) {
  struct Case {
    const char* label;
    std::string text;
    Partner_Result_Check check;
  };
  // The wrapping takes 8 bytes, 6 before the filler and 2 after it, so big is 8 bytes over the
  // maximum and limit is exactly at it.
  const std::string big = "{\"a\":\"" + std::string(PARTNER_RESULT_MAX_BYTES, 'x') + "\"}";
  const std::string limit = "{\"a\":\"" + std::string(PARTNER_RESULT_MAX_BYTES - 8, 'x') + "\"}";
  const Case cases[] = {
      {"object", R"({"data":{"trdInfo":{"uid":"1"}}})", Partner_Result_Check::ok},
      {"error object", R"({"error":{"code":21327}})", Partner_Result_Check::ok},
      {"with blanks around", " \n{\"a\":1}\n ", Partner_Result_Check::ok},
      {"at the limit", limit, Partner_Result_Check::ok},
      {"over the limit", big, Partner_Result_Check::too_large},
      {"array", "[1,2]", Partner_Result_Check::not_object},
      {"text", "Login finished.", Partner_Result_Check::not_json},
      {"empty", "", Partner_Result_Check::not_json},
      {"two objects", "{}{}", Partner_Result_Check::not_json},
      {"trailing text", "{\"a\":1} ok", Partner_Result_Check::not_json},
      {"deep", std::string(2000, '[') + std::string(2000, ']'), Partner_Result_Check::not_json},
      {"deep object", std::string(300, '{') + std::string(300, '}'),
       Partner_Result_Check::not_json},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(check_partner_login_result(c.text), c.check);
  }
  // Guards the 8 used above: if the wrapping changes, the limit case would no longer test the
  // boundary.
  EXPECT_EQ(limit.size(), PARTNER_RESULT_MAX_BYTES);
}
