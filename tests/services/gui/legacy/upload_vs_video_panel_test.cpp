/*
 * Drives an UploadVsVideoPanel whose calls to the site are replaced by callbacks that record into
 * the fixture. A test logs in, feeds listings, states and upload lists straight into the panel,
 * then reads the cards in container(), the counts in comboBox() and the recorded calls. Listing
 * requests stay unanswered in replies, so a test picks when and in which order they come back. The
 * warning and dialog runners are shared by the whole process and have to be cleared after use.
 */
#include <boost/property_tree/ptree.hpp>

#include "services/gui/legacy/upload_vs_video_panel.h"

#include <memory>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPointer>

#include "common/user/login_info.h"
#include "services/gui/legacy/card_containers.h"
#include "services/gui/legacy/select_vs_video_dialog.h"
#include "services/gui/legacy/upload_cards.h"
#include "services/gui/shell/qnavigation_wnd.h"
#include "services/gui/widgets/qcustomize_push_button.h"
#include "services/gui/widgets/qdialog_ui_parent.h"
#include "services/gui/upload/upload_runners.h"
#include "tests/services/gui/upload/fake_upload_host.h"

namespace {

class Vs_Panel_Test : public ::testing::Test {
 protected:
  // The callbacks capture this, so the panel and the warning runner must not be used after the
  // fixture is gone.
  void SetUp() override {
    host.answer_wide("user_pl.get_user_type", L"{\"user_type\":2}");
    UploadVsVideoPanel::Site_Calls calls;
    calls.stateBatch = [this](const std::string& ids) { batches.push_back(ids); };
    // Storing the reply instead of calling it means that login() alone adds no published cards;
    // publish() or a call through replies does that.
    calls.videosByMe = [this](const std::string&, Listing_Reply reply) {
      ++byMe;
      replies.push_back(std::move(reply));
    };
    calls.checkInfo = [](const ARO::video_status_list&) {};
    calls.timedWarning = [this](QWidget*, const QString& t) { timed << t; };
    // The nonzero result stands for an accepted form: the drop test finds one uploading card after
    // it.
    calls.singleForm = [this](UploadVsVideoPanel*, const std::wstring& p) {
      forms.push_back(p);
      return 9;
    };
    calls.login = [this](UploadVsVideoPanel*) {
      ++logins;
      return login_answer;
    };
    calls.addDialog = [this](QWidget*) { return addResults; };
    // The answer 1 accepts the question, so checkAccount() goes on to log out and log in again.
    upload_runners::setWarningRunner([this](QWidget*, const QString& t, bool) {
      warnings << t;
      return 1;
    });
    rebuild(calls);
  }
  // The panel goes first, while the fields its callbacks write to still exist. The runner is
  // cleared because it would otherwise keep a pointer to this finished fixture.
  void TearDown() override {
    panel.reset();
    upload_runners::setWarningRunner({});
  }
  // A new panel with these stand-ins for the site.
  void rebuild(const UploadVsVideoPanel::Site_Calls& calls) {
    // The new panel is constructed before the assignment destroys the old one, so both exist for a
    // moment.
    panel = std::make_unique<UploadVsVideoPanel>(nullptr, calls);
    panel->resize(800, 600);
  }
  // Hands the panel a login result directly. Each call makes it ask for the user's listing once
  // more, which adds an entry to replies.
  void login() {
    Login_Info info;
    info.login_state = 1;
    info.user_id = "u1";
    panel->onLoginState(info);
  }
  static ARO::oa_videos_by_me listing(const std::vector<std::string>& ids) {
    ARO::oa_videos_by_me videos;
    for (const std::string& id : ids) {
      ARO::oa_video_item v;
      v.id = id;
      v.title = "t";
      v.published = "2026-12-14 10:00:00";
      videos.videos.push_back(v);
    }
    return videos;
  }
  // Skips the listing request and delivers n cards named from v0, so publish(3) gives v0, v1 and
  // v2.
  void publish(int n) {
    std::vector<std::string> ids;
    for (int i = 0; i < n; ++i) ids.push_back("v" + std::to_string(i));
    panel->onPublishedVideos(listing(ids));
  }
  // The upload service's list of uploads: {id, vid, title, state} each.
  static boost::property_tree::ptree uploading(const std::vector<std::vector<std::string>>& rows) {
    static const char* const keys[] = {"id", "vid", "title", "state"};
    boost::property_tree::ptree tree, list;
    for (const auto& row : rows) {
      boost::property_tree::ptree entry;
      // A short row leaves out the later keys: {"5"} yields an entry with an id and no vid, title
      // or state.
      for (std::size_t i = 0; i < row.size() && i < 4; ++i) entry.put(keys[i], row[i]);
      // Children with an empty key are how a property tree holds the elements of a JSON array.
      list.push_back({"", entry});
    }
    tree.add_child("uploading", list);
    return tree;
  }
  void drop(const std::wstring& path) {
    UploadEvent event(legacy_events::droppedFile(), path);  // sendEvent does not take it over
    QApplication::sendEvent(panel.get(), &event);
  }

  Fake_Upload_Host host;
  std::unique_ptr<UploadVsVideoPanel> panel;
  std::vector<std::string> batches;
  std::vector<std::wstring> forms;
  std::vector<UploadParamEntry> addResults;
  QStringList timed, warnings;
  using Listing_Reply = std::function<void(const ARO::oa_videos_by_me&)>;
  // In order of request, so replies[0] belongs to the first login of the test.
  std::vector<Listing_Reply> replies;
  int byMe = 0, logins = 0, login_answer = 1;
};

}  // namespace

// Ids 0 to 30 make 31: the first batch takes 30 of them, joined by 29 commas, and the second holds
// just "30". With the last id removed, exactly 30 fit in one batch and no empty second one
// appears.
TEST(UploadVsVideoPanelBatches, ThirtyIdsABatch) {
  std::vector<std::string> ids;
  for (int i = 0; i < 31; ++i) ids.push_back(std::to_string(i));
  const auto batches = UploadVsVideoPanel::stateBatches(ids);
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(std::count(batches[0].begin(), batches[0].end(), ','), 29);
  EXPECT_EQ(batches[1], "30");
  EXPECT_NE(batches[0].back(), ',');
  ids.pop_back();
  EXPECT_EQ(UploadVsVideoPanel::stateBatches(ids).size(), 1u);
  EXPECT_TRUE(UploadVsVideoPanel::stateBatches({}).empty());
}

TEST_F(Vs_Panel_Test, RefreshSendsBatchesAndStatesUpdateTheCards) {
  login();
  EXPECT_EQ(byMe, 1);
  publish(31);
  // Published cards count once the site told their state.
  EXPECT_EQ(panel->comboBox()->itemText(1), QString::fromUtf8(" 已发布(0)"));
  panel->slotRefresh();
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(batches[1], "v30");
  ARO::video_status fail;
  fail.id = "v3";
  fail.state = "fail";
  panel->onStateResults({fail});
  EXPECT_EQ(panel->comboBox()->itemText(2).right(3), "(2)");  // the card and the failed id
}

// The suffix is compared without regard to case, and a wrong one brings a timed warning. A good
// file dropped while logged out is kept as pendingFile(), and the form for it opens once the login
// state arrives.
TEST_F(Vs_Panel_Test, DroppedFilesBySuffixAndLogin) {
  drop(L"/v/a.txt");
  EXPECT_EQ(timed.size(), 1);
  drop(L"/v/a.MP4");
  EXPECT_EQ(logins, 1);
  EXPECT_EQ(panel->pendingFile(), L"/v/a.MP4");
  login();
  ASSERT_EQ(forms.size(), 1u);
  EXPECT_EQ(forms[0], L"/v/a.MP4");
  EXPECT_EQ(panel->container()->uploadingCount(), 1);
}

TEST_F(Vs_Panel_Test, DeletingByState) {
  login();
  publish(1);
  panel->onSyncUploadList(uploading({{"5", "x5", "A", "1"}, {"6", "x6", "B", "1"}}));
  ASSERT_EQ(panel->container()->uploadingCount(), 2);
  auto* running = qobject_cast<QVestoVideoItem*>(panel->container()->findUploadingByTaskId(5));
  ASSERT_NE(running, nullptr);
  // In state 1 the upload may not be deleted, and the refusal shows no warning. The checks after
  // the second call cover this one too: one card gone and one delete request in total.
  running->update_item(1, 0, 0);
  panel->slotDeleteVideoItem(running);
  EXPECT_TRUE(warnings.isEmpty());
  // State 4 lets the same card go, leaving only task 6.
  running->update_item(4, 0, 0);
  panel->slotDeleteVideoItem(running);
  EXPECT_EQ(panel->container()->uploadingCount(), 1);
  EXPECT_EQ(host.calls_to("upload_vs.delete").size(), 1u);
  QVestoVideoItem* published = panel->container()->findFinishedById("v0");
  ASSERT_NE(published, nullptr);
  panel->slotDeleteVideoItem(published);
  EXPECT_EQ(panel->container()->findFinishedById("v0"), nullptr);
  EXPECT_EQ(host.calls_to("upload_vs.delete").size(), 2u);
}

// A code of 100 makes a card, while other results are gathered into one warning. Its line is the
// title, "errorcode=", the code, the error text and a line break, run together without spaces.
TEST_F(Vs_Panel_Test, AddResultsMakeCardsOrErrorLines) {
  login();
  UploadParamEntry ok;
  ok.id = "77";
  ok.title = "ok";
  ok.code = 100;
  UploadParamEntry bad;
  bad.title = "bad";
  bad.code = 104;
  bad.errorText = "oops";
  addResults = {ok, bad};
  panel->slotClickUpload();
  EXPECT_EQ(panel->container()->uploadingCount(), 1);
  ASSERT_EQ(warnings.size(), 1);
  EXPECT_EQ(warnings[0], "baderrorcode=104oops\n");
}

TEST_F(Vs_Panel_Test, LogoutClearsAndCountsAreZero) {
  login();
  publish(2);
  Login_Info out;
  out.login_state = 3;
  panel->onLoginState(out);
  EXPECT_TRUE(panel->container()->isEmpty());
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(panel->comboBox()->itemText(i).endsWith("(0)")) << i;
}

TEST_F(Vs_Panel_Test, AListingAnsweredForAnEarlierLoginIsDropped) {
  login();
  login();
  ASSERT_EQ(replies.size(), 2u);
  // The second login's listing arrives first, then the first login's late one, which must neither
  // replace 201 nor add to it.
  replies[1](listing({"201"}));
  replies[0](listing({"101", "102"}));
  EXPECT_EQ(panel->container()->finishedIds(), std::vector<std::string>{"201"});
  // Nor does a listing land once its user has logged out.
  login();
  Login_Info out;
  out.login_state = 3;
  panel->onLoginState(out);
  // Request 2 was made while logged in but is answered after the logout.
  replies[2](listing({"301"}));
  EXPECT_TRUE(panel->container()->isEmpty());
}

TEST_F(Vs_Panel_Test, CountsHoldTheCardsTheSiteToldOfAndEveryFailedUpload) {
  login();
  publish(3);
  panel->onSyncUploadList(uploading({{"5", "", "A", "1"}}));
  qobject_cast<QVestoVideoItem*>(panel->container()->findUploadingByTaskId(5))
      ->update_item(3, 0, 0);
  ARO::video_status normal, fail;
  normal.id = "v0";
  normal.state = "normal";
  fail.id = "v1";
  fail.state = "fail";
  panel->onStateResults({normal, fail});
  // v2 was never asked about; the failed upload counts as failed only.
  EXPECT_EQ(panel->comboBox()->itemText(0), QString::fromUtf8(" 全部(2)"));
  EXPECT_EQ(panel->comboBox()->itemText(1), QString::fromUtf8(" 已发布(1)"));
  // Three is v1's card, v1 again as a failed id, and the failed upload 5. The total above is 2
  // because it counts just the cards v0 and v1.
  EXPECT_EQ(panel->comboBox()->itemText(2), QString::fromUtf8(" 发布失败(3)"));
}

TEST_F(Vs_Panel_Test, TheUploadingCountReachesTheNavigationBarFromLogin) {
  QWidget frame;
  // Declared after its parent, so it is destroyed first and frame does not delete an object that
  // lives on the stack.
  QNavigationWnd bar(&frame);
  UploadVsVideoPanel::Site_Calls calls;
  calls.videosByMe = [](const std::string&, Listing_Reply) {};
  // The panel outlives this test's bar: the hook holds it weakly.
  auto shown = std::make_shared<int>(0);
  // The counter is shared rather than captured by reference, since the hook lives in the panel
  // until TearDown().
  calls.showUploadingCount = [shown, to = QPointer<QNavigationWnd>(&bar)](int count) {
    ++*shown;
    if (to) to->update_vesto_uploading_count(count);
  };
  rebuild(calls);
  login();
  login();  // hooked once however often the user logs in
  panel->onSyncUploadList(uploading({{"5"}, {"6"}}));
  EXPECT_EQ(*shown, 1);
  // The bar is never shown, so isVisible() would be false; isVisibleTo() asks whether the counter
  // would appear along with the bar.
  EXPECT_TRUE(bar.uploadCounter()->isVisibleTo(&bar));
  EXPECT_EQ(bar.uploadCounter()->text(), "2");
}

TEST_F(Vs_Panel_Test, TheSingleFileFormRunsInItsFrame) {
  // With singleForm left unset the panel builds its own form, which reaches the dialog runner
  // below.
  UploadVsVideoPanel::Site_Calls calls;
  calls.videosByMe = [](const std::string&, Listing_Reply) {};
  rebuild(calls);
  QString title;
  QSize frame_size;
  bool hosted = false;
  // The runner sees the dialog in place of a modal run, and its 0 counts as a refusal. It captures
  // locals by reference, so it is cleared before they go out of scope.
  upload_runners::setDialogRunner([&](QDialog* dialog) {
    auto* frame = qobject_cast<QDialogUIParent*>(dialog);
    if (!frame) return 0;
    title = frame->title();
    frame_size = frame->size();
    hosted = frame->findChild<SelectVSVideoDialog*>() != nullptr;
    return 0;
  });
  login();
  drop(L"/v/holiday.mp4");
  upload_runners::setDialogRunner(nullptr);
  EXPECT_EQ(title, QString::fromUtf8("上传视频到Vesto"));
  EXPECT_EQ(frame_size, QSize(630, 480));
  EXPECT_TRUE(hosted);
  EXPECT_EQ(panel->container()->uploadingCount(), 0);  // refused: no card
}

// Type 3 passes without a question. Type 1 asks, logs out and opens the login, and then the
// login's own answer decides: 1 lets the upload go on, 0 stops it.
TEST_F(Vs_Panel_Test, ASecondSiteAccountIsAskedToSwitchBeforeAnUpload) {
  const QString question = QString::fromUtf8("上传到Vesto,需要使用Vesto账号,\n您确定要切换账号吗?");
  host.answer_wide("user_pl.get_user_type", L"{\"user_type\":3}");
  EXPECT_TRUE(panel->checkAccount());
  EXPECT_TRUE(warnings.isEmpty());
  host.answer_wide("user_pl.get_user_type", L"{\"user_type\":1}");
  login_answer = 1;
  EXPECT_TRUE(panel->checkAccount());
  EXPECT_EQ(warnings, QStringList{question});
  EXPECT_EQ(host.calls_to("user_pl.logout").size(), 1u);
  EXPECT_EQ(logins, 1);
  login_answer = 0;
  EXPECT_FALSE(panel->checkAccount());
  EXPECT_EQ(logins, 2);
}
