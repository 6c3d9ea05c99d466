/*
 * Exercises the floating upload list and its rows: the state each row shows, the counts the window
 * reports and the commands its buttons send. The fixture replaces the dialogs, the browser and the
 * warning box with runners that only record, so nothing waits for a user. Task lists go in either
 * through direct calls or through handleHostMessage on another thread, after which the event loop
 * must run before the rows are checked. Commands to the services end up in Fake_Upload_Host.
 */
#include "services/gui/upload/upload_float_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QUrl>

#include <filesystem>
#include <thread>

#include "common/config/settings_catalogue.h"
#include "common/io/memory_buffer.h"
#include "common/user/login_info.h"
#include "services/gui/dialogs/login_wnd.h"
#include "services/gui/upload/upload_commands.h"
#include "services/gui/upload/select_video_dialog.h"
#include "services/gui/upload/upload_runners.h"
#include "tests/services/gui/upload/fake_upload_host.h"
#include "tests/support/test_env.h"

namespace {

class UploadFloatWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host.answer_wide("upload_pl.get_category", L"");
    host.answer_wide("upload_pl.check_exist_upload", L"{\"is_exist\":\"false\"}");
    // Returns at once instead of running the dialog, which would wait for a user. Only the class
    // name is kept, so the tests can tell which dialog would have opened.
    upload_runners::setDialogRunner([this](QDialog* d) {
      dialogs.push_back(d->metaObject()->className());
      return 0;
    });
    upload_runners::setUrlOpener([this](const QUrl& url) {
      urls << url.toString();
      return true;
    });
    // 1 means confirmed, so a deletion goes ahead after its question.
    upload_runners::setWarningRunner([this](QWidget*, const QString& text, bool) {
      warnings << text;
      return 1;
    });
  }
  void TearDown() override {
    upload_runners::setDialogRunner(nullptr);
    upload_runners::setUrlOpener(nullptr);
    upload_runners::setWarningRunner(nullptr);
  }
  void login(UploadFloatWindow& w, int state) {
    // The thread gets a pointer to this local, so it is joined before the function goes on.
    // processEvents then lets the window handle on the GUI thread whatever the call posted.
    Login_Info info;
    info.login_state = state;
    // Delivered on the user service's thread, as the router does.
    std::thread([&] { w.handleHostMessage(0, nullptr, nullptr, nullptr, &info); }).join();
    QCoreApplication::processEvents();
  }
  // Builds a second-site list with ids from 10 upwards and a real file for each: tasks(2) gives
  // ids 10 and 11 with v0.mp4 and v1.mp4. The progress of 44.5 lies halfway on purpose, to show
  // the rounding.
  std::wstring tasks(int count, int state = 1) {
    std::wstring text = L"{\"tasks\":[";
    for (int i = 0; i < count; ++i) {
      const auto path = dir / ("v" + std::to_string(i) + ".mp4");
      aro::test::write_file(path, "x");
      if (i) text += L",";
      text += L"{\"id\":\"" + std::to_wstring(10 + i) + L"\",\"state\":\"" +
              std::to_wstring(state) + L"\",\"file_name\":\"" + path.wstring() +
              L"\",\"progress\":\"44.5\"}";
    }
    return text + L"]}";
  }

  Fake_Upload_Host host;
  std::filesystem::path dir = aro::test::make_temp_subdir("float");
  std::vector<std::string> dialogs;
  QStringList urls;
  QStringList warnings;
};

TEST(UploadFloatItem, SpeedTexts) {
  // The unit changes at exact powers of 1024, so 1023 stays in bytes and 1536 becomes 1536 / 1024
  // = 1.50K/S. Zero and negative speeds give empty text, but a fraction above zero is shown.
  const std::pair<double, const char*> cases[] = {
      {1023, "1023.00B/S"},    {1024, "1.00K/S"}, {1536, "1.50K/S"}, {1048576, "1.00M/S"},
      {1073741824, "1.00G/S"}, {0, ""},           {-5, ""},          {0.5, "0.50B/S"},
  };
  for (const auto& [speed, text] : cases)
    EXPECT_EQ(UploadFloatItem::speedText(speed), text) << speed;
}

TEST(UploadFloatItem, StatesShowTheirTextsProgressAndButton) {
  struct Case {
    int state;
    const char* text;
    int progress;
    bool visible;
    bool checkable;
  } cases[] = {
      {0, "等待中", 30, true, true},   {1, "", 30, true, true},
      {2, "审核中", 100, false, true}, {5, "审核中", 100, false, true},
      {8, "审核中", 100, false, true}, {3, "上传失败", 30, true, false},
      {4, "暂停中", 30, true, false},  {6, "暂停中", 30, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    UploadFloatItem row;
    // Speed 0 and progress 30 go in for every state. A row in review (2, 5, 8) shows 100 all the
    // same, and state 1 has empty text because its text is the speed.
    row.update_item(c.state, 0, 30);
    EXPECT_EQ(row.stateText(), QString::fromUtf8(c.text));
    EXPECT_EQ(row.progress(), c.progress);
    EXPECT_EQ(row.startStopVisible(), c.visible);
    // Whether the button can be checked only matters while it is visible.
    if (c.visible) {
      EXPECT_EQ(row.startStopCheckable(), c.checkable);
    }
  }
  UploadFloatItem row;
  int asked = -1;
  row.setTaskId(77);
  QObject::connect(&row, &UploadFloatItem::notify_delete_item, [&](int id) { asked = id; });
  row.update_item(1, 2048, 10);
  EXPECT_EQ(row.stateText(), "2.00K/S");
  // The speed is kept in the unit shown: 2048 bytes are 2.00K, so the value is 2.0.
  EXPECT_DOUBLE_EQ(row.lastSpeed(), 2.0);
  // State 11 makes the row ask for its own removal through the signal; its text stays, although
  // speed and progress are now 0.
  row.update_item(11, 0, 0);
  EXPECT_EQ(asked, 77);
  EXPECT_EQ(row.stateText(), "2.00K/S");  // unchanged
}

TEST_F(UploadFloatWindowTest, AFailedRowStartsAgainBeforeAnyNotification) {
  UploadFloatItem row;
  row.setTaskId(9);
  row.update_item(3, 0, 40);
  EXPECT_EQ(row.startStopPicture(), "res/upload/upload_icon_start.png");
  // The picture changes with the click itself, before the service answers. The second click must
  // therefore send stop, even though no update came in between.
  row.start_stop_upload();
  EXPECT_EQ(row.startStopPicture(), "res/upload/upload_icon_stop.png");
  row.start_stop_upload();
  EXPECT_EQ(row.startStopPicture(), "res/upload/upload_icon_start.png");
  const auto calls = host.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].target, "upload_pl.start");
  EXPECT_EQ(calls[1].target, "upload_pl.stop");
  EXPECT_NE(calls[0].payload.find(L"\"9\""), std::wstring::npos);
}

TEST_F(UploadFloatWindowTest, ASixthRowIsHiddenAndTheCountCarriesAll) {
  UploadFloatWindow w;
  std::vector<unsigned> counts;
  QObject::connect(&w, &UploadFloatWindow::notify_uploading_count,
                   [&](unsigned n) { counts.push_back(n); });
  w.loadUploadingTasks(tasks(6));
  ASSERT_EQ(w.taskCount(), 6);
  EXPECT_EQ(counts, std::vector<unsigned>{6});
  int i = 0;
  // The rows are visited in ascending id order, so i is also the place in the list. Places 0 to 4
  // are shown 63 pixels apart, from y = 70 to 70 + 63 * 4 = 322; the sixth row exists but is
  // hidden.
  for (const auto& [id, row] : w.items()) {
    EXPECT_EQ(row->isHidden(), i >= 5) << i;
    if (i < 5) {
      EXPECT_EQ(row->pos(), QPoint(11, 70 + 63 * i));
    }
    EXPECT_EQ(row->progress(), 45);  // 44.5 rounded half up
    ++i;
  }
  // Finished tasks leave the list; the others are updated.
  w.updateUploadingTasks(
      L"{\"tasks\":[{\"id\":\"10\",\"state\":\"2\"},{\"id\":\"11\",\"state\":\"4\","
      L"\"progress\":\"50\"}]}");
  EXPECT_EQ(w.taskCount(), 5);
  EXPECT_EQ(w.items().at(11)->stateText(), QString::fromUtf8("暂停中"));
  // With task 10 gone, the row of 15 moves from sixth to fifth place and becomes visible.
  EXPECT_FALSE(w.items().at(15)->isHidden());
  // 99 has no row and is skipped, so only one row goes.
  w.deleteUploadingTasks(L"{\"taskids\":[{\"id\":\"11\"},{\"id\":\"99\"}]}");
  EXPECT_EQ(w.taskCount(), 4);
  EXPECT_EQ(counts.back(), 4u);
  // Text that does not parse changes nothing.
  w.loadUploadingTasks(L"nonsense");
  w.create_new_task(L"{\"tasks\":[]}");
  EXPECT_EQ(w.taskCount(), 4);
}

// The navigation bar's count holds the second site's tasks that run or
// wait: a failed or stopped one is no upload under way, after a restart
// (the list loaded again) and as the states change.
TEST_F(UploadFloatWindowTest, TheCountHoldsTheTasksThatRunOrWait) {
  UploadFloatWindow w;
  std::vector<unsigned> counts;
  QObject::connect(&w, &UploadFloatWindow::notify_uploading_count,
                   [&](unsigned n) { counts.push_back(n); });
  // All four tasks have failed: they keep their rows but add nothing to the count.
  w.loadUploadingTasks(tasks(4, 3));
  ASSERT_EQ(w.taskCount(), 4);
  EXPECT_EQ(counts.back(), 0u);
  // 10 runs, 11 waits and 12 waits to reconnect, which makes three; the stopped 13 is left out.
  // The next update names only 10, and the others keep their states.
  w.updateUploadingTasks(
      L"{\"tasks\":[{\"id\":\"10\",\"state\":\"1\"},{\"id\":\"11\",\"state\":\"0\"},"
      L"{\"id\":\"12\",\"state\":\"1\",\"waiting\":\"1\"},{\"id\":\"13\",\"state\":\"4\"}]}");
  EXPECT_EQ(counts.back(), 3u);
  w.updateUploadingTasks(L"{\"tasks\":[{\"id\":\"10\",\"state\":\"3\"}]}");
  EXPECT_EQ(counts.back(), 2u);
}

// The notices of both upload services reach the window on their own
// threads and make its rows: an upload that runs, of either site, is there
// to be seen when the pointer rests on 上传.
TEST_F(UploadFloatWindowTest, ListsTheUploadsOfBothSitesFromTheirServicesNotices) {
  UploadFloatWindow w;
  // Stands in for the works page: it knows a title for 41 only, and other ids get an empty string.
  w.setFirstSiteTitles([](const QString& id) { return id == "41" ? QString("clip") : QString(); });
  // Sends one notice as a service would. Code 101 carries the first site's narrow XML, added
  // without a terminator; code 100 carries the second site's wide JSON with its terminator, and
  // name says whether it loads or updates. The buffer lives until the events have been processed.
  const auto deliver = [&](int code, const std::string& narrow, const std::wstring& wide,
                           const char* name) {
    Memory_Buffer buffer(nullptr, 4096, 1);
    if (!narrow.empty()) buffer.append(narrow.data(), static_cast<uint32_t>(narrow.size()));
    if (!wide.empty())
      buffer.append(reinterpret_cast<const char*>(wide.c_str()),
                    static_cast<uint32_t>((wide.size() + 1) * sizeof(wchar_t)));
    std::thread([&] { w.handleHostMessage(code, &buffer, nullptr, (void*)name, nullptr); }).join();
    QCoreApplication::processEvents();
  };
  const auto states = [](const std::string& items) {
    return "<p><k>1</k><s>upload.updateupload</s><d><states>" + items + "</states></d></p>";
  };
  deliver(101,
          states("<item id='41' progress='250' speed='2048' status='2'/>"
                 "<item id='43' progress='1' speed='1' status='2'/>"),
          {}, nullptr);
  // 43 has no title yet (no row on the works page): it waits for one.
  ASSERT_EQ(w.firstSiteItems().size(), 1u);
  // The pointer is used again after later notices, which works because they update this row and do
  // not rebuild it. It must not be used once status 9 has removed the row.
  UploadFloatItem* vs = w.firstSiteItems().at(41);
  EXPECT_EQ(vs->title(), "clip");
  EXPECT_EQ(vs->stateText(), "2.00K/S");
  // The first site counts progress in thousandths: 250 is shown as 25, and a finished task reports
  // 1000.
  EXPECT_EQ(vs->progress(), 25);
  // "暂无上传任务" is not shown under a row.
  for (const QLabel* label : w.findChildren<QLabel*>()) {
    if (label->text() == QString::fromUtf8("暂无上传任务")) {
      EXPECT_TRUE(label->isHidden());
    }
  }

  deliver(100, {}, tasks(1), "internal.uploading-load");
  // taskCount covers both sites, while items() and firstSiteItems() each hold the rows of one.
  ASSERT_EQ(w.taskCount(), 2);
  EXPECT_FALSE(w.items().at(10)->isHidden());
  deliver(100, {},
          L"{\"tasks\":[{\"id\":\"10\",\"state\":\"1\",\"progress\":\"50\","
          L"\"waiting\":\"1\"}]}",
          "internal.uploading-update");
  EXPECT_EQ(w.items().at(10)->stateText(), QString::fromUtf8("等待重连"));

  // The first site's row sends the first site's commands.
  vs->start_stop_upload();
  EXPECT_EQ(host.calls_to("upload_vs.pause").size(), 1u);
  EXPECT_TRUE(host.calls_to("upload_pl.stop").empty());
  // A task that is done leaves.
  deliver(101, states("<item id='41' progress='1000' speed='0' status='9'/>"), {}, nullptr);
  EXPECT_EQ(w.taskCount(), 1);
  deliver(100, {}, L"{\"tasks\":[{\"id\":\"10\",\"state\":\"2\"}]}", "internal.uploading-update");
  EXPECT_EQ(w.taskCount(), 0);
}

TEST_F(UploadFloatWindowTest, NewTasksNeedANameAndATitleAndAStateBelowEleven) {
  UploadFloatWindow w;
  // Of the four entries only the first gets a row: 2 has state 11, 3 has no file name, and the
  // last repeats id 1, so the title stays "A".
  w.create_new_task(
      L"{\"tasks\":[{\"id\":\"1\",\"state\":\"0\",\"file_name\":\"/v/a.mp4\",\"info_title\":\"A\"},"
      L"{\"id\":\"2\",\"state\":\"11\",\"file_name\":\"/v/b.mp4\",\"info_title\":\"B\"},"
      L"{\"id\":\"3\",\"state\":\"0\",\"file_name\":\"\",\"info_title\":\"C\"},"
      L"{\"id\":\"1\",\"state\":\"1\",\"file_name\":\"/v/d.mp4\",\"info_title\":\"D\"}]}");
  ASSERT_EQ(w.taskCount(), 1);
  EXPECT_EQ(w.items().at(1)->title(), "A");
  w.delete_item(1);
  EXPECT_EQ(warnings, QStringList{QString::fromUtf8("您确定删除\"A\"吗？")});
  const auto calls = host.calls_to("upload_pl.delete");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_NE(calls[0].payload.find(L"\"1\""), std::wstring::npos);
  EXPECT_EQ(w.taskCount(), 1);  // until the service says so
}

TEST_F(UploadFloatWindowTest, NewUploadDependsOnTheLoginAndTheUserType) {
  UploadFloatWindow w;
  std::vector<int> links;
  QObject::connect(&w, &UploadFloatWindow::notify_link_to_client,
                   [&](FeatureType f) { links.push_back(static_cast<int>(f)); });
  w.show();
  w.upload_new_video();
  EXPECT_TRUE(w.isHidden());
  EXPECT_EQ(links, std::vector<int>{6});
  // The login dialog's runner returned 0, so the window still counts as logged out until login()
  // delivers the state.
  EXPECT_EQ(dialogs, std::vector<std::string>{"loginWnd"});

  login(w, 1);
  EXPECT_EQ(w.loginState(), 1);
  host.answer_wide("user_pl.get_user_type", L"{\"user_type\":3}");
  w.upload_new_video();
  ASSERT_EQ(urls.size(), 1);
  EXPECT_EQ(urls[0].toStdString(),
            bo::config::setting(bo::config::settings::site2_web_base) + "/my/program/publish.html");
  EXPECT_EQ(dialogs.size(), 1u);

  // The type is asked for on each click: the new reply takes effect without another login. Type 3
  // opens the web page, type 1 the upload dialog.
  host.answer_wide("user_pl.get_user_type", L"{\"user_type\":1}");
  w.upload_new_video();
  EXPECT_EQ(dialogs, (std::vector<std::string>{"loginWnd", "SelectVideoDialog"}));
  host.answer_wide("user_pl.get_user_type", L"not json");
  // Unreadable text gives -1, but a readable reply without the key gives 0, so a caller can tell
  // the two apart.
  EXPECT_EQ(queryUploadPlUserType(), -1);
  host.answer_wide("user_pl.get_user_type", L"{}");
  EXPECT_EQ(queryUploadPlUserType(), 0);
}

TEST_F(UploadFloatWindowTest, LeavingHidesTheWindowAndSeeMoreLinksToTheUploadPage) {
  UploadFloatWindow w;
  std::vector<int> links;
  QObject::connect(&w, &UploadFloatWindow::notify_link_to_client,
                   [&](FeatureType f) { links.push_back(static_cast<int>(f)); });
  w.show();
  QEvent leave(QEvent::Leave);
  // sendEvent delivers at once and does not take ownership, so an event on the stack is fine and
  // the window is already hidden on the next line.
  QApplication::sendEvent(&w, &leave);
  EXPECT_TRUE(w.isHidden());
  w.show();
  // With false the call does nothing; only true emits the link and hides the window.
  w.link_upload_client(false);
  EXPECT_TRUE(links.empty());
  w.link_upload_client(true);
  EXPECT_EQ(links, std::vector<int>{6});
  EXPECT_TRUE(w.isHidden());
  EXPECT_EQ(w.size(), QSize(321, 448));
  EXPECT_EQ(w.taskCount(), 0);
}

}  // namespace
