// A saved work to the first site, as a person sends it: logged in with a
// site account, the work made on the 剪辑 screen, then 作品 → its row →
// 传Vesto → 一键上传, or 上传到Vesto on the window that says it was saved.
// The task runs to its end and leaves 上传中, the site holds the same bytes,
// and 已上传 lists the video; a video the site could not transcode is listed
// under 上传失败 with the reason on its state.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/journeys/editing/editing_journey.h"
#include "tests/support/test_env.h"
#include "tools/sitesim/routes/site1/upload_store.h"

namespace aro::journey {
namespace {

class UploadVsJourney : public Editing_Journey {
 protected:
  static constexpr const char* kCutScreen = "clipconnectVideoWnd_QOperationContainer";
  static constexpr const char* kTable = "class=QUploadingTableView";

  // The login window, the simulator's account, and the offer to bind the
  // second site's account put off.
  void log_in() {
    app().click("btnLogin_QNavigationWnd");
    log_in_at_the_window();
    app().wait_text("btnLogin_QNavigationWnd", "alice");
  }

  // The login window's fields filled with the first site's account and the
  // offer to bind the second site's account put off.
  void log_in_at_the_window() {
    app().wait_shown("class=loginWnd");
    app().type_into("class=loginWnd/class=CustomizeLineEdit&nth=0", "alice");
    app().type_into("class=loginWnd/class=CustomizeLineEdit&nth=1", "alice-pw");
    app().key("Return", "class=loginWnd");
    app().wait_shown("class=LoginBindPrompt");
    app().click("class=LoginBindPrompt/text=下次再说");
    app().wait_gone("class=LoginBindPrompt");
  }

  // A clip dropped on the 剪辑 screen and saved, the save-completed window
  // still open; the saved file.
  fs::path save_clip() {
    aro::test::Clip_Spec spec;
    spec.duration_s = 2.0;
    const fs::path clip = media().clip("walk.mp4", spec);
    app().click("QNavigationWnd_btnClipConnectVideo");
    app().wait_shown(kCutScreen);
    app().drop(kCutScreen, {clip});
    app().wait_until("the clip is in the strip",
                     [&] { return !app().find_all("class=QClipRenderWnd").empty(); });
    return save_work();
  }

  // A clip dropped on the 剪辑 screen and saved; the saved file.
  fs::path make_work() {
    const fs::path saved = save_clip();
    app().click("btnEditAgain_QMvSaveCompletedWnd");
    app().wait_gone("btnEditAgain_QMvSaveCompletedWnd");
    return saved;
  }

  // 作品 → 剪辑视频 → the work's row → 传Vesto → 一键上传.
  void upload_work() {
    app().click("QNavigationWnd_labelMyWorks");
    app().click("QWorksManager/btnCutVideo");
    app().wait_until("the works list shows the work",
                     [&] { return app().widget("class=WorksTableWidget").items.size() == 1; });
    app().click("class=WorksTableWidget", Click{.x = 60, .y = 60, .modifiers = {}});
    app().click("btn_upload_vs_WorksOperateWidget");
    app().wait_shown("btnUploadDirect");
    app().click("btnUploadDirect");
    app().wait_gone("btnUploadDirect");
  }

  // The rows of the first-site table that is shown.
  std::vector<std::vector<std::string>> rows() { return app().widget(kTable).rows; }
  std::vector<std::vector<std::string>> tips() { return app().widget(kTable).row_tips; }

  // The simulator's one committed upload. The program probes the file
  // before it sends it, for up to its probe limit (20 s) on a busy machine,
  // so the wait allows that and the transfer.
  sitesim::site1::Upload_Record committed() {
    sitesim::site1::Upload_Record found;
    app().wait_until(
        "the site has the upload committed",
        [&] {
          for (const auto& r : sitesim::site1::upload_store().all()) {
            if (r.committed) found = r;
          }
          return found.committed;
        },
        milliseconds{60000});
    return found;
  }

  static bool holds(const std::vector<std::string>& row, const std::string& text) {
    for (const std::string& cell : row) {
      if (cell.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

TEST_F(UploadVsJourney, ASavedWorkReachesTheSiteWholeAndIsListedAsUploaded) {
  log_in();
  const fs::path saved = make_work();
  const std::string title = saved.stem().string();
  upload_work();

  // The task shows under 上传中 until it is done, then leaves it.
  app().wait_shown("QWorksManager/btnUploadingVesTo");
  const auto record = committed();
  app().wait_until(
      "the uploading list is empty", [&] { return rows().empty(); }, std::chrono::seconds(60));
  EXPECT_EQ(aro::test::read_file(record.assembled_path), aro::test::read_file(saved));
  EXPECT_EQ(record.title, title);

  app().click("QWorksManager/btnUploadedVesto");
  app().wait_until("已上传 lists the video", [&] {
    const auto r = rows();
    return r.size() == 1 && holds(r[0], title);
  });
}

// Straight from the window that says the work was saved: 上传到Vesto asks
// for a login first and then offers the saved work for upload.
TEST_F(UploadVsJourney, TheSaveCompletedWindowSendsTheSavedWorkAfterTheLogin) {
  const fs::path saved = save_clip();
  app().click("btnOpenVesTo_QMvSaveCompletedWnd");
  log_in_at_the_window();
  app().wait_shown("btnUploadDirect");
  // Its close mark and the row's edit and delete buttons are pictures.
  app().click("upload_adding_video_list", Click{.x = 300, .y = 20, .modifiers = {}});
  app().wait_shown("upload_dlg_edit_btn");
  const Look look = app().look();
  std::string blank;
  for (const std::string& line : look.blank) blank += "  " + line + "\n";
  EXPECT_TRUE(look.blank.empty()) << "blank controls:\n" << blank;
  // The close button has the focus, which the look cannot judge: across
  // its middle lies more than an even face.
  const Picture close = read_picture(app().grab("upload_dlg_close_btn", "close"));
  EXPECT_GT(close.colours(3, close.height / 2, close.width - 6, 1), 1) << "the close mark is blank";
  app().click("btnUploadDirect");
  app().wait_gone("btnUploadDirect");
  const auto record = committed();
  EXPECT_EQ(record.title, saved.stem().string());
  EXPECT_EQ(aro::test::read_file(record.assembled_path), aro::test::read_file(saved));
}

TEST_F(UploadVsJourney, AVideoTheSiteCouldNotTranscodeShowsUnderUploadFailed) {
  sim().set_value("site1_committed_state", "fail");
  log_in();
  const fs::path saved = make_work();
  upload_work();
  committed();
  app().wait_until(
      "the uploading list is empty", [&] { return rows().empty(); }, std::chrono::seconds(60));

  app().click("QWorksManager/btnVesToFailed");
  app().wait_until("上传失败 lists the video with its reason", [&] {
    const auto r = rows();
    const auto t = tips();
    return r.size() == 1 && holds(r[0], saved.stem().string()) && !t.empty() &&
           holds(t[0], "转码失败");
  });
  // Not among the published ones.
  app().click("QWorksManager/btnUploadedVesto");
  app().wait_until("已上传 is empty", [&] { return rows().empty(); });
}

}  // namespace
}  // namespace aro::journey
