// A video changed while it uploads to the second site, as a person meets
// it: the row says the file changed (not a failure of the site's), 上传失败
// lists it with that reason, and 开始 there uploads the video as it is now,
// which the site then holds byte for byte. A site that never answers the
// upload's item update holds none of it up.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "tests/journeys/driver/journey.h"
#include "tests/support/test_env.h"

namespace aro::journey {
namespace {

using namespace std::chrono_literals;
using sitesim::Peer;

const char kTable[] = "class=QUploadPaLloPanel/new_upload_table_view";
constexpr int kFirstRowY = 71;

class ChangedFileJourney : public Journey {
 protected:
  void SetUp() override {
    Journey::SetUp();
    // Small pieces: a slowed upload moves in many steps.
    sim().set_value("site2.piece_size", "16384");
  }

  fs::path make_video(const std::string& name) {
    aro::test::Clip_Spec spec;
    spec.duration_s = 4.0;
    spec.extra_args = {"-b:v", "2M", "-maxrate", "2M", "-bufsize", "1M"};
    return media().clip(name, spec);
  }

  void log_in() {
    app().click("btnLogin_QNavigationWnd");
    app().type_into("class=loginWnd/class=CustomizeLineEdit&nth=0", "carol");
    app().type_into("class=loginWnd/class=CustomizeLineEdit&nth=1", "carol-pw");
    app().key("Return", "class=loginWnd");
    app().wait_gone("class=loginWnd");
    app().wait_until("the navigation bar names carol", [&] {
      const std::string shown = app().text("btnLogin_QNavigationWnd");
      return !shown.empty() && shown != "登录";
    });
  }

  // 作品 → 上传中 → 新建上传 → the video → 开始上传; the title it goes under.
  std::string upload(const fs::path& video) {
    app().click("QNavigationWnd_labelMyWorks");
    app().click("QWorksManager/btnUploadingPaLlo");
    app().wait_shown(kTable);
    app().click("class=QVideoOperationPanel/btnNew");
    app().wait_shown("class=SelectVideoDialog");
    app().click("btn_select_video_SelectVideoDialog");
    app().choose_files({video});
    app().wait_text("class=SelectVideoDialog/edit_title_SelectVideoDialog", video.stem().string());
    app().click("btn_upload_SelectVideoDialog");
    app().wait_gone("class=SelectVideoDialog");
    return video.stem().string();
  }

  std::vector<std::string> row_with(const std::string& text) {
    for (auto row : app().widget(kTable).rows) {
      for (std::string& cell : row) {
        cell.erase(0, cell.find_first_not_of(' '));
        cell.erase(cell.find_last_not_of(' ') + 1);
      }
      if (std::find(row.begin(), row.end(), text) != row.end()) return row;
    }
    return {};
  }

  static std::string failure_reason(const std::vector<std::string>& cells) {
    const std::string failed = "失败：";
    for (const std::string& c : cells)
      if (c.rfind(failed, 0) == 0 && c.size() > failed.size()) return c.substr(failed.size());
    return {};
  }

  std::size_t pieces_at_the_site() {
    return sim().journal().find(Peer::site2, "/upload", "POST").size();
  }

  // The site's finished copy of the upload; empty until there is one.
  fs::path site_copy() {
    for (const auto& e : sim().journal().find(Peer::site2, "/finish")) {
      const std::string item = e.query_param("iid");
      if (sim().value("site2.finished." + item) == "1") return sim().value("site2.file." + item);
    }
    return {};
  }
};

TEST_F(ChangedFileJourney, AVideoChangedWhileItUploadsSaysSoAndStartUploadsItAsItIsNow) {
  // A site that takes the item update and never answers it.
  sim().set_value("site2.update_item", "hold");
  sim().set_read_rate(Peer::site2, 20000);
  const fs::path video = make_video("changing.mp4");
  log_in();
  const std::string title = upload(video);
  app().wait_until(
      "pieces reach the site", [&] { return pieces_at_the_site() >= 2; }, 120s);

  // The person saves over the middle of the video meanwhile.
  {
    std::fstream f(video, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(fs::file_size(video) / 2));
    const std::string other(30000, 'x');
    f.write(other.data(), static_cast<std::streamsize>(other.size()));
  }
  std::string shown;
  app().wait_until(
      "上传中 says the file changed",
      [&] { return !(shown = failure_reason(row_with(title))).empty(); }, 120s);
  EXPECT_EQ(shown, "文件已改动，请重新上传");

  app().click("QWorksManager/btnPaLloFailed");
  app().wait_until("上传失败 lists the upload with that reason", [&] {
    const std::vector<std::string> row = row_with(title);
    return std::find(row.begin(), row.end(), shown) != row.end();
  });

  // 开始 there uploads the video as it is now.
  sim().set_read_rate(Peer::site2, 0);
  app().click(kTable, Click{.x = 150, .y = kFirstRowY, .modifiers = {}});
  app().click("uploaded_vesto_video_oper_panel/btnRestart");
  fs::path copy;
  app().wait_until(
      "the site has the whole upload", [&] { return !(copy = site_copy()).empty(); }, 180s);
  EXPECT_EQ(aro::test::read_file(copy), aro::test::read_file(video));
  sim().set_value("site2.update_item", "");
}

}  // namespace
}  // namespace aro::journey
