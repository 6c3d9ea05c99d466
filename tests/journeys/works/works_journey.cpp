// The works manager as a person uses it after making a work: the saved
// photo slide-show is listed the first time 作品 is opened, under its
// category shown chosen; its folder and the file open in the desktop's
// programs; deleting it (with its file) takes it off the list, out of the
// works database and off the disk.

#include <gtest/gtest.h>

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
  app().click("class=WorksTableWidget", Click{.x = 60, .y = 60});
  app().click("btn_file_path_WorksOperateWidget");
  app().wait_until("the folder is opened", [&] { return fs::exists(opened()); });
  EXPECT_EQ(opened_paths(opened()), file.parent_path().string() + "\n");
  fs::remove(opened());
  app().click("class=WorksTableWidget", Click{.clicks = 2, .x = 60, .y = 60});
  app().wait_until("the file is opened", [&] { return fs::exists(opened()); });
  EXPECT_EQ(opened_paths(opened()), file.string() + "\n");

  // Deleted with its file.
  app().click("class=WorksTableWidget", Click{.x = 60, .y = 60});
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
