// The join list: cells from the engine's add notices, thumbnails that reach
// only live cells whatever thread brings them, and the prompts of failed
// files.

#include <gtest/gtest.h>

#include <QFileInfo>
#include <thread>

#include "common/io/memory_buffer.h"

#include "common/json/json_document.h"
#include "services/gui/editing/editing_events.h"
#include "services/gui/editing/file_dialog.h"
#include "services/gui/editing/qphoto_loaded_wnd.h"
#include "services/gui/editing/strip/qconnect_video_panle.h"
#include "tests/services/gui/editing/editing_fixture.h"

namespace {

using editing_test::EditingTest;
using editing_test::pump_until;
using editing_test::settle;

const QString kPrompt2 = QStringLiteral(
    "%1个文件添加失败!\n请选择mp4、flv、avi、wmv、3gp\n mov、rmvb、mkv、mpg、mts格式的视频");

class JoinList : public EditingTest {
 protected:
  void SetUp() override {
    EditingTest::SetUp();
    ASSERT_TRUE(switchTo(4));
    join = client->operationContainer()->joinContainer();
  }
  QConnectVideoPanle* strip() { return join->videoPanel(); }
  void add(const QStringList& paths) {
    join->addFiles(paths);
    settle();
  }
  std::vector<int> sortIdsOfLastAdd() {
    std::vector<int> ids;
    bo::common::Json_Document doc;
    const auto adds = payloads("multimedia.add_clips");
    if (adds.empty() || !doc.parse(adds.back()) || !doc.select(L"clips")) return ids;
    do ids.push_back(doc.item_int(L"sort_id"));
    while (doc.next());
    return ids;
  }
  static qint64 address(QImageWnd* cell) {
    return static_cast<qint64>(reinterpret_cast<std::intptr_t>(cell));
  }
  QVideoContainer* join = nullptr;
};

TEST_F(JoinList, AddNoticesMakeCellsInJoiningOrder) {
  add(files("a", "mp4", 2));
  ASSERT_EQ(strip()->cellCount(), 2);
  EXPECT_EQ(sortIdsOfLastAdd(), (std::vector<int>{1, 2}));
  add(files("b", "mkv", 1) + files("c", "mov", 1));
  EXPECT_EQ(sortIdsOfLastAdd(), (std::vector<int>{3, 4}));
  ASSERT_EQ(strip()->cellCount(), 4);
  QStringList names;
  for (QImageWnd* cell : strip()->cells()) names << cell->fileName();
  EXPECT_EQ(names, (QStringList{"a0", "a1", "b0", "c0"}));
  // Each cell asks for its own pictures, naming itself.
  const auto asks = payloads("multimedia.get_video_thumbnail");
  ASSERT_EQ(asks.size(), 4u);
  EXPECT_NE(asks[0].find(std::to_wstring(address(strip()->cells()[0]))), std::wstring::npos);
  EXPECT_EQ(join->totalLength(), 4 * aro::test::Fake_Multimedia::VIDEO_US);
  EXPECT_TRUE(answers.seen().empty());
  EXPECT_TRUE(pump_until([&] { return engine.thumbnails_out() == 0; }));
}

TEST_F(JoinList, OtherFilesAreReportedAtOnceAndFailedClipsAfterTheNotice) {
  const struct {
    QStringList extra;
    QStringList prompts;
    int cells;
  } cases[] = {
      {{"/media/p.png"}, {kPrompt2.arg(1)}, 2},
      // The engine could not open it: named with the engine's reason.
      {{"/media/gone.mp4"}, {"1个文件添加失败：\ngone.mp4：不是视频或图片文件"}, 2},
      {{"/media/p.png", "/media/q.txt"}, {kPrompt2.arg(2)}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra.join(",").toStdString());
    answers.clear();
    QStringList paths = files("v", "mp4", 2);
    paths.insert(1, c.extra.first());
    paths << c.extra.mid(1);
    add(paths);
    EXPECT_EQ(answers.texts(), c.prompts);
    EXPECT_EQ(strip()->cellCount(), c.cells);
    join->clearAll();
    settle();
  }
  // An add notice without clips adds and shows nothing.
  answers.clear();
  NoticeText empty;
  empty.text = LR"({"state":"1","clips":[]})";
  join->noticeText(empty);
  EXPECT_EQ(strip()->cellCount(), 0);
  EXPECT_TRUE(answers.seen().empty());
}

// A damaged file is named as damaged, each in its line of a box that
// waits: refused when nothing of it can be read, added at its readable
// length otherwise; a file the engine refused for another reason is named
// beside it with that reason.
TEST_F(JoinList, DamagedFilesAreNamedAsDamaged) {
  const QString refused = QStringLiteral("1个文件添加失败：\nd%1_0.mp4：文件已损坏，无法读取");
  const QString added = QStringLiteral(
      "1个文件已损坏，只添加了可以读取的部分：\nd%1_1.mp4：只能用到00:05（应有00:06）");
  const struct {
    bool refuse;
    bool shorten;
    bool gone;
    QString text;
    int cells;
  } cases[] = {
      {true, false, false, refused.arg(0), 2},
      {false, true, false, added.arg(1), 3},
      {true, true, true,
       QStringLiteral("2个文件添加失败：\nd2_0.mp4：文件已损坏，无法读取\n"
                      "gone.mp4：不是视频或图片文件\n") +
           added.arg(2),
       2},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(round);
    answers.clear();
    QStringList paths = files(QStringLiteral("d%1_").arg(round++), "mp4", 3);
    if (c.refuse) engine.set_refusal(paths[0].toStdString(), 2);
    if (c.shorten) {
      engine.set_duration(paths[1].toStdString(), 5000000);
      engine.set_damaged(paths[1].toStdString(), 6000000);
    }
    if (c.gone) paths << "/media/gone.mp4";
    add(paths);
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].type, QStringLiteral("WarningWnd::QWarningWnd"));
    EXPECT_EQ(answers.seen()[0].text, c.text);
    EXPECT_EQ(strip()->cellCount(), c.cells);
    join->clearAll();
    settle();
  }
}

// A damaged file's line names the lengths that differ: the file's readable
// length, or, when the file reaches its listed length with one stream short
// of it, that stream and its own length; lengths alike in whole seconds are
// told in tenths.
TEST_F(JoinList, ADamagedFileNamesWhatIsShortWithItsLength) {
  const struct {
    qint64 duration_us;
    qint64 listed_us;
    int short_part;
    qint64 short_us;
    const char* line;
  } cases[] = {
      {5000000, 6000000, 0, 0, "只能用到00:05（应有00:06）"},
      {6080000, 6080000, 1, 5200000, "画面只能用到00:05（应有00:06）"},
      {6080000, 6080000, 2, 2900000, "声音只能用到00:02（应有00:06）"},
      {6300000, 6900000, 0, 0, "只能用到00:06.3（应有00:06.9）"},
      {6900000, 6900000, 2, 6300000, "声音只能用到00:06.3（应有00:06.9）"},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    answers.clear();
    const QStringList paths = files(QStringLiteral("s%1_").arg(round++), "mp4", 1);
    engine.set_duration(paths[0].toStdString(), c.duration_us);
    engine.set_damaged(paths[0].toStdString(), c.listed_us, c.short_part, c.short_us);
    add(paths);
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].text,
              QStringLiteral("1个文件已损坏，只添加了可以读取的部分：\n%1：%2")
                  .arg(QFileInfo(paths[0]).fileName(), QString::fromUtf8(c.line)));
    join->clearAll();
    settle();
  }
}

TEST_F(JoinList, ThumbnailsFromAnEngineThreadReachOnlyLiveCells) {
  add(files("t", "mp4", 3));
  ASSERT_EQ(strip()->cellCount(), 3);
  QImageWnd* kept = strip()->cells()[0];
  QImageWnd* deleted = strip()->cells()[1];
  const int keptId = join->clipIdOf(kept);
  const int deletedId = join->clipIdOf(deleted);
  const qint64 deletedAddress = address(deleted);
  answers.setDefault(1);
  strip()->deleteCell(deleted);
  settle();  // the cell is gone for good
  ASSERT_EQ(strip()->cellCount(), 2);

  // The engine's thumbnail workers answer late, from their own threads: for
  // the deleted cell, for a live cell with another clip's id (a cell made
  // at a freed cell's address is another clip), for the live cell, and for
  // no cell at all.
  const std::size_t out = engine.thumbnails_out();
  std::thread worker([&] {
    engine.send_thumbnail_ready(deletedId, 1, deletedAddress);
    engine.send_thumbnail_ready(deletedId, 1, address(kept));
    engine.send_thumbnail_ready(keptId, 1, address(kept));
    engine.send_thumbnail_ready(keptId, 1, 0);
  });
  worker.join();
  EXPECT_EQ(engine.thumbnails_out(), out + 4);
  settle();
  EXPECT_TRUE(pump_until([&] { return engine.thumbnails_out() == out; }));
  EXPECT_EQ(strip()->cellCount(), 2);
  EXPECT_TRUE(answers.seen().empty());
  EXPECT_TRUE(qobject_cast<QPhotoLoadedWnd*>(kept)->hasPicture());
}

TEST_F(JoinList, ACellWhoseThumbnailFailedIsRemovedAfterPrompt3) {
  add(files("f", "mp4", 2));
  QImageWnd* cell = strip()->cells()[1];
  const int id = join->clipIdOf(cell);
  const std::wstring notice = L"{\"clip_id\":\"" + std::to_wstring(id) +
                              L"\",\"count\":\"1\",\"thumbnail_addr\":\"0\",\"destWnd\":\"" +
                              std::to_wstring(address(cell)) + L"\"}";
  std::thread worker([&] {
    Memory_Buffer reply(nullptr, 1024, 1);
    client->handleHostMessage(1, nullptr, &reply,
                              const_cast<char*>("gui.operationcontainer.clip_thumbnail_ready"),
                              const_cast<wchar_t*>(notice.c_str()));
  });
  worker.join();
  answers.clear();
  EXPECT_TRUE(pump_until([&] { return strip()->cellCount() == 1; }));
  EXPECT_EQ(answers.texts(),
            QStringList{"非常抱歉:(\n某些视频文件可能尚不支持或存在错误，将从素材区移除"});
  EXPECT_EQ(join->cellOf(id), nullptr);
  ASSERT_FALSE(payloads("multimedia.del_clips").empty());
  EXPECT_NE(payloads("multimedia.del_clips").back().find(std::to_wstring(id)), std::wstring::npos);
}

TEST_F(JoinList, AClickOnAnEmptyPreviewOpensTheVideoDialog) {
  FileDialogRequest asked;
  setFileChooser([&](const FileDialogRequest& r) {
    asked = r;
    return FileChoice{true, files("d", "mp4", 1), "/media"};
  });
  QPoint at(10, 10);
  client->playWindow()->responseLiveWindow(LiveReleased, &at);
  setFileChooser(nullptr);
  EXPECT_EQ(asked.filter, QString::fromLatin1(kVideoFilter));
  EXPECT_TRUE(asked.multiple);
  settle();
  EXPECT_EQ(strip()->cellCount(), 1);
  // The chosen folder is remembered.
  bool stored = false;
  for (const auto& m : host.messages())
    stored = stored || m.name == "service-name.basic.put-config";
  EXPECT_TRUE(stored);
}

TEST_F(JoinList, PlayPositionsReachTheStrip) {
  add(files("p", "mp4", 2));
  strip()->setSelected(strip()->cells()[0], true);
  GuiPositionReport report{12'000'000, 1};
  client->playWindow()->executeCommand(GuiCmdTotalLength, &report.position);  // a range end
  join->onContainerCmd(GuiCmdPosition, &report);
  EXPECT_EQ(strip()->playPosition(), 12'000'000);
  bool playing = true;
  join->onContainerCmd(GuiCmdPlay, &playing);
  EXPECT_TRUE(strip()->isPlaying());
  join->onContainerCmd(GuiCmdPause, &playing);
  EXPECT_FALSE(strip()->isPlaying());
}

}  // namespace
