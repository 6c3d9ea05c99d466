// The editing workspace against the real multimedia engine: pictures and a
// clip made with the ffmpeg tool are added as a user would, previewed in
// the live window, paused and sought.

#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>
#include <memory>
#include <vector>

#include "common/io/memory_buffer.h"
#include "services/gui/editing/live_window.h"
#include "services/gui/editing/qimage_container.h"
#include "services/gui/editing/qmain_client.h"
#include "services/gui/editing/qoperation_container.h"
#include "services/gui/editing/qphoto_loaded_wnd.h"
#include "services/gui/editing/qplay_wnd_container.h"
#include "services/gui/editing/qvideo_container.h"
#include "services/gui/editing/save/qphoto_save_wnd.h"
#include "services/gui/editing/save/save_controller.h"
#include "services/gui/editing/strip/qconnect_video_panle.h"
#include "services/gui/editing/strip/qimage_panel.h"
#include "tests/services/gui/editing/editing_fixture.h"
#include "tests/support/engine_bridge.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_env.h"
#include "services/gui/widgets/customize_line_edit.h"

namespace fs = std::filesystem;

namespace {

using editing_test::Modal_Answers;
using editing_test::pump_until;
using editing_test::settle;
using namespace std::chrono_literals;

using Shown = editing_test::Shown_Pictures::Shown;
using editing_test::near_colour;

class EditingEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    if (!aro::test::ffmpeg_available()) GTEST_SKIP() << "no ffmpeg tool";
    ASSERT_TRUE(editing_test::start_client_with_engine(ARO_MULTIMEDIA_PLUGIN, window, engine, frame,
                                                       client));
    settle();
    live = client->playWindow()->liveWindow();
    shown.attach(live);
  }
  void TearDown() override { editing_test::stop_client_with_engine(engine, frame); }

  std::vector<Shown> pictures() const { return shown.all(); }
  std::size_t pictureCount() const { return shown.count(); }
  bool waitPicture(std::size_t from, const std::function<bool(const Shown&)>& pred,
                   Shown* out = nullptr) const {
    return shown.wait(from, pred, out);
  }
  // A press and release on the progress bar at per-mille value.
  void seek(int value) {
    auto* bar = client->playWindow()->playBar();
    bar->responseProgressBar(ProgressPressed, value);
    bar->responseProgressBar(ProgressReleased, value);
  }
  // The time stamps shown from the n-th picture on, for failure messages.
  std::string stamps(std::size_t from) {
    std::string out;
    const auto all = pictures();
    for (std::size_t i = from; i < all.size(); ++i) out += std::to_string(all[i].pts) + " ";
    return out;
  }
  QColor paintedMiddle() {
    const QImage painted = live->grab().toImage();
    return painted.pixelColor(painted.width() / 2, painted.height() / 2);
  }

  aro::test::Plugin_Harness window;
  aro::test::Engine_Bridge engine;
  Modal_Answers answers;
  std::unique_ptr<QWidget> frame;
  QMainClient* client = nullptr;
  CLiveWindow* live = nullptr;
  editing_test::Shown_Pictures shown;
};

TEST_F(EditingEndToEnd, PicturesAndAClipArePreviewedPausedAndSought) {
  const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
  const char* names[] = {"red", "lime", "blue"};
  QStringList paths;
  for (int i = 0; i < 3; ++i) {
    const fs::path file = aro::test::cached_fixture(
        std::string("e2e_") + names[i] + ".png",
        [&](const fs::path& out) { return aro::test::make_colour_image(out, 160, 120, names[i]); });
    ASSERT_FALSE(file.empty());
    paths << QString::fromStdString(file.string());
  }

  // The photo slide-show: three pictures become cells and start playing.
  ASSERT_TRUE(client->switchFeature(static_cast<FeatureType>(1)));
  QPhotoContainer* photo = client->operationContainer()->photoContainer();
  photo->addFiles(paths);
  QPlayWndContainer* play = client->playWindow();
  ASSERT_TRUE(pump_until([&] { return photo->imagePanel()->cellCount() == 3; }, 30s));
  EXPECT_TRUE(answers.seen().empty()) << answers.texts().join("|").toStdString();
  const qint64 total = play->playBar()->total();
  ASSERT_GT(total, 0);
  ASSERT_GE(engine.count_requests("multimedia.play_start"), 1u);

  // Pictures arrive with advancing time stamps; the first is red.
  Shown first;
  ASSERT_TRUE(waitPicture(
      0, [](const Shown&) { return true; }, &first));
  ASSERT_TRUE(waitPicture(0, [&](const Shown& s) { return s.pts > first.pts; }));
  EXPECT_TRUE(near_colour(pictures().front().colour, Qt::red))
      << pictures().front().colour.name().toStdString();
  const auto early = pictures();
  for (std::size_t i = 1; i < early.size(); ++i) EXPECT_GT(early[i].pts, early[i - 1].pts) << i;

  // Pause, then seek into each picture: one picture at each place, in its
  // source's colour, painted on the surface, and the bar stays paused.
  play->togglePlay();
  EXPECT_FALSE(play->playBar()->isPlaying());
  for (int i : {1, 2, 0}) {
    SCOPED_TRACE(i);
    const int value = (2 * i + 1) * 1000 / 6;
    const qint64 at = total * value / 1000;
    const std::size_t from = pictureCount();
    seek(value);
    Shown there;
    ASSERT_TRUE(waitPicture(
        from, [&](const Shown& s) { return near_colour(s.colour, colours[i]); }, &there));
    EXPECT_NEAR(static_cast<double>(there.pts), static_cast<double>(at), 1'000'000.0);
    EXPECT_FALSE(play->playBar()->isPlaying());
    settle();
    EXPECT_TRUE(near_colour(paintedMiddle(), colours[i])) << paintedMiddle().name().toStdString();
  }
  // Paused at the first picture: nothing plays past it meanwhile.
  const qint64 pausedAt = pictures().back().pts;
  pump_until([] { return false; }, 300ms);
  EXPECT_LE(pictures().back().pts, pausedAt + 100'000);

  // Playing again continues from there.
  play->togglePlay();
  EXPECT_TRUE(play->playBar()->isPlaying());
  EXPECT_TRUE(waitPicture(pictureCount(), [&](const Shown& s) { return s.pts > pausedAt; }));

  // The join screen: the material is given up, a short clip is added and
  // plays from its start.
  aro::test::Clip_Spec spec;
  spec.width = 160;
  spec.height = 120;
  spec.duration_s = 1.0;
  const fs::path clip = aro::test::cached_fixture(
      "e2e_join.mp4", [&](const fs::path& out) { return aro::test::make_clip(out, spec); });
  ASSERT_FALSE(clip.empty());
  answers.setDefault(1);
  ASSERT_TRUE(client->switchFeature(static_cast<FeatureType>(4)));
  QVideoContainer* join = client->operationContainer()->joinContainer();
  const std::size_t before = pictureCount();
  join->addFiles({QString::fromStdString(clip.string())});
  ASSERT_TRUE(pump_until([&] { return join->videoPanel()->cellCount() == 1; }, 30s));
  EXPECT_GT(play->playBar()->total(), 0);
  EXPECT_LE(play->playBar()->total(), 1'200'000);
  play->togglePlay();
  if (!play->playBar()->isPlaying()) play->togglePlay();
  // A late picture of the slide-show may still come first; the clip's own
  // pictures lie inside its second.
  const auto inClip = [](const Shown& s) { return s.pts > 0 && s.pts < 1'100'000; };
  Shown a;
  ASSERT_TRUE(waitPicture(before, inClip, &a)) << stamps(before);
  EXPECT_TRUE(waitPicture(before, [&](const Shown& s) { return inClip(s) && s.pts > a.pts; }))
      << stamps(before);
}

}  // namespace

namespace {

// A file of the join list moved away after the add: the save stops at once
// with a box that names the file and what happened, writes nothing and
// leaves the save made before as it was; the strip marks the clip's cell
// and the play bar says why the preview does not play.
TEST_F(EditingEndToEnd, AFileMovedAfterTheAddIsNamedMarkedAndNothingIsSaved) {
  const fs::path folder = aro::test::make_temp_subdir("moved-after-add");
  std::vector<fs::path> files;
  for (int i = 0; i < 2; ++i) {
    const fs::path made = aro::test::cached_fixture("join_2s.mp4", [](const fs::path& out) {
      aro::test::Clip_Spec spec;
      spec.width = 160;
      spec.height = 120;
      spec.duration_s = 2.0;
      return aro::test::make_clip(out, spec);
    });
    ASSERT_FALSE(made.empty());
    files.push_back(folder / ("clip" + std::to_string(i) + ".mp4"));
    fs::copy_file(made, files.back());
  }
  ASSERT_TRUE(client->switchFeature(static_cast<FeatureType>(4)));
  QVideoContainer* join = client->operationContainer()->joinContainer();
  join->addFiles(
      {QString::fromStdString(files[0].string()), QString::fromStdString(files[1].string())});
  QConnectVideoPanle* strip = join->videoPanel();
  ASSERT_TRUE(pump_until([&] { return strip->cellCount() == 2; }, 30s));

  const QString saveFolder = QString::fromStdString(folder.string());
  // Saves the list through the single-file dialog; the saved path.
  const auto save = [&](const QString& name) {
    QString saved;
    answers.setDefault(0);
    answers.push([&, name](QDialog* d) {
      auto* dialog = qobject_cast<QPhotoSaveWnd*>(d);
      if (!dialog) return 0;
      dialog->folderEdit()->setText(saveFolder);
      dialog->nameEdit()->setText(name);
      dialog->clickSave();
      saved = dialog->savedPath();
      return dialog->result();
    });
    join->save();
    EXPECT_TRUE(pump_until([&] { return !client->saveController()->busy(); }, 120s));
    settle();
    return saved;
  };
  const QString before = save(QStringLiteral("before"));
  ASSERT_TRUE(fs::exists(before.toStdString())) << answers.texts().join("|").toStdString();
  const std::string beforeBytes = aro::test::read_file(before.toStdString());

  fs::create_directories(folder / "elsewhere");
  fs::rename(files[1], folder / "elsewhere" / files[1].filename());
  answers.clear();
  const QString after = save(QStringLiteral("after"));
  EXPECT_FALSE(fs::exists(after.toStdString())) << "a partial file was left";
  EXPECT_TRUE(aro::test::read_file(before.toStdString()) == beforeBytes)
      << "the earlier save was touched";
  // The box names the file and what happened to it.
  const QString told = answers.texts().join("|");
  EXPECT_TRUE(told.contains(QString::fromStdString(files[1].string()))) << told.toStdString();
  EXPECT_TRUE(told.contains(QStringLiteral("移走或删除"))) << told.toStdString();
  EXPECT_FALSE(told.contains(QStringLiteral("格式不支持"))) << told.toStdString();

  // The strip marks the moved clip's cell, and only that one.
  auto* moved = qobject_cast<QPhotoLoadedWnd*>(strip->cells()[1]);
  auto* kept = qobject_cast<QPhotoLoadedWnd*>(strip->cells()[0]);
  ASSERT_TRUE(moved && kept);
  EXPECT_TRUE(pump_until([&] { return moved->sourceChange() == 2; }, 10s));
  EXPECT_EQ(kept->sourceChange(), 0);

  // A preview of the moved clip says why it does not play.
  QPlayWndContainer* play = client->playWindow();
  QLabel* note = play->playBar()->readableEndNote();
  play->togglePlay();
  EXPECT_TRUE(pump_until([&] { return note->isVisible(); }, 20s));
  EXPECT_TRUE(note->toolTip().contains(QString::fromStdString(files[1].string())))
      << note->toolTip().toStdString();
}

}  // namespace
