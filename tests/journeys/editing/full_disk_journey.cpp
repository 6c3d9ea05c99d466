// A save onto a disk with no room left: the program says the disk is full
// (not that the material is faulty) and leaves nothing half-written. The
// file is written under a temporary name first; that name points at
// /dev/full, whose every write is answered as a full disk's is. A folder
// on a full disk (a mount the program sees full) is refused with that
// reason when it is chosen, though an empty file still fits there, and is
// never remembered; nor is one that fills up during a save.

#include <gtest/gtest.h>

#include "tests/journeys/driver/read_only_mount.h"
#include "tests/journeys/editing/editing_journey.h"

namespace aro::journey {
namespace {

// The save dialog's folder field.
constexpr const char* kFolderField = "class=QPhotoSaveWnd/class=QLineEdit&nth=1";

class FullDiskJourney : public Editing_Journey {
 protected:
  // 剪辑 with one clip (a small one unless given), its save dialog open.
  void open_save_dialog(const fs::path& clip = {}) {
    const char* screen = "clipconnectVideoWnd_QOperationContainer";
    app().wait_shown(screen);
    app().drop(screen, {clip.empty() ? media().clip("walk.mp4") : clip});
    app().wait_until("the clip is on the strip",
                     [&] { return app().find_all("class=QClipRenderWnd").size() == 1; });
    app().click("btnSave_QContainer");
    app().wait_shown("btnOK_buttom");
  }
};

class FullFolderJourney : public FullDiskJourney {
 protected:
  void SetUp() override {
    if (!read_only_mounts_possible())
      GTEST_SKIP() << "this machine lets no process mount a file system of its own";
    FullDiskJourney::SetUp();
  }
  Program_Options options() override {
    Program_Options o;
    o.full_folders = {full()};
    return o;
  }
  fs::path full() { return folder() / "full"; }
};

TEST_F(FullFolderJourney, AChosenFolderOnAFullDiskIsRefusedAndNeverRemembered) {
  open_save_dialog();
  const std::string proposed = app().text(kFolderField);
  app().click("class=QPhotoSaveWnd/text=更改路径");
  app().choose_files({full()});
  app().wait_shown("class=QPhotoSaveWnd/text~=磁盘空间不足");
  EXPECT_EQ(app().text(kFolderField), proposed);

  // Saved where the field says; the full folder is not offered again, also
  // not by the next start.
  app().click("btnOK_buttom");
  app().wait_shown("top_QMvSaveCompletedWnd", std::chrono::seconds(60));
  app().stop();
  app().start(options());
  open_save_dialog();
  EXPECT_EQ(app().text(kFolderField), proposed);
}

class FillingFolderJourney : public FullDiskJourney {
 protected:
  void SetUp() override {
    if (!read_only_mounts_possible())
      GTEST_SKIP() << "this machine lets no process mount a file system of its own";
    FullDiskJourney::SetUp();
  }
  Program_Options options() override {
    Program_Options o;
    o.small_folders = {small()};
    return o;
  }
  fs::path small() { return folder() / "small"; }
  // Ten seconds of noisy 720p pictures: some megabytes saved.
  fs::path large_clip() {
    aro::test::Clip_Spec spec;
    spec.width = 1280;
    spec.height = 720;
    spec.duration_s = 10.0;
    spec.extra_args = {"-vf", "noise=alls=30:allf=t", "-b:v", "4M"};
    return media().clip("noisy.mp4", spec);
  }
};

// A folder with room when it is chosen fills up during the save: the person
// is told the disk is full, and neither the next save nor the next start
// offers that folder again.
TEST_F(FillingFolderJourney, AFolderThatFillsUpDuringASaveIsNotOfferedAgain) {
  const fs::path clip = large_clip();
  open_save_dialog(clip);
  const std::string proposed = app().text(kFolderField);
  app().click("class=QPhotoSaveWnd/text=更改路径");
  app().choose_files({small()});
  app().wait_until("the small folder is taken",
                   [&] { return app().text(kFolderField) == small().string(); });
  app().click("btnOK_buttom");
  app().wait_shown("text~=磁盘空间不足", std::chrono::seconds(120));
  app().click("text~=磁盘空间不足/btnOK_buttom");
  app().wait_gone("text~=磁盘空间不足");

  app().click("btnSave_QContainer");
  app().wait_shown("btnOK_buttom");
  EXPECT_EQ(app().text(kFolderField), proposed);
  app().stop();
  app().start(options());
  open_save_dialog(clip);
  EXPECT_EQ(app().text(kFolderField), proposed);
}

TEST_F(FullDiskJourney, ASaveOntoAFullDiskSaysSoAndLeavesNoFile) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  open_save_dialog();
  const std::string name = app().text("class=QPhotoSaveWnd/class=QLineEdit&nth=0");
  const fs::path target = app().text(kFolderField);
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
