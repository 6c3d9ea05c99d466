// The home page in the real engine, against the simulator's product page:
// its script's calls reach the link-command runner once; frames, pages of
// other origins and followed links reach nothing; failures show the error
// panel and a retry brings the page back. One page serves the suite (one
// engine page process); the tests that need a fresh profile make their own.

#include "services/gui/web/qhome_web_page_wnd.h"

#include <gtest/gtest.h>

#include <memory>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QPushButton>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "services/gui/web/web_brower.h"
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

// Stands in for the desktop's browser.
class UrlRecorder : public QObject {
  Q_OBJECT
 public:
  std::vector<QUrl> opened;

 public slots:
  void open(const QUrl& url) { opened.push_back(url); }
};

const std::string kSentinel = "aro://|sentinel|";

class HomePageEngine : public aro::test::Sitesim_Fixture {
 protected:
  static void TearDownTestSuite() {
    delete s_page;
    s_page = nullptr;
  }

  void SetUp() override {
    Sitesim_Fixture::SetUp();
    QDesktopServices::setUrlHandler("https", &m_recorder, "open");
    QDesktopServices::setUrlHandler("http", &m_recorder, "open");
  }

  void TearDown() override {
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("http");
    if (s_page) QObject::disconnect(s_page, &QHomeWebPageWnd::notifyLinkCommand, nullptr, nullptr);
    Sitesim_Fixture::TearDown();
  }

  // The suite's page, shown and loaded with the simulator's page variant.
  QHomeWebPageWnd& page(const std::string& variant = "") {
    sim().set_value("home_page_variant", variant);
    if (!s_page) {
      s_page = new QHomeWebPageWnd(nullptr);
      s_page->resize(900, 700);
      s_page->show();
    } else {
      s_page->retryButton()->click();
    }
    QObject::connect(s_page, &QHomeWebPageWnd::notifyLinkCommand, s_page,
                     [this](const std::string& link) { m_links.push_back(link); });
    if (variant.empty()) {
      EXPECT_TRUE(pump_until([] { return s_page->pageState() == 1; }));
      EXPECT_EQ(s_page->currentIndex(), 1);
    }
    return *s_page;
  }

  static void run(QHomeWebPageWnd& page, const QString& script) {
    page.browser()->page()->runJavaScript(script);
  }

  bool waitForLinks(std::size_t n) {
    return pump_until([&] { return m_links.size() >= n; });
  }

  static QHomeWebPageWnd* s_page;
  std::vector<std::string> m_links;
  UrlRecorder m_recorder;
  aro::test::Log_Capture m_log;
};

QHomeWebPageWnd* HomePageEngine::s_page = nullptr;

}  // namespace

TEST_F(HomePageEngine, APageButtonRunsItsLinkOnce) {
  QHomeWebPageWnd& home = page();
  run(home, "document.getElementById('exit').click();");
  ASSERT_TRUE(waitForLinks(1));
  // A later call proves nothing else was on its way.
  run(home, "window.external.execute('aro', 'aro://|sentinel|');");
  ASSERT_TRUE(waitForLinks(2));
  EXPECT_EQ(m_links, (std::vector<std::string>{"aro://|exit|", kSentinel}));
  EXPECT_EQ(m_log.lines_with("window.external.execute with 2 argument(s): S_OK"), 2u);
}

TEST_F(HomePageEngine, TheCommandWordIsCaseSensitiveAndArgumentsAreCounted) {
  QHomeWebPageWnd& home = page();
  run(home,
      "document.getElementById('capital').click();"
      "window.external.execute('aro');"
      "window.external.execute('aro', 'aro://|exit|', 'third');"
      "window.external.execute('aro', 'aro://|sentinel|');");
  ASSERT_TRUE(waitForLinks(1));
  EXPECT_TRUE(pump_until([&] { return m_log.lines_with("DISP_E_BADPARAMCOUNT") == 1; }));
  EXPECT_EQ(m_links, (std::vector<std::string>{kSentinel}));
  EXPECT_EQ(m_log.lines_with("DISP_E_PARAMNOTOPTIONAL"), 1u);
}

TEST_F(HomePageEngine, AFrameOfAnotherOriginReachesNothing) {
  page("iframe");
  ASSERT_TRUE(pump_until([] { return s_page->pageState() == 1; }));
  // The page calls once the frame has loaded (and tried).
  ASSERT_TRUE(waitForLinks(1));
  EXPECT_EQ(journal().count(Peer::site2, "/aro_probe/done"), 1u);
  const auto done = journal().find(Peer::site2, "/aro_probe/done");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].query_param("from"), "frame");
  EXPECT_EQ(m_links, (std::vector<std::string>{kSentinel}));
}

TEST_F(HomePageEngine, PagesOfAnotherOriginInTheWindowReachNothing) {
  for (const char* variant : {"navigate", "redirect"}) {
    SCOPED_TRACE(variant);
    const std::size_t refusedBefore = m_log.lines_with("is refused");
    page(variant);
    // The second site's page called the bridge: refused at the bridge.
    ASSERT_TRUE(pump_until([&] { return m_log.lines_with("is refused") > refusedBefore; }));
    // The engine's network work needs this thread's events: wait while
    // handling them.
    ASSERT_TRUE(pump_until([&] { return journal().count(Peer::site2, "/aro_probe/done") >= 1; }));
    EXPECT_TRUE(m_links.empty());
    journal().clear();
  }
}

TEST_F(HomePageEngine, ALinkToAnotherOriginOpensInTheDesktopBrowser) {
  QHomeWebPageWnd& home = page();
  run(home, "document.getElementById('away').click();");
  ASSERT_TRUE(pump_until([&] { return !m_recorder.opened.empty(); }));
  EXPECT_EQ(m_recorder.opened[0].path(), "/aro_probe/top");
  EXPECT_EQ(m_recorder.opened[0].port(), sim().https_port(Peer::site2));
  run(home, "window.external.execute('aro', 'aro://|sentinel|');");
  ASSERT_TRUE(waitForLinks(1));
  EXPECT_EQ(m_links, (std::vector<std::string>{kSentinel}));
  EXPECT_EQ(journal().count(Peer::site2, "/aro_probe/top"), 0u);
  EXPECT_EQ(home.pageState(), 1);
}

TEST_F(HomePageEngine, FailuresShowTheErrorPanelAndRetryBringsThePageBack) {
  struct Case {
    const char* label;
    sitesim::Fault fault;
  };
  Case cases[] = {{"status 500", {}}, {"dropped connection", {}}};
  cases[0].fault.status = 500;
  cases[1].fault.kind = sitesim::Fault_Kind::drop_mid_body;
  page();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    set_fault(Peer::product, "/Aro/index20", c.fault);
    s_page->retryButton()->click();
    ASSERT_TRUE(pump_until([] { return s_page->pageState() == 2; }));
    EXPECT_EQ(s_page->currentIndex(), 2);
    clear_faults();
    s_page->retryButton()->click();
    EXPECT_EQ(s_page->pageState(), 0);
    ASSERT_TRUE(pump_until([] { return s_page->pageState() == 1; }));
  }
}

TEST_F(HomePageEngine, AnEndedPageProcessShowsTheErrorPanelAndRetryRecovers) {
  QHomeWebPageWnd& home = page();
  // The engine's own debug address ends the page's process.
  home.browser()->page()->load(QUrl("chrome://kill"));
  ASSERT_TRUE(pump_until([&] { return home.pageState() == 2; }));
  EXPECT_EQ(home.currentIndex(), 2);
  EXPECT_GE(m_log.lines_with("the page's process ended"), 1u);
  home.retryButton()->click();
  ASSERT_TRUE(pump_until([&] { return home.pageState() == 1; }));
  run(home, "window.external.execute('aro', 'aro://|sentinel|');");
  ASSERT_TRUE(waitForLinks(1));
}

TEST_F(HomePageEngine, ASlowPageShowsTheLoadingAnimationFirst) {
  page();
  sitesim::Fault slow;
  slow.delay_ms = 300;
  set_fault(Peer::product, "/Aro/index20", slow);
  s_page->retryButton()->click();
  EXPECT_EQ(s_page->currentIndex(), 0);
  ASSERT_TRUE(pump_until([] { return s_page->pageState() == 1; }));
}

TEST_F(HomePageEngine, PageKeysExceptReloadNewOpenAndPrintReachThePage) {
  QHomeWebPageWnd& home = page();
  // Script answers arrive later: they write into shared state, never into
  // this frame, which may be gone by then.
  auto ready = std::make_shared<bool>(false);
  home.browser()->page()->runJavaScript(
      "window.keys = []; document.addEventListener('keydown', function (e) {"
      " keys.push((e.ctrlKey ? 'C-' : '') + e.key.toLowerCase()); }, true); true;",
      [ready](const QVariant&) { *ready = true; });
  ASSERT_TRUE(pump_until([&] { return *ready; }));
  QWebEngineView* view = home.browser()->view();
  view->setFocus();
  ASSERT_TRUE(pump_until([&] { return view->focusProxy() != nullptr; }));
  QWidget* target = view->focusProxy();
  const std::pair<int, Qt::KeyboardModifiers> keys[] = {
      {Qt::Key_F5, Qt::NoModifier},     {Qt::Key_N, Qt::ControlModifier},
      {Qt::Key_A, Qt::NoModifier},      {Qt::Key_O, Qt::ControlModifier},
      {Qt::Key_P, Qt::ControlModifier}, {Qt::Key_B, Qt::ControlModifier},
  };
  for (const auto& [key, modifiers] : keys) {
    const QString text = modifiers == Qt::NoModifier ? QString(QChar(key)).toLower() : QString();
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(target, &press);
    QCoreApplication::sendEvent(target, &release);
  }
  struct Answer {
    bool asked = false;
    QString keys;
  };
  auto answer = std::make_shared<Answer>();
  ASSERT_TRUE(pump_until([&] {
    if (!answer->asked) {
      answer->asked = true;
      home.browser()->page()->runJavaScript("keys.join(',')", [answer](const QVariant& v) {
        answer->keys = v.toString();
        answer->asked = false;
      });
    }
    return answer->keys.count(',') >= 1;
  }));
  EXPECT_EQ(answer->keys.toStdString(), "a,C-b");
}

TEST_F(HomePageEngine, WithoutTheExtraCaThePageFailsAndTheViewWaitsForTheFirstShow) {
  write_settings({{"ca_file", ""}});
  QHomeWebPageWnd home(nullptr);
  home.resize(600, 400);
  EXPECT_EQ(home.browser(), nullptr);
  home.show();
  ASSERT_NE(home.browser(), nullptr);
  ASSERT_TRUE(pump_until([&] { return home.pageState() == 2; }));
  EXPECT_GE(m_log.lines_with("is refused"), 1u);
  EXPECT_EQ(journal().count(Peer::product, "/Aro/index20"), 0u);
}

#include "home_page_engine_test.moc"
