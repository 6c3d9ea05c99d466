// A save folder on a read-only disk (a mount the program sees read-only,
// which binds root too): chosen, it is refused with that reason and never
// becomes the remembered folder, also after a restart; remembered from
// before the disk turned read-only, the save is refused with that reason
// before anything is written; and a file the disk refuses once the encode
// runs is named as the read-only disk's, not the material's fault.

#include <gtest/gtest.h>

#include "tests/journeys/driver/read_only_mount.h"
#include "tests/journeys/editing/editing_journey.h"

namespace aro::journey {
namespace {

constexpr const char* kScreen = "clipconnectVideoWnd_QOperationContainer";
constexpr const char* kNameField = "class=QPhotoSaveWnd/class=QLineEdit&nth=0";
constexpr const char* kFolderField = "class=QPhotoSaveWnd/class=QLineEdit&nth=1";
constexpr const char* kReadOnlyBubble = "class=QPhotoSaveWnd/text~=只读";

class ReadOnlyFolderJourney : public Editing_Journey {
 protected:
  // Root may mount, and so may another user in a namespace of its own
  // where the system allows those: a machine that refuses both fails the
  // journey with its reason rather than passing it unseen.
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(read_only_mounts_possible(&why))
        << "this journey needs a read-only mount, which this machine refuses: " << why;
    Editing_Journey::SetUp();
  }
  Program_Options options() override { return read_only(); }
  Program_Options read_only() {
    Program_Options o;
    o.read_only_folders = {stick()};
    return o;
  }
  fs::path stick() { return folder() / "stick"; }

  // 剪辑 with one clip.
  void add_clip() {
    app().wait_shown(kScreen);
    app().drop(kScreen, {media().clip("walk.mp4")});
    app().wait_until("the clip is on the strip",
                     [&] { return app().find_all("class=QClipRenderWnd").size() == 1; });
  }
  void open_save_dialog() {
    app().click("btnSave_QContainer");
    app().wait_shown("btnOK_buttom");
  }
};

TEST_F(ReadOnlyFolderJourney, AChosenReadOnlyFolderIsRefusedAndNeverRemembered) {
  add_clip();
  open_save_dialog();
  const std::string proposed = app().text(kFolderField);
  app().click("class=QPhotoSaveWnd/text=更改路径");
  app().choose_files({stick()});
  app().wait_shown(kReadOnlyBubble);
  EXPECT_EQ(app().text(kFolderField), proposed);

  // Saved where the field says; the refused folder is not remembered, also
  // not by the next start.
  const fs::path saved = fs::path(proposed) / (app().text(kNameField) + ".mp4");
  app().click("btnOK_buttom");
  app().wait_shown("top_QMvSaveCompletedWnd", std::chrono::seconds(60));
  EXPECT_TRUE(fs::exists(saved));
  app().stop();
  app().start(read_only());
  add_clip();
  open_save_dialog();
  EXPECT_EQ(app().text(kFolderField), proposed);
}

TEST_F(ReadOnlyFolderJourney, ARememberedFolderThatTurnedReadOnlyIsRefusedWhenSaving) {
  // The folder is remembered while its disk can be written.
  app().stop();
  app().start({});
  add_clip();
  const fs::path first = save_work(stick());
  app().stop();

  app().start(read_only());
  add_clip();
  open_save_dialog();
  EXPECT_EQ(app().text(kFolderField), stick().string());
  app().click("btnOK_buttom");
  app().wait_shown(kReadOnlyBubble);
  EXPECT_FALSE(app().shown("class=QProgressWnd"));
  EXPECT_EQ(files_in(stick()), std::vector<fs::path>{first});

  // Another folder takes the work.
  const fs::path elsewhere = folder() / "elsewhere";
  fs::create_directories(elsewhere);
  app().click("class=QPhotoSaveWnd/text=更改路径");
  app().choose_files({elsewhere});
  app().wait_text(kFolderField, elsewhere.string());
  app().click("btnOK_buttom");
  app().wait_shown("top_QMvSaveCompletedWnd", std::chrono::seconds(60));
  EXPECT_EQ(files_in(elsewhere).size(), 1u);
}

// The folder takes files, but the one the encode writes lands on the
// read-only disk (its temporary name links there): the engine's reason is
// told.
TEST_F(ReadOnlyFolderJourney, ADiskThatRefusesTheFileDuringTheSaveIsNamed) {
  add_clip();
  open_save_dialog();
  const std::string name = app().text(kNameField);
  const fs::path target = app().text(kFolderField);
  fs::create_directories(target);
  fs::create_symlink(stick() / "work.mp4", target / (name + ".mp4.part"));
  app().click("btnOK_buttom");

  app().wait_shown("text~=只读");
  EXPECT_FALSE(app().shown("text~=格式不支持"));
  app().click("text~=只读/btnOK_buttom");
  app().wait_gone("text~=只读");
  EXPECT_FALSE(fs::exists(target / (name + ".mp4")));
  EXPECT_FALSE(app().shown("top_QMvSaveCompletedWnd"));
}

}  // namespace
}  // namespace aro::journey
