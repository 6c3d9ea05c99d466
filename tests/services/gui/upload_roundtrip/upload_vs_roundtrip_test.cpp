/*
 * Runs the upload dialogs against the loaded plug-in, so packets written by the window code are
 * read by the real service and its replies are parsed back. The fixture routes service messages to
 * the plug-in, posts interface work to the Qt event loop and collects warnings, which are printed
 * when an upload does not finish. Tests then check the codes, and one also checks the service's
 * task file.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>

#include <filesystem>

#include "common/io/memory_buffer.h"
#include "common/text/text_convert.h"
#include "services/gui/core/ui_to_do.h"
#include "services/gui/upload/edit_upload_video.h"
#include "services/gui/core/gui_service.h"
#include "services/gui/upload/upload_commands.h"
#include "services/gui/upload/upload_pools.h"
#include "services/gui/upload/upload_runners.h"
#include "services/gui/upload/vs_upload_add_dialog.h"
#include "tests/services/upload_vs/common/upload_vs_fixture.h"

namespace {

// The window layer's packets reach the loaded plug-in as the host routes
// them: "service-find.mev-json" to "upload_vs.*" arrives as "internal.xml".
class GuiUploadVsRoundTrip : public aro::test::Upload_Vs_Fixture {
 protected:
  // The base fixture goes first, because the route installed here sends into its harness.
  void SetUp() override {
    Upload_Vs_Fixture::SetUp();
    KGloble::ui_exited = false;
    // Work is queued and not run inside the caller, so it waits until the application's thread
    // handles events. The closure holds its own copy of the parameter for that later run.
    KGloble::ui_to_do_post_fn = [](KGloble::ui_to_do_param p) {
      QMetaObject::invokeMethod(
          qApp, [p] { p.run(); }, Qt::QueuedConnection);
    };
    gui_service::install([](const char* message, std::intptr_t, std::intptr_t reply,
                            std::intptr_t target, std::intptr_t payload) {
      // Other messages and a null target get -1; the null check must come before the target is
      // read as text.
      if (std::string(message) != "service-find.mev-json" || !target) return -1;
      if (std::string(reinterpret_cast<const char*>(target)).rfind("upload_vs.", 0) != 0) return -1;
      return harness().send("internal.xml", 0, reply, 0, payload);
    });
    upload_runners::setWarningRunner([this](QWidget*, const QString& text, bool) {
      warnings << text;
      return 1;
    });
  }
  // Pool work is shut down first, while the route and the base fixture are still up.
  void TearDown() override {
    shutdownUploadPools();
    gui_service::uninstall();
    upload_runners::setWarningRunner(nullptr);
    Upload_Vs_Fixture::TearDown();
  }

  QStringList warnings;
};

TEST_F(GuiUploadVsRoundTrip, TheAddDialogsPacketIsTakenWithEveryField) {
  // The markup characters and the Chinese text must survive the trip to the service and back; the
  // title is the name without .mp4.
  const auto a = make_file("first & <one> 中文.mp4", 4096, 1);
  const auto b = make_file("second.mp4", 4096, 2);
  QVsUploadAddDialog dialog;
  dialog.addVideos({QString::fromStdString(a.string()), QString::fromStdString(b.string())});
  dialog.slotUpload();
  ASSERT_EQ(dialog.result(), 1) << warnings.join("; ").toStdString();
  const auto& results = dialog.uploadResults();
  ASSERT_EQ(results.size(), 2u);
  for (const UploadParamEntry& r : results) {
    EXPECT_EQ(r.code, 100);
    EXPECT_FALSE(r.id.empty());
  }
  EXPECT_EQ(results[0].title, "first & <one> 中文");
  // A second add of the same file is refused by the service as listed.
  QVsUploadAddDialog again;
  again.addVideos({QString::fromStdString(a.string())});
  again.slotUpload();
  ASSERT_EQ(again.uploadResults().size(), 1u);
  EXPECT_EQ(again.uploadResults()[0].code, 140);
  EXPECT_EQ(again.uploadResults()[0].errorText, QString::fromUtf8("重复添加"));
}

TEST_F(GuiUploadVsRoundTrip, TheEditDialogGetsTheSitesCategoriesAndSendsTheChosenTerm) {
  const auto file = make_file("clip.mp4", 4096, 3);
  edituploadvideo dialog(nullptr, access_token_, edituploadvideo::NewUploads);
  ASSERT_FALSE(dialog.categories().empty());
  dialog.setAddRows(-1, {{QString::fromStdString(file.string()), QString(), "4.00K"}});
  ASSERT_EQ(dialog.items().size(), 1u);
  // Counting from the end keeps the test independent of how many categories the site offers;
  // back() below is the same entry.
  const int last = static_cast<int>(dialog.categories().size()) - 1;
  dialog.categoryButton(last)->click();
  dialog.slotClickUpload();
  ASSERT_EQ(dialog.result(), 1) << warnings.join("; ").toStdString();
  ASSERT_EQ(dialog.uploadResults().size(), 1u);
  EXPECT_EQ(dialog.uploadResults()[0].code, 100);
  const std::string term = bo::common::to_utf8_string(dialog.categories().back().term);
  // The task file is written by the service's own writer, a moment later.
  EXPECT_TRUE(pulse_until([&] {
    return read_task_file("uploading.xml").find(term) != std::string::npos;
  })) << term;
}

}  // namespace
