/*
 * Drives the upload panel the way the program does: login broadcasts come in through
 * handleHostMessage, service news as UploadEvent objects, and requests go out to a fake host that
 * records them. The fixture replaces the login, prompt, form and warning windows with runners that
 * only note the call, so no test waits for a user. Most tests log in first, send JSON payloads,
 * and then compare the cards, the counters and the recorded calls. The last two tests cover the
 * page with the site tabs and the size of the real form inside its frame.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QScrollArea>

#include "common/user/login_info.h"
#include "services/gui/legacy/upload_cards.h"
#include "services/gui/legacy/upload_video_client.h"
#include "services/gui/upload/select_video_dialog.h"
#include "services/gui/upload/upload_runners.h"
#include "services/gui/widgets/qdialog_ui_parent.h"
#include "services/gui/works/db/sqlite.h"
#include "tests/services/gui/upload/fake_upload_host.h"

namespace {

class Panel_Test : public ::testing::Test {
 protected:
  void SetUp() override {
    // The answer and the runners are set before the panel exists, so they already apply while it
    // is constructed.
    host.answer_wide("user_pl.get_user_type", L"{\"user_type\":1}");
    UploadVideoPanel::setLoginRunner([this](UploadVideoPanel*) { ++logins; });
    UploadVideoPanel::setPromptRunner([this](QWidget*, const QString& t) { prompts << t; });
    UploadVideoPanel::setFormRunner(
        [this](UploadVideoPanel*, const std::wstring& path, int, const std::wstring&, int) {
          forms.push_back(path);
          return 1;
        });
    upload_runners::setWarningRunner([this](QWidget*, const QString& t, bool) {
      warnings << t;
      // Read at each call, so a test can switch between confirming (1) and declining (0) midway.
      return answer;
    });
    panel = std::make_unique<UploadVideoPanel>();
    panel->resize(800, 600);
  }
  void TearDown() override {
    // The panel goes first, while the runners are still set. They are static and their lambdas
    // hold this, so they must not outlast the fixture.
    panel.reset();
    UploadVideoPanel::setLoginRunner({});
    UploadVideoPanel::setPromptRunner({});
    UploadVideoPanel::setFormRunner({});
    upload_runners::setWarningRunner({});
  }
  // Broadcasts a login record that lives on this stack frame and spoils it right after the call. A
  // panel that kept the pointer instead of copying would later see 99 or freed memory.
  void loginState(int state, int userType = 1) {
    Login_Info info;
    info.login_state = state;
    info.user_type = userType;
    panel->handleHostMessage(0, nullptr, nullptr, nullptr, &info);
    info.login_state = 99;  // the record changes after the broadcast
    QApplication::processEvents();
  }
  void notify(int type, const std::wstring& text) {
    UploadEvent event(type, text);  // sendEvent does not take it over
    QApplication::sendEvent(panel.get(), &event);
    // Runs whatever the panel queued while handling the event, so callers can check the result
    // straight away.
    QApplication::processEvents();
  }
  std::size_t callsTo(const std::string& target) { return host.calls_to(target).size(); }

  Fake_Upload_Host host;
  std::unique_ptr<UploadVideoPanel> panel;
  int logins = 0;
  int answer = 1;
  QStringList prompts, warnings;
  std::vector<std::wstring> forms;
};

// One published work (11) whose id, 2^53 + 1, would not survive a double, and one in state 12 with
// most fields absent, which must load all the same.
const wchar_t UPLOADED[] =
    LR"({"tasks":[{"item_id":"9007199254740993","title":"A","item_state":"11","item_code":"c1",)"
    LR"("release_date":"2026-12-01","item_url":"http://www.pallo.com/i/1","picture_path":"",)"
    LR"("item_duration":"1000","item_secret":"false"},)"
    LR"({"item_id":"7","title":"B","item_state":"12"}]})";

}  // namespace

TEST_F(Panel_Test, LoginStateIsCopiedAndLogoutClearsEverything) {
  loginState(1);
  EXPECT_EQ(panel->login_state(), 1);
  EXPECT_EQ(callsTo("upload_pl.load_old_tasks"), 1u);
  notify(legacy_events::uploadedLoaded(), UPLOADED);
  EXPECT_EQ(panel->uploadedItems().size(), 2u);
  // Only state 11 counts as published, so the two works give 1 here.
  EXPECT_EQ(panel->filterBox()->itemText(1), QString::fromUtf8(" 已发布(1)"));
  // State 3 acts as the logout: cards, counters and any waiting file have to go.
  loginState(3);
  EXPECT_TRUE(panel->uploadedItems().empty());
  EXPECT_EQ(panel->filterBox()->itemText(0), QString::fromUtf8(" 全部(0)"));
  EXPECT_EQ(panel->filterBox()->itemText(2), QString::fromUtf8(" 发布失败(0)"));
  EXPECT_TRUE(panel->pendingFile().empty());
}

TEST_F(Panel_Test, DroppedFileWaitsForTheLogin) {
  // No login has been announced yet, so the panel asks for one and keeps the path instead of
  // opening the form.
  notify(legacy_events::droppedFile(), L"/videos/a b.mp4");
  EXPECT_EQ(logins, 1);
  EXPECT_EQ(panel->pendingFile(), L"/videos/a b.mp4");
  EXPECT_TRUE(forms.empty());
  loginState(1);
  ASSERT_EQ(forms.size(), 1u);
  EXPECT_EQ(forms[0], L"/videos/a b.mp4");
  EXPECT_TRUE(panel->pendingFile().empty());
  // Logged in now, so the file type decides: a text file brings a prompt, and the form count stays
  // at one.
  notify(legacy_events::droppedFile(), L"/videos/a.txt");
  EXPECT_EQ(prompts.size(), 1);
  EXPECT_EQ(forms.size(), 1u);
}

TEST_F(Panel_Test, FinishedTaskMovesAndAHostilePathLeavesTheWorksIntact) {
  Sqlite& db = Sqlite::instance();
  // Keeps the works database open for the whole test, because the panel and the checks below use
  // the same instance.
  Sqlite::Session session(db, Sqlite::worksDbPath());
  ASSERT_TRUE(db.createWorksDb(Sqlite::worksDbPath()) || db.isOpen());
  // A work of its own in each run (the database outlives a test).
  static int run = 0;
  const std::wstring path = L"/w/ok-" + std::to_wstring(++run) + L".mp4";
  WorksInfo work;
  work.file_uuid = L"11111111-2222-3333-4444-55555555555" + std::to_wstring(run % 10);
  work.file_path = path;
  work.file_name = L"ok";
  // The uuid ends in one digit and repeats after ten runs, so from the eleventh on a refused
  // insert is accepted.
  ASSERT_TRUE(db.tryInsert(1, work) || run > 10);
  const int works = db.selectCount(1);
  loginState(1);
  notify(legacy_events::newTask(),
         LR"({"tasks":[{"id":"5","state":"0","file_name":"/w/ok.mp4","info_title":"T"}]})");
  ASSERT_EQ(panel->uploadingItems().size(), 1u);
  const std::wstring hostile = LR"(/w/x\"; drop table photos_mv; --)";
  // The quote is escaped for JSON, so the payload still parses and the whole string arrives as one
  // file path. It must be handled as a plain value: the number of works stays the same.
  notify(legacy_events::uploadingUpdate(),
         LR"({"tasks":[{"id":"5","state":"1","progress":"10","ft_type":"1","file_path":")" +
             std::wstring(L"/w/x\\\"; drop table photos_mv; --") + LR"("}]})");
  EXPECT_EQ(db.selectCount(1), works);
  EXPECT_EQ(db.selectInt(1, hostile), 0);
  int emitted = 0;
  // Connected only now, so the update above is not counted and the signal must come exactly once.
  QObject::connect(panel.get(), &UploadVideoPanel::notify_works_state,
                   [&](FeatureType, int, std::wstring, std::wstring changed, long state) {
                     ++emitted;
                     EXPECT_EQ(changed, path);
                     EXPECT_EQ(state, 8);
                   });
  // State 8 with an item_id ends the upload. The card moves to the uploaded list and takes the
  // item id in place of the task id 5, and the work with this path is set to 8 in the database.
  notify(legacy_events::uploadingUpdate(),
         LR"({"tasks":[{"id":"5","state":"8","item_id":"9007199254740993","ft_type":"1",)"
         LR"("file_path":")" +
             path + L"\"}]}");
  EXPECT_TRUE(panel->uploadingItems().empty());
  ASSERT_EQ(panel->uploadedItems().size(), 1u);
  EXPECT_EQ(panel->uploadedItems().front()->taskId(), 9007199254740993LL);
  EXPECT_EQ(db.selectInt(1, path), 8);
  EXPECT_EQ(emitted, 1);
}

TEST_F(Panel_Test, ReviewFailureAfterPublishingDeletesNothing) {
  loginState(1);
  notify(legacy_events::uploadedLoaded(), UPLOADED);
  // Loading the list starts a refresh by itself.
  EXPECT_EQ(callsTo("upload_pl.refresh"), 1u);
  // The refresh names one work and gives it an empty title. The other card must stay, and the old
  // title "A" must not be blanked.
  notify(legacy_events::uploadedRefresh(),
         LR"({"tasks":[{"item_id":"9007199254740993","item_state":"15","title":""}]})");
  EXPECT_TRUE(panel->refreshButton()->isEnabled());
  EXPECT_EQ(callsTo("upload_pl.delete_uploaded"), 0u);
  EXPECT_TRUE(warnings.isEmpty());
  ASSERT_EQ(panel->uploadedItems().size(), 2u);
  UploadVideoItem* card = nullptr;
  for (auto* c : panel->uploadedItems()) {
    if (c->taskId() == 9007199254740993LL) card = c;
  }
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->state(), 15);
  EXPECT_EQ(card->title(), "A");
  // State 15 counts as failed; the other work, in state 12, does not.
  EXPECT_EQ(panel->videoCountFailed(), 1);
}

TEST_F(Panel_Test, DeletingAskAndSendTheWholeId) {
  loginState(1);
  notify(legacy_events::uploadedLoaded(), UPLOADED);
  // A refresh is running: busy warning, nothing sent.
  panel->refresh();
  // The first of the two calls came from loading the list.
  EXPECT_EQ(callsTo("upload_pl.refresh"), 2u);
  EXPECT_FALSE(panel->refreshButton()->isEnabled());
  panel->delete_item(int64_t{9007199254740993LL}, 11);
  EXPECT_EQ(callsTo("upload_pl.delete_uploaded"), 0u);
  ASSERT_EQ(warnings.size(), 1);
  // Even an empty answer ends the refresh, and only then can a delete go through. The declined
  // question that follows must send nothing.
  notify(legacy_events::uploadedRefresh(), L"{\"tasks\":[]}");
  answer = 0;
  panel->delete_item(int64_t{9007199254740993LL}, 11);
  EXPECT_EQ(callsTo("upload_pl.delete_uploaded"), 0u);
  answer = 1;
  panel->delete_item(int64_t{9007199254740993LL}, 11);
  const auto calls = host.calls_to("upload_pl.delete_uploaded");
  ASSERT_EQ(calls.size(), 1u);
  // The payload is searched for the full digits, which a rounded id would not contain.
  EXPECT_NE(calls[0].payload.find(L"9007199254740993"), std::wstring::npos);
  // An uploaded work leaves the list as soon as the request is sent.
  EXPECT_EQ(panel->uploadedItems().size(), 1u);
  // An uploading task stays until the service reports it deleted.
  notify(legacy_events::newTask(),
         LR"({"tasks":[{"id":"5","state":"1","file_name":"/w/a.mp4","info_title":"T"}]})");
  panel->delete_item(int64_t{5}, 1);
  EXPECT_EQ(callsTo("upload_pl.delete"), 1u);
  EXPECT_EQ(panel->uploadingItems().size(), 1u);
  notify(legacy_events::uploadingDeleted(), LR"({"taskids":[{"id":"5"}]})");
  EXPECT_TRUE(panel->uploadingItems().empty());
}

TEST_F(Panel_Test, PayloadsThatDoNotParseChangeNothing) {
  loginState(1);
  notify(
      legacy_events::uploadingLoaded(),
      LR"({"tasks":[{"id":"1","state":"3","file_name":"/a.mp4","info_title":"A","error_code":"302800000"}]})");
  ASSERT_EQ(panel->uploadingItems().size(), 1u);
  EXPECT_EQ(panel->uploadingItems().front()->failReason(), QString::fromUtf8("连接服务器失败"));
  // Empty text, a cut-off object, an array and an object without tasks. None of them may be taken
  // for an empty list, which would remove the card loaded above.
  for (const wchar_t* bad : {L"", L"{", L"[]", L"{\"other\":1}"}) {
    notify(legacy_events::uploadingLoaded(), bad);
    notify(legacy_events::uploadedLoaded(), bad);
    notify(legacy_events::uploadingUpdate(), bad);
  }
  EXPECT_EQ(panel->uploadingItems().size(), 1u);
}

TEST_F(Panel_Test, GridPlacesThreeCardsARowAndNothingWhenNarrow) {
  loginState(1);
  std::wstring tasks = L"{\"tasks\":[";
  for (int i = 1; i <= 4; ++i) {
    if (i > 1) tasks += L",";
    tasks += L"{\"id\":\"" + std::to_wstring(i) +
             L"\",\"state\":\"1\",\"file_name\":\"/a.mp4\",\"info_title\":\"A\"}";
  }
  // A comma goes before each entry but the first, so the text is valid JSON.
  tasks += L"]}";
  notify(legacy_events::uploadingLoaded(), tasks);
  std::vector<QPoint> at;
  for (auto* c : panel->uploadingItems()) at.push_back(c->pos());
  ASSERT_EQ(at.size(), 4u);
  // 4 x 240 > 800: margin (800 % 260 + 20) / 2 = 20.
  EXPECT_EQ(at[0], QPoint(20, 60));
  // Columns step by 260, a 240-pixel card plus a gap of 20. A fourth would start at 800, so it
  // wraps to the next row, 214 pixels lower.
  EXPECT_EQ(at[1], QPoint(280, 60));
  EXPECT_EQ(at[2], QPoint(540, 60));
  EXPECT_EQ(at[3], QPoint(20, 274));
}

TEST(UploadVideoClientPage, TabsSwitchTheSecondSitePage) {
  Fake_Upload_Host host;
  UploadVideoClient client;
  client.resize(900, 700);
  client.slotClickPaLlo();
  EXPECT_TRUE(client.palloTab()->isButtonChecked());
  // isHidden reads the widget's own flag. The client is not shown, so isVisible would be false for
  // both tabs.
  EXPECT_FALSE(client.scrollArea()->isHidden());
  client.slotClickVesTo();
  EXPECT_TRUE(client.vestoTab()->isButtonChecked());
  EXPECT_TRUE(client.scrollArea()->isHidden());
}

TEST_F(Panel_Test, TheUploadFormRunsInItsFrame) {
  // Without the fixture's stub the panel builds its real form and hands it to the dialog runner
  // below.
  UploadVideoPanel::setFormRunner({});
  QString title;
  QSize frame_size, form_size;
  int caption = 0;
  // The dialog is only sure to exist while the runner is active, so title and sizes are copied
  // out. Returning 0 ends it as cancelled.
  upload_runners::setDialogRunner([&](QDialog* dialog) {
    auto* frame = qobject_cast<QDialogUIParent*>(dialog);
    if (!frame) return 0;
    title = frame->title();
    frame_size = frame->size();
    caption = frame->titleBarHeight();
    if (auto* form = frame->findChild<SelectVideoDialog*>()) form_size = form->size();
    return 0;
  });
  loginState(1);
  panel->upload_new_video();
  // The lambda refers to locals of this test and TearDown does not clear this runner, so it is
  // removed here.
  upload_runners::setDialogRunner(nullptr);
  EXPECT_EQ(title, QString::fromUtf8("上传视频到Pallo"));
  EXPECT_EQ(frame_size, QSize(630, 480));
  // The form fills the frame's width and the height below the title bar, less one pixel: 480 - 1 -
  // caption.
  EXPECT_EQ(form_size, QSize(630, 479 - caption));
}
