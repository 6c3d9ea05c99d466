/*
 * Drives the add dialog through its slots and buttons and checks its rows, its warnings and the
 * packet it sends. The fixture swaps the warning and file-picker runners for lambdas, so messages
 * collect in a list, while a fake host records calls and supplies replies. Tests fill the table
 * with files from a temporary directory, trigger an upload, an edit or a delete, then read the
 * dialog's result and lists.
 */
#include "services/gui/upload/vs_upload_add_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>

#include <filesystem>
#include <fstream>

#include "common/xml/command_packet.h"
#include "services/gui/upload/upload_runners.h"
#include "services/gui/upload/upload_table_kit.h"
#include "tests/services/gui/upload/fake_upload_host.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;

QString u8(const char* text) { return QString::fromUtf8(text); }

class VsUploadAddDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = aro::test::make_temp_subdir("add");
    // Both runners capture this fixture, so they may stay installed only while it lives; TearDown
    // removes them.
    upload_runners::setWarningRunner([this](QWidget*, const QString& text, bool) {
      warnings << text;
      return 1;
    });
    upload_runners::setFilesRunner(
        [this](QWidget*, const QString&, const QString&, const QString&) { return chosen; });
  }
  void TearDown() override {
    upload_runners::setWarningRunner(nullptr);
    upload_runners::setFilesRunner(nullptr);
  }
  // Calling it again with the same name empties and resizes the file but returns an equal path,
  // which the duplicate checks rely on.
  QString file(const std::string& name, std::uintmax_t size = 100) {
    const fs::path p = dir / name;
    { std::ofstream(p, std::ios::binary); }
    // Growing the file this way writes no data, so with sparse files the 10 GiB cases need hardly
    // any disk space.
    fs::resize_file(p, size);
    return QString::fromStdString(p.string());
  }

  Fake_Upload_Host host;
  fs::path dir;
  QStringList warnings;
  QStringList chosen;
};

TEST_F(VsUploadAddDialogTest, ThirtyFilesAtMostWithoutDuplicatesOrOtherSuffixes) {
  QVsUploadAddDialog dialog;
  EXPECT_TRUE(QVsUploadAddDialog::isOpen());
  QStringList paths;
  for (int i = 0; i < 35; ++i) paths << file("v" + std::to_string(i) + ".mp4");
  // After both inserts the list runs v0, v0, song, v1, v2 and so on, so from v1 each file sits two
  // places past its number: v29 is paths[31]. Of the 37 paths 30 become rows, and v30 to v34 are
  // over the limit.
  paths.insert(1, paths[0]);          // a duplicate
  paths.insert(2, file("song.mp3"));  // not a video
  dialog.addVideos(paths);
  EXPECT_EQ(dialog.model()->rowCount(), 30);
  EXPECT_EQ(dialog.countText(), u8("已添加30个视频"));
  EXPECT_EQ(dialog.resultList().back().path, paths[31]);  // v29
  dialog.slotAddVideo();
  // Exactly one warning: addVideos dropped the surplus silently, and only asking to add to a full
  // table gives a message.
  EXPECT_EQ(warnings, QStringList{u8("最多添加30个视频")});
}

TEST_F(VsUploadAddDialogTest, PathsDifferingInCaseAreTwoRows) {
  QVsUploadAddDialog dialog;
  // Duplicates are matched on the exact path text, while the suffix is accepted in either case.
  // The third entry repeats the first.
  dialog.addVideos({file("Clip.MP4"), file("clip.mp4"), file("Clip.MP4")});
  EXPECT_EQ(dialog.model()->rowCount(), 2);
}

TEST_F(VsUploadAddDialogTest, TenGibibytesAreAcceptedAndOneByteMoreBlocksTheUpload) {
  QVsUploadAddDialog dialog;
  // The limit is inclusive: 10 * 1024 * 1024 * 1024 = 10737418240 bytes still pass.
  dialog.addVideos({file("exact.mp4", 10737418240ULL), file("missing.avi", 0)});
  fs::remove(dir / "missing.avi");
  // This file was never created. It still gets a row, with size 0 and no error text.
  dialog.addVideos({QString::fromStdString((dir / "gone.mkv").string())});
  auto rows = dialog.resultList();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_TRUE(rows[0].errorText.isEmpty());
  EXPECT_EQ(rows[0].sizeText, "10.00G");
  EXPECT_EQ(rows[2].sizeText, "0");
  EXPECT_TRUE(rows[2].errorText.isEmpty());

  dialog.addVideos({file("over.mp4", 10737418241ULL)});
  rows = dialog.resultList();
  EXPECT_EQ(rows[3].errorText, u8("文件大小不能超过10G"));
  EXPECT_EQ(dialog.model()->index(3, 2).data().toString(), u8("文件大小不能超过10G"));
  // One invalid row stops the upload of the whole table before any packet goes out.
  dialog.slotUpload();
  EXPECT_EQ(warnings, QStringList{u8("上传列表中含有非法的视频")});
  EXPECT_TRUE(host.calls().empty());
}

TEST_F(VsUploadAddDialogTest, AnEmptyTableSendsNothingAndTheAgreementIsNeeded) {
  QVsUploadAddDialog dialog;
  dialog.slotUpload();
  EXPECT_TRUE(host.calls().empty());
  EXPECT_EQ(dialog.result(), 0);
  dialog.addVideos({file("a.mp4")});
  // The box starts out ticked: other tests upload without touching it, so it has to be cleared
  // here.
  dialog.bottomPanel()->allowedBox()->setChecked(false);
  dialog.slotUpload();
  EXPECT_EQ(warnings, QStringList{u8("请阅读并同意Vesto上传条款")});
  EXPECT_TRUE(host.calls().empty());
}

TEST_F(VsUploadAddDialogTest, UploadSendsOneAddCommandAndReadsTheCodes) {
  // One file is accepted with 100 and one refused with 140. The dialog still ends with result 1,
  // because the codes belong to the entries and not to the command.
  host.answer("upload_vs.XXX",
              "<p><k>1</k><s>upload.addupload</s><d><videos>"
              "<item><errorcode>100</errorcode><id>7</id><title>a b</title></item>"
              "<item><errorcode>140</errorcode><id>8</id><title>c</title></item>"
              "</videos></d></p>");
  QVsUploadAddDialog dialog;
  const QString a = file("a b.mp4");
  const QString c = file("c.flv");
  dialog.addVideos({a, c});
  dialog.slotUpload();
  EXPECT_EQ(dialog.result(), 1);
  EXPECT_EQ(dialog.resultMode(), 0);
  const auto& results = dialog.uploadResults();
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].code, 100);
  EXPECT_TRUE(results[0].errorText.isEmpty());
  EXPECT_EQ(results[1].errorText, u8("重复添加"));
  EXPECT_EQ(results[1].id, "8");

  const auto calls = host.calls_to("upload_vs.XXX");
  ASSERT_EQ(calls.size(), 1u);
  Command_Packet p;
  ASSERT_TRUE(Command_Packet::parse_text(calls[0].packet, p));
  EXPECT_EQ(p.s, "upload.addupload");
  const auto& items = p.lists["videos"].entries;
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].value("file"), a.toStdString());
  EXPECT_EQ(items[0].value("title"), "a b");
  EXPECT_EQ(items[0].value("name"), "a b");
  EXPECT_EQ(items[0].value("category"), "Movies");
  EXPECT_EQ(items[0].value("copyright"), "original");
  EXPECT_EQ(items[0].value("public"), "all");
  EXPECT_EQ(calls[0].packet.find("<share>"), std::string::npos);
  EXPECT_EQ(calls[0].packet.find("<sync_pallo>"), std::string::npos);
}

TEST_F(VsUploadAddDialogTest, RepliesThatDoNotParseKeepTheDialogOpen) {
  const char* replies[] = {"", "garbage", "<p><k>1</k><s>upload.addupload</s><d><videos><item>"};
  for (const char* reply : replies) {
    SCOPED_TRACE(reply);
    warnings.clear();
    // The first pass registers no answer, so it covers a target with no reply set.
    if (*reply) host.answer("upload_vs.XXX", reply);
    QVsUploadAddDialog dialog;
    dialog.addVideos({file("a.mp4")});
    dialog.slotUpload();
    EXPECT_EQ(warnings, QStringList{u8("解析字符后台命令失败")});
    EXPECT_EQ(dialog.result(), 0);
  }
  // A packet without a list is accepted with no results.
  host.answer("upload_vs.XXX", "<p><k>1</k><s>upload.addupload</s></p>");
  QVsUploadAddDialog dialog;
  dialog.addVideos({file("a.mp4")});
  dialog.slotUpload();
  EXPECT_EQ(dialog.result(), 1);
  EXPECT_TRUE(dialog.uploadResults().empty());
}

TEST_F(VsUploadAddDialogTest, EditButtonsCloseAskingForTheEditDialog) {
  QVsUploadAddDialog dialog;
  dialog.addVideos({file("a.mp4"), file("b.mp4")});
  // The hover comes first, since the row's buttons are expected only once the pointer has been
  // over it.
  dialog.slotTableViewOperation(dialog.model()->index(1, 1), TableMouseMoved);
  ASSERT_NE(dialog.rowOperation(1), nullptr);
  dialog.rowOperation(1)->editButton()->click();
  EXPECT_EQ(dialog.result(), 1);
  EXPECT_EQ(dialog.resultMode(), 1);
  EXPECT_EQ(dialog.editRow(), 1);

  QVsUploadAddDialog batch;
  batch.addVideos({file("a.mp4")});
  batch.bottomPanel()->multiEditButton()->click();
  EXPECT_EQ(batch.resultMode(), 1);
  // No single row was picked, so the row is -1, while the mode is the same as for a row's own edit
  // button.
  EXPECT_EQ(batch.editRow(), -1);
}

TEST_F(VsUploadAddDialogTest, DeletingTheHoveredRowRenumbersAndLeavesOnlyItsButtons) {
  QVsUploadAddDialog dialog;
  dialog.show();
  dialog.addVideos({file("a.mp4"), file("b.mp4"), file("c.mp4")});
  dialog.slotTableViewOperation(dialog.model()->index(0, 1), TableMouseMoved);
  dialog.slotTableViewOperation(dialog.model()->index(1, 1), TableMouseMoved);
  // With a, b and c in rows 0 to 2, deleting row 1 moves c up from 2 to 1.
  dialog.rowOperation(1)->deleteButton()->click();
  ASSERT_EQ(dialog.model()->rowCount(), 2);
  EXPECT_EQ(dialog.resultList()[1].path.toStdString(), (dir / "c.mp4").string());
  EXPECT_EQ(dialog.countText(), u8("已添加2个视频"));
  // The hovered row number now names "c": hover it, as the pointer would.
  dialog.slotTableViewOperation(dialog.model()->index(1, 1), TableMouseMoved);
  if (QWidget* first = dialog.rowOperation(0)) first->show();  // the timer hides it again
  // Events are handled inside the wait so that the timer can fire; buttons that no longer exist
  // count as hidden too.
  ASSERT_TRUE(aro::test::wait_for([&] {
    QCoreApplication::processEvents();
    const auto* first = dialog.rowOperation(0);
    return !first || first->isHidden();
  }));
  ASSERT_NE(dialog.rowOperation(1), nullptr);
  EXPECT_FALSE(dialog.rowOperation(1)->isHidden());
  // The same file can be added again once its row is gone.
  dialog.addVideos({file("b.mp4")});
  EXPECT_EQ(dialog.model()->rowCount(), 3);
}

}  // namespace
