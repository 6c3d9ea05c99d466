// The works manager as a person uses it after making a work: the saved
// photo slide-show is listed the first time 作品 is opened, under its
// category shown chosen; its folder and the file open in the desktop's
// programs; deleting it (with its file) takes it off the list, out of the
// works database and off the disk. A long list keeps its place through a
// deletion far down.

#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "tests/journeys/driver/journey.h"

namespace aro::journey {
namespace {

class WorksJourney : public Journey {
 protected:
  Program_Options options() override { return recording_opener(folder(), opened()); }
  fs::path opened() { return folder() / "opened.txt"; }
  fs::path works_db() { return app().data_folder() / "Aro" / "saved" / "Works.db"; }

  std::vector<std::string> listed() { return app().widget("class=WorksTableWidget").items; }

  // Photo slide-shows stored as a person who made them over a while has
  // them: n works, each file in a folder of its own named like the work.
  void store_works(int n) {
    const QString name = "journey-works";
    QString error;
    {
      QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
      db.setDatabaseName(QString::fromStdString(works_db().string()));
      if (!db.open()) error = db.lastError().text();
      QSqlQuery insert(db);
      db.transaction();
      for (int i = 0; error.isEmpty() && i < n; ++i) {
        char work[16];
        std::snprintf(work, sizeof work, "w%03d", i);
        const fs::path file = folder() / "works" / work / (std::string(work) + ".mp4");
        fs::create_directories(file.parent_path());
        std::ofstream(file) << work;
        insert.prepare(
            "INSERT INTO photos_mv (file_uuid, file_id, file_name, file_format, file_date, "
            "file_size, file_duration, file_state, item_id, file_path) "
            "VALUES (?, ?, ?, 'mp4', ?, 4, 1000000, 0, 0, ?)");
        char date[32];
        // The newest first: w000 at the top.
        std::snprintf(date, sizeof date, "2024/01/01 %02d:%02d", (n - i) / 60, (n - i) % 60);
        insert.addBindValue(QString("00000000-0000-0000-0000-%1").arg(i, 12, 10, QChar('0')));
        insert.addBindValue(i + 1);
        insert.addBindValue(QString::fromUtf8(work));
        insert.addBindValue(QString::fromUtf8(date));
        insert.addBindValue(QString::fromStdString(file.string()));
        if (!insert.exec()) error = insert.lastError().text();
      }
      if (error.isEmpty() && !db.commit()) error = db.lastError().text();
      db.close();
    }
    QSqlDatabase::removeDatabase(name);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  }

  // A click (or a double click) at (x, y) of a widget.
  static Click point(int x, int y, int clicks = 1) {
    Click click;
    click.clicks = clicks;
    click.x = x;
    click.y = y;
    return click;
  }

  // The work of the row shown at y in the list: the row's 打开 button
  // names its folder.
  std::string work_at(int y) {
    std::error_code ec;
    fs::remove(opened(), ec);
    app().click("class=WorksTableWidget", point(60, y));
    app().click("btn_file_path_WorksOperateWidget");
    app().wait_until("the folder is opened", [&] { return fs::exists(opened()); });
    std::string path = opened_paths(opened());
    while (!path.empty() && path.back() == '\n') path.pop_back();
    return fs::path(path).filename().string();
  }
};

TEST_F(WorksJourney, ASavedWorkIsListedOpenedAndDeleted) {
  // A photo slide-show, saved under a name of the person's own.
  save_photo_show("我的相册");
  const Look saved = app().look();
  EXPECT_TRUE(saved.blank.empty() && saved.clipped.empty())
      << "the save-completed window: " << (saved.blank.empty() ? "" : saved.blank[0])
      << (saved.clipped.empty() ? "" : saved.clipped[0]);
  app().click("btnEditAgain_QMvSaveCompletedWnd");
  app().wait_gone("btnEditAgain_QMvSaveCompletedWnd");

  const auto rows = query_rows(works_db(), "SELECT file_name, file_path FROM photos_mv");
  ASSERT_EQ(rows.size(), 1u);
  const fs::path file = rows[0].at("file_path");
  ASSERT_TRUE(fs::exists(file));

  // Listed on the first view, its category chosen.
  app().click("QNavigationWnd_labelMyWorks");
  app().wait_until("the works list shows the slide-show",
                   [&] { return listed() == std::vector<std::string>{" 我的相册"}; });
  EXPECT_TRUE(app().widget("QWorksManager/btnPhoto").checked);

  // Its folder, then the file itself, in the desktop's programs.
  app().click("class=WorksTableWidget", point(60, 60));
  app().click("btn_file_path_WorksOperateWidget");
  app().wait_until("the folder is opened", [&] { return fs::exists(opened()); });
  EXPECT_EQ(opened_paths(opened()), file.parent_path().string() + "\n");
  fs::remove(opened());
  app().click("class=WorksTableWidget", point(60, 60, 2));
  app().wait_until("the file is opened", [&] { return fs::exists(opened()); });
  EXPECT_EQ(opened_paths(opened()), file.string() + "\n");

  // Deleted with its file.
  app().click("class=WorksTableWidget", point(60, 60));
  app().click("btn_delete_WorksOperateWidget");
  app().wait_shown("class=WarningWnd::QWarningWnd");
  EXPECT_EQ(app().text("class=WarningWnd::QWarningWnd/class=QCheckBox"), "同时删除本地文件？");
  if (!app().widget("class=WarningWnd::QWarningWnd/class=QCheckBox").checked)
    app().click("class=WarningWnd::QWarningWnd/class=QCheckBox");
  app().click("class=WarningWnd::QWarningWnd/btnOK_buttom");
  app().wait_until("the list is empty", [&] { return listed().empty(); });
  EXPECT_TRUE(query_rows(works_db(), "SELECT file_name FROM photos_mv").empty());
  EXPECT_FALSE(fs::exists(file));
}

}  // namespace
}  // namespace aro::journey

namespace aro::journey {
namespace {

TEST_F(WorksJourney, ALongListKeepsItsPlaceThroughADeletionFarDown) {
  // The list's table made by a first look, then 200 works stored in it.
  app().click("QNavigationWnd_labelMyWorks");
  app().wait_shown("class=WorksTableWidget");
  app().stop();
  store_works(200);
  app().start(options());
  app().click("QNavigationWnd_labelMyWorks");
  app().wait_until("the works list shows 200 works", [&] { return listed().size() == 200; });

  // Far down the list, page by page on its scroll bar.
  const std::string bar = "class=WorksTableWidget/class=QScrollBar";
  const Widget scroll = app().widget(bar);
  for (int i = 0; i < 12; ++i) app().click(bar, point(scroll.width / 2, scroll.height - 8));
  const Widget table = app().widget("class=WorksTableWidget");
  const int y = table.height / 2;
  const std::string before = work_at(y);
  const std::vector<std::string> names = listed();
  const auto at = std::find(names.begin(), names.end(), " " + before);
  ASSERT_NE(at, names.end());
  ASSERT_GT(at - names.begin(), 100) << "the list was not scrolled far down";
  ASSERT_NE(at + 1, names.end());
  const std::string next = at[1].substr(1);

  // That row deleted (its file kept).
  app().click("class=WorksTableWidget", point(60, y));
  app().click("btn_delete_WorksOperateWidget");
  app().wait_shown("class=WarningWnd::QWarningWnd");
  if (app().widget("class=WarningWnd::QWarningWnd/class=QCheckBox").checked)
    app().click("class=WarningWnd::QWarningWnd/class=QCheckBox");
  app().click("class=WarningWnd::QWarningWnd/btnOK_buttom");
  app().wait_until("the list holds 199 works", [&] { return listed().size() == 199; });

  // The list stayed where it was: the work after it is in its place.
  EXPECT_EQ(work_at(y), next);
}

}  // namespace
}  // namespace aro::journey
