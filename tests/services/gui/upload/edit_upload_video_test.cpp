/*
 * Drives the edituploadvideo dialog, for new uploads and for a video already on the site, through
 * its widgets, table model and slots. Fake_Upload_Host answers the host calls from canned text and
 * records their packets, while the used tags, albums and updates go through the simulated site,
 * whose video store and journal the tests fill or read back. Work posted to the UI thread lands in
 * a locked queue and runs only when runUiQueue drains it, so a test has to pump before it checks
 * an asynchronous result.
 */
#include "services/gui/upload/edit_upload_video.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QTextEdit>

#include <filesystem>
#include <mutex>

#include "common/xml/command_packet.h"
#include "common/webapi/vesto_api_caller.h"
#include "services/gui/core/ui_to_do.h"
#include "services/gui/upload/upload_pools.h"
#include "services/gui/upload/upload_runners.h"
#include "services/gui/upload/upload_table_kit.h"
#include "tests/services/gui/upload/fake_upload_host.h"
#include "tests/support/sitesim_fixture.h"
#include "tests/support/test_env.h"
#include "tools/sitesim/routes/site1/video_store.h"

namespace {

namespace fs = std::filesystem;
using aro::test::wait_for;
using sitesim::Peer;

QString u8(const char* text) { return QString::fromUtf8(text); }

// Work for the UI thread waits in a queue that the test's loop drains on
// the UI thread, as the main frame's queued signal would (a plain mutex,
// so thread checkers see the hand-over).
std::mutex g_uiLock;
std::vector<KGloble::ui_to_do_param> g_uiQueue;

void installUiQueue() {
  KGloble::ui_exited = false;
  KGloble::ui_to_do_post_fn = [](KGloble::ui_to_do_param p) {
    std::lock_guard<std::mutex> guard(g_uiLock);
    g_uiQueue.push_back(std::move(p));
  };
}

// The batch is swapped out under the lock and run without it: a task that posts more work would
// otherwise block on the mutex its own thread holds. Such new work waits for the next call.
void runUiQueue() {
  std::vector<KGloble::ui_to_do_param> work;
  {
    std::lock_guard<std::mutex> guard(g_uiLock);
    work.swap(g_uiQueue);
  }
  for (const auto& p : work) p.run();
  QCoreApplication::processEvents();
}

// Drains the queue before each look at the condition, so done sees the effects of all work posted
// so far.
bool pump(const std::function<bool()>& done) {
  return wait_for([&] {
    runUiQueue();
    return done();
  });
}

// The order matters: new items are expected to start with the first entry, TV, and
// categoryButton(2) is the third, Entertainment.
const char CATEGORIES[] =
    "{\"categories\":[{\"id\":97,\"term\":\"TV\",\"label\":\"电视\"},"
    "{\"id\":96,\"term\":\"Movies\",\"label\":\"电影\"},"
    "{\"id\":86,\"term\":\"Entertainment\",\"label\":\"娱乐\"}]}";

class EditUploadVideoTest : public aro::test::Sitesim_Fixture {
 protected:
  // The category reply is set before a test body builds its dialog, because the tests read the
  // categories without pumping. The warning runner notes the text and returns at once, so a failed
  // validation never waits for a user.
  void SetUp() override {
    Sitesim_Fixture::SetUp();
    installUiQueue();
    VesTo_Api_Caller::set_default_retry_pause_ms(5);
    host.answer_method("upload.getcategory", CATEGORIES);
    upload_runners::setWarningRunner([this](QWidget*, const QString& text, bool) {
      warnings << text;
      return 1;
    });
    dir = aro::test::make_temp_subdir("edit");
  }
  // The order matters: the pools stop first, so the drain that follows also catches what their
  // workers posted last, and the warning runner stays until that work has run. The retry pause is
  // a process-wide default and would carry over into later tests.
  void TearDown() override {
    shutdownUploadPools();
    runUiQueue();
    upload_runners::setWarningRunner(nullptr);
    VesTo_Api_Caller::set_default_retry_pause_ms(VesTo_Api_Caller::DEFAULT_RETRY_PAUSE_MS);
    Sitesim_Fixture::TearDown();
  }
  // Makes n real one-byte files, clip0.mp4 upwards; the dialog takes its titles from these names,
  // so row 1 becomes "clip1".
  std::vector<AddUploadRow> rows(int n) {
    std::vector<AddUploadRow> out;
    for (int i = 0; i < n; ++i) {
      const fs::path p = dir / ("clip" + std::to_string(i) + ".mp4");
      aro::test::write_file(p, "x");
      out.push_back({QString::fromStdString(p.string()), QString(), "1.00B"});
    }
    return out;
  }
  // Calls the table's slot directly, without a mouse event. The column picks the action: 4 deletes
  // the row, 2 loads it into the fields.
  void click(edituploadvideo& d, int row, int column) {
    d.slotTableViewOperation(d.model()->index(row, column), TableMouseReleased);
  }
  void check(edituploadvideo& d, int row, bool on) {
    d.model()->setData(d.model()->index(row, 0), on, UploadRoleCheck);
  }

  // Built with the fixture, so it is already the installed service when SetUp runs, and it
  // outlives the dialogs, which are locals of the test bodies.
  Fake_Upload_Host host;
  QStringList warnings;
  fs::path dir;
};

// Code 1 means more than ten tags, 2 a tag of more than 20 characters, 3 a tag with punctuation in
// it. The pairs sit on the limits: ten tags pass and eleven fail, 20 letters pass and 21 fail.
// Extra spaces make no empty tags.
TEST(EditUploadVideoTags, CheckTagsTable) {
  const std::pair<const char*, int> cases[] = {
      {"", 0},
      {"   ", 0},
      {"a b c d e f g h i j", 0},
      {"a b c d e f g h i j k", 1},
      {"abcdefghijabcdefghij", 0},
      {"abcdefghijabcdefghijk", 2},
      {"ab!cd", 3},
      {"ab!cd!ef", 0},  // two separate runs: not one word, punctuation, word
      {"旅行 美食", 0},
      {"旅行！", 3},
      {"a_b", 3},
      {"  spaced   tags  ", 0},
  };
  for (const auto& [text, code] : cases)
    EXPECT_EQ(edituploadvideo::checkTags(QString::fromUtf8(text)), code) << text;
}

TEST_F(EditUploadVideoTest, BatchEditOnThreeRowsSetsThePrivacyOfAll) {
  edituploadvideo d(nullptr, "tok-a", edituploadvideo::NewUploads);
  d.setShareAllowed(true);
  d.setSyncAllowed(true);
  d.restoreCheckStates();
  ASSERT_EQ(d.categories().size(), 3u);
  // Row -1 means no single current row, so the edits below reach all three items.
  d.setAddRows(-1, rows(3));
  ASSERT_EQ(d.items().size(), 3u);
  EXPECT_EQ(d.countText(), u8("已添加3个视频"));
  EXPECT_EQ(d.items()[0].category.term, L"TV");
  d.radio(5)->click();  // 仅对关注的人公开
  for (const EditVideoItem& item : d.items()) {
    EXPECT_EQ(item.public_, "friend");
    EXPECT_EQ(item.copyright, "original");
    EXPECT_EQ(item.share, "0");
    EXPECT_EQ(item.sync, "0");
  }
  // Choosing followers only also hides radio 7 and moves the choice to radio 8, in step with the
  // share and sync values of "0" above.
  EXPECT_TRUE(d.radio(7)->isHidden());
  EXPECT_TRUE(d.radio(8)->isChecked());
  d.categoryButton(2)->click();
  for (const EditVideoItem& item : d.items()) EXPECT_EQ(item.category.term, L"Entertainment");
  d.descriptionEdit()->setPlainText("all three");
  for (const EditVideoItem& item : d.items()) EXPECT_EQ(item.description, "all three");
}

TEST_F(EditUploadVideoTest, OneRowEditedAloneAndTheTitleMark) {
  edituploadvideo d(nullptr, "tok-a", edituploadvideo::NewUploads);
  d.setAddRows(1, rows(3));
  EXPECT_EQ(d.currentRow(), 1);
  EXPECT_EQ(d.titleEdit()->text(), "clip1");
  d.titleEdit()->setText("");
  // setText emits neither textEdited nor editingFinished, so the test calls the slot itself. The
  // tag field needs no such call.
  d.slotTitleChanged();
  EXPECT_EQ(d.model()->index(1, 1).data(Qt::ToolTipRole).toString(), u8("title不能为空"));
  EXPECT_EQ(d.items()[1].error, 1);
  // A tag error does not replace the title error, and a title clears both marks.
  d.tagEdit()->setText("ab!cd");
  EXPECT_EQ(d.items()[1].error, 1);
  d.titleEdit()->setText("new title");
  d.slotTitleChanged();
  EXPECT_EQ(d.items()[1].error, 0);
  EXPECT_FALSE(d.model()->index(1, 1).data(Qt::ToolTipRole).isValid());
  EXPECT_EQ(d.items()[1].title, "new title");
  EXPECT_EQ(d.items()[0].title, "clip0");
  d.tagEdit()->setText("xy!z");
  // With no title error left on the row, a tag error now gets the mark.
  EXPECT_EQ(d.model()->index(1, 1).data(Qt::ToolTipRole).toString(), u8("标签含有无效字符"));
}

TEST_F(EditUploadVideoTest, DeletingTheCurrentRowClearsTheFieldsAndAClickFillsThemAgain) {
  edituploadvideo d(nullptr, "tok-a", edituploadvideo::NewUploads);
  d.setAddRows(0, rows(2));
  d.descriptionEdit()->setPlainText("text");
  click(d, 0, 4);
  EXPECT_EQ(d.items().size(), 1u);
  EXPECT_EQ(d.model()->rowCount(), 1);
  // The fields may be cleared by queued work, hence the pump. Afterwards the old row 1 is row 0,
  // which is why the click below loads "clip1".
  ASSERT_TRUE(pump([&] { return d.titleEdit()->text().isEmpty(); }));
  EXPECT_TRUE(d.descriptionEdit()->toPlainText().isEmpty());
  EXPECT_TRUE(d.tagEdit()->text().isEmpty());
  check(d, 0, true);
  click(d, 0, 2);
  EXPECT_EQ(d.titleEdit()->text(), "clip1");
  EXPECT_EQ(d.tagEdit()->text(), "Aro");
}

TEST_F(EditUploadVideoTest, StartUploadValidatesAndSendsEveryVideo) {
  // The canned reply reports one video although two are sent, so exactly one upload result is
  // expected, with code 105 turned into its message.
  host.answer_method("upload.addupload",
                     "<p><k>1</k><s>upload.addupload</s><d><videos><item><errorcode>105"
                     "</errorcode><id>3</id><title>t</title></item></videos></d></p>");
  edituploadvideo d(nullptr, "tok-a", edituploadvideo::NewUploads);
  d.setAddRows(-1, rows(2));
  d.tagEdit()->setText("a b c d e f g h i j k");
  // Each click gets one check further: eleven tags are refused first, then password privacy with
  // an empty password, and the third click sends.
  d.slotClickUpload();
  EXPECT_EQ(warnings.last(), u8("标签最多10个，用空格分割"));
  d.tagEdit()->setText("trip 旅行");
  d.radio(6)->click();
  d.slotClickUpload();
  EXPECT_EQ(warnings.last(), u8("密码不能为空!"));
  d.passwordEdit()->setText("pw12");
  d.radio(3)->click();  // reproduced
  d.slotClickUpload();
  EXPECT_EQ(d.result(), 1);
  ASSERT_EQ(d.uploadResults().size(), 1u);
  EXPECT_EQ(d.uploadResults()[0].errorText, u8("视频标签不合法"));
  const auto calls = host.calls_to("upload_vs.XXX");
  ASSERT_FALSE(calls.empty());
  Command_Packet p;
  ASSERT_TRUE(Command_Packet::parse_text(calls.back().packet, p));
  // Both videos travel in one packet. The second entry shows that the batch edits reached every
  // row while each kept its own title.
  const auto& items = p.lists["videos"].entries;
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].value("tags"), "trip 旅行");
  EXPECT_EQ(items[1].value("category"), "TV");
  EXPECT_EQ(items[1].value("public"), "password");
  EXPECT_EQ(items[1].value("pwd"), "pw12");
  EXPECT_EQ(items[1].value("copyright"), "reproduced");
  EXPECT_EQ(items[1].value("title"), "clip1");
}

TEST_F(EditUploadVideoTest, WithoutCategoriesThereIsNothingToUpload) {
  // Replaces the reply from SetUp and must come before the dialog is built. With no categories the
  // table still gets its two rows but no items are made, and the upload works from the items.
  host.answer_method("upload.getcategory", "not json");
  edituploadvideo d(nullptr, "tok-a", edituploadvideo::NewUploads);
  d.setAddRows(-1, rows(2));
  EXPECT_EQ(d.model()->rowCount(), 2);
  EXPECT_TRUE(d.items().empty());
  d.slotClickUpload();
  EXPECT_EQ(warnings.last(), u8("请添加视频"));
}

TEST_F(EditUploadVideoTest, UsedTagsAndAlbumsArriveOnTheUiThread) {
  sitesim::site1::Video_User user;
  user.tags = {"aro", "旅行", "美食"};
  user.albums = {{"P1", "专辑一"}};
  sitesim::site1::video_store().put("tok-a", user);
  edituploadvideo d(nullptr, "tok-a", edituploadvideo::NewUploads);
  d.show();
  // One album gives two entries, so index 1 below is the album and stands for "P1".
  ASSERT_TRUE(pump([&] { return d.albumCombo()->count() == 2; }));
  EXPECT_EQ(d.albums().at("专辑一"), "P1");
  ASSERT_TRUE(pump([&] { return d.usedTagsPanel()->findChildren<QPushButton*>().size() == 3; }));
  d.setAddRows(-1, rows(1));
  d.tagEdit()->setText("x");
  d.usedTagsPanel()->findChildren<QPushButton*>()[1]->click();
  // The tag is added after two spaces, which checkTags accepts as a single gap.
  EXPECT_EQ(d.tagEdit()->text(), u8("x  旅行"));
  d.albumCombo()->setCurrentIndex(1);
  EXPECT_EQ(d.items()[0].album, "P1");
}

TEST_F(EditUploadVideoTest, UploadedVideoKeepsItsPasswordWhenTheFieldStaysEmpty) {
  sitesim::site1::Video_User user;
  sitesim::site1::Stored_Video v;
  v.id = "XMp1";
  v.title = "old";
  v.public_type = "password";
  v.watch_password = "secret";
  user.videos = {v};
  sitesim::site1::video_store().put("tok-a", user);
  edituploadvideo d(nullptr, "", edituploadvideo::UploadedVideo);
  d.setToken("tok-a");
  ARO::oa_videos_show shown;
  shown.id = "XMp1";
  shown.title = "old";
  shown.public_type = "password";
  shown.copyright_type = "original";
  d.setUploadedVideo(shown);
  EXPECT_EQ(d.countText(), u8("已添加1个视频"));
  EXPECT_FALSE(d.passwordEdit()->isHidden());
  d.titleEdit()->setText("new & better");
  d.slotClickUpload();
  ASSERT_TRUE(pump([&] { return d.result() == 1; }));
  const auto sent = journal().find(Peer::site1, "/v2/videos/update.json");
  ASSERT_EQ(sent.size(), 1u);
  // The privacy did not change and the password field is empty, so the body names neither; the
  // site then keeps "secret". The title is percent-encoded, or its "&" would start a new field.
  EXPECT_EQ(sent[0].body,
            "client_id=9c41f07e6a5d1b32&access_token=tok-a&video_id=XMp1"
            "&copyright_type=original&title=new%20%26%20better");
  const auto stored = sitesim::site1::video_store().get("tok-a").videos[0];
  EXPECT_EQ(stored.watch_password, "secret");
  EXPECT_EQ(stored.title, "new & better");
}

TEST_F(EditUploadVideoTest, UploadedVideoReportsAFailedUpdateAndNeedsAPasswordWhenNew) {
  edituploadvideo d(nullptr, "not-a-token", edituploadvideo::UploadedVideo);
  ARO::oa_videos_show shown;
  shown.id = "XMq1";
  shown.title = "t";
  shown.public_type = "all";
  d.setUploadedVideo(shown);
  // This video was public before, so there is no old password to keep and an empty field is
  // refused, unlike in the test above.
  d.radio(6)->click();
  d.slotClickUpload();
  EXPECT_EQ(warnings.last(), u8("密码不能为空!"));
  d.radio(4)->click();
  d.slotClickUpload();
  // The store has no such token, so the update fails. The dialog must warn and stay unaccepted,
  // with its result still 0.
  ASSERT_TRUE(pump([&] { return warnings.contains(u8("更新失败!")); }));
  EXPECT_EQ(d.result(), 0);
  EXPECT_EQ(journal().find(Peer::site1, "/v2/videos/update.json").at(0).body,
            "client_id=9c41f07e6a5d1b32&access_token=not-a-token&video_id=XMq1"
            "&copyright_type=reproduced&public_type=all&title=t");
}

TEST_F(EditUploadVideoTest, KeysNeverCloseTheDialog) {
  edituploadvideo d(nullptr, "tok-a", edituploadvideo::NewUploads);
  d.show();
  for (int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&d, &press);
  }
  // Visibility is the telling check: QDialog rejects on Escape, and a rejected dialog has result 0
  // too.
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(d.result(), 0);
}

}  // namespace
