// The second site's upload form against the real second-site upload
// plug-in (under the plug-in harness) and the site simulator: the form's
// requests go to the plug-in as the host routes them, and the task it adds
// is uploaded to the simulated site with the form's metadata.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPushButton>

#include <string>

#include "common/text/text_convert.h"
#include "services/gui/core/gui_service.h"
#include "services/gui/upload/select_video_dialog.h"
#include "services/gui/upload/upload_pools.h"
#include "services/gui/upload/upload_runners.h"
#include "services/gui/widgets/customize_line_edit.h"
#include "tests/services/upload_pl/support/upl_fixture.h"

namespace {

using aro::test::upl::entries_of;
using aro::test::upl::Entry;
using aro::test::upl::make_file;
using aro::test::upl::sha256_of;

QString u8(const char* text) { return QString::fromUtf8(text); }

// "service-find.mev-json" to "upload_pl.*" reaches the loaded plug-in as
// "internal.json", as the host routes it.
class GuiUploadPlRoundTrip : public aro::test::upl::Upload_Fixture {
 protected:
  void SetUp() override {
    Upload_Fixture::SetUp();
    gui_service::install([this](const char* message, std::intptr_t, std::intptr_t reply,
                                std::intptr_t target, std::intptr_t payload) {
      if (std::string(message) != "service-find.mev-json" || !target) return -1;
      if (std::string(reinterpret_cast<const char*>(target)).rfind("upload_pl.", 0) != 0) return -1;
      return h.send("internal.json", 0, reply, target, payload);
    });
    upload_runners::setWarningRunner([this](QWidget*, const QString& text, bool) {
      warnings << text;
      return 1;
    });
  }
  void TearDown() override {
    shutdownUploadPools();
    gui_service::uninstall();
    upload_runners::setWarningRunner(nullptr);
    Upload_Fixture::TearDown();
  }

  // The tasks of the plug-in's "gui.upload.create_new_task" notices.
  std::vector<Entry> created_tasks() const {
    std::vector<Entry> out;
    for (const auto& m : sent_to("gui.upload.create_new_task"))
      for (const Entry& e : entries_of(m.payload)) out.push_back(e);
    return out;
  }

  QStringList warnings;
};

TEST_F(GuiUploadPlRoundTrip, TheFormsTaskIsUploadedWithItsTitleCategoryAndPassword) {
  const auto file = make_file("form clip.mp4", 3 * 262144 + 17, 5);
  SelectVideoDialog form;
  // The site's own categories, asked through the plug-in.
  ASSERT_EQ(form.categories().count(6), 1u);
  EXPECT_EQ(form.categories().at(6), u8("原创"));
  EXPECT_EQ(form.categories().count(22), 0u);  // not the built-in list

  int result = -1;
  QObject::connect(&form, &SelectVideoDialog::notifyDialogHelp, [&](int r) { result = r; });
  form.setVideoFile(file.wstring(), 0, L"", 0);
  form.titleEdit()->setText(u8("我的旅行 & <视频>"));
  form.categoryButton(6)->click();
  form.passwordButton()->click();
  form.passwordEdit()->setText("pw-9");
  form.upload_video();
  ASSERT_EQ(result, 1) << form.bubbleText().toStdString() << warnings.join("; ").toStdString();

  const auto tasks = created_tasks();
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].at("file_name"), file.string());
  const int id = std::stoi(tasks[0].at("id"));
  ASSERT_TRUE(pulse_until_state(id, 2));
  const std::string item = item_id_of(id);
  ASSERT_FALSE(item.empty());
  // What the site keeps of the item is what the form was given.
  EXPECT_EQ(sim().value("site2.item." + item + ".title"), "我的旅行 & <视频>");
  EXPECT_EQ(sim().value("site2.item." + item + ".channel"), "6");
  EXPECT_EQ(sha256_of(sim().value("site2.file." + item)), sha256_of(file));
  const auto updates = journal().find(sitesim::Peer::site2, "/my/programs/service/updateItem.html");
  ASSERT_FALSE(updates.empty());
  EXPECT_NE(updates.back().body.find("&password=pw-9"), std::string::npos) << updates.back().body;

  // The same file again: the plug-in knows it, and the form says so.
  SelectVideoDialog again;
  again.setVideoFile(file.wstring(), 0, L"", 0);
  again.upload_video();
  EXPECT_EQ(again.bubbleText(), u8("您已经上传过该视频"));
  EXPECT_FALSE(again.uploadEnabled());
  EXPECT_EQ(created_tasks().size(), 1u);
}

TEST_F(GuiUploadPlRoundTrip, WithTheSitesCategoriesDownTheFormKeepsItsOwnList) {
  set_fault(sitesim::Peer::site2, "/crp/getCategoryList.action",
            sitesim::Fault{0, 503, sitesim::Fault_Kind::none, -1});
  SelectVideoDialog form;
  EXPECT_EQ(form.categories(), SelectVideoDialog::defaultCategories());
  // The form still adds its task; the title comes from the file name.
  const auto file = make_file("public.mp4", 4096, 6);
  form.setVideoFile(file.wstring(), 0, L"", 0);
  form.upload_video();
  const auto tasks = created_tasks();
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].at("info_title"), "public");
  EXPECT_EQ(tasks[0].at("file_name"), file.string());
}

}  // namespace
