// The embellish screen against the real multimedia engine: a clip made with
// the ffmpeg tool is added, a subtitle whose text holds ' % : and \ is
// placed, a voice is recorded from a WAV capture source and deleted.

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "common/io/memory_buffer.h"
#include "common/json/json_document.h"
#include "services/gui/datacenter/effect_types.h"
#include "services/gui/editing/cut/qsound_panel.h"
#include "services/gui/editing/qmain_client.h"
#include "services/gui/editing/qoperation_container.h"
#include "services/gui/editing/qplay_wnd_container.h"
#include "services/gui/editing/embellish/overlay_commands.h"
#include "services/gui/editing/embellish/qembelish_video_container.h"
#include "services/gui/editing/embellish/qembelish_video_panel.h"
#include "services/gui/editing/embellish/qembelish_wnd.h"
#include "services/gui/editing/embellish/qpreview_effect_container.h"
#include "services/gui/core/ui_registry.h"
#include "tests/services/gui/editing/editing_fixture.h"
#include "tests/support/engine_bridge.h"
#include "tests/support/media_fixture.h"
#include "tests/support/scoped_settings.h"

namespace fs = std::filesystem;

namespace {

using editing_test::Modal_Answers;
using editing_test::pump_until;
using editing_test::settle;
using namespace std::chrono_literals;

// Runs one long scenario through a client started with the real engine plugin. SetUp makes the
// voice WAV, names it as the capture source and only then starts the client. The test body loads a
// clip, places a subtitle through the preview's overlay box and finds it again by a point on the
// screen, then records and deletes a voice through the panel. Missing tools or fonts skip the test
// instead of failing it. The settings, engine, window and prompt recorder are fixture members, so
// they last for the whole test.
class EmbellishEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    if (!aro::test::ffmpeg_available()) GTEST_SKIP() << "no ffmpeg tool";
    wav = aro::test::cached_fixture("embellish_voice.wav", [](const fs::path& out) {
      return aro::test::run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-ar",
                                    "44100", "-ac", "1", "-c:a", "pcm_s16le", out.string()});
    });
    ASSERT_FALSE(wav.empty());
    settings = std::make_unique<aro::test::Scoped_Settings>(
        std::initializer_list<std::pair<std::string, std::string>>{
            {"capture_source", wav.string()}});
    ASSERT_TRUE(editing_test::start_client_with_engine(ARO_MULTIMEDIA_PLUGIN, window, engine, frame,
                                                       client));
    settle();
  }
  // GoogleTest runs TearDown even when SetUp skipped or failed, so this call can get an engine
  // that was not started and a null frame.
  void TearDown() override { editing_test::stop_client_with_engine(engine, frame); }

  fs::path wav;
  std::unique_ptr<aro::test::Scoped_Settings> settings;
  aro::test::Plugin_Harness window;
  aro::test::Engine_Bridge engine;
  Modal_Answers answers;
  std::unique_ptr<QWidget> frame;
  // Filled in by start_client_with_engine and not deleted here; it must not be used once TearDown
  // has stopped the client.
  QMainClient* client = nullptr;
};

TEST_F(EmbellishEndToEnd, AClipASubtitleAndARecordedVoice) {
  const fs::path clip = aro::test::cached_fixture("embellish_clip.mp4", [](const fs::path& out) {
    aro::test::Clip_Spec spec;
    spec.duration_s = 3.0;
    return aro::test::make_clip(out, spec);
  });
  const fs::path picture = aro::test::cached_fixture(
      "embellish_subtitle.png",
      [](const fs::path& out) { return aro::test::make_colour_image(out, 200, 60, "yellow"); });
  ASSERT_FALSE(clip.empty());
  ASSERT_FALSE(picture.empty());

  ASSERT_TRUE(client->switchFeature(static_cast<FeatureType>(2)));
  QEmbelishVideoContainer* embellish = client->operationContainer()->embellishContainer();
  embellish->addPaths({QString::fromStdString(clip.string())});
  ASSERT_TRUE(pump_until([&] { return embellish->hasVideo(); }, 30s));
  QEmbelishVideoPanel* panel = embellish->embellishPanel();
  // Positions are in microseconds: the 3.0 s clip must measure 3000000, give or take 0.2 s,
  // because an encoded file's length need not match the requested one exactly.
  EXPECT_NEAR(static_cast<double>(panel->mainDuration()), 3e6, 2e5);
  ASSERT_NE(panel->mainCell()->image(), nullptr);
  EXPECT_FALSE(panel->mainCell()->image()->isNull());

  // A subtitle: the record's text goes to the engine as it is.
  QPreviewEffectContainer* box = client->playWindow()->subtitleOverlay();
  box->setAllowedArea(QRect(0, 0, 640, 360));
  SubtitleInfo record;
  record.uuid = L"e2e-subtitle";
  record.overlay.path = picture.wstring();
  record.overlay_w = 0.3;
  record.duration = 2;
  // The doubled backslash is C++ escaping, so the text holds a single one. Typing this text would
  // fail, as the box's editor refuses ' and %; loading it as a record takes it past the editor's
  // key handling.
  record.text = L"it's 100% a:b\\c";
  record.font_size = 0.05;
  record.font_color = L"0xFFFFFF";
  // The effect pack's font is not installed here: any installed one does.
  for (const char* font : {"/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
                           "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"})
    if (fs::exists(font)) record.font.path = fs::path(font).wstring();
  // The loop does not stop at the first hit, so the second font wins when both are installed.
  if (record.font.path.empty()) GTEST_SKIP() << "no font installed";
  OverlayInfo info;
  info.effectCode = 510;
  info.uuid = QStringLiteral("e2e-subtitle");
  info.overlayWidth = 0.3;
  info.secondValue = 0.05;
  info.duration = 2;
  info.text = QString::fromStdWString(record.text);
  info.overlayFile = QString::fromStdWString(record.overlay.path);
  info.fontColor = QStringLiteral("0xFFFFFF");
  info.fontFile = QString::fromStdWString(record.font.path);
  // The box keeps this pointer, so the record has to outlive the edit.
  box->setEffectRecord(&record);
  // Id 0 marks an overlay the engine does not know yet, which makes closeEdit add it before
  // setting its place.
  box->setEditedOverlayId(0);
  box->loadOverlayInfo(info);
  box->setPictureRect(QRect(3, 45, 192, 58));
  box->move(100, 100);
  box->closeEdit();
  const int overlay = box->editedOverlayId();
  ASSERT_GT(overlay, 0) << QString::fromStdWString(box->answerText()).toStdString();
  EXPECT_NE(box->answerText(), L"error");
  // Looks 0.1 s after the overlay's start, 20 pixels right of and 10 below the picture's corner: x
  // is 123 / 640 and y is 155 / 640. Both are divided by the preview's width, also the vertical
  // one.
  const OverlayPlacement found =
      getOverlayByMouse(box->from() + 100000, (100 + 3 + 20) / 640.0, (100 + 45 + 10) / 640.0);
  EXPECT_EQ(found.id, overlay);
  EXPECT_EQ(found.text, QString::fromStdWString(record.text));

  // A voice from the capture source, then deleted.
  panel->setPlayPosition(500000, 1);
  embellish->responseRecord();
  ASSERT_TRUE(panel->recordControl()->isRecording()) << answers.texts().join("|").toStdString();
  // The condition is never true, so this simply runs the event loop for 400 ms while the voice is
  // captured.
  pump_until([] { return false; }, 400ms);
  panel->setPlayPosition(1500000, 1);
  // The same call starts and stops a recording, depending on whether one is running.
  embellish->responseRecord();
  EXPECT_FALSE(panel->recordControl()->isRecording());
  ASSERT_EQ(panel->voiceCount(), 1);
  const int voice = panel->soundRow()->voices().front()->voiceId();
  // The voice starts where the play position stood when recording began, 500000, not at the
  // 1500000 set before the stop.
  EXPECT_EQ(panel->soundRow()->voices().front()->start(), 500000);
  EXPECT_EQ(UiRegistry::instance().openDialogs(), 0);
  // For a look at the screen: ARO_EMBELLISH_SHOT names a PNG to write.
  if (const char* shot = std::getenv("ARO_EMBELLISH_SHOT")) {
    settle();
    frame->grab().save(QString::fromLocal8Bit(shot));
  }
  panel->showDeleteVoiceButton(voice, 20);
  panel->responseBtnClicked(ButtonReleased, panel->deleteVoiceButton());
  EXPECT_EQ(panel->voiceCount(), 0);
  EXPECT_EQ(engine.count_requests("multimedia.delete_voice"), 1u);
  EXPECT_TRUE(answers.seen().empty()) << answers.texts().join("|").toStdString();
}

}  // namespace
