// The local works list: loading by kind, the row actions (upload, folder,
// open, delete) and the deletion's edge cases.

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QScrollBar>
#include <QWindow>

#include <algorithm>
#include <filesystem>

#include "common/text/text_convert.h"

#include "services/gui/works/db/sqlite.h"
#include "services/gui/works/works_client.h"
#include "services/gui/works/works_table_widget.h"
#include "tests/services/gui/works/works_fixture.h"
#include "tests/support/test_env.h"

// The window system's mouse, as Qt's own test library drives it.
Q_GUI_EXPORT void qt_handleMouseEvent(QWindow* window, const QPointF& local, const QPointF& global,
                                      Qt::MouseButtons state, Qt::MouseButton button,
                                      QEvent::Type type, Qt::KeyboardModifiers mods, int timestamp);

namespace works_test {
namespace {

class Works_Client_Test : public Works_Screen_Test {
 protected:
  void SetUp() override { Works_Screen_Test::SetUp(); }
  void TearDown() override {
    client_.reset();
    Works_Screen_Test::TearDown();
  }
  // Makes the client (it shows the photo slide-shows) and waits for n rows.
  WorksClient& open_client(std::size_t rows) {
    client_ = std::make_unique<WorksClient>();
    client_->resize(900, 500);
    client_->show();
    EXPECT_TRUE(wait_rows(rows));
    return *client_;
  }
  bool wait_rows(std::size_t rows) {
    return qt_wait([&] {
      return client_->loader().isFinished() && client_->records().size() == rows &&
             client_->table()->rowCount() == static_cast<int>(rows);
    });
  }
  std::vector<std::wstring> shown_names() {
    client_->table()->flushAppended();
    std::vector<std::wstring> names;
    for (int row = 0; row < client_->table()->rowCount(); ++row)
      names.push_back(client_->table()->item(row, 0)->text().mid(1).toStdWString());
    return names;
  }
  bool delete_work(const WorksInfo& work) {
    return client_->delete_works(client_->currentKind(), 0, work.file_uuid, QPoint(10, 10));
  }

  std::unique_ptr<WorksClient> client_;
  int clicks_at_ = 1000;
};

TEST_F(Works_Client_Test, ListsTheKindNewestFirstAndSwitchesKinds) {
  store_work(1, L"older", L"2024/01/01 10:00");
  store_work(1, L"newer", L"2024/03/01 10:00");
  store_work(2, L"embellished", L"2024/02/01 10:00");
  open_client(2);
  EXPECT_EQ(shown_names(), (std::vector<std::wstring>{L"newer", L"older"}));

  client_->click_embelish_video();
  ASSERT_TRUE(wait_rows(1));
  EXPECT_EQ(shown_names(), (std::vector<std::wstring>{L"embellished"}));

  // The kind shown already: nothing happens; a save of it reloads.
  const quint64 load = client_->loader().loadNumber();
  client_->click_embelish_video();
  EXPECT_EQ(client_->loader().loadNumber(), load);
  client_->works_save_completed(FeatureEmbellish, 1);
  EXPECT_GT(client_->loader().loadNumber(), load);
  ASSERT_TRUE(wait_rows(1));

  // A save of another kind with show_type 1 switches; another show_type not.
  client_->works_save_completed(FeatureCut, 0);
  EXPECT_EQ(client_->currentKind(), FeatureEmbellish);
  client_->works_save_completed(FeaturePhotoMv, 1);
  EXPECT_EQ(client_->currentKind(), FeaturePhotoMv);
  ASSERT_TRUE(wait_rows(2));
  const quint64 photo_load = client_->loader().loadNumber();
  client_->click_photo_mv(true);
  EXPECT_GT(client_->loader().loadNumber(), photo_load);
  ASSERT_TRUE(wait_rows(2));
}

TEST_F(Works_Client_Test, RepeatedLoadsNeverDuplicateRows) {
  {
    Sqlite::Session session(Sqlite::instance(), Sqlite::worksDbPath());
    Sqlite::Transaction batch(Sqlite::instance());
    for (int i = 0; i < 40; ++i) store_work(1, L"w" + std::to_wstring(i), L"2024/01/01 10:00");
    ASSERT_TRUE(batch.commit());
  }
  open_client(40);
  // Reloads that overlap: only the last load's results stay.
  for (int i = 0; i < 5; ++i) client_->click_photo_mv(true);
  ASSERT_TRUE(wait_rows(40));
  QApplication::processEvents();
  EXPECT_EQ(client_->records().size(), 40u);
}

TEST_F(Works_Client_Test, DeleteUncheckedRemovesRowKeepsFileAndStaysGone) {
  const WorksInfo a = store_work(1, L"a", L"2024/01/01 10:00");
  const WorksInfo b = store_work(1, L"b", L"2024/01/02 10:00");
  open_client(2);
  confirm_check_ = 0;
  EXPECT_TRUE(delete_work(a));
  EXPECT_EQ(shown_names(), (std::vector<std::wstring>{L"b"}));
  EXPECT_TRUE(std::filesystem::exists(fs_path(a.file_path)));
  EXPECT_TRUE(prompts_.empty());
  EXPECT_EQ(stored_uuids(1), (std::vector<std::wstring>{b.file_uuid}));
  client_->click_photo_mv(true);
  ASSERT_TRUE(wait_rows(1));
  EXPECT_EQ(shown_names(), (std::vector<std::wstring>{L"b"}));
}

TEST_F(Works_Client_Test, DeleteCancelledChangesNothing) {
  const WorksInfo a = store_work(1, L"a", L"2024/01/01 10:00");
  open_client(1);
  confirm_answer_ = 0;
  confirm_check_ = 1;
  EXPECT_TRUE(delete_work(a));
  EXPECT_EQ(shown_names(), (std::vector<std::wstring>{L"a"}));
  EXPECT_TRUE(std::filesystem::exists(fs_path(a.file_path)));
  EXPECT_EQ(stored_uuids(1).size(), 1u);
}

TEST_F(Works_Client_Test, DeleteCheckedThatCannotRemoveTheFileKeepsTheRowAndTheChoice) {
  const WorksInfo a = store_work(1, L"a", L"2024/01/01 10:00");
  const WorksInfo b = store_work(1, L"b", L"2024/01/02 10:00");
  open_client(2);
  confirm_check_ = 1;
  // The file is in use or its folder read-only: the removal fails.
  remover_ = [](const QString&) { return false; };
  EXPECT_TRUE(delete_work(a));
  ASSERT_EQ(prompts_.size(), 1u);
  EXPECT_EQ(prompts_[0], QString::fromUtf8("删除文件失败，请确认文件是否被占用"));
  EXPECT_EQ(shown_names(), (std::vector<std::wstring>{L"b", L"a"}));
  EXPECT_EQ(stored_uuids(1).size(), 2u);
  EXPECT_EQ(config()[L"works_delete_file"], L"1");

  // The next time the box comes checked, and a removal that works takes the
  // file with the row.
  remover_ = nullptr;
  EXPECT_TRUE(delete_work(b));
  ASSERT_EQ(boxes_checked_.size(), 2u);
  EXPECT_FALSE(boxes_checked_[0]);
  EXPECT_TRUE(boxes_checked_[1]);
  EXPECT_FALSE(std::filesystem::exists(fs_path(b.file_path)));
  EXPECT_EQ(shown_names(), (std::vector<std::wstring>{L"a"}));
}

TEST_F(Works_Client_Test, DeleteOfAWorkWhoseFileWentPromptsAndRemovesTheRow) {
  const WorksInfo a = store_work(1, L"a", L"2024/01/01 10:00");
  open_client(1);
  std::filesystem::remove(fs_path(a.file_path));
  EXPECT_TRUE(delete_work(a));
  EXPECT_TRUE(boxes_checked_.empty());  // no question asked
  ASSERT_EQ(prompts_.size(), 1u);
  EXPECT_EQ(prompts_[0], QString::fromUtf8("您要删除的文件不存在,将删除当前记录行"));
  EXPECT_TRUE(shown_names().empty());
  EXPECT_TRUE(stored_uuids(1).empty());
}

TEST_F(Works_Client_Test, NamesWithQuotesPercentAndCjkLoadAndDelete) {
  const std::vector<std::wstring> names = {L"say \"hi\"", L"it's", L"a;b", L"100%s%n",
                                           L"我的视频 第1集"};
  std::vector<WorksInfo> works;
  for (std::size_t i = 0; i < names.size(); ++i)
    works.push_back(store_work(1, names[i], L"2024/01/0" + std::to_wstring(i + 1) + L" 10:00"));
  open_client(names.size());
  for (const WorksInfo& work : works) {
    SCOPED_TRACE(bo::common::to_utf8_string(work.file_name));
    const auto shown = shown_names();
    EXPECT_NE(std::find(shown.begin(), shown.end(), work.file_name), shown.end());
    confirm_check_ = 1;
    EXPECT_TRUE(delete_work(work));
    EXPECT_FALSE(std::filesystem::exists(fs_path(work.file_path)));
  }
  EXPECT_TRUE(shown_names().empty());
  EXPECT_TRUE(stored_uuids(1).empty());
}

TEST_F(Works_Client_Test, SaveCompletingDuringTheConfirmationStillDeletesTheRightWork) {
  const WorksInfo a = store_work(1, L"a", L"2024/01/01 10:00");
  const WorksInfo b = store_work(1, L"b", L"2024/01/02 10:00");
  const WorksInfo c = store_work(1, L"c", L"2024/01/03 10:00");
  open_client(3);
  // While the box is open a new work is saved and the list reloads (and
  // re-sorts by size): every row moves.
  while_confirming_ = [&] {
    store_work(1, L"new", L"2024/01/04 10:00");
    client_->works_save_completed(FeaturePhotoMv, 1);
    ASSERT_TRUE(wait_rows(4));
    client_->table()->click_header_section(WorksTableWidget::NameColumn);
  };
  confirm_check_ = 0;
  EXPECT_TRUE(delete_work(b));
  auto shown = shown_names();
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, (std::vector<std::wstring>{L"a", L"c", L"new"}));
  auto stored = stored_uuids(1);
  EXPECT_EQ(std::count(stored.begin(), stored.end(), b.file_uuid), 0);
  EXPECT_EQ(stored.size(), 3u);
}

TEST_F(Works_Client_Test, DeletionDuringALoadIsNotUndoneByItsResults) {
  std::vector<WorksInfo> works;
  {
    Sqlite::Session session(Sqlite::instance(), Sqlite::worksDbPath());
    Sqlite::Transaction batch(Sqlite::instance());
    // w0 is the oldest: the last result of a load.
    for (int i = 0; i < 300; ++i)
      works.push_back(store_work(1, L"w" + std::to_wstring(i),
                                 i == 0 ? L"2023/01/01 10:00" : L"2024/01/01 10:00"));
    ASSERT_TRUE(batch.commit());
  }
  open_client(300);
  confirm_check_ = 0;
  // A reload starts while the box is open and has read the rows; the
  // deletion happens while its results are still on their way.
  while_confirming_ = [&] {
    client_->works_save_completed(FeaturePhotoMv, 1);
    // The loader has read every row and handed them over; none has been
    // received yet (the event loop does not turn here).
    ASSERT_TRUE(aro::test::wait_for([&] { return client_->loader().isFinished(); }));
    ASSERT_TRUE(client_->records().empty());
  };
  EXPECT_TRUE(delete_work(works[0]));
  ASSERT_TRUE(qt_wait([&] { return client_->loader().isFinished(); }));
  QApplication::processEvents();
  client_->table()->flushAppended();
  const auto shown = shown_names();
  EXPECT_EQ(std::count(shown.begin(), shown.end(), L"w0"), 0);
  EXPECT_EQ(shown.size(), 299u);
  EXPECT_EQ(stored_uuids(1).size(), 299u);
}

// A long list keeps its place through a deletion far down: the box that
// comes up takes the pointer from the row (its buttons go, the pressed
// one with the keyboard's focus), and neither that nor the removal moves
// the list.
TEST_F(Works_Client_Test, ALongListKeepsItsPlaceThroughADeletionFarDown) {
  std::vector<WorksInfo> works;
  {
    Sqlite::Session session(Sqlite::instance(), Sqlite::worksDbPath());
    Sqlite::Transaction batch(Sqlite::instance());
    for (int i = 0; i < 200; ++i)
      works.push_back(store_work(1, L"w" + std::to_wstring(i), L"2024/01/01 10:00"));
    ASSERT_TRUE(batch.commit());
  }
  open_client(200);
  QApplication::setActiveWindow(client_.get());
  WorksTableWidget* table = client_->table();
  table->flushAppended();
  QScrollBar* bar = table->verticalScrollBar();
  bar->setValue(bar->maximum() - 20);
  QApplication::processEvents();
  const int place = bar->value();
  ASSERT_GT(place, 100);
  // The row in the middle of the view, under the pointer, and its delete
  // button pressed as a mouse presses it.
  const int row = table->rowAt(table->viewport()->height() / 2);
  table->responseEntered(table->model()->index(row, 0));
  WorksOperateWidget* strip = table->stripAt(row);
  ASSERT_NE(strip, nullptr);
  const std::wstring uuid = strip->uuid();
  QPushButton* remove = strip->button(3);
  ASSERT_TRUE(remove->isVisible());
  // Pressed through the window system, as a mouse presses it: the button
  // takes the keyboard's focus if it takes any.
  QWindow* window = client_->windowHandle();
  ASSERT_NE(window, nullptr);
  const QPointF middle = remove->mapTo(client_.get(), remove->rect().center());
  const auto mouse = [&](QEvent::Type type, Qt::MouseButtons held) {
    qt_handleMouseEvent(window, middle, window->mapToGlobal(middle.toPoint()), held, Qt::LeftButton,
                        type, Qt::NoModifier, ++clicks_at_);
    QApplication::processEvents();
  };
  // The box that comes up takes the pointer off the table.
  int under_the_box = -1;
  while_confirming_ = [&] {
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(table, &leave);
    QApplication::processEvents();
    under_the_box = bar->value();
  };
  confirm_check_ = 0;
  mouse(QEvent::MouseButtonPress, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, Qt::NoButton);
  EXPECT_EQ(under_the_box, place);
  EXPECT_EQ(table->rowCount(), 199);
  EXPECT_EQ(table->rowOfUuid(uuid), -1);
  QApplication::processEvents();
  EXPECT_EQ(bar->value(), place);
}

TEST_F(Works_Client_Test, UploadButtonsTellTheSiteAndAMissingFileIsPrompted) {
  const WorksInfo a = store_work(1, L"a", L"2024/01/01 10:00");
  open_client(1);
  std::vector<WorksInfo*> spy;
  QObject::connect(client_.get(), &WorksClient::notify_upload_selected_file,
                   [&](FeatureType, WorksInfo* record) { spy.push_back(record); });
  // The row's buttons come once the table has taken the loaded rows in.
  WorksOperateWidget* strip = nullptr;
  ASSERT_TRUE(qt_wait([&] { return (strip = client_->table()->stripAt(0)) != nullptr; }));
  strip->click_upload_vs();
  ASSERT_EQ(static_cast<int>(spy.size()), 1);
  auto* record = spy.at(0);
  ASSERT_NE(record, nullptr);
  EXPECT_TRUE(record->to_first_site);
  EXPECT_EQ(record->file_path, a.file_path);
  strip->click_upload_pl();
  ASSERT_EQ(static_cast<int>(spy.size()), 2);
  EXPECT_FALSE(spy.at(1)->to_first_site);

  strip->click_file_path();
  EXPECT_EQ(folders_shown_, (std::vector<QString>{QString::fromStdWString(a.file_path)}));
  client_->double_click_item(client_->table()->item(0, 1));
  EXPECT_EQ(files_opened_, (std::vector<QString>{QString::fromStdWString(a.file_path)}));
  open_result_ = false;
  client_->double_click_item(client_->table()->item(0, 0));
  ASSERT_EQ(prompts_.size(), 1u);
  EXPECT_EQ(prompts_[0], QString::fromUtf8("打开文件失败，可能没有与之关联的应用程序"));

  std::filesystem::remove(fs_path(a.file_path));
  strip->click_upload_vs();
  EXPECT_EQ(static_cast<int>(spy.size()), 2);
  strip->click_file_path();
  client_->double_click_item(client_->table()->item(0, 0));
  ASSERT_EQ(prompts_.size(), 4u);
  EXPECT_EQ(prompts_[1], QString::fromUtf8("您要上传的文件不存在"));
  EXPECT_EQ(prompts_[2], QString::fromUtf8("您要打开的文件不存在"));
  EXPECT_EQ(prompts_[3], QString::fromUtf8("您要打开的文件不存在"));
  EXPECT_EQ(folders_shown_.size(), 1u);
  // A request for a kind not shown is ignored.
  client_->upload_pallo(FeatureCut, 0, a.file_uuid);
  EXPECT_EQ(prompts_.size(), 4u);
}

TEST(Works_Desktop, OnlyVideosAndPicturesAreOpenedWithTheirProgram) {
  for (const char* path : {"/tmp/x.sh", "/tmp/x.desktop", "/tmp/x", "/tmp/x.exe", "/tmp/x.py"})
    EXPECT_FALSE(WorksClient::openWithDesktop(QString::fromUtf8(path))) << path;
}

}  // namespace
}  // namespace works_test
