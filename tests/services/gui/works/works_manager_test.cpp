// The works manager page: the code table with its login gating, the local
// tabs, the upload hand-over around logins, and host messages from many
// threads.

#include <QApplication>

#include <atomic>
#include <thread>
#include <tuple>

#include "common/user/login_info.h"
#include "services/gui/works/qworks_manager.h"
#include "services/gui/works/upload_pallo_panel.h"
#include "services/gui/works/upload_vesto_panel.h"
#include "services/gui/works/works_client.h"
#include "services/gui/works/works_manager_holder.h"
#include "services/gui/works/works_table_widget.h"
#include "tests/services/gui/works/works_fixture.h"
#include "tests/support/sitesim_fixture.h"

namespace works_test {
namespace {

// Runs one visible QWorksManager on top of the works fixture. Tests drive it with tab codes
// through slotResponseClicked and with login states through handleHostMessage, then compare the
// visible panels, login_windows_ and the fixture's recorders. The recorders add up over a test, so
// expected counts include earlier steps.
class Works_Manager_Test : public Works_Screen_Test {
 protected:
  // The base goes first: the manager's pages need its runners, host entry and database, and the
  // simulator's settings have to be written before the pages exist. Login requests are counted
  // from the connection on, so anything emitted while constructing would not show in
  // login_windows_.
  void SetUp() override {
    Works_Screen_Test::SetUp();
    // The first site's page lists videos after a login: from the simulator.
    aro::test::shared_sitesim().reset();
    aro::test::write_sitesim_settings();
    manager_ = std::make_unique<QWorksManager>();
    manager_->resize(1065, 640);
    manager_->show();
    QObject::connect(manager_.get(), &QWorksManager::notify_open_login_wnd,
                     [this] { ++login_windows_; });
    settle();
  }
  // The manager goes before the base, while the runners its pages may call are still installed.
  void TearDown() override {
    manager_.reset();
    Works_Screen_Test::TearDown();
  }
  // Several turns, because handling one event can post another. It does not wait for worker
  // threads; use qt_wait for a load.
  void settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
  }
  // Sends a login state as host message 0 and lets the page react. In these tests 1 and 2 count as
  // logged in, 3 as a logout and 0 as a failed login. The record lives on this stack, and settle()
  // runs before it goes.
  void login_state(int state) {
    Login_Info info;
    info.login_state = state;
    info.access_token = "token";
    manager_->handleHostMessage(0, nullptr, nullptr, nullptr, &info);
    settle();
  }
  QUploadPanelBase* vesto() const { return manager_->uploadWorksPanel()->firstSitePage(); }
  QUploadPanelBase* pallo() const { return manager_->uploadWorksPanel()->secondSitePage(); }
  // The table a tab code shows on its page.
  static QTableViewWithPageNumber* table_of(QUploadPanelBase* page, int code) {
    // Codes 5 to 7 belong to the first site and 9 to 11 to the second, in the same order:
    // uploading, uploaded, failed. Code 7 or 11 takes the default branch.
    switch (code) {
      case 5:
      case 9: return page->uploadingTable();
      case 6:
      case 10: return page->uploadedTable();
      default: return page->failedTable();
    }
  }
  // rfind from position 0 can match only at the start, so "SelectVideoDialog" also counts
  // "SelectVideoDialog:/videos/w.mp4".
  int dialogs_named(const std::string& prefix) const {
    int n = 0;
    for (const std::string& d : dialogs_) n += d.rfind(prefix, 0) == 0;
    return n;
  }
  QString checked_tab() const {
    auto* button = manager_->tabStrip()->checkedButton();
    return button ? button->objectName() : QString();
  }
  std::unique_ptr<QWorksManager> manager_;
  int login_windows_ = 0;
};

TEST_F(Works_Manager_Test, StartsOnTheLocalSideAndRegistersItself) {
  EXPECT_EQ(worksManagerHolder().manager(), manager_.get());
  // The code remembers an upload tab, not what is on screen: it is 6 here although the local side
  // is showing.
  EXPECT_EQ(manager_->currentTabCode(), 6);
  EXPECT_TRUE(manager_->localWorksPanel()->isVisible());
  EXPECT_FALSE(manager_->uploadWorksPanel()->isVisible());
  EXPECT_FALSE(manager_->operationPanel()->isVisible());
  EXPECT_EQ(manager_->currentStrip(), manager_->localStrip());
  EXPECT_EQ(checked_tab(), "btnPhoto");
  EXPECT_EQ(manager_->localWorksPanel()->worksClient()->currentKind(), FeaturePhotoMv);
}

TEST_F(Works_Manager_Test, SiteTabsWhileLoggedOutOpenTheLoginWindowOnTheChosenPage) {
  const struct {
    int code;
    bool first_site;
  } cases[] = {{5, true}, {6, true}, {7, true}, {9, false}, {10, false}, {11, false}};
  int windows = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    manager_->slotResponseClicked(c.code);
    // Each click asks again, so the expected count rises with the loop: 1 for code 5, 2 for code
    // 6, up to 6 for code 11.
    EXPECT_EQ(login_windows_, ++windows);
    EXPECT_EQ(manager_->currentTabCode(), c.code);
    EXPECT_FALSE(manager_->localWorksPanel()->isVisible());
    QUploadPanelBase* page = c.first_site ? vesto() : pallo();
    EXPECT_EQ(manager_->uploadWorksPanel()->currentPage(), page);
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(page->currentTable(), table_of(page, c.code));
    EXPECT_TRUE(page->currentTable()->isVisible());
  }
  // "New upload" asks for a login and nothing else.
  manager_->slotResponseClicked(15);
  EXPECT_EQ(login_windows_, windows + 1);
  EXPECT_TRUE(dialogs_.empty());
}

// The rows build on each other and must keep their order. The failed tabs, 7 and 11, show the
// uploaded strip with editing off, and a later row may find the state an earlier one left.
TEST_F(Works_Manager_Test, CodeTableWhileLoggedIn) {
  login_state(1);
  const struct {
    int code;
    const char* tab;    // checked afterwards ("" = unchanged)
    const char* strip;  // the visible strip
    bool edit_enabled;
    bool first_site;
  } cases[] = {
      {5, "btnUploadingVesTo", "QVideoOperationPanel", true, true},
      {6, "btnUploadedVesto", "uploaded_vesto_video_oper_panel", true, true},
      {7, "", "uploaded_vesto_video_oper_panel", false, true},
      {9, "btnUploadingPaLlo", "QVideoOperationPanel", false, false},  // as 7 left it
      {10, "btnUploadedPaLlo", "uploaded_vesto_video_oper_panel", true, false},
      {11, "", "uploaded_vesto_video_oper_panel", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    manager_->slotResponseClicked(c.code);
    EXPECT_EQ(login_windows_, 0);
    EXPECT_EQ(manager_->currentTabCode(), c.code);
    // For the failed tabs the table names no button, so the checked one is not compared.
    if (*c.tab) {
      EXPECT_EQ(checked_tab(), c.tab);
    }
    ASSERT_NE(manager_->currentStrip(), nullptr);
    EXPECT_EQ(manager_->currentStrip()->objectName(), c.strip);
    EXPECT_TRUE(manager_->currentStrip()->isVisible());
    EXPECT_TRUE(manager_->operationPanel()->isVisible());
    // Read from the uploaded strip even when the uploading strip is current. That is why 9 expects
    // false: 7 switched the button off, and 10 is the first to switch it on again.
    EXPECT_EQ(manager_->uploadedStrip()->button("btnUploadEdit")->isEnabled(), c.edit_enabled);
    QUploadPanelBase* page = c.first_site ? vesto() : pallo();
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(page->currentTable(), table_of(page, c.code));
    EXPECT_TRUE(page->currentTable()->isVisible());
  }
  EXPECT_TRUE(dialogs_.empty());
  // Operation codes go to the page shown; the uploaded tab hides its mark.
  manager_->showNewPaLloTaskMark();
  EXPECT_TRUE(manager_->newPaLloTaskMark()->isVisible());
  manager_->slotResponseClicked(10);
  EXPECT_FALSE(manager_->newPaLloTaskMark()->isVisible());
  manager_->slotResponseClicked(14);
  EXPECT_TRUE(warnings_.empty());  // nothing checked: nothing asked
  manager_->slotResponseClicked(15);
  // Code 15 acts on the page shown, which code 10 made the second site's. The name ends at the
  // colon because no file was given.
  EXPECT_EQ(dialogs_, (std::vector<std::string>{"SelectVideoDialog:"}));
  // The form was answered with 0, and the page stays on the uploaded table.
  EXPECT_EQ(pallo()->currentTable(), pallo()->uploadedTable());
}

TEST_F(Works_Manager_Test, LocalTabsListEveryKindAndKeepTheUploadTab) {
  login_state(1);
  manager_->slotResponseClicked(9);
  // Code 0 comes last because its kind is the one shown at the start; after the other four,
  // finding it again proves a real switch.
  const struct {
    int code;
    FeatureType kind;
  } cases[] = {{1, FeatureEmbellish},
               {2, FeatureCut},
               {3, FeatureCutJoin},
               {4, FeatureJoin},
               {0, FeaturePhotoMv}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    manager_->slotResponseClicked(c.code);
    EXPECT_EQ(manager_->localWorksPanel()->worksClient()->currentKind(), c.kind);
    EXPECT_TRUE(manager_->localWorksPanel()->isVisible());
    EXPECT_FALSE(manager_->uploadWorksPanel()->isVisible());
    EXPECT_FALSE(manager_->operationPanel()->isVisible());
    // Local codes leave the remembered upload tab alone. The login after the loop relies on this
    // to return to code 9's page.
    EXPECT_EQ(manager_->currentTabCode(), 9);
  }
  // A later login goes back to the last upload tab.
  login_state(1);
  EXPECT_EQ(manager_->uploadWorksPanel()->currentPage(), pallo());
  EXPECT_EQ(checked_tab(), "btnUploadingPaLlo");
}

// A work saved while the program runs is listed the first time the user
// opens the local side, with its category shown chosen.
TEST_F(Works_Manager_Test, AWorkSavedMeanwhileIsListedOnTheFirstView) {
  WorksClient* client = manager_->localWorksPanel()->worksClient();
  // Waits for the first load to end, so the zero rows below mean an empty list and not one still
  // loading.
  ASSERT_TRUE(qt_wait([&] { return !client->loader().isRunning(); }));
  EXPECT_EQ(client->table()->rowCount(), 0);
  // The row goes straight into the database and the page is not told, so it can appear only
  // through the load that showPage(7) brings about.
  store_work(1, L"我的图片MV", L"2024/05/01 10:00");
  manager_->showPage(7);
  EXPECT_TRUE(qt_wait([&] { return client->table()->rowCount() == 1; }));
  EXPECT_EQ(client->records().size(), 1u);
  EXPECT_EQ(checked_tab(), "btnPhoto");
}

TEST_F(Works_Manager_Test, PendingUploadIsFlushedOnceAndDroppedByALogout) {
  const QStringList files = {"/videos/a.mp4", "/videos/b.mp4"};
  // The second argument picks the site: 0 is the second site and 1 the first. Logged out, the
  // files are only kept, and no dialog opens.
  manager_->requestUpload(files, 0);
  EXPECT_EQ(manager_->pendingFiles(), files);
  EXPECT_TRUE(dialogs_.empty());

  login_state(1);
  // Two files: the second site's form opens without a file.
  auto uploads = [this](QUploadPanelBase* page) {
    return page == pallo() ? dialogs_named("SelectVideoDialog")
                           : dialogs_named("QVsUploadAddDialog");
  };
  // The count covers the whole test, so finding 1 again after login state 2 shows that no second
  // form was opened.
  EXPECT_EQ(uploads(pallo()), 1);
  EXPECT_EQ(uploads(vesto()), 0);
  EXPECT_TRUE(manager_->pendingFiles().isEmpty());
  // The same user's login state again: nothing is uploaded twice.
  login_state(2);
  EXPECT_EQ(uploads(pallo()), 1);

  // Pending while logged out, then a logout, then a login: dropped.
  static_cast<QUploadPaLloPanel*>(pallo())->loadUploadingTasks(
      LR"({"tasks":[{"id":"7","state":"1","file_size":"10","info_title":"t","progress":"1"}]})");
  // Gives the page a row to lose; without it the zero rows expected after the logout would prove
  // nothing.
  ASSERT_EQ(pallo()->uploadingTable()->rowCount(), 1);
  login_state(3);
  EXPECT_TRUE(manager_->loginPrompt()->isVisible());
  EXPECT_FALSE(manager_->listPanel()->isVisible());
  EXPECT_EQ(pallo()->uploadingTable()->rowCount(), 0);
  // Queued while logged out and for the first site, whose dialog has not opened yet in this test.
  // A second logout follows, so the zero after the next login shows that the logout dropped the
  // files.
  manager_->requestUpload(files, 1);
  login_state(3);
  login_state(1);
  EXPECT_EQ(uploads(vesto()), 0);
  EXPECT_FALSE(manager_->loginPrompt()->isVisible());
  EXPECT_TRUE(manager_->listPanel()->isVisible());

  // While logged in a request goes at once.
  manager_->requestUpload(files, 1);
  // The first-site count goes from 0 to 1 without another login state, so the request did not
  // wait.
  EXPECT_EQ(uploads(vesto()), 1);
  EXPECT_EQ(checked_tab(), "btnUploadingVesTo");
}

// A failed login (state 0) is neither a login nor a logout: logged out or
// logged in, the screens stay as they were and an upload waiting for a
// login keeps waiting. (The record the pages read is the user service's
// latest, as for every state.)
TEST_F(Works_Manager_Test, AFailedLoginStateChangesNothing) {
  // Gathers the visible state and the side effects in one tuple, copied at the time of the call.
  // Comparing two of them catches a login window or dialog opened by the failed state as well as a
  // changed panel.
  const auto screen = [this] {
    return std::make_tuple(manager_->uploadWorksPanel()->loggedIn(),
                           manager_->loginPrompt()->isVisible(), manager_->listPanel()->isVisible(),
                           manager_->currentTabCode(), checked_tab().toStdString(), login_windows_,
                           dialogs_, manager_->pendingFiles().join(",").toStdString(),
                           pallo()->uploadingTable()->rowCount());
  };
  const QStringList files = {"/videos/a.mp4"};
  // Logged out has to come first, since the fixture starts that way. The file queued in that round
  // is released by the login in the next one, before the snapshot is taken, so it does not disturb
  // the comparison.
  for (const bool logged_in : {false, true}) {
    SCOPED_TRACE(logged_in ? "logged in" : "logged out");
    if (logged_in) {
      login_state(1);
      manager_->slotResponseClicked(9);
      static_cast<QUploadPaLloPanel*>(pallo())->loadUploadingTasks(
          LR"({"tasks":[{"id":"7","state":"1","file_size":"10","info_title":"t","progress":"1"}]})");
      ASSERT_EQ(pallo()->uploadingTable()->rowCount(), 1);
    } else {
      manager_->requestUpload(files, 1);
      ASSERT_EQ(manager_->pendingFiles(), files);
    }
    const auto before = screen();
    login_state(0);
    EXPECT_EQ(screen(), before);
    EXPECT_EQ(manager_->uploadWorksPanel()->loggedIn(), logged_in);
    // The record takes the failed state while loggedIn() keeps its old answer, so the two can
    // differ; the panel's answer is the one that tells whether somebody is logged in.
    EXPECT_EQ(loginRecord()->login_state, 0);
  }
}

// to_first_site picks the page, and the uploading tab is chosen whether or not somebody is logged
// in. Logged out, the login window is asked for as well.
TEST_F(Works_Manager_Test, LocalWorkChosenForUploadGoesToItsSite) {
  WorksInfo work;
  work.file_path = L"/videos/w.mp4";
  work.to_first_site = true;
  manager_->slotUploadFromLocalWorks(FeaturePhotoMv, &work);
  EXPECT_EQ(login_windows_, 1);
  EXPECT_EQ(manager_->currentTabCode(), 5);
  EXPECT_EQ(vesto()->currentTable(), vesto()->uploadingTable());
  EXPECT_TRUE(dialogs_.empty());  // nobody logged in: the page opens nothing
  login_state(1);
  work.to_first_site = false;
  manager_->slotUploadFromLocalWorks(FeaturePhotoMv, &work);
  EXPECT_EQ(login_windows_, 1);
  EXPECT_EQ(checked_tab(), "btnUploadingPaLlo");
  EXPECT_EQ(pallo()->currentTable(), pallo()->uploadingTable());
  // Exactly one entry: the work chosen earlier while logged out was not kept for the login, unlike
  // files handed to requestUpload.
  EXPECT_EQ(dialogs_, (std::vector<std::string>{"SelectVideoDialog:/videos/w.mp4"}));
  // Nothing for an empty path or no record.
  work.file_path.clear();
  manager_->slotUploadFromLocalWorks(FeaturePhotoMv, &work);
  manager_->slotUploadFromLocalWorks(FeaturePhotoMv, nullptr);
  // Still the one dialog from before, so neither the empty path nor the null record opened
  // anything.
  EXPECT_EQ(dialogs_.size(), 1u);
}

// A plid of "0" comes with a valid login, so the page cannot treat the user as logged out. It asks
// before switching accounts, and warning_answer_ plays the user's reply: 0 refuses, 1 accepts.
TEST_F(Works_Manager_Test, AnAccountWithoutASecondSiteIdIsAskedToSwitchInsteadOfTheForm) {
  Login_Info info;
  info.login_state = 1;
  info.access_token = "token";
  info.plid = "0";  // a first-site account bound to no second-site one
  manager_->handleHostMessage(0, nullptr, nullptr, nullptr, &info);
  settle();
  // to_first_site keeps its default here, and the question about the second site shows where that
  // leads.
  WorksInfo work;
  work.file_path = L"/videos/w.mp4";
  const QString question = QString::fromUtf8("上传到Pallo,需要使用Pallo账号,\n您确定要切换账号吗?");
  warning_answer_ = 0;
  manager_->slotUploadFromLocalWorks(FeaturePhotoMv, &work);
  EXPECT_EQ(warnings_, (std::vector<QString>{question}));
  EXPECT_TRUE(dialogs_.empty());
  EXPECT_EQ(login_windows_, 0);
  // Yes: logged out and the login window asked for.
  warning_answer_ = 1;
  manager_->slotUploadFromLocalWorks(FeaturePhotoMv, &work);
  EXPECT_TRUE(dialogs_.empty());
  EXPECT_EQ(login_windows_, 1);
  // The fake host records the logout but sends no login state back, so the request itself is the
  // proof.
  const auto requests = sent_requests();
  EXPECT_TRUE(std::any_of(requests.begin(), requests.end(),
                          [](const auto& r) { return r.first == "user_pl.logout"; }));
}

// Page numbers are not tab codes. Page 6 is the upload side and opens on the uploading tab, code
// 5, although code 6 was remembered at the start; page 7 is the local side.
TEST_F(Works_Manager_Test, MainFramePagesAndDrops) {
  manager_->showPage(6);
  EXPECT_EQ(login_windows_, 1);
  EXPECT_EQ(checked_tab(), "btnUploadingVesTo");
  EXPECT_EQ(manager_->currentStrip(), manager_->uploadingStrip());
  EXPECT_EQ(vesto()->currentTable(), vesto()->uploadingTable());
  manager_->addFilesToUploadPage({"/videos/d.mp4"});
  // Dropped files open the add dialog even though nobody has logged in, where requestUpload would
  // have kept them pending.
  EXPECT_EQ(dialogs_, (std::vector<std::string>{"QVsUploadAddDialog"}));
  EXPECT_EQ(manager_->uploadFiles(), QStringList({"/videos/d.mp4"}));
  manager_->showPage(7);
  EXPECT_TRUE(manager_->localWorksPanel()->isVisible());
  EXPECT_EQ(checked_tab(), "btnPhoto");
  EXPECT_EQ(manager_->page(), 7);
}

// Checks that handleHostMessage may be called from other threads while the GUI thread changes
// tabs. How the messages fall between the clicks differs from run to run, so the test asserts only
// what must hold for every order.
TEST_F(Works_Manager_Test, HostMessagesFromFourThreadsWhileTheUserSwitchesTabs) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, t, &stop] {
      Login_Info info;
      // A string literal, so the pointer passed with the messages stays valid even after the
      // thread has ended.
      const char* name = "internal.uploading-update";
      for (int i = 0; !stop.load() && i < 400; ++i) {
        // Adding t makes the threads start on different messages: threads 0 and 3 begin with a
        // login state, 1 with message 100 and 2 with 101.
        switch ((t + i) % 3) {
          case 0:
            // Thread 0 gets here at i = 0, 3, 6 and so on, and their parity alternates, so it
            // sends logout, login, logout in turn.
            info.login_state = (i % 2) ? 1 : 3;
            info.access_token = "token-" + std::to_string(i);
            manager_->handleHostMessage(0, nullptr, nullptr, nullptr, &info);
            break;
          case 1: manager_->handleHostMessage(100, nullptr, nullptr, (void*)name, nullptr); break;
          default: manager_->handleHostMessage(101, nullptr, nullptr, (void*)name, nullptr); break;
        }
      }
    });
  }
  const int codes[] = {0, 5, 6, 7, 1, 9, 10, 11, 2, 3, 4, 15, 14};
  // Thirty rounds of 13 codes make 390 clicks. Turning the event loop after each one lets waiting
  // host messages in between two tab changes.
  for (int round = 0; round < 30; ++round)
    for (int code : codes) {
      manager_->slotResponseClicked(code);
      QApplication::processEvents();
    }
  // The flag ends threads still short of their 400 messages. They are joined before settle(), so
  // no new message can arrive while the page comes to rest and is checked.
  stop = true;
  for (std::thread& thread : threads) thread.join();
  settle();
  // The page is whole: one strip current, the prompt and the list never
  // both shown.
  EXPECT_NE(manager_->currentStrip(), nullptr);
  EXPECT_FALSE(manager_->loginPrompt()->isVisible() && manager_->listPanel()->isVisible());
}

}  // namespace
}  // namespace works_test
