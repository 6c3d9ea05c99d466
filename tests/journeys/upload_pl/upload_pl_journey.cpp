// Uploading a saved work to the second site as a person does: log in, 作品,
// the work's 传Pallo, the upload form's 开始上传; the upload lands whole at
// the site and its row under 已上传 shows its review state, release date and
// duration; a review the site fails shows under 上传失败 with its reason.

#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <string>
#include <vector>

#include "common/fs/digest.h"
#include "tests/journeys/driver/journey.h"

namespace aro::journey {
namespace {

const char kUploadTable[] = "class=QUploadPaLloPanel/new_upload_table_view";
const char kWorksTable[] = "class=WorksTableWidget";

class UploadPlJourney : public Journey {
 protected:
  // A work saved in an earlier session: a six-second clip in the program's
  // saved folder and its row among the embellished videos of the works
  // database (which the program made when it started).
  fs::path saved_work(const std::string& title) {
    aro::test::Clip_Spec spec;
    spec.duration_s = 6;
    const fs::path clip = media().clip("work.mp4", spec);
    const fs::path saved = app().data_folder() / "Aro" / "saved";
    const fs::path database = saved / "Works.db";
    app().wait_until("the works database exists", [&] { return fs::exists(database); });
    const fs::path work = saved / (title + ".mp4");
    fs::copy_file(clip, work);
    {
      QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "journey-works");
      db.setDatabaseName(QString::fromStdString(database.string()));
      if (!db.open()) throw Journey_Error("Works.db: " + db.lastError().text().toStdString());
      QSqlQuery insert(db);
      insert.prepare(
          "INSERT INTO embelish_video VALUES (?, 1, ?, 'mp4', '2024-12-15 02:00', ?, "
          "6000, 0, 0, ?)");
      insert.addBindValue(QString("{5b2a7c1e-1111-4a2b-9c3d-000000000001}"));
      insert.addBindValue(QString::fromStdString(title));
      insert.addBindValue(static_cast<qlonglong>(fs::file_size(work)));
      insert.addBindValue(QString::fromStdString(work.string()));
      if (!insert.exec())
        throw Journey_Error("Works.db: " + insert.lastError().text().toStdString());
      db.close();
    }
    QSqlDatabase::removeDatabase("journey-works");
    return work;
  }

  // An account of both sites (a joint one).
  void log_in() {
    app().click("btnLogin_QNavigationWnd");
    app().type_into("class=loginWnd/class=CustomizeLineEdit&nth=0", "carol");
    app().type_into("class=loginWnd/class=CustomizeLineEdit&nth=1", "carol-pw");
    app().key("Return");
    app().wait_gone("class=loginWnd");
    app().wait_text("btnLogin_QNavigationWnd", "carol");
  }

  // 作品 → 美化视频 → the work's 传Pallo → 开始上传.
  void upload(const std::string& title) {
    app().click("QNavigationWnd_labelMyWorks");
    app().click("btnEmbelish");
    app().wait_until("the works list shows " + title, [&] { return has_row(kWorksTable, title); });
    // The row's buttons show while the pointer is on it.
    app().hover(kWorksTable, 300, 62);
    app().click("btn_upload_pl_WorksOperateWidget");
    app().wait_text("class=SelectVideoDialog/edit_title_SelectVideoDialog", title);
    app().click("btn_upload_SelectVideoDialog");
    app().wait_gone("class=SelectVideoDialog");
  }

  // The shown cells of the table's row that shows text in one of them
  // (blanks around a cell's text dropped); empty when no row does.
  std::vector<std::string> row_with(const std::string& table, const std::string& text) {
    for (auto row : app().widget(table).rows) {
      for (std::string& cell : row) {
        cell.erase(0, cell.find_first_not_of(' '));
        cell.erase(cell.find_last_not_of(' ') + 1);
      }
      if (std::find(row.begin(), row.end(), text) != row.end()) return row;
    }
    return {};
  }
  bool has_row(const std::string& table, const std::string& text) {
    return !row_with(table, text).empty();
  }

  // The site's copy of the upload (the gateway's finished item).
  fs::path site_copy() {
    const auto finish = sim().journal().find(sitesim::Peer::site2, "/finish");
    if (finish.empty()) return {};
    const std::string item = finish.back().query_param("iid");
    if (sim().value("site2.finished." + item) != "1") return {};
    return sim().value("site2.file." + item);
  }
};

TEST_F(UploadPlJourney, ASavedWorkReachesTheSiteWholeAndItsRowShowsStateDateAndDuration) {
  const fs::path work = saved_work("myclip");
  log_in();
  upload("myclip");

  app().click("btnUploadedPaLlo");
  std::vector<std::string> row;
  app().wait_until(
      "已上传 shows the upload with its release date and duration",
      [&] {
        row = row_with(kUploadTable, "myclip");
        return std::count(row.begin(), row.end(), "2024-01-02 03:04") == 1 &&
               std::count(row.begin(), row.end(), "00:06") == 1;
      },
      std::chrono::seconds(40));
  // The state column shows its mark (the site is reviewing the video).
  const Picture table = read_picture(app().grab(kUploadTable, "uploaded"));
  EXPECT_GT(table.colours(50, 40, 71, 62), 3);

  const fs::path copy = site_copy();
  ASSERT_FALSE(copy.empty());
  EXPECT_EQ(bo::utils::file_sha256_hex(copy.string()), bo::utils::file_sha256_hex(work.string()));
}

TEST_F(UploadPlJourney, AReviewTheSiteFailsShowsUnderUploadFailedWithItsReason) {
  sim().set_value("site2.review_state", "6");
  saved_work("rejected");
  log_in();
  upload("rejected");

  app().click("btnPaLloFailed");
  app().wait_until(
      "上传失败 shows the upload", [&] { return has_row(kUploadTable, "rejected"); },
      std::chrono::seconds(40));
  EXPECT_FALSE(has_row(kUploadTable, "myclip"));
  // The state cell tells why when the pointer rests on it.
  app().hover(kUploadTable, 85, 71);
  app().wait_text("class=QTipLabel", "审核失败");
}

}  // namespace
}  // namespace aro::journey
