// The effect area under the preview against the real multimedia engine, as
// a user meets it on the photo slide-show and embellish screens: the data
// centre holds a filter and a border whose files are on disk, a tile click
// reaches the engine and the next picture shown carries the effect; the
// "none" tile takes it away again.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "services/gui/datacenter/data_center_mgr.h"
#include "services/gui/effectarea/qcrop_layer.h"
#include "services/gui/effectarea/qcrop_layer_wrapper.h"
#include "services/gui/effectarea/qeffect_container.h"
#include "services/gui/effectarea/qeffect_panel_container_wrapper.h"
#include "services/gui/effectarea/qresource_panel.h"
#include "services/gui/effectarea/qresource_wnd.h"
#include "services/gui/effectarea/qsize_panel.h"
#include "services/gui/editing/qimage_container.h"
#include "services/gui/editing/qmain_client.h"
#include "services/gui/editing/qoperation_container.h"
#include "services/gui/editing/qplay_wnd_container.h"
#include "services/gui/editing/strip/qimage_panel.h"
#include "services/gui/editing/embellish/qembelish_video_container.h"
#include "services/gui/widgets/skin_paths.h"
#include "tests/services/gui/editing/editing_fixture.h"
#include "tests/services/gui/effectarea/effectarea_fixture.h"
#include "tests/support/engine_bridge.h"
#include "tests/support/media_fixture.h"

namespace fs = std::filesystem;

namespace {

using editing_test::Modal_Answers;
using editing_test::near_colour;
using editing_test::pump_until;
using editing_test::settle;
using namespace std::chrono_literals;

// True when the channels lie within 11 of each other, whatever the brightness. Black and white
// pass as well, so a grey result says something only when the picture was coloured before. (255,
// 0, 0) fails on the first pair and (76, 76, 76) passes.
bool grey(const QColor& c) {
  return std::abs(c.red() - c.green()) < 12 && std::abs(c.green() - c.blue()) < 12 &&
         std::abs(c.red() - c.blue()) < 12;
}

// Runs the whole client against the engine plugin, with one filter and one border in the data
// centre. client is a raw pointer filled in by the start call. Members are destroyed in reverse
// order, so shown goes first, then frame, and engine and window outlive both.
class EffectAreaEndToEnd : public EffectArea_Test {
 protected:
  // The order matters: the config files are written before the centre loads them, the records are
  // completed before the client starts, and shown is attached once the client exists. A skip ends
  // SetUp early and the test body does not run, but TearDown still does, with frame empty and the
  // engine not started.
  void SetUp() override {
    EffectArea_Test::SetUp();
    if (!aro::test::ffmpeg_available()) GTEST_SKIP() << "no ffmpeg tool";
    setSkinRoot(ARO_TEST_SKIN_ROOT);
    Json::Value filter = items("f", 1).front();
    // Zero saturation in the hue filter takes the colour out, so the red picture comes out grey,
    // which is what grey() looks for.
    filter["filter_str"] = "hue=s=0";
    write_cfg(EffectColor, cfg_file(EffectColor, {category("f1", "F1", {filter})}));
    write_cfg(EffectBorder, cfg_file(EffectBorder, {category("b1", "B1", items("b", 1))}));
    DataCenterMgr& dc = install_center();
    for (int t : {EffectColor, EffectBorder}) ASSERT_TRUE(dc.loadType(t));
    // The materials as a download leaves them: the filter's picture is only
    // its logo, the border is laid over the whole frame (opaque yellow here).
    for (const auto& [uuid, colour] : {std::pair{L"f0", "white"}, std::pair{L"b0", "yellow"}}) {
      EffectInfo* record = dc.findByUuid(uuid);
      ASSERT_NE(record, nullptr);
      // The casts are unchecked, so effect_type has to pick the record type. The path comes from
      // the record itself, so the picture lands exactly where the catalogue entry points.
      const fs::path file = record->effect_type == EffectColor
                                ? fs::path(static_cast<FilterInfo*>(record)->file.path)
                                : fs::path(static_cast<BorderInfo*>(record)->file.path);
      fs::create_directories(file.parent_path());
      ASSERT_TRUE(aro::test::make_colour_image(file, 160, 120, colour));
      // No download runs here, so the flag is set by hand once the file exists.
      record->downloaded = true;
    }
    ASSERT_TRUE(editing_test::start_client_with_engine(ARO_MULTIMEDIA_PLUGIN, window, engine, frame,
                                                       client));
    settle();
    shown.attach(client->playWindow()->liveWindow());
  }

  void TearDown() override {
    // Also reached when SetUp skipped or failed half way, so client may still be null here. The
    // client and engine stop before the skin root is cleared and the base fixture is torn down.
    editing_test::stop_client_with_engine(engine, frame);
    setSkinRoot(QString());
    EffectArea_Test::TearDown();
  }

  QEffectContainer* area() const { return client->playWindow()->effectPanels()->container(); }

  // Opens the type's tab and releases the tile at index (0 = "none").
  void clickTile(EffectType type, const std::wstring& category, int index) {
    area()->responseTabClicked(type, nullptr);
    settle();
    // The cast holds only for types whose owner is a QEffectPanelWrapper, such as the colour and
    // border tabs used here.
    auto* owner = static_cast<QEffectPanelWrapper*>(area()->owner(type));
    // A failed ASSERT leaves only this helper, not the calling test. The test runs on and its
    // request count then fails too.
    ASSERT_NE(owner, nullptr);
    QResourcePanel* panel = owner->panelOf(category);
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(panel->tileAt(index), nullptr);
    release(panel->tileAt(index));
  }

  // Read this before the action under test and pass it to waitShown as from. With 7 pictures shown
  // before a click, only the eighth and later ones can satisfy the wait.
  std::size_t shownCount() const { return shown.count(); }
  // Waits for a picture shown after the first `from` whose middle satisfies pred.
  bool waitShown(std::size_t from, const std::function<bool(const QColor&)>& pred) const {
    return shown.wait(from,
                      [&](const editing_test::Shown_Pictures::Shown& s) { return pred(s.colour); });
  }
  // Counts from the start of the engine, so tests compare against a value taken before the click.
  std::size_t effectRequests() { return engine.count_requests("multimedia.set_effects"); }

  aro::test::Plugin_Harness window;
  aro::test::Engine_Bridge engine;
  Modal_Answers answers;
  std::unique_ptr<QWidget> frame;
  QMainClient* client = nullptr;
  editing_test::Shown_Pictures shown;
};

TEST_F(EffectAreaEndToEnd, AFilterOnTheSlideShowTurnsThePreviewGreyAndNoneTakesItAway) {
  const fs::path red = aro::test::cached_fixture("effectarea_red.png", [](const fs::path& out) {
    return aro::test::make_colour_image(out, 160, 120, "red");
  });
  ASSERT_FALSE(red.empty());
  ASSERT_TRUE(client->switchFeature(FeaturePhotoMv));
  QPhotoContainer* photo = client->operationContainer()->photoContainer();
  photo->addFiles({QString::fromStdString(red.string())});
  ASSERT_TRUE(pump_until([&] { return photo->imagePanel()->cellCount() == 1; }, 30s));
  // Seeing red first proves the preview was coloured before the filter, so a later grey picture is
  // the filter's doing.
  ASSERT_TRUE(waitShown(0, [](const QColor& c) { return near_colour(c, Qt::red); }));

  std::size_t from = shownCount();
  const std::size_t sent = effectRequests();
  clickTile(EffectColor, L"f1", 1);
  // Checked without waiting: the request has to be counted by the time clickTile returns, while
  // the picture it causes may come later.
  EXPECT_EQ(effectRequests(), sent + 1);
  EXPECT_TRUE(waitShown(from, grey)) << "no grey picture after the filter";

  // Taken again, or the red pictures from before the filter would satisfy the wait below.
  from = shownCount();
  clickTile(EffectColor, L"f1", 0);
  // Choosing "none" sends a request of its own, the second since sent was read.
  EXPECT_EQ(effectRequests(), sent + 2);
  EXPECT_TRUE(waitShown(from, [](const QColor& c) { return near_colour(c, Qt::red); }));
  EXPECT_TRUE(answers.seen().empty()) << answers.texts().join("|").toStdString();
}

TEST_F(EffectAreaEndToEnd, ABorderOnTheEmbellishScreenIsLaidOverTheClip) {
  aro::test::Clip_Spec spec;
  spec.width = 160;
  spec.height = 120;
  spec.duration_s = 2.0;
  const fs::path clip = aro::test::cached_fixture(
      "effectarea_clip.mp4", [&](const fs::path& out) { return aro::test::make_clip(out, spec); });
  ASSERT_FALSE(clip.empty());
  ASSERT_TRUE(client->switchFeature(FeatureEmbellish));
  QEmbelishVideoContainer* embellish = client->operationContainer()->embellishContainer();
  embellish->addPaths({QString::fromStdString(clip.string())});
  ASSERT_TRUE(pump_until([&] { return embellish->hasVideo(); }, 30s));
  // Any colour will do: this only waits until the clip is on screen, so that from below starts
  // after its first picture.
  ASSERT_TRUE(waitShown(0, [](const QColor&) { return true; }));

  const std::size_t from = shownCount();
  const std::size_t sent = effectRequests();
  clickTile(EffectBorder, L"b1", 1);
  EXPECT_EQ(effectRequests(), sent + 1);
  // The border picture is opaque yellow over the whole frame, so even the middle of the clip turns
  // yellow.
  EXPECT_TRUE(waitShown(from, [](const QColor& c) { return near_colour(c, Qt::yellow); }))
      << "no picture under the border";
  // For a look at the screen: ARO_EFFECTAREA_SHOT names a PNG to write.
  if (const char* shot = std::getenv("ARO_EFFECTAREA_SHOT")) {
    settle();
    frame->grab().save(QString::fromLocal8Bit(shot));
  }
  EXPECT_TRUE(answers.seen().empty()) << answers.texts().join("|").toStdString();
}

TEST_F(EffectAreaEndToEnd, ACropToASquareKeepsThePartTheBoxWasDraggedTo) {
  // Left half red, right half blue: where the square box sits decides the
  // colour in the middle of the cut picture.
  const fs::path halves =
      aro::test::cached_fixture("effectarea_halves.png", [](const fs::path& out) {
        // The picture is 320 by 180 and a full-height square is 180 wide. At the left edge it
        // spans 0 to 180 with its middle at 90, inside the red half; at the right edge its middle
        // is at 230, in the blue.
        return aro::test::run_ffmpeg({"-f", "lavfi", "-i",
                                      "color=c=red:s=160x180[a];color=c=blue:s=160x180[b];"
                                      "[a][b]hstack",
                                      "-frames:v", "1", out.string()});
      });
  ASSERT_FALSE(halves.empty());
  ASSERT_TRUE(client->switchFeature(FeaturePhotoMv));
  QPhotoContainer* photo = client->operationContainer()->photoContainer();
  photo->addFiles({QString::fromStdString(halves.string())});
  ASSERT_TRUE(pump_until([&] { return photo->imagePanel()->cellCount() == 1; }, 30s));
  ASSERT_TRUE(waitShown(0, [](const QColor&) { return true; }));

  // The engine reports the source size; 1 : 1 and cut show the box.
  area()->responseTabClicked(EffectSize, nullptr);
  QSizePanel* size = client->playWindow()->effectPanels()->sizePanel();
  // The size arrives from the engine some time after the tab opens, and the proportion and cut
  // buttons below are pressed only once it is known.
  ASSERT_TRUE(pump_until([&] { return size->hasSourceSize(); }, 30s));
  QCropLayerWrapper* layer = client->playWindow()->cropLayer();
  size->btnProportion11Clicked();
  size->btnCutClicked();
  ASSERT_FALSE(layer->isHidden());
  QWidget* box = layer->cropBox();
  // Without spare width beside the box the drag could not move it and the test would prove
  // nothing.
  ASSERT_GT(layer->pictureRect().width(), box->width());

  // Dragged to the left edge, then saved.
  const QPoint from = box->mapToGlobal(QPoint(5, 5));
  // Aims 50 pixels past the left edge, so the box has to be stopped there. With the box at x 70
  // the pointer travels 120 to the left, which alone would put the box at -50; the check below
  // wants 0.
  const QPoint to = from - QPoint(box->x() + 50, 0);
  QMouseEvent press(QEvent::MouseButtonPress, QPoint(5, 5), from, Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(box, &press);
  // A move names no button of its own and reports the held one in the button state.
  QMouseEvent move(QEvent::MouseMove, box->mapFromGlobal(to), to, Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(box, &move);
  // The box has moved since the last event, so the same global point is mapped again. In the
  // example above, local x is -115 for the move and -45 for the release.
  QMouseEvent release(QEvent::MouseButtonRelease, box->mapFromGlobal(to), to, Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(box, &release);
  EXPECT_EQ(box->x(), 0);
  const std::size_t sent = engine.count_requests("multimedia.set_resolution_info");
  size->btncompletepressed();
  EXPECT_EQ(engine.count_requests("multimedia.set_resolution_info"), sent + 1);
  // Read after the crop was confirmed, so the wait below cannot be met by an earlier picture.
  const std::size_t from_picture = shownCount();
  EXPECT_TRUE(layer->finished());

  // The engine keeps previewing the whole picture; what the output keeps is
  // the hole in the layer's now opaque bands: the left, red half.
  ASSERT_TRUE(waitShown(from_picture, [](const QColor&) { return true; }));
  settle();
  QWidget* play = client->playWindow();
  const QImage seen = play->grab().toImage();
  // The hole is in the layer's coordinates and the grabbed image in the play window's, hence the
  // shift by the layer's position.
  const QRect hole = layer->hole().translated(layer->pos());
  ASSERT_EQ(hole.height(), layer->pictureRect().height());
  EXPECT_EQ(hole.width(), hole.height());
  EXPECT_TRUE(near_colour(seen.pixelColor(hole.center()), Qt::red))
      << seen.pixelColor(hole.center()).name().toStdString();
  // The middle of the band right of the hole, given that the hole starts at the layer's left edge.
  // With a layer 320 wide and a hole of 180, it is 179 + 70 = 249, between 180 and 319.
  const QPoint band(hole.right() + (layer->width() - hole.width()) / 2, hole.center().y());
  EXPECT_EQ(seen.pixelColor(band), QColor(59, 59, 59))
      << seen.pixelColor(band).name().toStdString();
  if (const char* shot = std::getenv("ARO_CROP_SHOT")) {
    settle();
    frame->grab().save(QString::fromLocal8Bit(shot));
  }
  EXPECT_TRUE(answers.seen().empty()) << answers.texts().join("|").toStdString();
}

}  // namespace
