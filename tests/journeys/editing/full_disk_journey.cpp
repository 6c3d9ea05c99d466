// A save onto a disk with no room left: the program says the disk is full
// (not that the material is faulty) and leaves nothing half-written. The
// file is written under a temporary name first; that name points at
// /dev/full, whose every write is answered as a full disk's is.

#include <gtest/gtest.h>

#include "tests/journeys/editing/editing_journey.h"

namespace aro::journey {
namespace {

class FullDiskJourney : public Editing_Journey {};

TEST_F(FullDiskJourney, ASaveOntoAFullDiskSaysSoAndLeavesNoFile) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  const fs::path clip = media().clip("walk.mp4");
  const char* screen = "clipconnectVideoWnd_QOperationContainer";
  app().wait_shown(screen);
  app().drop(screen, {clip});
  app().wait_until("the clip is on the strip",
                   [&] { return app().find_all("class=QClipRenderWnd").size() == 1; });

  app().click("btnSave_QContainer");
  app().wait_shown("btnOK_buttom");
  const std::string name = app().text("class=QPhotoSaveWnd/class=QLineEdit&nth=0");
  const fs::path target = app().text("class=QPhotoSaveWnd/class=QLineEdit&nth=1");
  ASSERT_FALSE(name.empty());
  fs::create_directories(target);
  fs::create_symlink("/dev/full", target / (name + ".mp4.part"));
  app().click("btnOK_buttom");

  app().wait_shown("text~=磁盘空间不足");
  EXPECT_FALSE(app().shown("text~=格式不支持"));
  app().click("text~=磁盘空间不足/btnOK_buttom");
  app().wait_gone("text~=磁盘空间不足");
  EXPECT_EQ(files_in(target), std::vector<fs::path>{});
  EXPECT_FALSE(app().shown("top_QMvSaveCompletedWnd"));
  // The work is still there to be saved elsewhere.
  EXPECT_EQ(app().find_all("class=QClipRenderWnd").size(), 1u);
}

}  // namespace
}  // namespace aro::journey
