// The navigation bar of a real main frame: the running-upload counter, the
// head button through the login notices the router delivers, and which
// client each button asks for.

#include <gtest/gtest.h>

#include <QPushButton>

#include <memory>
#include <vector>

#include "common/user/login_info.h"
#include "services/gui/main/gui_framework.h"
#include "services/gui/main/mainframe/mainframe.h"
#include "services/gui/works/qworks_manager.h"
#include "services/gui/works/upload_pallo_panel.h"
#include "services/gui/works/upload_vesto_panel.h"
#include "services/gui/shell/qnavigation_wnd.h"
#include "tests/services/gui/shell/shell_test_util.h"
#include "tests/support/plugin_harness.h"
#include "tests/support/scoped_settings.h"

namespace {

using shell_test::on_worker;
using shell_test::pump_until;

class NavigationBar : public ::testing::Test {
 protected:
  void SetUp() override {
    aro::test::keep_servers_local();
    MainFrame::setTrayProbe([] { return false; });
    // The upload tab asks logged-out users to log in: no modal window here.
    QWorksManager::setLoginWindowOpener([] {});
    GUI_Framework::instance().set_host_entry(host_.host_entry());
    frame_ = std::make_unique<MainFrame>("");
    bar_ = frame_->navigation();
  }
  void TearDown() override {
    frame_.reset();
    GUI_Framework::instance().set_host_entry(nullptr);
    MainFrame::setTrayProbe(nullptr);
    QWorksManager::setLoginWindowOpener(nullptr);
  }

  // Delivers a login notice as the user service does, from its thread,
  // then rewrites and frees its record at once; waits until the bar has
  // handled it.
  void notify(int state, const std::string& name, const std::string& nick) {
    auto record = std::make_unique<Login_Info>();
    record->login_state = state;
    record->user_name = name;
    record->nick = nick;
    int heard = 0;
    QObject context;
    QObject::connect(frame_.get(), &MainFrame::notifyLoginInfo, &context, [&] { ++heard; });
    on_worker([&] {
      frame_->routeHostMessage(nullptr, 0, nullptr, nullptr, record.get());
      record->login_state = 99;
      record->user_name.assign(300, 'x');
      record->nick.assign(300, 'y');
      record.reset();
    });
    ASSERT_TRUE(pump_until([&] { return heard > 0; }));
    QCoreApplication::processEvents();
  }

  aro::test::Plugin_Harness host_;
  std::unique_ptr<MainFrame> frame_;
  QNavigationWnd* bar_ = nullptr;
};

TEST_F(NavigationBar, CounterShowsTheSumOfBothSitesUpToNinetyNine) {
  const struct {
    int first_site;
    unsigned second_site;
    const char* shown;  // nullptr: hidden
  } cases[] = {
      {60, 50, "99"}, {0, 0, nullptr}, {3, 4, "7"},  {99, 0, "99"},
      {0, 100, "99"}, {1, 0, "1"},     {-5, 2, "2"}, {0, 4000000000u, "99"},
  };
  for (const auto& c : cases) {
    bar_->update_vesto_uploading_count(c.first_site);
    bar_->update_uploading_count(c.second_site);
    const std::string label = std::to_string(c.first_site) + "+" + std::to_string(c.second_site);
    EXPECT_EQ(bar_->uploadCounter()->isVisibleTo(bar_), c.shown != nullptr) << label;
    if (c.shown) {
      EXPECT_EQ(bar_->uploadCounter()->text().toStdString(), c.shown) << label;
    }
  }
}

// The works manager's two upload pages report their running uploads; the
// frame carries both to the counter, a negative second-site count as none.
TEST_F(NavigationBar, TheUploadPagesCountsReachTheCounterThroughTheFrame) {
  auto* first = frame_->worksManager()->findChild<QUploadVesToPanel*>();
  auto* second = frame_->worksManager()->findChild<QUploadPaLloPanel*>();
  ASSERT_TRUE(first && second);
  const auto shown = [this] {
    return bar_->uploadCounter()->isVisibleTo(bar_) ? bar_->uploadCounter()->text().toStdString()
                                                    : std::string("hidden");
  };
  emit first->notify_uploading_count(3);
  emit second->notify_uploading_count(4);
  EXPECT_EQ(shown(), "7");
  emit second->notify_uploading_count(-2);
  EXPECT_EQ(shown(), "3");
  emit first->notify_uploading_count(0);
  EXPECT_EQ(shown(), "hidden");
}

// The counter sits on the top right of 上传, also after the head button's
// name moved that button along the bar.
TEST_F(NavigationBar, CounterSitsOnTheUploadButtonWhereverTheButtonMoves) {
  frame_->resize(1064, 710);
  frame_->show();
  bar_->update_vesto_uploading_count(2);
  const QWidget* upload = bar_->findChild<QWidget*>("QNavigationWnd_m_btnUpload");
  ASSERT_NE(upload, nullptr);
  for (const char* name : {"Al", "a rather long user name", ""}) {
    if (*name)
      notify(1, name, "");
    else
      notify(3, "", "");
    bar_->update_vesto_uploading_count(2);
    QCoreApplication::processEvents();
    const QRect button(upload->mapTo(bar_, QPoint(0, 0)), upload->size());
    const QRect counter = bar_->uploadCounter()->geometry();
    EXPECT_TRUE(button.intersects(counter)) << name;
    EXPECT_GE(counter.center().x(), button.center().x()) << name;
    EXPECT_LE(counter.top(), button.center().y()) << name;
  }
}

TEST_F(NavigationBar, HeadButtonFollowsTheLoginStatesFromACopyOfTheRecord) {
  QPushButton* head = bar_->headButton();
  bar_->update_vesto_uploading_count(3);

  notify(1, "alice@example.org", "Al");
  EXPECT_EQ(head->text().toStdString(), "Al");
  EXPECT_EQ(head->width(), head->fontMetrics().horizontalAdvance("Al"));
  ASSERT_TRUE(bar_->user().has_value());
  EXPECT_EQ(bar_->user()->user_name, "alice@example.org");

  // A longer name after a short one is measured afresh, not against the
  // short name's width.
  notify(1, "bob", "");
  EXPECT_EQ(head->text().toStdString(), "bob");
  notify(1, "a rather long user name", "");
  EXPECT_TRUE(head->text().endsWith(QChar(0x2026))) << head->text().toStdString();
  EXPECT_LE(head->width(), 50);

  // State 2 is logged in too.
  notify(2, "carol", "Carol");
  EXPECT_EQ(head->text().toStdString(), "Carol");
  ASSERT_TRUE(bar_->user().has_value());
  EXPECT_EQ(bar_->user()->user_name, "carol");

  notify(3, "", "");
  EXPECT_EQ(head->text().toStdString(), "登录");
  EXPECT_EQ(head->size(), QSize(50, 50));
  EXPECT_FALSE(bar_->user().has_value());
  EXPECT_FALSE(bar_->uploadCounter()->isVisibleTo(bar_));

  // Any other state is a failed login that forgets the user.
  for (int state : {0, 7}) {
    notify(1, "dave", "");
    bar_->update_vesto_uploading_count(3);
    notify(state, "dave", "");
    EXPECT_FALSE(bar_->user().has_value()) << state;
    EXPECT_FALSE(bar_->uploadCounter()->isVisibleTo(bar_)) << state;
  }
}

TEST_F(NavigationBar, LogOutAsksTheUserServiceOnlyWhileSomebodyIsLoggedIn) {
  // Only the user service's calls count: other clients share the channel.
  const auto user_calls = [this] {
    std::vector<aro::test::Recorded_Message> calls;
    for (const auto& m : host_.messages())
      if (m.name == "service-find.mev-json" && m.target.rfind("user_pl.", 0) == 0)
        calls.push_back(m);
    return calls;
  };
  bar_->clickLoginout();
  EXPECT_TRUE(user_calls().empty());
  notify(1, "alice", "");
  bar_->clickLoginout();
  const std::vector<aro::test::Recorded_Message> calls = user_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].target, "user_pl.logout");
  EXPECT_EQ(calls[0].payload, L"");
}

TEST_F(NavigationBar, ButtonsAskForTheirClients) {
  std::vector<int> asked;
  QObject::connect(bar_, &QNavigationWnd::notifyParentSwitchClient, bar_,
                   [&](FeatureType feature, void*) { asked.push_back(feature); });
  const struct {
    int id;
    int client;  // -1: nothing asked
  } cases[] = {{20, 0}, {21, 1}, {22, 2},  {23, 3},  {24, 4}, {25, 5},
               {26, 6}, {27, 7}, {28, -1}, {19, -1}, {0, -1}};
  for (const auto& c : cases) {
    asked.clear();
    bar_->responsebuttonReleased(c.id);
    const std::vector<int> expected =
        c.client < 0 ? std::vector<int>{} : std::vector<int>{c.client};
    EXPECT_EQ(asked, expected) << c.id;
  }
  // Through the buttons themselves: "剪辑" is client 5, the upload and
  // material buttons their own clients.
  const struct {
    QPushButton* button;
    std::vector<int> clients;
  } clicks[] = {
      {bar_->featureButton(FeatureCutJoin), {5}},
      {bar_->featureButton(FeatureUpload), {6, 6}},
      {bar_->featureButton(FeatureMaterial), {8}},
  };
  for (const auto& c : clicks) {
    asked.clear();
    c.button->click();
    EXPECT_EQ(asked, c.clients) << c.button->objectName().toStdString();
  }
}

TEST_F(NavigationBar, WorksClientMarksTheWorksButtonAndTheStripCoversTheVisibleFeatures) {
  frame_->show();
  QCoreApplication::processEvents();
  bar_->markCurrent(FeatureWorks);
  QPushButton* works = bar_->featureButton(FeatureWorks);
  ASSERT_NE(works, nullptr);
  EXPECT_EQ(works->objectName(), "QNavigationWnd_labelMyWorks");
  EXPECT_TRUE(works->isChecked());
  EXPECT_EQ(bar_->currentClient(), FeatureWorks);
  EXPECT_EQ(bar_->featureButton(9), nullptr);

  QRect expected;
  for (int client : {FeaturePhotoMv, FeatureEmbellish, FeatureCutJoin, FeatureWorks}) {
    QPushButton* b = bar_->featureButton(client);
    expected |= QRect(b->mapTo(bar_, QPoint(0, 0)), b->size());
  }
  // The hidden home button is not part of it.
  EXPECT_EQ(bar_->featureStripRect(), expected);
}

TEST_F(NavigationBar, MaximiseAndRestoreSwapTheirButtonsAndTheGeometry) {
  frame_->show();
  frame_->setGeometry(10, 20, 1065, 711);
  QCoreApplication::processEvents();
  const QRect before = frame_->geometry();
  bar_->maximiseButton()->click();
  EXPECT_TRUE(bar_->restoreButton()->isVisibleTo(bar_));
  EXPECT_FALSE(bar_->maximiseButton()->isVisibleTo(bar_));
  bar_->restoreButton()->click();
  EXPECT_EQ(frame_->geometry(), before);
  EXPECT_FALSE(bar_->restoreButton()->isVisibleTo(bar_));
  EXPECT_TRUE(bar_->maximiseButton()->isVisibleTo(bar_));
}

}  // namespace
