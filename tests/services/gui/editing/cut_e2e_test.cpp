// The cut screens end to end with the real engine and the real works
// database: a 10 s clip with sound is split at 4 s, its first segment
// deleted and the rest saved through the single-file dialog; the saved file
// holds 6 s of pictures and sound, and its row is in the feature's table.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <QApplication>
#include <QProcess>

#include <filesystem>
#include <memory>

#include "common/io/memory_buffer.h"
#include "services/gui/editing/cut/qclip_connect_panel.h"
#include "services/gui/editing/cut/qclip_connect_video_container.h"
#include "services/gui/editing/cut/qclip_render_wnd.h"
#include "services/gui/editing/cut/qclip_video_container.h"
#include "services/gui/editing/cut/qclip_video_panel.h"
#include "services/gui/editing/qmain_client.h"
#include "services/gui/editing/qoperation_container.h"
#include "services/gui/editing/qplay_wnd_container.h"
#include "services/gui/editing/save/qphoto_save_wnd.h"
#include "services/gui/widgets/customize_line_edit.h"
#include "services/gui/works/db/sqlite.h"
#include "services/gui/works/db/works_tables.h"
#include "tests/services/gui/editing/editing_fixture.h"
#include "tests/support/engine_bridge.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

using editing_test::Modal_Answers;
using editing_test::pump_until;
using editing_test::settle;
using namespace std::chrono_literals;

// One works row as read back: size is in bytes and duration in microseconds, which is how
// expectSixSeconds compares them.
struct Row {
  std::string path;
  long long size = -1;
  long long duration = -1;
};

// The rows of a kind's table whose file is path.
std::vector<Row> rowsFor(int kind, const std::string& path) {
  std::vector<Row> out;
  // Starts as null so that the close at the end is harmless whatever the open did; SQLite may hand
  // out a handle even when opening fails, and that must be closed too.
  sqlite3* db = nullptr;
  const std::string file = QString::fromStdWString(Sqlite::worksDbPath()).toStdString();
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    // A table name cannot be a bound parameter, so it is joined into the text, while the path is
    // bound and needs no quoting.
    const std::string sql = std::string("SELECT file_path, file_size, file_duration FROM ") +
                            works_db::table_of_kind(kind) + " WHERE file_path = ?";
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK) {
      // SQLITE_STATIC makes SQLite keep the pointer without copying; path outlives the statement,
      // which is finalized before the return.
      sqlite3_bind_text(s, 1, path.c_str(), -1, SQLITE_STATIC);
      // The column text is valid only until the next step, so each row copies it into a string.
      while (sqlite3_step(s) == SQLITE_ROW)
        out.push_back({reinterpret_cast<const char*>(sqlite3_column_text(s, 0)),
                       sqlite3_column_int64(s, 1), sqlite3_column_int64(s, 2)});
    }
    // Must come before the close, which would refuse while a statement is open. A null statement
    // after a failed prepare is fine.
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return out;
}

// Durations (s) of the first video and the first sound stream; -1 when absent.
std::pair<double, double> probeDurations(const QString& file) {
  QProcess probe;
  probe.start(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries",
                                          "stream=codec_type,duration", "-of", "csv=p=0", file});
  // False both when ffprobe cannot start and when it takes over 30 s; the -1 values then fail the
  // caller's comparison.
  if (!probe.waitForFinished(30000)) return {-1, -1};
  double video = -1, sound = -1;
  for (const QString& line : QString::fromUtf8(probe.readAllStandardOutput()).split('\n')) {
    const QStringList parts = line.trimmed().split(',');
    // Skips the empty piece after the last line break; a useful line looks like "video,6.000000".
    if (parts.size() < 2) continue;
    if (parts[0] == "video" && video < 0) video = parts[1].toDouble();
    if (parts[0] == "audio" && sound < 0) sound = parts[1].toDouble();
  }
  return {video, sound};
}

class CutEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    if (!aro::test::ffmpeg_available()) GTEST_SKIP() << "no ffmpeg tool";
    // Fills frame and client, which the tests depend on. A fatal failure or skip in SetUp keeps
    // the test body from running.
    ASSERT_TRUE(editing_test::start_client_with_engine(ARO_MULTIMEDIA_PLUGIN, window, engine, frame,
                                                       client));
    settle();
    clip = aro::test::cached_fixture("cut_e2e_10s.mp4", [](const fs::path& out) {
      aro::test::Clip_Spec spec;
      spec.width = 160;
      spec.height = 120;
      spec.duration_s = 10.0;
      return aro::test::make_clip(out, spec);
    });
    folder = QString::fromStdString(aro::test::make_temp_subdir("cut-e2e").string());
  }
  // Also runs after a skipped or failed SetUp, when the engine may not have been started and frame
  // may still be empty.
  void TearDown() override { editing_test::stop_client_with_engine(engine, frame); }

  // Adds the clip, splits it at 4 s and deletes the first segment.
  void cutAwayTheFirstFourSeconds(QClipVideoContainer* screen) {
    screen->addPaths({QString::fromStdString(clip.string())});
    QClipVideoPanel* strip = screen->clipPanel();
    // The cell appears only after the engine has handled the clip, so this waits instead of
    // checking at once. Lengths are in microseconds: 10 s is 10'000'000.
    ASSERT_TRUE(pump_until([&] { return strip->cellCount() == 1; }, 30s));
    ASSERT_EQ(strip->cells()[0]->rangeLength(), 10'000'000);
    // The position has to be set first, because clickClip splits at it: 4 s in gives pieces of 4 s
    // and 6 s.
    strip->setPlayPosition(4'000'000);
    strip->clickClip();
    settle();
    ASSERT_EQ(strip->cellCount(), 2);
    ASSERT_EQ(strip->cells()[0]->rangeLength(), 4'000'000);
    // The first cell is the piece from 0 to 4 s; without it the total falls from 10'000'000 to
    // 6'000'000.
    strip->deleteSegmentCell(strip->cells()[0]);
    settle();
    ASSERT_EQ(strip->cellCount(), 1);
    EXPECT_EQ(screen->totalLength(), 6'000'000);
  }

  // Saves through the single-file dialog under name; the saved path.
  QString save(QClipVideoContainer* screen, const QString& name) {
    // Stays empty if the save dialog never appears, which expectSixSeconds reports along with the
    // texts of the windows that did.
    QString saved;
    answers.setDefault(0);  // the save-completed window is closed
    // Queued before videoSave, since the dialog is answered while it is open. A dialog of another
    // type gets 0 and leaves saved empty.
    answers.push([&, name](QDialog* d) {
      auto* dialog = qobject_cast<QPhotoSaveWnd*>(d);
      if (!dialog) return 0;
      dialog->folderEdit()->setText(folder);
      dialog->nameEdit()->setText(name);
      dialog->clickSave();
      // Read after clickSave and while the dialog still exists.
      saved = dialog->savedPath();
      return dialog->result();
    });
    screen->videoSave();
    // The encode runs on after the button's click; the save ends later.
    EXPECT_TRUE(pump_until([&] { return !client->saveController()->busy(); }, 120s));
    settle();
    return saved;
  }

  void expectSixSeconds(int kind, const QString& saved) {
    // Fatal, because the file and row checks below need a path.
    ASSERT_FALSE(saved.isEmpty()) << answers.texts().join("|").toStdString();
    ASSERT_TRUE(fs::exists(saved.toStdString()));
    const auto [video, sound] = probeDurations(saved);
    EXPECT_NEAR(video, 6.0, 0.04);
    EXPECT_NEAR(sound, 6.0, 0.04);
    const auto rows = rowsFor(kind, saved.toStdString());
    // Fatal too, as rows[0] is read next. One row also shows the save was not recorded twice.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].size, static_cast<long long>(fs::file_size(saved.toStdString())));
    // The 40'000 µs allowed here is the same 0.04 s allowed for the streams.
    EXPECT_NEAR(static_cast<double>(rows[0].duration), 6'000'000.0, 40'000.0);
  }

  // Members are destroyed in reverse order, so frame goes before engine and window, should
  // TearDown leave it set. client is a plain pointer that this class does not delete.
  aro::test::Plugin_Harness window;
  aro::test::Engine_Bridge engine;
  Modal_Answers answers;
  std::unique_ptr<QWidget> frame;
  QMainClient* client = nullptr;
  fs::path clip;
  QString folder;
};

TEST_F(CutEndToEnd, CutAndJoinSavesTheRestAsOneFileWithItsWorksRow) {
  ASSERT_FALSE(clip.empty());
  // The same number 5 picks the feature, its container and its works table. The cast below is
  // unchecked, so number and class must be changed together.
  ASSERT_TRUE(client->switchFeature(static_cast<FeatureType>(5)));
  auto* screen =
      static_cast<QClipConnectVideoContainer*>(client->operationContainer()->container(5));
  cutAwayTheFirstFourSeconds(screen);
  // An ASSERT in a helper leaves only that helper, so the test has to stop itself before saving a
  // half-cut clip.
  if (HasFatalFailure()) return;
  expectSixSeconds(5, save(screen, QStringLiteral("cut and join")));
}

TEST_F(CutEndToEnd, CutScreenSavesTheRestIntoTheCutTable) {
  ASSERT_FALSE(clip.empty());
  ASSERT_TRUE(client->switchFeature(static_cast<FeatureType>(3)));
  auto* screen = static_cast<QClipVideoContainer*>(client->operationContainer()->container(3));
  cutAwayTheFirstFourSeconds(screen);
  if (HasFatalFailure()) return;
  // The non-ASCII name has to survive the dialog, the file system, ffprobe's arguments and the
  // database lookup, all of which use the path returned by save.
  expectSixSeconds(3, save(screen, QStringLiteral("我的剪切")));
}

}  // namespace
