// The works manager's site pages: the upload table and its page bar, the
// second site's page driven by its service's messages, and the first
// site's page with its upload service's packets and the open API (the
// simulator).

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QStandardItemModel>
#include <QStyle>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "common/io/memory_buffer.h"
#include "common/user/login_info.h"
#include "common/xml/command_packet.h"
#include "services/gui/material/material_page.h"
#include "services/gui/upload/upload_runners.h"
#include "services/gui/upload/vesto_open_api.h"
#include "services/gui/works/qupload_panel_base.h"
#include "services/gui/works/qworks_manager.h"
#include "services/gui/works/upload_pallo_panel.h"
#include "services/gui/works/upload_row_widgets.h"
#include "services/gui/works/upload_task_states.h"
#include "services/gui/works/upload_vesto_panel.h"
#include "services/gui/widgets/program_font.h"
#include "tests/services/gui/works/works_fixture.h"
#include "tests/support/sitesim_fixture.h"
#include "tests/support/test_env.h"
#include "tools/sitesim/routes/site1/video_store.h"

namespace works_test {
namespace {

class Upload_Pages_Test : public Works_Screen_Test {
 protected:
  void SetUp() override {
    Works_Screen_Test::SetUp();
    aro::test::shared_sitesim().reset();
    aro::test::write_sitesim_settings();
    QUploadVesToPanel::setReloadDelays(20, 30);
  }
  void TearDown() override {
    QUploadVesToPanel::setReloadDelays(0, 0);
    QUploadPaLloPanel::setClock(nullptr);
    aro::test::shared_sitesim().reset();
    Works_Screen_Test::TearDown();
  }
  static void settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
  }
  static QString text(QTableViewWithPageNumber* table, int row, int column,
                      int role = Qt::DisplayRole) {
    const QStandardItem* item = table->model()->item(row, column);
    return item ? item->data(role).toString() : QString("<none>");
  }
  static void check(QTableViewWithPageNumber* table, int row) {
    table->model()->item(row, 0)->setData(true, UploadRoleCheck);
  }
  static std::vector<std::string> targets() {
    std::vector<std::string> out;
    for (const auto& r : sent_requests()) out.push_back(r.first);
    return out;
  }
  static void log_in(const std::string& token = "token") {
    LoginSnapshot login;
    login.login_state = 1;
    login.access_token = token;
    setLoginRecord(login);
  }
};

// ---------------------------------------------------------------- table

// Every shown column is named, and none stays empty in every row: the
// uploading tables have no delete column (their rows never get one), the
// failed tables no play and delete columns, and both name their fifth
// column for what it tells.
TEST_F(Upload_Pages_Test, TableTypesShowTheirColumns) {
  const QString speed = QString::fromUtf8("速度/状态");
  const QString reason = QString::fromUtf8("失败原因");
  const struct {
    int type;
    std::vector<int> shown;
    QString fifth;
  } cases[] = {
      {PaLloUploadingTable, {0, 1, 2, 3, 4, 5}, speed},
      {PaLloUploadedTable, {0, 1, 2, 6, 7, 13, 14}, {}},
      {PaLloFailedTable, {0, 1, 2, 5, 6, 7}, reason},
      {VesToUploadedTable, {0, 1, 2, 6, 7, 9, 10, 13, 14}, {}},
      {VesToUploadingTable, {0, 1, 2, 3, 4, 5}, speed},
      {VesToFailedTable, {0, 1, 2, 5, 6, 7}, reason},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    QTableViewWithPageNumber table(nullptr, c.type);
    std::vector<int> shown;
    for (int col = 0; col < UPLOAD_TABLE_COLUMNS; ++col)
      if (!table.table()->isColumnHidden(col)) shown.push_back(col);
    EXPECT_EQ(shown, c.shown);
    // Every shown column but the check marks' has a name, wide enough for
    // it in the header, in the program's font with the header's margins.
    const QHeaderView* header = table.table()->horizontalHeader();
    const QFontMetrics shown_font(programFont());
    for (int col : shown) {
      const QString title = table.model()->headerData(col, Qt::Horizontal).toString();
      if (col != 0) {
        EXPECT_FALSE(title.trimmed().isEmpty()) << col;
      }
      EXPECT_GE(header->sectionSize(col), shown_font.horizontalAdvance(title) + 8)
          << col << " " << title.toStdString();
    }
    if (!c.fifth.isEmpty()) {
      EXPECT_EQ(table.model()->headerData(5, Qt::Horizontal).toString(), c.fifth);
    }
    EXPECT_EQ(table.model()->headerData(1, Qt::Horizontal).toString(), QString::fromUtf8("状态"));
    EXPECT_EQ(table.table()->objectName(), "new_upload_table_view");
  }
}

// Every table shows all its columns whole in the room the works manager
// gives it (the main window is 1065 wide), its scroll bar shown.
TEST_F(Upload_Pages_Test, EveryTableFitsTheWorksManager) {
  for (int type : {VesToUploadedTable, VesToUploadingTable, VesToFailedTable, PaLloUploadedTable,
                   PaLloUploadingTable, PaLloFailedTable}) {
    SCOPED_TRACE(type);
    QTableViewWithPageNumber table(nullptr, type);
    table.resize(835, 400);
    for (int r = 0; r < 20; ++r) table.model()->appendRow(upload_page::emptyRow());
    // The longest publish time and duration a video has.
    table.model()->setItem(0, 6, upload_page::textCell("2026-12-16 23:59:59"));
    table.model()->setItem(0, 7, upload_page::textCell("19:59:59"));
    table.setFont(programFont());
    table.show();
    settle();
    QUploadingTableView* view = table.table();
    const QHeaderView* header = view->horizontalHeader();
    const int room = view->viewport()->width();
    const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    for (int col = 0; col < UPLOAD_TABLE_COLUMNS; ++col) {
      if (view->isColumnHidden(col)) continue;
      const std::string name =
          table.model()->headerData(col, Qt::Horizontal).toString().toStdString();
      EXPECT_LE(header->sectionViewportPosition(col) + header->sectionSize(col), room) << name;
      const QString words = table.model()->index(0, col).data().toString();
      EXPECT_LE(view->fontMetrics().horizontalAdvance(words) + 2 * margin, header->sectionSize(col))
          << name;
    }
  }
}

TEST_F(Upload_Pages_Test, HeaderChecksAllSortsByNumberAndIgnoresButtonColumns) {
  QTableViewWithPageNumber table(nullptr, PaLloUploadingTable);
  table.resize(300, 300);  // narrow: the name column keeps 260
  table.show();
  settle();
  EXPECT_GE(table.table()->columnWidth(2), 260);
  QStandardItemModel* model = table.model();
  const int sizes[] = {2048, 900, 10};
  for (int size : sizes) {
    QList<QStandardItem*> row;
    for (int c = 0; c < UPLOAD_TABLE_COLUMNS; ++c) row << new QStandardItem;
    row[3] = upload_page::numberCell(QString::number(size), size);
    row[15]->setText(QString::number(size));
    model->appendRow(row);
  }
  table.table()->checkHeader()->setChecked(true);
  table.table()->sortOrCheckAll(0);
  EXPECT_EQ(table.table()->checkedRows().size(), 3u);
  table.table()->sortOrCheckAll(5);  // the speed column does not sort
  EXPECT_EQ(text(&table, 0, 15), "2048");
  table.table()->checkHeader()->setSortIndicator(3, Qt::AscendingOrder);
  table.table()->sortOrCheckAll(3);
  EXPECT_EQ(text(&table, 0, 15), "10");
  EXPECT_EQ(text(&table, 1, 15), "900");
  EXPECT_EQ(table.table()->findRowById("2048"), 2);
  // Page bar: shown from two pages on, hidden by a clear.
  table.setPageCount(1, 0);
  EXPECT_FALSE(table.pageBar()->isVisible());
  table.setPageCount(3, 1);
  EXPECT_TRUE(table.pageBar()->isVisible());
  table.clearTable();
  EXPECT_FALSE(table.pageBar()->isVisible());
  EXPECT_EQ(table.rowCount(), 0);
  EXPECT_EQ(table.table()->findRowById("10"), -1);
  EXPECT_EQ(table.table()->checkedRows().size(), 0u);
}

// ---------------------------------------------------------------- second site

TEST_F(Upload_Pages_Test, SecondSiteLoadUpdateAndRefresh) {
  QWorksManager manager;
  QUploadPaLloPanel& page = *manager.uploadWorksPanel()->secondSitePage();
  page.loadUploadingTasks(
      LR"({"tasks":[{"id":"11","state":"1","file_size":"900","info_title":"a","progress":"45.5"},
                   {"id":"12","state":"0","file_size":"-5","info_title":"b","progress":"2"}]})");
  QTableViewWithPageNumber* uploading = page.uploadingTable();
  ASSERT_EQ(uploading->rowCount(), 2);
  EXPECT_EQ(text(uploading, 0, 4, UploadRoleProgress), "455");
  EXPECT_EQ(text(uploading, 0, 3), "900.00B");
  EXPECT_EQ(text(uploading, 1, 3), "0");  // a negative size counts as none
  EXPECT_EQ(text(uploading, 1, 1, UploadRoleStateKey), "queue");
  EXPECT_EQ(text(uploading, 0, 15), "11");

  page.updateUploadingTasks(
      LR"({"tasks":[{"id":"11","state":"1","progress":"45.6"},
                   {"id":"12","state":"2","progress":"100","item_id":"X9","title":"b done"},
                   {"id":"99","state":"1","progress":"1"}]})");
  // A report shows the tenth of a percent a loaded task shows.
  EXPECT_EQ(text(uploading, 0, 4, UploadRoleProgress), "456");
  ASSERT_EQ(uploading->rowCount(), 1);
  ASSERT_EQ(page.uploadedTable()->rowCount(), 1);
  EXPECT_EQ(text(page.uploadedTable(), 0, 1, UploadRoleStateKey), "checking");
  EXPECT_EQ(text(page.uploadedTable(), 0, 15), "X9");
  EXPECT_FALSE(manager.newPaLloTaskMark()->isHidden());

  page.loadUploadedTasks(
      LR"({"tasks":[{"item_id":"A","title":"ok","item_state":"11","item_duration":"61000",
                    "release_date":"2026-01-01"},
                   {"item_id":"B","title":"bad","item_state":"14"}]})");
  EXPECT_EQ(page.uploadedTable()->rowCount(), 2);
  ASSERT_EQ(page.failedTable()->rowCount(), 1);
  EXPECT_EQ(text(page.uploadedTable(), 1, 7), "01:01");

  page.handleCommand(18);
  EXPECT_FALSE(page.refreshAllowed());
  page.refreshUploadedTasks(
      LR"({"tasks":[{"item_id":"A","title":"ok","item_state":"11","item_duration":"72001000",
                    "item_url":"http://v.pallo.com/A"},
                   {"item_id":"B","title":"bad","item_state":"14"},
                   {"item_id":"C","title":"dup","item_state":"15"}]})");
  EXPECT_TRUE(page.refreshAllowed());
  ASSERT_EQ(page.uploadedTable()->rowCount(), 1);
  EXPECT_EQ(text(page.uploadedTable(), 0, 7), "00:00");  // over 20 hours: 0
  EXPECT_EQ(text(page.uploadedTable(), 0, 13, UploadRolePlayLink), "http://v.pallo.com/A");
  ASSERT_EQ(page.failedTable()->rowCount(), 1);
  EXPECT_EQ(text(page.failedTable(), 0, 1, Qt::ToolTipRole), QString::fromUtf8("重复上传"));
}

TEST_F(Upload_Pages_Test, SecondSiteNewTaskThenLoadOfTheSameIdIsOneRow) {
  QUploadPaLloPanel page;
  std::wstring task = LR"({"tasks":[{"id":"5","state":"0","file_size":"1","info_title":"t"}]})";
  Memory_Buffer buffer(nullptr, 1024, 1);
  buffer.append(reinterpret_cast<const char*>(task.c_str()), (task.size() + 1) * sizeof(wchar_t));
  page.handleMessage(100, nullptr, (void*)"gui.upload.create_new_task", (void*)task.c_str(),
                     nullptr);
  page.handleMessage(100, &buffer, (void*)"internal.uploading-load", nullptr, nullptr);
  page.handleMessage(100, &buffer, (void*)"gui.upload.delete_uploading_task", nullptr, nullptr);
  EXPECT_TRUE(qt_wait([&] { return page.uploadingTable()->rowCount() == 1; }));
  settle();
  EXPECT_EQ(page.uploadingTable()->rowCount(), 1);
}

TEST_F(Upload_Pages_Test, SecondSiteRefreshIsThrottledToOneIn9Seconds) {
  auto now = std::chrono::steady_clock::now();
  QUploadPaLloPanel::setClock([&] { return now; });
  QUploadPaLloPanel page;
  auto refreshes = [] {
    int n = 0;
    for (const std::string& t : targets()) n += t == "upload_pl.refresh";
    return n;
  };
  page.handleCommand(18);
  page.handleCommand(18);
  EXPECT_EQ(refreshes(), 1);
  now += std::chrono::seconds(8);
  page.handleCommand(18);
  EXPECT_EQ(refreshes(), 1);
  now += std::chrono::seconds(1);
  page.handleCommand(18);
  EXPECT_EQ(refreshes(), 2);
  // An answer lets the next one through at once.
  page.refreshUploadedTasks(L"not json");
  page.handleCommand(18);
  EXPECT_EQ(refreshes(), 3);
}

TEST_F(Upload_Pages_Test, SecondSiteDeleteIsGuardedAndAsked) {
  QUploadPaLloPanel page;
  page.loadUploadedTasks(
      LR"({"tasks":[{"item_id":"1","title":"a","item_state":"11"},
                   {"item_id":"2","title":"b","item_state":"12"},
                   {"item_id":"x3","title":"c","item_state":"11"}]})");
  page.selectPage(10);
  check(page.uploadedTable(), 0);
  check(page.uploadedTable(), 1);
  page.handleCommand(14);
  EXPECT_EQ(warnings_, (std::vector<QString>{QString::fromUtf8("不能删除审核中的视频")}));
  EXPECT_EQ(page.uploadedTable()->rowCount(), 3);
  EXPECT_TRUE(targets().empty());

  page.uploadedTable()->model()->item(1, 0)->setData(false, UploadRoleCheck);
  check(page.uploadedTable(), 2);
  warning_answer_ = 0;
  page.handleCommand(14);
  EXPECT_EQ(page.uploadedTable()->rowCount(), 3);
  warning_answer_ = 1;
  page.handleCommand(14);
  ASSERT_EQ(sent_requests().size(), 1u);
  EXPECT_EQ(sent_requests()[0].first, "upload_pl.delete_uploaded");
  // The id that is not a number is not sent.
  EXPECT_NE(sent_requests()[0].second.find("\"1\""), std::string::npos);
  EXPECT_EQ(sent_requests()[0].second.find("x3"), std::string::npos);
  ASSERT_EQ(page.uploadedTable()->rowCount(), 1);
  EXPECT_EQ(text(page.uploadedTable(), 0, 15), "2");

  // Hovering a row in review shows no buttons; a published one both.
  page.loadUploadedTasks(LR"({"tasks":[{"item_id":"4","title":"d","item_state":"11"}]})");
  QUploadingTableView* view = page.uploadedTable()->table();
  page.slotUploadingListOperation(view->uploadModel()->index(0, 2), 0);
  EXPECT_EQ(view->indexWidget(view->uploadModel()->index(0, 14)), nullptr);
  page.slotUploadingListOperation(view->uploadModel()->index(1, 2), 0);
  EXPECT_NE(view->indexWidget(view->uploadModel()->index(1, 14)), nullptr);
  EXPECT_NE(view->indexWidget(view->uploadModel()->index(1, 13)), nullptr);
  // The columns of those buttons say what they hold.
  for (int column : {13, 14})
    EXPECT_FALSE(
        view->uploadModel()->headerData(column, Qt::Horizontal).toString().trimmed().isEmpty())
        << column;
}

TEST_F(Upload_Pages_Test, HostileNotificationsChangeNothingOrWhatTheyValidlyCan) {
  QUploadPaLloPanel pallo;
  QUploadVesToPanel vesto;
  // Twice the most a message may list: the rest is dropped. (A far longer
  // list only made the parse long: minutes on a busy machine.)
  std::wstring many = LR"({"tasks":[)";
  for (int i = 0; i < 2 * QUploadPaLloPanel::MAX_TASKS_PER_MESSAGE; ++i)
    many += (i ? L"," : L"") + std::wstring(LR"({"id":")") + std::to_wstring(i) +
            LR"(","file_size":"1"})";
  many += L"]}";
  const std::wstring texts[] = {L"",
                                L"not json",
                                L"{\"tasks\":5}",
                                L"{\"tasks\":[{}]}",
                                LR"({"tasks":[{"id":"-1","file_size":"-9","progress":"-3"}]})",
                                many};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (const std::wstring& text : texts) {
        Memory_Buffer buffer(nullptr, 64, 1);
        buffer.append(reinterpret_cast<const char*>(text.c_str()), text.size() * sizeof(wchar_t));
        const char* names[] = {"internal.uploading-load", "internal.uploading-update",
                               "internal.uploaded-load", "internal.uploaded-refresh", "bogus"};
        pallo.handleMessage(100, &buffer, (void*)names[t % 5], nullptr, nullptr);
        Memory_Buffer packet(nullptr, 64, 1);
        const std::string p = t % 2 ? "<p><k>1</k><s>upload.unknown</s><d/></p>" : "<p><k>1";
        packet.append(p.data(), p.size());
        vesto.handleMessage(101, &packet, nullptr, nullptr, nullptr);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  settle();
  EXPECT_LE(pallo.uploadingTable()->rowCount(), QUploadPaLloPanel::MAX_TASKS_PER_MESSAGE + 2);
  EXPECT_EQ(vesto.uploadingTable()->rowCount(), 0);
}

// ---------------------------------------------------------------- first site

Command_Packet packet_of(const std::string& text) {
  Command_Packet packet;
  EXPECT_TRUE(Command_Packet::parse_text(text, packet)) << text;
  return packet;
}

TEST_F(Upload_Pages_Test, FirstSiteSyncAndUpdateOfTasks) {
  EXPECT_EQ(QUploadVesToPanel::speedText(1023), "1023B/S");
  EXPECT_EQ(QUploadVesToPanel::speedText(1024), "1KB/S");
  EXPECT_EQ(QUploadVesToPanel::speedText(1048576), "1MB/S");
  QWorksManager manager;
  QUploadVesToPanel& page = *manager.uploadWorksPanel()->firstSitePage();
  const std::string sync =
      "<p><k>1</k><s>upload.syncuploadlist</s><d><uploading>"
      "<item file='/v/clip one.mp4' id='21' size='0' progress='0'/>"
      "<item file='/v/b.mp4' id='22' size='2000' progress='500'/>"
      "<item file='/v/c.mp4' id='abc' size='1' progress='1'/>"
      "</uploading></d></p>";
  page.onSyncUploadList(packet_of(sync));
  page.onSyncUploadList(packet_of(sync));  // again: the same rows
  QTableViewWithPageNumber* uploading = page.uploadingTable();
  ASSERT_EQ(uploading->rowCount(), 2);
  EXPECT_EQ(text(uploading, 0, 2), "clip one");
  EXPECT_EQ(text(uploading, 0, 4, UploadRoleProgress), "0");
  EXPECT_EQ(text(uploading, 1, 4, UploadRoleProgress), "250");

  page.onUpdateUpload(
      packet_of("<p><k>2</k><s>upload.updateupload</s><d><states>"
                "<item id='21' progress='10' speed='1048576' status='2'/>"
                "<item id='22' progress='1000' speed='0' status='3'/>"
                "<item id='77' progress='1' speed='1' status='2'/>"
                "</states></d></p>"));
  ASSERT_EQ(uploading->rowCount(), 1);
  EXPECT_EQ(text(uploading, 0, 5), "1MB/S");
  EXPECT_EQ(text(uploading, 0, 1, UploadRoleStateKey), "uploading");
  EXPECT_TRUE(page.reloadPending());
  EXPECT_FALSE(manager.newVesToTaskMark()->isHidden());
  // The uploaded tab reloads a moment after it is opened.
  page.selectPage(6);
  EXPECT_NE(page.reloadTimer(), nullptr);
  EXPECT_FALSE(page.reloadPending());
}

// A long task list comes in several packets: the rows stand in the list's
// order, the later packets' after the earlier ones', also when it is sent
// again (the service's own after a log-in, then the one the page asks for).
TEST_F(Upload_Pages_Test, FirstSiteRowsOfAListInSeveralPacketsKeepItsOrder) {
  QWorksManager manager;
  QUploadVesToPanel& page = *manager.uploadWorksPanel()->firstSitePage();
  const auto packet = [](int index, std::initializer_list<int> ids) {
    std::string text = "<p><k>1</k><s>upload.syncuploadlist</s><d><index>" + std::to_string(index) +
                       "</index><uploading>";
    for (int id : ids)
      text += "<item file='/v/" + std::to_string(id) + ".mp4' id='" + std::to_string(id) +
              "' size='10' progress='0'/>";
    return packet_of(text + "</uploading></d></p>");
  };
  QTableViewWithPageNumber* uploading = page.uploadingTable();
  const auto order = [&] {
    std::vector<std::string> ids;
    for (int r = 0; r < uploading->rowCount(); ++r)
      ids.push_back(text(uploading, r, 15).toStdString());
    return ids;
  };
  const std::vector<std::string> listed = {"17", "3", "9", "4", "12"};
  for (int round = 0; round < 2; ++round) {
    page.onSyncUploadList(packet(0, {17, 3, 9}));
    page.onSyncUploadList(packet(1, {4}));
    page.onSyncUploadList(packet(2, {12}));
    EXPECT_EQ(order(), listed) << "round " << round;
  }
}

TEST_F(Upload_Pages_Test, FirstSiteStatesToldBeforeTheirRowsAreShownWithThem) {
  QWorksManager manager;
  QUploadVesToPanel& page = *manager.uploadWorksPanel()->firstSitePage();
  // The service reports a task that fails at once, and one that is done at
  // once, while the add dialog that will hand over their rows is still open.
  page.onUpdateUpload(
      packet_of("<p><k>2</k><s>upload.updateupload</s><d><states>"
                "<item id='31' progress='0' speed='0' status='1'/>"
                "<item id='31' progress='0' speed='0' status='11' errorcode='109'/>"
                "<item id='32' progress='1000' speed='0' status='9'/>"
                "</states></d></p>"));
  UploadRowRecord failed;
  failed.id = "31";
  failed.title = "failed";
  failed.result = 100;
  UploadRowRecord done = failed;
  done.id = "32";
  done.title = "done";
  UploadRowRecord quiet = failed;
  quiet.id = "33";
  quiet.title = "quiet";
  page.appendFinishedTasks({failed, done, quiet});
  QTableViewWithPageNumber* uploading = page.uploadingTable();
  ASSERT_EQ(uploading->rowCount(), 2);
  EXPECT_EQ(text(uploading, 0, 2), "failed");
  EXPECT_EQ(text(uploading, 0, 1, UploadRoleStateKey), "error");
  EXPECT_EQ(text(uploading, 1, 2), "quiet");
  EXPECT_EQ(text(uploading, 1, 1, UploadRoleStateKey), "");
  EXPECT_TRUE(page.reloadPending());
  // A logout forgets what was told about tasks without a row.
  page.onUpdateUpload(
      packet_of("<p><k>3</k><s>upload.updateupload</s><d><states>"
                "<item id='34' progress='0' speed='0' status='11'/></states></d></p>"));
  page.clearTables();
  quiet.id = "34";
  page.appendFinishedTasks({quiet});
  ASSERT_EQ(uploading->rowCount(), 1);
  EXPECT_EQ(text(uploading, 0, 1, UploadRoleStateKey), "");
}

// A failed task says so in 上传中, with why, and is listed under 上传失败
// (through refreshes of that list) until it runs again; 开始 there starts
// it; a task waiting for the site says that it waits.
TEST_F(Upload_Pages_Test, FirstSiteFailedTasksSayWhyAndAreListedUnderFailedUntilTheyRunAgain) {
  QWorksManager manager;
  QUploadVesToPanel& page = *manager.uploadWorksPanel()->firstSitePage();
  page.onSyncUploadList(packet_of(
      "<p><k>1</k><s>upload.syncuploadlist</s><d><uploading>"
      "<item file='/v/one.mp4' id='41' size='1000' progress='0' state='2'/>"
      "<item file='/v/two.mp4' id='42' size='1000' progress='500' state='11' errorcode='114'/>"
      "</uploading></d></p>"));
  QTableViewWithPageNumber* uploading = page.uploadingTable();
  QTableViewWithPageNumber* failed = page.failedTable();
  // A task that failed in an earlier run is listed as failed at once.
  ASSERT_EQ(uploading->rowCount(), 2);
  EXPECT_EQ(text(uploading, 1, 5), QString::fromUtf8("失败：文件操作失败"));
  EXPECT_EQ(text(uploading, 1, 5, Qt::ToolTipRole), QString::fromUtf8("文件操作失败"));
  ASSERT_EQ(failed->rowCount(), 1);
  EXPECT_EQ(text(failed, 0, 2), "two");
  EXPECT_EQ(text(failed, 0, 5), QString::fromUtf8("文件操作失败"));

  page.onUpdateUpload(
      packet_of("<p><k>2</k><s>upload.updateupload</s><d><states>"
                "<item id='41' progress='300' speed='0' status='11' "
                "errorcode='109' reason='net_down:7'/>"
                "</states></d></p>"));
  // The service's own note of the failure is for the log; the person reads
  // the words of its code, in the 速度/状态 column (the progress bar keeps
  // its percentage).
  EXPECT_EQ(text(uploading, 0, 5), QString::fromUtf8("失败：连接服务器失败"));
  EXPECT_EQ(text(uploading, 0, 1, Qt::ToolTipRole), QString::fromUtf8("连接服务器失败"));
  EXPECT_EQ(text(uploading, 0, 4), "");
  ASSERT_EQ(failed->rowCount(), 2);
  const int row = upload_page::Failed_Task_Rows::rowOf(failed, "41");
  ASSERT_GE(row, 0);
  EXPECT_EQ(text(failed, row, 1, UploadRoleStateKey), "fail");
  EXPECT_EQ(text(failed, row, 1, Qt::ToolTipRole), QString::fromUtf8("连接服务器失败"));
  EXPECT_EQ(text(failed, row, 5), QString::fromUtf8("连接服务器失败"));

  // The failed tab reloads the site's list: the tasks stay at its top.
  page.selectPage(7);
  page.handleCommand(7);
  EXPECT_EQ(failed->rowCount(), 2);
  // 开始 there starts the checked failed tasks again, and only them.
  failed->model()->appendRow(upload_page::emptyRow());
  failed->model()->setItem(2, 15, upload_page::textCell("V9"));
  check(failed, row);
  check(failed, 2);
  page.handleCommand(12);
  ASSERT_EQ(targets(), std::vector<std::string>{"upload_vs.restart"});
  EXPECT_NE(sent_requests()[0].second.find("41"), std::string::npos);
  EXPECT_EQ(sent_requests()[0].second.find("V9"), std::string::npos);

  // Running again: the speed, and the task is no longer listed as failed;
  // one that waits for the site says so.
  page.onUpdateUpload(
      packet_of("<p><k>3</k><s>upload.updateupload</s><d><states>"
                "<item id='41' progress='310' speed='20480' status='2'/>"
                "<item id='42' progress='500' speed='0' status='2' waiting='1'/>"
                "</states></d></p>"));
  EXPECT_EQ(text(uploading, 0, 5), "20KB/S");
  EXPECT_EQ(text(uploading, 0, 4, Qt::ToolTipRole), "");
  EXPECT_EQ(text(uploading, 1, 5), QString::fromUtf8("等待重连，正在重试"));
  EXPECT_EQ(text(uploading, 1, 5, Qt::ToolTipRole), upload_page::waitingReason());
  EXPECT_EQ(failed->rowCount(), 1);
  EXPECT_TRUE(page.failedTasks().size() == 0);
  // A logout forgets them.
  page.onUpdateUpload(
      packet_of("<p><k>4</k><s>upload.updateupload</s><d><states>"
                "<item id='42' status='11' errorcode='115'/></states></d></p>"));
  EXPECT_EQ(page.failedTasks().size(), 1u);
  page.clearTables();
  EXPECT_EQ(page.failedTasks().size(), 0u);
  EXPECT_EQ(failed->rowCount(), 0);
}

// What the 速度/状态 column and the 失败原因 column say shows whole, in the
// tables as wide as the works manager gives them: wrapped in its row,
// never cut.
TEST_F(Upload_Pages_Test, ReasonsShowWholeInTheirColumns) {
  std::vector<upload_page::TaskCondition> conditions;
  for (int code : {104, 105, 106, 108, 109, 110, 111, 113, 114, 115, 119, 140, 1}) {
    upload_page::TaskCondition c;
    c.kind = upload_page::TaskCondition::Failed;
    c.reason = upload_page::firstSiteFailureReason(code);
    conditions.push_back(c);
  }
  for (int64_t code : {301000001LL, 301700001LL, 301700002LL, 302100111LL, 303022000LL, 303049000LL,
                       305000000LL, 7LL}) {
    upload_page::TaskCondition c;
    c.kind = upload_page::TaskCondition::Failed;
    c.reason = upload_page::secondSiteFailureReason(code);
    conditions.push_back(c);
  }
  upload_page::TaskCondition login;
  login.kind = upload_page::TaskCondition::Failed;
  login.reason = upload_page::firstSiteFailureReason(108, "token_expired:{}");
  conditions.push_back(login);
  upload_page::TaskCondition waiting;
  waiting.kind = upload_page::TaskCondition::Waiting;
  waiting.retry_in_s = 600;
  conditions.push_back(waiting);
  upload_page::TaskCondition moving;
  moving.kind = upload_page::TaskCondition::Moving;
  moving.bytes_per_second = 1023 * 1048576LL;
  conditions.push_back(moving);

  for (int type : {VesToUploadingTable, PaLloUploadingTable, VesToFailedTable, PaLloFailedTable}) {
    SCOPED_TRACE(type);
    QTableViewWithPageNumber table(nullptr, type);
    // The list panel of the main window (1065 wide) beside the tab strip.
    table.resize(835, 600);
    table.setFont(programFont());
    table.show();
    QStandardItemModel* model = table.model();
    const bool failed = type == VesToFailedTable || type == PaLloFailedTable;
    for (const upload_page::TaskCondition& c : conditions) {
      const int row = model->rowCount();
      model->appendRow(upload_page::emptyRow());
      if (failed) {
        if (c.kind == upload_page::TaskCondition::Failed)
          model->setItem(row, 5, upload_page::textCell(c.reason));
      } else {
        upload_page::showTaskCondition(model, row, c);
      }
    }
    settle();
    QUploadingTableView* view = table.table();
    const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    const QFontMetrics metrics(view->font());
    for (int row = 0; row < model->rowCount(); ++row) {
      const QModelIndex at = model->index(row, 5);
      const QString words = at.data().toString();
      if (words.isEmpty()) continue;
      const QRect room = view->visualRect(at).adjusted(margin, 0, -margin, 0);
      const QRect needed =
          metrics.boundingRect(room, int(Qt::TextWordWrap) | Qt::AlignVCenter, words);
      EXPECT_LE(needed.width(), room.width()) << words.toStdString();
      EXPECT_LE(needed.height(), room.height()) << words.toStdString();
      EXPECT_LE(view->visualRect(at).right(), view->viewport()->width()) << words.toStdString();
    }
  }
}

// Notes of the service that tell a reason of their own are read as such,
// whatever the code: an answer that never ended, a file changed or
// removed; after a restart too, from the list the service sends.
TEST_F(Upload_Pages_Test, FirstSiteNotesThatTellAReasonAreReadAsIt) {
  const struct {
    int code;
    const char* note;
    const char* words;
  } cases[] = {
      {115, "answer_trickled", "服务器的回答没有结束"},
      {119, "answer_trickled", "服务器的回答没有结束"},
      {114, "file_removed", "文件已被删除"},
      {114, "file_changed", "文件已改动，请重新上传"},
      {115, "socket_recv_error:110", "上传服务器多次拒绝或没有回答"},
      {119, "commit_refused:120010402", "网站没有确认上传完成"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(upload_page::firstSiteFailureReason(c.code, c.note), QString::fromUtf8(c.words))
        << c.note;
  }
  QWorksManager manager;
  QUploadVesToPanel& page = *manager.uploadWorksPanel()->firstSitePage();
  page.onSyncUploadList(packet_of(
      "<p><k>1</k><s>upload.syncuploadlist</s><d><uploading>"
      "<item file='/v/gone.mp4' id='71' size='1000' progress='60' state='11' errorcode='114' "
      "reason='file_removed'/>"
      "<item file='/v/slow.mp4' id='72' size='1000' progress='60' state='11' errorcode='115' "
      "reason='answer_trickled'/>"
      "</uploading></d></p>"));
  QTableViewWithPageNumber* uploading = page.uploadingTable();
  EXPECT_EQ(text(uploading, 0, 5), QString::fromUtf8("失败：文件已被删除"));
  EXPECT_EQ(text(uploading, 1, 5), QString::fromUtf8("失败：服务器的回答没有结束"));
}

// The navigation bar's 上传 count holds the tasks that run or wait: not
// those that failed or were paused, after a restart (the lists loaded
// again) and as they change.
TEST_F(Upload_Pages_Test, TheUploadCountHoldsTheTasksThatRunOrWait) {
  QWorksManager manager;
  QUploadVesToPanel& first = *manager.uploadWorksPanel()->firstSitePage();
  QUploadPaLloPanel& second = *manager.uploadWorksPanel()->secondSitePage();
  int first_count = -1;
  int second_count = -1;
  QObject::connect(&first, &QUploadPanelBase::notify_uploading_count,
                   [&](int count) { first_count = count; });
  QObject::connect(&second, &QUploadPanelBase::notify_uploading_count,
                   [&](int count) { second_count = count; });
  first.onSyncUploadList(packet_of(
      "<p><k>1</k><s>upload.syncuploadlist</s><d><uploading>"
      "<item file='/v/a.mp4' id='81' size='1000' progress='0' state='2'/>"
      "<item file='/v/b.mp4' id='82' size='1000' progress='0' state='11' errorcode='114'/>"
      "<item file='/v/c.mp4' id='83' size='1000' progress='0' state='7'/>"
      "<item file='/v/d.mp4' id='84' size='1000' progress='0' state='11' errorcode='109'/>"
      "</uploading></d></p>"));
  second.loadUploadingTasks(
      LR"({"tasks":[{"id":"91","state":"1","file_size":"900","info_title":"a","progress":"10"},
                   {"id":"92","state":"3","file_size":"900","info_title":"b","progress":"20",
                    "error_code":"301700001"},
                   {"id":"93","state":"4","file_size":"900","info_title":"c","progress":"20"},
                   {"id":"94","state":"0","file_size":"900","info_title":"d","progress":"0"}]})");
  settle();
  EXPECT_EQ(first_count, 2);
  EXPECT_EQ(second_count, 2);

  first.onUpdateUpload(
      packet_of("<p><k>2</k><s>upload.updateupload</s><d><states>"
                "<item id='81' progress='300' status='5'/>"
                "<item id='82' progress='0' status='2'/>"
                "</states></d></p>"));
  second.updateUploadingTasks(
      LR"({"tasks":[{"id":"91","state":"3","progress":"12","error_code":"302100111"},
                   {"id":"93","state":"1","progress":"20","speed":"100"}]})");
  settle();
  EXPECT_EQ(first_count, 2);
  EXPECT_EQ(second_count, 2);
  first.onUpdateUpload(
      packet_of("<p><k>3</k><s>upload.updateupload</s><d><states>"
                "<item id='83' progress='300' status='11' errorcode='109'/>"
                "</states></d></p>"));
  settle();
  EXPECT_EQ(first_count, 1);
}

// A login the site refused says to log in again; other refusals say the
// site refused.
TEST_F(Upload_Pages_Test, FirstSiteRefusedLoginSaysToLogInAgain) {
  QWorksManager manager;
  QUploadVesToPanel& page = *manager.uploadWorksPanel()->firstSitePage();
  page.onSyncUploadList(
      packet_of("<p><k>1</k><s>upload.syncuploadlist</s><d><uploading>"
                "<item file='/v/one.mp4' id='51' size='1000' progress='0'/>"
                "<item file='/v/two.mp4' id='52' size='1000' progress='0'/>"
                "</uploading></d></p>"));
  page.onUpdateUpload(
      packet_of("<p><k>2</k><s>upload.updateupload</s><d><states>"
                "<item id='51' progress='1000' status='11' errorcode='108' "
                "reason='token_expired:{&quot;error&quot;:{&quot;code&quot;:1009}}'/>"
                "<item id='52' progress='0' status='11' errorcode='108' reason='request_err:{}'/>"
                "</states></d></p>"));
  QTableViewWithPageNumber* uploading = page.uploadingTable();
  EXPECT_EQ(text(uploading, 0, 5), QString::fromUtf8("失败：登录已失效，请重新登录后点“开始”"));
  EXPECT_EQ(text(uploading, 1, 5), QString::fromUtf8("失败：网站拒绝了这次上传"));
}

// 暂停 shows the rows paused at once and keeps them so while the service
// stops them: the reports of a task finishing its slices in flight, and
// one sent before the pause took, do not undo it; 开始 lets the reports
// speak again.
TEST_F(Upload_Pages_Test, FirstSitePausedRowsSaySoAtOnce) {
  QWorksManager manager;
  QUploadVesToPanel& page = *manager.uploadWorksPanel()->firstSitePage();
  page.onSyncUploadList(
      packet_of("<p><k>1</k><s>upload.syncuploadlist</s><d><uploading>"
                "<item file='/v/one.mp4' id='61' size='1000' progress='100'/>"
                "<item file='/v/two.mp4' id='62' size='1000' progress='100'/>"
                "</uploading></d></p>"));
  const auto report = [&](const char* status61, const char* status62) {
    page.onUpdateUpload(packet_of(std::string("<p><k>2</k><s>upload.updateupload</s><d><states>") +
                                  "<item id='61' progress='300' speed='40960' status='" + status61 +
                                  "'/><item id='62' progress='300' speed='40960' " + "status='" +
                                  status62 + "'/></states></d></p>"));
  };
  report("2", "2");
  QTableViewWithPageNumber* uploading = page.uploadingTable();
  const QString paused = QString::fromUtf8("已暂停");
  check(uploading, 0);
  page.handleCommand(13);
  EXPECT_EQ(targets(), std::vector<std::string>{"upload_vs.pause"});
  EXPECT_EQ(text(uploading, 0, 1, UploadRoleStateKey), "pause");
  EXPECT_EQ(text(uploading, 0, 5), paused);
  EXPECT_EQ(text(uploading, 1, 5), "40KB/S");
  for (const char* status : {"2", "99", "5"}) {
    SCOPED_TRACE(status);
    report(status, "99");
    EXPECT_EQ(text(uploading, 0, 1, UploadRoleStateKey), "pause");
    EXPECT_EQ(text(uploading, 0, 5), paused);
  }
  // The other row's "finishing" was not a pause of the person's.
  EXPECT_EQ(text(uploading, 1, 1, UploadRoleStateKey), "");
  EXPECT_EQ(text(uploading, 1, 5), "");
  page.handleCommand(12);
  report("2", "2");
  EXPECT_EQ(text(uploading, 0, 1, UploadRoleStateKey), "uploading");
  EXPECT_EQ(text(uploading, 0, 5), "40KB/S");
}

TEST_F(Upload_Pages_Test, SecondSiteStoppedRowsSaySoAtOnce) {
  QWorksManager manager;
  QUploadPaLloPanel& page = *manager.uploadWorksPanel()->secondSitePage();
  page.loadUploadingTasks(
      LR"({"tasks":[{"id":"71","state":"1","file_size":"900","info_title":"a","progress":"10"}]})");
  QTableViewWithPageNumber* uploading = page.uploadingTable();
  const QString paused = QString::fromUtf8("已暂停");
  page.selectPage(9);
  check(uploading, 0);
  page.handleCommand(13);
  EXPECT_EQ(targets(), std::vector<std::string>{"upload_pl.stop"});
  EXPECT_EQ(text(uploading, 0, 1, UploadRoleStateKey), "pause");
  EXPECT_EQ(text(uploading, 0, 5), paused);
  for (const wchar_t* state : {L"1", L"6", L"4"}) {
    page.updateUploadingTasks(std::wstring(LR"({"tasks":[{"id":"71","state":")") + state +
                              LR"(","progress":"12","speed":"19456"}]})");
    EXPECT_EQ(text(uploading, 0, 1, UploadRoleStateKey), "pause");
    EXPECT_EQ(text(uploading, 0, 5), paused);
  }
  page.handleCommand(12);
  page.updateUploadingTasks(
      LR"({"tasks":[{"id":"71","state":"1","progress":"13","speed":"19456"}]})");
  EXPECT_EQ(text(uploading, 0, 1, UploadRoleStateKey), "uploading");
  EXPECT_EQ(text(uploading, 0, 5), "19KB/S");
}

// 新建上传 opens its file dialog where the person keeps videos: the
// folder of the last video chosen, else the videos folder, else home;
// never the program's own folder.
TEST_F(Upload_Pages_Test, NewUploadsChooseFilesWhereThePersonKeepsVideos) {
  const std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  const std::filesystem::path home = aro::test::make_temp_subdir("home");
  setenv("HOME", home.c_str(), 1);
  std::vector<std::string> folders;
  QStringList chosen;
  upload_runners::setFilesRunner(
      [&](QWidget*, const QString&, const QString& folder, const QString&) {
        folders.push_back(folder.toStdString());
        return chosen;
      });
  QUploadVesToPanel page;
  page.handleCommand(15);
  std::filesystem::create_directories(home / "Videos");
  // The setting starts out as the home folder.
  config()[L"path_user_file_select"] = home.wstring();
  page.handleCommand(15);
  std::filesystem::create_directories(home / "clips");
  chosen = QStringList{QString::fromStdString((home / "clips" / "a.mp4").string())};
  page.handleCommand(15);
  chosen.clear();
  page.handleCommand(15);
  setenv("HOME", old_home.c_str(), 1);
  const std::string h = home.string();
  EXPECT_EQ(folders, (std::vector<std::string>{h, h + "/Videos", h + "/Videos", h + "/clips"}));
}

// A task read back from the service's list (after a restart) shows the
// progress it had, a part of a percent too.
TEST_F(Upload_Pages_Test, SecondSiteTasksLoadedPartWayShowTheirProgress) {
  QWorksManager manager;
  QUploadPaLloPanel& page = *manager.uploadWorksPanel()->secondSitePage();
  page.loadUploadingTasks(
      LR"({"tasks":[{"id":"21","state":"3","file_size":"900","info_title":"a","progress":"12.345",
                    "error_code":"302100111"},
                   {"id":"22","state":"4","file_size":"900","info_title":"b","progress":"50"}]})");
  QTableViewWithPageNumber* uploading = page.uploadingTable();
  EXPECT_EQ(text(uploading, 0, 4, UploadRoleProgress).toInt(), 123);
  EXPECT_EQ(text(uploading, 1, 4, UploadRoleProgress).toInt(), 500);
}

TEST_F(Upload_Pages_Test, SecondSiteRowsShowSpeedWaitingAndFailuresWhichAreListedUnderFailed) {
  QWorksManager manager;
  QUploadPaLloPanel& page = *manager.uploadWorksPanel()->secondSitePage();
  page.loadUploadingTasks(
      LR"({"tasks":[{"id":"11","state":"1","file_size":"900","info_title":"a","progress":"10"},
                   {"id":"12","state":"3","file_size":"900","info_title":"b","progress":"20",
                    "error_code":"301700001"}]})");
  QTableViewWithPageNumber* uploading = page.uploadingTable();
  QTableViewWithPageNumber* failed = page.failedTable();
  ASSERT_EQ(failed->rowCount(), 1);
  EXPECT_EQ(text(failed, 0, 1, Qt::ToolTipRole), QString::fromUtf8("文件已被删除"));
  EXPECT_EQ(text(uploading, 1, 1, UploadRoleStateKey), "error");

  page.updateUploadingTasks(
      LR"({"tasks":[{"id":"11","state":"1","progress":"12","speed":"19456"},
                   {"id":"12","state":"1","progress":"20","speed":"0","waiting":"1",
                    "retry_in":"4","wait_error":"302100111"}]})");
  EXPECT_EQ(text(uploading, 0, 5), "19KB/S");
  EXPECT_EQ(text(uploading, 1, 5), QString::fromUtf8("等待重连，4秒后重试"));
  EXPECT_EQ(text(uploading, 1, 5, Qt::ToolTipRole), QString::fromUtf8("连接服务器失败，4秒后重试"));
  EXPECT_EQ(failed->rowCount(), 0);

  page.updateUploadingTasks(
      LR"({"tasks":[{"id":"11","state":"3","progress":"12","error_code":"302100111"},
                   {"id":"12","state":"3","progress":"20","reason":"十分钟没有进展"}]})");
  EXPECT_EQ(text(uploading, 0, 5), QString::fromUtf8("失败：连接服务器失败"));
  EXPECT_EQ(text(uploading, 0, 5, Qt::ToolTipRole), QString::fromUtf8("连接服务器失败"));
  EXPECT_EQ(text(uploading, 1, 5, Qt::ToolTipRole), QString::fromUtf8("十分钟没有进展"));
  ASSERT_EQ(failed->rowCount(), 2);
  EXPECT_EQ(text(failed, upload_page::Failed_Task_Rows::rowOf(failed, "12"), 5),
            QString::fromUtf8("十分钟没有进展"));
  // A refresh of the site's list keeps them; a failed review is a video,
  // with its reason too.
  page.refreshUploadedTasks(LR"({"tasks":[{"item_id":"77","title":"bad","item_state":"16"}]})");
  ASSERT_EQ(failed->rowCount(), 3);
  EXPECT_EQ(text(failed, failed->table()->findRowById("77"), 5), QString::fromUtf8("审核失败"));
  page.selectPage(11);
  for (int r = 0; r < 3; ++r) check(failed, r);
  page.handleCommand(12);
  ASSERT_EQ(targets(), std::vector<std::string>{"upload_pl.start"});
  const std::string sent = sent_requests()[0].second;
  EXPECT_NE(sent.find("\"11\""), std::string::npos);
  EXPECT_NE(sent.find("\"12\""), std::string::npos);
  EXPECT_EQ(sent.find("77"), std::string::npos);
  // Deleting a failed upload there takes it out of 上传中 too.
  for (int r = 0; r < 3; ++r) failed->model()->item(r, 0)->setData(false, UploadRoleCheck);
  check(failed, upload_page::Failed_Task_Rows::rowOf(failed, "12"));
  page.handleCommand(14);
  EXPECT_EQ(failed->rowCount(), 2);
  EXPECT_EQ(uploading->table()->findRowById("12"), -1);
  EXPECT_EQ(targets().back(), "upload_pl.delete");
}

// A file the second site's service could not read is named in the reason,
// when it is told and when the list is loaded again after a restart.
TEST_F(Upload_Pages_Test, SecondSiteUnreadableFilesAreNamed) {
  QWorksManager manager;
  QUploadPaLloPanel& page = *manager.uploadWorksPanel()->secondSitePage();
  page.loadUploadingTasks(
      LR"({"tasks":[{"id":"31","state":"3","file_size":"900","info_title":"a","progress":"0",
                    "error_code":"301210013","file_name":"/v/locked one.mp4"},
                   {"id":"32","state":"1","file_size":"900","info_title":"b","progress":"0",
                    "file_name":"/v/other.mp4"}]})");
  QTableViewWithPageNumber* uploading = page.uploadingTable();
  EXPECT_EQ(text(uploading, 0, 5), QString::fromUtf8("失败：无法读取文件：locked one.mp4"));
  page.updateUploadingTasks(
      LR"({"tasks":[{"id":"32","state":"3","progress":"0","error_code":"301100013",
                    "file_path":"/v/other.mp4"}]})");
  EXPECT_EQ(text(uploading, 1, 5), QString::fromUtf8("失败：无法读取文件：other.mp4"));
  // Without a file the family's words stay.
  EXPECT_EQ(upload_page::secondSiteFailureReason(301210013), QString::fromUtf8("文件操作失败"));
}

// The second site's service reads an account's tasks only when asked: once
// per login of an account.
TEST_F(Upload_Pages_Test, SecondSiteAsksForTheAccountsTasksOncePerLogin) {
  QUploadPaLloPanel page;
  LoginSnapshot carol;
  carol.login_state = 1;
  carol.user_id = "5";
  carol.user_name = "carol";
  auto asked = [] {
    int n = 0;
    for (const std::string& t : targets()) n += t == "upload_pl.load_old_tasks";
    return n;
  };
  page.setLoginInfo(carol);
  page.setLoginInfo(carol);
  EXPECT_EQ(asked(), 1);
  LoginSnapshot grace = carol;
  grace.user_id = "15";
  grace.user_name = "grace";
  page.setLoginInfo(grace);
  EXPECT_EQ(asked(), 2);
  page.clearTables();  // a logout
  page.setLoginInfo(grace);
  EXPECT_EQ(asked(), 3);
}

class First_Site_Listing_Test : public Upload_Pages_Test {
 protected:
  void SetUp() override {
    Upload_Pages_Test::SetUp();
    sitesim::site1::Video_User user;
    for (int i = 0; i < 61; ++i) {
      sitesim::site1::Stored_Video v;
      v.id = "V" + std::to_string(i);
      v.title = "video " + std::to_string(i);
      if (i % 10 == 3 && i < 30) v.state = i % 20 == 3 ? "fail" : "blocked";
      user.videos.push_back(v);
    }
    // Four of the first thirty are failed or blocked.
    user.videos[7].state = "fail";
    sitesim::site1::video_store().put("token", user);
    log_in();
  }
};

TEST_F(First_Site_Listing_Test, PagesOfThirtyWithoutFailedOnes) {
  QUploadVesToPanel page;
  page.selectPage(6);
  page.requestVideos(1, "");
  ASSERT_TRUE(qt_wait([&] { return page.uploadedTable()->rowCount() > 0; }));
  EXPECT_EQ(page.uploadedTable()->rowCount(), 26);
  EXPECT_EQ(page.videoMap().size(), 26u);
  EXPECT_FALSE(page.uploadedTable()->pageBar()->isHidden());
  EXPECT_EQ(page.uploadedTable()->pageBar()->pageCount(), 3);
  EXPECT_EQ(text(page.uploadedTable(), 0, 7), "00:12");
  EXPECT_EQ(text(page.uploadedTable(), 0, 13, UploadRolePlayLink),
            "http://v.vesto.com/v_show/id_V0.html");
  // The page bar's third page (counted from 0).
  page.slotPageClicked(2);
  ASSERT_TRUE(qt_wait([&] { return page.uploadedTable()->rowCount() == 1; }));
  EXPECT_EQ(page.currentPage(), 3);
  // The failed tab lists only failed and blocked ones.
  page.selectPage(7);
  page.handleCommand(7);
  ASSERT_TRUE(qt_wait([&] { return page.failedTable()->rowCount() == 4; }));
  EXPECT_EQ(text(page.failedTable(), 0, 1, Qt::ToolTipRole), QString::fromUtf8("转码失败"));
  // Why, in its own column too.
  for (int r = 0; r < 4; ++r) {
    const QString why = text(page.failedTable(), r, 5);
    EXPECT_TRUE(why == QString::fromUtf8("转码失败") || why == QString::fromUtf8("已屏蔽"))
        << why.toStdString();
  }
}

// The site's total counts its videos of every state: the failed list pages
// only what it holds, a full page telling of the next one, and the failed
// tasks head its first page only.
TEST_F(First_Site_Listing_Test, TheFailedListPagesItsOwnVideosAndItsTasksHeadTheFirstPage) {
  QUploadVesToPanel page;
  page.onSyncUploadList(packet_of(
      "<p><k>1</k><s>upload.syncuploadlist</s><d><uploading>"
      "<item file='/v/one.mp4' id='41' size='1000' progress='0' state='11' errorcode='114'/>"
      "</uploading></d></p>"));
  QTableViewWithPageNumber* failed = page.failedTable();
  const auto taskRow = [&] { return upload_page::Failed_Task_Rows::rowOf(failed, "41"); };
  page.selectPage(7);
  page.handleCommand(7);
  ASSERT_TRUE(qt_wait([&] { return failed->rowCount() == 5; }));
  EXPECT_EQ(taskRow(), 0);
  EXPECT_TRUE(failed->pageBar()->isHidden());

  {
    auto& store = sitesim::site1::video_store();
    std::lock_guard<std::mutex> guard(store.lock);
    for (auto& v : store.by_token["token"].videos) v.state = "fail";
  }
  page.handleCommand(7);
  ASSERT_TRUE(qt_wait([&] { return failed->rowCount() == 31; }));
  EXPECT_EQ(taskRow(), 0);
  EXPECT_FALSE(failed->pageBar()->isHidden());
  EXPECT_EQ(failed->pageBar()->pageCount(), 2);
  page.slotPageClicked(1);
  ASSERT_TRUE(qt_wait([&] { return failed->rowCount() == 30; }));
  EXPECT_EQ(taskRow(), -1);
  EXPECT_EQ(page.failedPage(), 2);
  EXPECT_EQ(failed->pageBar()->pageCount(), 3);
  // A task that fails meanwhile waits for the first page.
  page.onUpdateUpload(packet_of(
      "<p><k>2</k><s>upload.updateupload</s><d><states>"
      "<item id='41' progress='0' speed='0' status='11' errorcode='109'/></states></d></p>"));
  EXPECT_EQ(failed->rowCount(), 30);
  EXPECT_EQ(taskRow(), -1);
  page.slotPageClicked(2);
  ASSERT_TRUE(qt_wait([&] { return failed->rowCount() == 1; }));
  EXPECT_EQ(taskRow(), -1);
  EXPECT_EQ(failed->pageBar()->pageCount(), 3);
  page.slotPageClicked(0);
  ASSERT_TRUE(qt_wait([&] { return failed->rowCount() == 31 && taskRow() == 0; }));
  EXPECT_EQ(text(failed, 0, 5), QString::fromUtf8("连接服务器失败"));
}

TEST_F(First_Site_Listing_Test, ManyDeletionsShowTheTipAndReloadLater) {
  QUploadVesToPanel page;
  page.selectPage(6);
  page.requestVideos(1, "");
  ASSERT_TRUE(qt_wait([&] { return page.uploadedTable()->rowCount() == 26; }));
  for (int r = 0; r < 6; ++r) check(page.uploadedTable(), r);
  page.handleCommand(14);
  EXPECT_EQ(warnings_, (std::vector<QString>{QString::fromUtf8("确定要删除选中的视频吗?")}));
  ASSERT_TRUE(qt_wait([&] { return page.refreshTip() && page.refreshTip()->isVisible(); }));
  // The reload hides the tip; the first page is full again (26 of 30).
  ASSERT_TRUE(qt_wait([&] { return !page.refreshTip()->isVisible(); }));
  EXPECT_EQ(page.reloadTimer(), nullptr);
  ASSERT_TRUE(qt_wait([&] { return page.uploadedTable()->rowCount() == 26; }));
  EXPECT_EQ(page.uploadedTable()->table()->findRowById("V0"), -1);
  EXPECT_EQ(sitesim::site1::video_store().get("token").videos.size(), 55u);
}

TEST_F(First_Site_Listing_Test, ARefusedDestroyIsReportedAndTheRowComesBack) {
  QUploadVesToPanel page;
  page.selectPage(6);
  page.requestVideos(1, "");
  ASSERT_TRUE(qt_wait([&] { return page.uploadedTable()->rowCount() == 26; }));
  // Another client deleted V1 meanwhile: the site refuses it.
  {
    auto& store = sitesim::site1::video_store();
    std::lock_guard<std::mutex> guard(store.lock);
    store.by_token["token"].videos[1].id = "gone";
  }
  check(page.uploadedTable(), 0);
  check(page.uploadedTable(), 1);
  page.handleCommand(14);
  ASSERT_TRUE(qt_wait([&] { return warnings_.size() == 2; }));
  EXPECT_TRUE(warnings_[1].contains("V1"));
  // Reloaded: V0 is gone, the refused V1 is listed again (by its site id).
  ASSERT_TRUE(qt_wait([&] {
    return page.uploadedTable()->table()->findRowById("gone") >= 0 &&
           page.uploadedTable()->table()->findRowById("V0") < 0;
  }));
}

// A site that does not give a list leaves its table empty with a line
// that says so, on the uploaded and the failed table alike; the refresh
// that gets the list fills the table and takes the line away.
TEST_F(First_Site_Listing_Test, AListTheSiteDoesNotGiveIsSaidSoUntilARefreshGetsIt) {
  auto& sim = aro::test::shared_sitesim();
  sitesim::Fault refused;
  refused.status = 503;
  const QString told = QString::fromUtf8("视频列表获取失败，请检查网络后点击“刷新”重试");
  QUploadVesToPanel page;
  for (const int tab : {6, 7}) {
    SCOPED_TRACE(tab);
    QTableViewWithPageNumber* table = tab == 6 ? page.uploadedTable() : page.failedTable();
    const int rows = tab == 6 ? 26 : 4;
    sim.set_fault(sitesim::Peer::site1, "/v2/videos/by_me.json", refused);
    page.selectPage(tab);
    page.handleCommand(7);
    ASSERT_TRUE(qt_wait([&] { return !table->notice()->isHidden(); }));
    EXPECT_EQ(table->notice()->text(), told);
    EXPECT_EQ(table->rowCount(), 0);
    sim.clear_faults();
    page.handleCommand(7);
    ASSERT_TRUE(qt_wait([&] { return table->rowCount() == rows; }));
    EXPECT_TRUE(table->notice()->isHidden());
  }
}

// A burst of logins asks for the list again and again: only the last
// request counts, so the ones still queued in the pool are not sent (nor
// those of a page that is gone), and the pool is free for the next page.
TEST_F(First_Site_Listing_Test, SupersededListingsAreNotSent) {
  const auto sent = [] {
    return aro::test::shared_sitesim().journal().count(sitesim::Peer::site1,
                                                       "/v2/videos/by_me.json");
  };
  const std::size_t before = sent();
  {
    QUploadVesToPanel gone;
    for (int i = 0; i < 100; ++i) gone.requestVideos(1, "");
  }
  QUploadVesToPanel page;
  page.selectPage(6);
  for (int i = 0; i < 100; ++i) page.requestVideos(1, "");
  ASSERT_TRUE(qt_wait([&] { return page.uploadedTable()->rowCount() == 26; }));
  EXPECT_LE(sent() - before, 40u);
}

TEST_F(First_Site_Listing_Test, HoverDeleteAsksAndPlayOpensOnlyWebAddresses) {
  QUploadVesToPanel page;
  page.selectPage(6);
  page.requestVideos(1, "");
  ASSERT_TRUE(qt_wait([&] { return page.uploadedTable()->rowCount() == 26; }));
  QUploadingTableView* view = page.uploadedTable()->table();
  page.slotUploadingListOperation(view->uploadModel()->index(0, 2), 0);
  auto* del =
      qobject_cast<QDeleteOperWidget*>(view->indexWidget(view->uploadModel()->index(0, 14)));
  ASSERT_NE(del, nullptr);
  warning_answer_ = 0;
  del->button()->click();
  EXPECT_EQ(warnings_.size(), 1u);
  settle();
  EXPECT_EQ(page.uploadedTable()->rowCount(), 26);
  EXPECT_TRUE(aro::test::shared_sitesim()
                  .journal()
                  .find(sitesim::Peer::site1, "/v2/videos/destroy.json")
                  .empty());

  page.slotPlay();
  EXPECT_EQ(urls_, (std::vector<QString>{"http://v.vesto.com/v_show/id_V0.html"}));
  page.uploadedTable()->model()->item(0, 13)->setData("file:///etc/passwd", UploadRolePlayLink);
  page.slotPlay();
  EXPECT_EQ(urls_.size(), 1u);
}

}  // namespace
}  // namespace works_test
