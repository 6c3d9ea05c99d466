// The embedded browser's parts that need no engine: the keys it keeps from
// pages, the login-cookie reader, the extra-CA check and origins.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QSslCertificate>
#include <QUrl>

#include "services/gui/web/browser_key_filter.h"
#include "services/gui/web/extra_ca_check.h"
#include "services/gui/web/login_cookie_lines.h"
#include "services/gui/web/web_brower.h"
#include "tests/support/test_env.h"
#include "tools/sitesim/test_cert.h"

// F5 is kept from the page both alone and with Ctrl+Shift, whereas N and P are kept with Ctrl but
// pass without it. Adding Shift to Ctrl+P changes nothing.
TEST(BrowserKeys, ReloadNewOpenAndPrintNeverReachThePage) {
  struct Case {
    int key;
    Qt::KeyboardModifiers modifiers;
    bool swallowed;
  };
  const Case cases[] = {
      {Qt::Key_F5, Qt::NoModifier, true},
      {Qt::Key_F5, Qt::ControlModifier | Qt::ShiftModifier, true},
      {Qt::Key_N, Qt::ControlModifier, true},
      {Qt::Key_O, Qt::ControlModifier, true},
      {Qt::Key_P, Qt::ControlModifier, true},
      {Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier, true},
      {Qt::Key_N, Qt::NoModifier, false},
      {Qt::Key_P, Qt::ShiftModifier, false},
      {Qt::Key_A, Qt::ControlModifier, false},
      {Qt::Key_C, Qt::ControlModifier, false},
      {Qt::Key_F4, Qt::NoModifier, false},
      {Qt::Key_Return, Qt::NoModifier, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(isSwallowedBrowserKey(c.key, c.modifiers), c.swallowed);
  }
}

// Two of the six lines are plain comments, so four cookies come out, in the order written. A line
// starting with #HttpOnly_ is not a comment: it is a cookie with http_only set.
TEST(LoginCookieLines, ReadsTheLinesTheUserServiceWrites) {
  const std::string text =
      "# Netscape HTTP Cookie File\n"
      "# The second site's login cookies, written by Aro's user service.\n"
      ".pallo.com\tTRUE\t/\tFALSE\t0\tu_nick\tZo%C3%AB%20%26%20Co\n"
      ".pallo.com\tTRUE\t/\tFALSE\t0\tu_user\t\n"
      "login.pallo.com\tFALSE\t/x\tTRUE\t1893456000\tu_id\t4000000002\r\n"
      "#HttpOnly_.pallo.com\tTRUE\t/\tFALSE\t0\tu_key\tk\n";
  const std::vector<Login_Cookie> cookies = read_login_cookie_lines(text);
  ASSERT_EQ(cookies.size(), 4u);
  EXPECT_EQ(cookies[0].domain, ".pallo.com");
  EXPECT_TRUE(cookies[0].include_subdomains);
  EXPECT_EQ(cookies[0].name, "u_nick");
  // The value is handed over still percent-encoded.
  EXPECT_EQ(cookies[0].value, "Zo%C3%AB%20%26%20Co");
  // An empty value is valid, as long as the tab before it is there to make the seventh field.
  EXPECT_EQ(cookies[1].value, "");
  EXPECT_EQ(cookies[2].domain, "login.pallo.com");
  EXPECT_FALSE(cookies[2].include_subdomains);
  EXPECT_EQ(cookies[2].path, "/x");
  EXPECT_TRUE(cookies[2].secure);
  EXPECT_EQ(cookies[2].expires, 1893456000);
  // This line ends in CR LF, and the CR must not end up in the value.
  EXPECT_EQ(cookies[2].value, "4000000002");
  EXPECT_TRUE(cookies[3].http_only);
  EXPECT_EQ(cookies[3].name, "u_key");
}

// A cookie line needs exactly seven tab-separated fields, with a domain and a name that are not
// empty. The comment line has six tabs, so counting fields alone would let it through. The
// twenty-digit expiry is more than 64 bits can hold.
TEST(LoginCookieLines, SkipsLinesOfAnotherForm) {
  const char* const lines[] = {
      "",
      "# a comment\t\t\t\t\t\t",
      ".pallo.com\tTRUE\t/\tFALSE\t0\tu_id",                        // six fields
      ".pallo.com\tTRUE\t/\tFALSE\t0\tu_id\tv\textra",              // eight fields
      ".pallo.com\tyes\t/\tFALSE\t0\tu_id\tv",                      // flag
      ".pallo.com\tTRUE\t/\tFALSE\tsoon\tu_id\tv",                  // expiry
      ".pallo.com\tTRUE\t/\tFALSE\t-5\tu_id\tv",                    // negative expiry
      ".pallo.com\tTRUE\t/\tFALSE\t99999999999999999999\tu_id\tv",  // overflow
      "\tTRUE\t/\tFALSE\t0\tu_id\tv",                               // no domain
      ".pallo.com\tTRUE\t/\tFALSE\t0\t\tv",                         // no name
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    // Lines are read one at a time, so a wrongly accepted one cannot hide among the rest.
    EXPECT_TRUE(read_login_cookie_lines(line).empty());
  }
}

TEST(ExtraCaCheck, TrustsOnlyChainsOfTheExtraCaForTheirHost) {
  // Two separate sets, so a certificate that verifies under its own CA can be tried against the
  // other one.
  sitesim::Test_Certificates mine;
  sitesim::Test_Certificates other;
  std::string error;
  ASSERT_TRUE(
      sitesim::make_test_certificates(aro::test::make_temp_subdir("ca-mine").string(), mine, error))
      << error;
  ASSERT_TRUE(sitesim::make_test_certificates(aro::test::make_temp_subdir("ca-other").string(),
                                              other, error))
      << error;
  const QList<QSslCertificate> certs =
      QSslCertificate::fromPath(QString::fromStdString(mine.cert_file));
  ASSERT_EQ(certs.size(), 1);
  const QByteArray der = certs.front().toDer();
  // The size is passed because DER is binary and may hold zero bytes, where a plain C string would
  // stop.
  const std::vector<std::string> chain{std::string(der.constData(), der.size())};
  const std::string missing = (aro::test::temp_dir() / "no-such-ca.pem").string();
  struct Case {
    const char* label;
    std::vector<std::string> chain;
    std::string ca;
    std::string host;
    bool trusted;
  };
  const Case cases[] = {
      {"its CA, its address", chain, mine.ca_file, "127.0.0.1", true},
      {"its CA, its name", chain, mine.ca_file, "localhost", true},
      {"another host", chain, mine.ca_file, "www.aro.example", false},
      {"another address", chain, mine.ca_file, "127.0.0.2", false},
      {"another CA", chain, other.ca_file, "127.0.0.1", false},
      {"no CA file set", chain, "", "127.0.0.1", false},
      {"a CA file that is not there", chain, missing, "127.0.0.1", false},
      {"no certificate", {}, mine.ca_file, "127.0.0.1", false},
      {"not a certificate", {std::string("garbage")}, mine.ca_file, "127.0.0.1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string why;
    EXPECT_EQ(chainVerifiesAgainstCaFile(c.chain, c.ca, c.host, &why), c.trusted) << why;
    if (!c.trusted) {
      // A refusal must also give its reason; an empty text fails the case.
      EXPECT_FALSE(why.empty());
    }
  }
}

// Path and query play no part, the host is compared without regard to case, and a missing port
// means the scheme's default: https without a port equals :443 but not :8443. The name with www
// and the one without are different hosts.
TEST(Origins, SameOriginNeedsSchemeHostAndPort) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"https://www.aro.example/Aro/index20", "https://www.aro.example/other?x=1", true},
      {"https://www.aro.example/", "https://WWW.ARO.EXAMPLE:443/", true},
      {"https://www.aro.example/", "http://www.aro.example/", false},
      {"https://www.aro.example/", "https://www.aro.example:8443/", false},
      {"https://www.aro.example/", "https://aro.example/", false},
      {"https://127.0.0.1:4443/", "https://127.0.0.1:4444/", false},
      {"https://www.aro.example/", "file:///etc/passwd", false},
      {"https://www.aro.example/", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " " + c.b);
    EXPECT_EQ(sameOrigin(QUrl(c.a), QUrl(c.b)), c.same);
  }
}
