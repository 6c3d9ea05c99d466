// The home page's states, driven by the browser's signals as they would
// come; the page is never shown, so no browser (and no engine) is made.

#include "services/gui/web/qhome_web_page_wnd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QMetaObject>
#include <QPushButton>
#include <QVariant>

#include "common/config/settings_catalogue.h"

namespace {

// The page has to run with the default home_page_url, because the steps below are matched against
// this exact text.
const QString kHome =
    QString::fromStdString(std::string(bo::config::settings::home_page_url.default_value));

enum Event { Before, Complete, Error, Retry };

// Reaches the page's slots by name through the meta-object. A renamed slot or a parameter that is
// no longer a QVariant makes invokeMethod return false, which is dropped here, so it shows only as
// a state that did not change.
void send(QHomeWebPageWnd& page, Event event, const QString& url) {
  switch (event) {
    case Before:
      QMetaObject::invokeMethod(&page, "on_before_navigate", Q_ARG(QVariant, QVariant(url)));
      break;
    case Complete:
      QMetaObject::invokeMethod(&page, "on_document_complete", Q_ARG(QVariant, QVariant(url)));
      break;
    case Error:
      // The error carries no address, so the page cannot tell which document failed, and the error
      // steps leave their url empty.
      QMetaObject::invokeMethod(&page, "on_navigate_error", Q_ARG(QVariant, QVariant(0)));
      break;
    case Retry: break;
  }
}

}  // namespace

// A navigation to the home address gives state 0, its completion 1 and an error 2. In the third
// case the error holds through a completion of the home page and a frame's navigation; only a new
// navigation to home returns to 0, from where completion gives 1 again.
TEST(HomePage, StateFollowsTheHomeAddressOnly) {
  struct Step {
    Event event;
    QString url;
    int state;
  };
  const QString other = "https://www.aro.example/Aro/other";
  const QString frame = "https://pallo.example/ad";
  struct Case {
    const char* label;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"loads", {{Before, kHome, 0}, {Complete, kHome, 1}}},
      {"another document leaves the state",
       {{Complete, frame, 0}, {Complete, kHome, 1}, {Complete, other, 1}, {Before, other, 1}}},
      {"an error stays until the home page is asked again",
       {{Complete, kHome, 1},
        {Error, "", 2},
        {Complete, kHome, 2},
        {Before, frame, 2},
        {Before, kHome, 0},
        {Complete, kHome, 1}}},
      {"an error while loading", {{Before, kHome, 0}, {Error, "", 2}, {Complete, kHome, 2}}},
      {"the home address exactly",
       {{Complete, kHome + "?x", 0}, {Complete, kHome.toUpper(), 0}, {Complete, kHome, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    QHomeWebPageWnd page(nullptr);
    EXPECT_EQ(page.pageState(), 0);
    EXPECT_EQ(page.currentIndex(), 0);
    for (const Step& step : c.steps) {
      send(page, step.event, step.url);
      EXPECT_EQ(page.pageState(), step.state);
      // The state doubles as the index in the stack, so the pages must be added in state order.
      EXPECT_EQ(page.currentIndex(), step.state);
    }
    EXPECT_EQ(page.browser(), nullptr);
  }
}

// The command must equal "aro" exactly: other letter case, a trailing space or an empty word emits
// nothing. The link goes out as UTF-8, which the escaped bytes in the second case pin down.
TEST(HomePage, OnlyTheLowerCaseCommandWordRunsALink) {
  struct Case {
    QString command;
    QString link;
    std::vector<std::string> links;
  };
  const Case cases[] = {
      {"aro", "aro://|exit|", {"aro://|exit|"}},
      {"aro",
       QString::fromUtf8("aro://|editvideo|a|b|c|/tmp/视频.mp4|"),
       {"aro://|editvideo|a|b|c|/tmp/\xe8\xa7\x86\xe9\xa2\x91.mp4|"}},
      {"Aro", "aro://|exit|", {}},
      {"ARO", "aro://|exit|", {}},
      {"aro ", "aro://|exit|", {}},
      {"", "aro://|exit|", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command.toStdString());
    QHomeWebPageWnd page(nullptr);
    std::vector<std::string> links;
    QObject::connect(&page, &QHomeWebPageWnd::notifyLinkCommand,
                     [&links](const std::string& link) { links.push_back(link); });
    QMetaObject::invokeMethod(&page, "slot_js_call_qt", Q_ARG(QString, c.command),
                              Q_ARG(QString, c.link));
    EXPECT_EQ(links, c.links);
  }
}

TEST(HomePage, StackHoldsLoadingBrowserAndErrorPagesByObjectName) {
  QHomeWebPageWnd page(nullptr);
  EXPECT_EQ(page.objectName(), "HomeWebPageWnd");
  EXPECT_NE(page.findChild<QWidget*>("home_page_loading"), nullptr);
  EXPECT_NE(page.findChild<QWidget*>("home_page_error"), nullptr);
  // Comparing pointers proves that the named widget is the retry button itself, not another with
  // the same name.
  EXPECT_EQ(page.findChild<QWidget*>("home_page_errorbtn"), page.retryButton());
  EXPECT_EQ(page.retryButton()->geometry(), QRect(120, 413, 235, 76));
}
