// Partner login in the real engine against the simulator's passport pages:
// each partner button leads through the partner's form to the callback,
// whose text goes unchanged to the user service once and closes the
// dialogs; look-alike callbacks and unusable texts send nothing.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEnginePage>

#include "common/text/text_convert.h"
#include "services/gui/dialogs/login_3rd_wnd.h"
#include "services/gui/dialogs/login_wnd.h"
#include "services/gui/dialogs/partner_login.h"
#include "services/gui/core/ui_registry.h"
#include "services/gui/widgets/qdialog_helper.h"
#include "tests/services/gui/frame/recording_host.h"
#include "tests/support/log_capture.h"
#include "tests/support/qt_pump.h"
#include "tests/support/sitesim_fixture.h"

using sitesim::Peer;

namespace {

// The real engine on a loaded machine (CI on two cores, the suite in
// parallel) may take a while over one page: a generous bound, never a wait
// when the condition already holds.
bool pump_until(const std::function<bool()>& pred,
                std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  return aro::test::pump_until(pred, timeout);
}

constexpr char kThirdLogin[] = "user_pl.3rd-login";

// Plays the user on the partner's form: submits it whenever it loads in
// the partner page's browser, and keeps the addresses the browser loaded.
class PartnerUser : public QObject {
 public:
  void watch(login3rdWnd* page) {
    QWebEnginePage* web = page->browser()->page();
    connect(web, &QWebEnginePage::loadFinished, this, [this, web](bool) {
      loaded.push_back(web->url());
      if (web->url().path() == "/partner_thirdLoginForm")
        web->runJavaScript("document.querySelector('#login [type=submit]').click();");
    });
  }
  std::vector<QUrl> loaded;
};

class PartnerLoginEngine : public aro::test::Sitesim_Fixture {
 protected:
  void SetUp() override {
    Sitesim_Fixture::SetUp();
    UiRegistry::instance().reset();
  }

  std::wstring lastBody() const {
    return bo::common::to_wide(sim().value("partner_login_last_body"));
  }

  Recording_Host m_host;
  aro::test::Log_Capture m_log;
};

}  // namespace

TEST_F(PartnerLoginEngine, EachPartnerButtonSendsTheCallbackTextOnceAndClosesTheDialogs) {
  struct Case {
    const char* site;
    void (loginWnd::*click)();
  };
  const Case cases[] = {
      {"alipay", &loginWnd::click3rdPay},
      {"sina", &loginWnd::click3rdSinaWeibo},
      {"qzone", &loginWnd::click3rdQZone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.site);
    m_host.clear();
    journal().clear();
    loginWnd dialog(nullptr);
    dialog.setResult(-1);
    PartnerUser user;
    // The partner dialog runs modally inside the click; the user acts in it.
    QTimer driver;
    QDialogHelper* seen = nullptr;
    driver.setInterval(5);
    QObject::connect(&driver, &QTimer::timeout, [&] {
      auto* helper = qobject_cast<QDialogHelper*>(QApplication::activeModalWidget());
      if (!helper || helper == seen) return;
      if (auto* page = helper->findChild<login3rdWnd*>()) {
        seen = helper;
        user.watch(page);
      }
    });
    driver.start();
    // Bound to the driver, so it goes with this case.
    QTimer::singleShot(60000, &driver, [&] {
      if (seen && seen->isVisible()) seen->reject();
    });
    (dialog.*c.click)();
    driver.stop();
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(seen->isVisible());
    const std::vector<Recorded_Call> sent = m_host.calls_to(kThirdLogin);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].payload, lastBody());
    EXPECT_NE(sent[0].payload.find(L"\"trdInfo\""), std::wstring::npos);
    const auto entries = journal().find(Peer::site1, "/partner_thirdLoginEntry");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].https);
    EXPECT_EQ(entries[0].query_param("tlsite"), c.site);
    EXPECT_EQ(entries[0].query_param("tlclient"), "vsebo");
  }
  // Only the text's size and the check's outcome reach the log.
  EXPECT_EQ(m_log.lines_with("3rd login navigate result json:"), 3u);
  EXPECT_EQ(m_log.text().find("trd-token"), std::string::npos);
}

TEST_F(PartnerLoginEngine, LookAlikeCallbacksAndUnusableTextsSendNothing) {
  struct Case {
    const char* outcome;
    Peer peer;  // where the browser ends
    const char* path;
    bool failureShown;  // the page says the login failed
  };
  const Case cases[] = {
      {"decoy", Peer::site2, "/partner_thirdLoginCallback", false},
      {"case", Peer::site1, "/partner_thirdlogincallback", false},
      {"http", Peer::site1, "/partner_thirdLoginCallback", false},
      {"not_json", Peer::site1, "/partner_thirdLoginCallback", true},
      {"huge", Peer::site1, "/partner_thirdLoginCallback", true},
  };
  QDialogHelper helper(QString::fromUtf8("用户登录"), nullptr);
  auto* page = new login3rdWnd(&helper);
  auto* layout = new QVBoxLayout(helper.contentWidget());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(page);
  helper.resize(650, 423);
  helper.show();
  PartnerUser user;
  user.watch(page);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outcome);
    sim().set_value("partner_login_outcome", c.outcome);
    journal().clear();
    user.loaded.clear();
    page->failureLabel()->hide();
    page->browser()->show();
    page->openPartnerLogin(3);
    ASSERT_TRUE(pump_until([&] {
      return !user.loaded.empty() && user.loaded.back().path() == c.path &&
             user.loaded.back().port() == (c.peer == Peer::site2 ? sim().https_port(Peer::site2)
                                           : std::string(c.outcome) == "http"
                                               ? sim().port(Peer::site1)
                                               : sim().https_port(Peer::site1));
    }));
    if (c.failureShown) {
      ASSERT_TRUE(pump_until([&] { return page->failureLabel()->isVisible(); }));
      EXPECT_EQ(m_log.lines_with(std::string(c.outcome) == "huge" ? "bytes, too large"
                                                                  : "bytes, not JSON"),
                1u);
    }
    EXPECT_TRUE(m_host.calls_to(kThirdLogin).empty());
    EXPECT_TRUE(helper.isVisible());
  }

  // A refusal the site answers as an object is the user service's to judge.
  sim().set_value("partner_login_outcome", "error");
  page->failureLabel()->hide();
  page->browser()->show();
  page->openPartnerLogin(2);
  ASSERT_TRUE(pump_until([&] { return !m_host.calls_to(kThirdLogin).empty(); }));
  EXPECT_EQ(m_host.calls_to(kThirdLogin)[0].payload, lastBody());
  EXPECT_NE(lastBody().find(L"\"error\""), std::wstring::npos);
  EXPECT_TRUE(pump_until([&] { return !helper.isVisible(); }));
  EXPECT_EQ(helper.result(), QDialog::Accepted);
}
