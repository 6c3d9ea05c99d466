// Uploading a saved work to the second site as a person does: save a photo
// slide-show, log in, 作品, the work's 传Pallo, the upload form's 开始上传;
// the upload lands whole at the site and its row under 已上传 shows its
// review state, release date and duration; a review the site fails shows
// under 上传失败 with its reason.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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
  // A photo slide-show saved under a name of the person's own; its file.
  fs::path saved_work(const std::string& name) {
    save_photo_show(name);
    app().click("btnEditAgain_QMvSaveCompletedWnd");
    app().wait_gone("btnEditAgain_QMvSaveCompletedWnd");
    const auto rows = query_rows(app().data_folder() / "Aro" / "saved" / "Works.db",
                                 "SELECT file_path FROM photos_mv");
    if (rows.size() != 1) throw Journey_Error("the slide-show is not in the works database");
    return rows[0].at("file_path");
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

  // 作品 → the work's 传Pallo → 开始上传.
  void upload(const std::string& title) {
    app().click("QNavigationWnd_labelMyWorks");
    app().wait_until("the works list shows " + title, [&] { return has_row(kWorksTable, title); });
    // The row's buttons show on the row under the pointer.
    app().click(kWorksTable, Click{.x = 60, .y = 60, .modifiers = {}});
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
  const fs::path work = saved_work("我的相册");
  log_in();
  upload("我的相册");

  // The site tells the duration of what it holds, in whole milliseconds.
  const long long seconds = std::llround(probe(work).duration_s * 1000) / 1000;
  char duration[48];
  std::snprintf(duration, sizeof duration, "%02lld:%02lld", seconds / 60, seconds % 60);
  app().click("btnUploadedPaLlo");
  std::vector<std::string> row;
  app().wait_until(
      "已上传 shows the upload with its release date and duration",
      [&] {
        row = row_with(kUploadTable, "我的相册");
        return std::count(row.begin(), row.end(), "2024-01-02 03:04") == 1 &&
               std::count(row.begin(), row.end(), duration) == 1;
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
  saved_work("被拒");
  log_in();
  upload("被拒");

  app().click("btnPaLloFailed");
  app().wait_until(
      "上传失败 shows the upload", [&] { return has_row(kUploadTable, "被拒"); },
      std::chrono::seconds(40));
  // Its 失败原因 column says why, and so does the state cell when the
  // pointer rests on it.
  EXPECT_TRUE(has_row(kUploadTable, "审核失败"));
  app().hover(kUploadTable, 85, 71);
  app().wait_text("class=QTipLabel", "审核失败");
}

}  // namespace
}  // namespace aro::journey
