// The volume dialog and the arrow keys' master volume, and what the play
// window does for the embellish screen's effect panels: themes, global
// border removal, subtitles committed during the subtitle delay.

#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QMouseEvent>
#include <QTemporaryDir>

#include "common/json/json_document.h"
#include "services/gui/datacenter/effect_types.h"
#include "services/gui/editing/cut/qsound_panel.h"
#include "services/gui/editing/effect_panel_event.h"
#include "services/gui/editing/qplay_wnd_container.h"
#include "services/gui/editing/qvoice_control_wnd.h"
#include "services/gui/effectarea/qcrop_layer.h"
#include "services/gui/effectarea/qeffect_panel_container_wrapper.h"
#include "services/gui/effectarea/qsize_panel.h"
#include "services/gui/effectarea/qresource_wnd.h"
#include "services/gui/editing/embellish/qembelish_video_panel.h"
#include "services/gui/editing/embellish/qpreview_effect_container.h"
#include "services/gui/core/gui_events.h"
#include "services/gui/widgets/virtual_key.h"
#include "tests/services/gui/editing/editing_fixture.h"

namespace {

using editing_test::EditingTest;
using editing_test::pump_until;
using editing_test::settle;

// Drives the play window against a fake engine and checks the requests it sends, the signals it
// emits and the widgets it opens. The fixture records signals, can replace single engine answers,
// and queues functions that run while a modal dialog is open. Tests usually switch to a screen,
// give it a total length, note how many requests were already sent, act, and then look only at
// what was added. Position comes from reported live pictures. Times are in microseconds, so
// kSecond is 1,000,000.
constexpr qint64 kSecond = 1'000'000;

struct Volume {
  int type;
  double volume;
  bool operator==(const Volume& o) const {
    // Volumes reach the engine as text and the master volume is built up in steps of 0.1, so exact
    // equality would fail on rounding. The tolerance is still far below one slider step, 0.01.
    return type == o.type && std::abs(volume - o.volume) < 1e-4;
  }
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// Volume; failures then show the numbers and not raw bytes.
void PrintTo(const Volume& v, std::ostream* os) { *os << "{" << v.type << ", " << v.volume << "}"; }

class PlayWindowHooks : public EditingTest {
 protected:
  void SetUp() override {
    EditingTest::SetUp();
    QPlayWndContainer::setClearDelayMs(10);
    play = client->playWindow();
    QObject::connect(play, &QPlayWndContainer::notifyContainerOperation, play,
                     [this](GuiCmd cmd, void* data) {
                       emitted.push_back(cmd);
                       if (cmd == GuiCmdThemeLengths && data) {
                         // The data pointer is used only while the signal runs, so the two lengths
                         // are copied out here. For theme clips only null or not null is kept:
                         // null marks the end of the list.
                         const auto* l = static_cast<qint64*>(data);
                         lengths.emplace_back(l[0], l[1]);
                       }
                       if (cmd == GuiCmdThemeClip) themeClips.push_back(data != nullptr);
                     });
  }
  void TearDown() override {
    // These settings are static and outlive the window, so they are put back here, where a failed
    // test also passes; otherwise the next test would start with a changed volume or delay.
    QPlayWndContainer::setMasterVolume(1.0f);
    QPlayWndContainer::setSubtitleDelayMs(0);
    QPlayWndContainer::setClearDelayMs(0);
    EditingTest::TearDown();
  }
  void show(int feature) {
    ASSERT_TRUE(switchTo(feature));
    // Switching screens may start the timer that clears the picture. Waiting it out keeps that
    // clear from landing in the middle of a test, and makes a later clearTimerRunning() speak of
    // the test's own action.
    ASSERT_TRUE(pump_until([&] { return !play->clearTimerRunning(); }));
  }
  // Hands over the address of the parameter, so the length has to be read before executeCommand
  // returns.
  void setTotal(qint64 total) { play->executeCommand(GuiCmdTotalLength, &total); }
  // Every "multimedia.set_volume" from the n-th on.
  std::vector<Volume> volumesFrom(std::size_t n) const {
    std::vector<Volume> out;
    const auto all = payloads("multimedia.set_volume");
    for (std::size_t i = n; i < all.size(); ++i) {
      bo::common::Json_Document doc;
      // A payload that is not valid JSON is left out, so it shows up as a missing entry when the
      // lists are compared.
      if (!doc.parse(all[i])) continue;
      out.push_back({bo::common::json_node_get_int(L"audio_type", doc),
                     bo::common::json_node_get_double(L"volume", doc)});
    }
    return out;
  }
  // The engine's answers to some requests replaced; the rest go to the fake.
  void answerWith(std::string target, std::function<std::wstring()> answer) {
    host.answer("service-find.mev-json", [this, target, answer](const auto& m) {
      if (m.target == target) {
        engine.handle(m.target, m.payload, nullptr);  // noted, not answered
        std::wstring text = answer();
        auto* reply = reinterpret_cast<Memory_Buffer*>(m.p2);
        // An empty answer leaves the buffer untouched yet still returns 0: the request succeeds
        // but brings no text.
        if (!text.empty() && reply) {
          // The terminator is part of the reply and the size is in bytes, so "{}" is sent as 3
          // characters, 12 bytes where wchar_t has 4.
          text.push_back(L'\0');
          reply->append(text.data(), static_cast<uint32_t>(text.size() * sizeof(wchar_t)));
        }
        return 0;
      }
      // A prefix test: targets outside "multimedia." get -1 and never reach the fake engine.
      if (m.target.rfind("multimedia.", 0) != 0) return -1;
      return engine.handle(m.target, m.payload, reinterpret_cast<Memory_Buffer*>(m.p2));
    });
  }
  // Goes straight to the fake engine, past the play window. Type 1 is the clips' sound, 2 the
  // music and 3 the voice; 0 is the master volume. Tests that count volume requests take their
  // count after these calls.
  void setEngineVolume(int type, double volume) {
    Memory_Buffer reply;
    engine.handle("multimedia.set_volume",
                  L"{\"volume\":\"" + std::to_wstring(volume) + L"\",\"audio_type\":\"" +
                      std::to_wstring(type) + L"\"}",
                  &reply);
  }

  // Opens the volume dialog of the embellish screen with a loaded work and
  // runs check on it; whether it opened.
  bool withVolumeDialog(const std::function<void(QVoiceControlWnd*)>& check,
                        void* recordArg = nullptr) {
    show(2);
    setTotal(10 * kSecond);
    bool ran = false;
    // Queued before the command, because the dialog opens and closes inside executeCommand. That
    // is also why ran and check can be captured by reference.
    answers.push([&](QDialog* d) {
      auto* w = qobject_cast<QVoiceControlWnd*>(d);
      // A dialog of another kind leaves ran false, and the caller's check on it then fails.
      if (!w) return 0;
      ran = true;
      check(w);
      return 0;
    });
    play->executeCommand(GuiCmdVolume, recordArg);
    return ran;
  }

  QPlayWndContainer* play = nullptr;
  std::vector<int> emitted;
  std::vector<std::pair<qint64, qint64>> lengths;
  std::vector<bool> themeClips;
};

TEST_F(PlayWindowHooks, VolumeDialogStartsFromTheEngineAndSendsEveryChange) {
  show(2);
  setTotal(10 * kSecond);
  setEngineVolume(2, 0.5);
  setEngineVolume(1, 0.0);
  setEngineVolume(3, 2.0);
  // Counted after the three volumes above were set, so the list holds only what the dialog sends.
  const std::size_t before = count("multimedia.set_volume");
  bool ran = false;
  answers.push([&](QDialog* d) {
    auto* w = qobject_cast<QVoiceControlWnd*>(d);
    if (!w) return 0;
    ran = true;
    // A slider shows a hundred times the volume: 0.5 stands at 50 and 2.0 at 200.
    EXPECT_EQ(w->musicSlider()->value(), 50);
    EXPECT_EQ(w->musicSlider()->maximum(), 100);
    EXPECT_EQ(w->clipSoundSlider()->maximum(), 100);
    EXPECT_EQ(w->voiceSlider()->value(), 200);
    EXPECT_EQ(w->voiceSlider()->maximum(), 500);
    EXPECT_TRUE(w->muteBox()->isChecked());    // the clips' sound is at 0
    EXPECT_TRUE(volumesFrom(before).empty());  // reading them reports nothing

    w->voiceSlider()->setValue(500);
    w->muteBox()->setChecked(false);  // nothing remembered: nothing restored
    w->clipSoundSlider()->setValue(80);
    EXPECT_FALSE(w->muteBox()->isChecked());
    // Muting sends 0.0 and remembers the 80 set just before; unmuting sends 0.8 again. The
    // unmuting further up had nothing to restore and so sent nothing, which is why four requests
    // are expected and not five.
    w->muteBox()->setChecked(true);
    w->muteBox()->setChecked(false);
    return 0;
  });
  // The pointer carries the number 1 and no address; it is what enables the voice slider, and must
  // not be dereferenced.
  play->executeCommand(GuiCmdVolume, reinterpret_cast<void*>(std::intptr_t{1}));
  ASSERT_TRUE(ran);
  EXPECT_EQ(volumesFrom(before), (std::vector<Volume>{{3, 5.0}, {1, 0.8}, {1, 0.0}, {1, 0.8}}));
}

// The title shows whole; the voice may be raised to five times, the others
// to their own level.
TEST_F(PlayWindowHooks, TheVolumeTitleShowsWholeAndTheVoiceReachesFiveTimes) {
  setEngineVolume(2, 1.0);
  setEngineVolume(1, 1.0);
  setEngineVolume(3, 5.0);
  EXPECT_TRUE(withVolumeDialog(
      [](QVoiceControlWnd* w) {
        for (QCustomizeSlider* s : {w->musicSlider(), w->clipSoundSlider()}) {
          EXPECT_EQ(s->value(), 100);
          EXPECT_EQ(s->maximum(), 100);
        }
        EXPECT_EQ(w->voiceSlider()->value(), 500);
        EXPECT_EQ(w->voiceSlider()->maximum(), 500);
        QLabel* title = w->titleLabel();
        EXPECT_EQ(title->text(), "音量调节");
        EXPECT_GE(title->width(), title->fontMetrics().horizontalAdvance(title->text()));
      },
      reinterpret_cast<void*>(std::intptr_t{1})));
}

// In these cases the voice slider follows recordArg, the clip-sound slider is on for screens 2 and
// 5 only, and a total of 0 turns both off whatever the rest says. The mute box goes with the
// clip-sound slider, since it mutes that sound.
TEST_F(PlayWindowHooks, VolumeDialogEnablesWhatTheScreenHas) {
  const struct {
    int feature;
    qint64 total;
    int recordArg;
    bool voice;
    bool clipSound;
  } cases[] = {
      {2, 10 * kSecond, 1, true, true},  {5, 10 * kSecond, 0, false, true},
      {3, 10 * kSecond, 1, true, false},  // the cut screen has no clip-sound slider
      {4, 10 * kSecond, 1, true, false}, {2, 0, 1, false, false},  // nothing loaded
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "feature " << c.feature << " total " << c.total);
    show(c.feature);
    setTotal(c.total);
    bool ran = false;
    answers.push([&](QDialog* d) {
      auto* w = qobject_cast<QVoiceControlWnd*>(d);
      if (!w) return 0;
      ran = true;
      EXPECT_EQ(w->voiceSlider()->isEnabled(), c.voice);
      EXPECT_EQ(w->clipSoundSlider()->isEnabled(), c.clipSound);
      EXPECT_EQ(w->muteBox()->isEnabled(), c.clipSound);
      EXPECT_FALSE(w->musicSlider()->isEnabled());  // no music chosen
      return 0;
    });
    play->executeCommand(GuiCmdVolume,
                         reinterpret_cast<void*>(static_cast<std::intptr_t>(c.recordArg)));
    EXPECT_TRUE(ran);
  }
  // Music chosen on the embellish screen enables the music slider; the
  // container may enable the voice slider when the panels ask.
  show(2);
  setTotal(10 * kSecond);
  // Stands for a music choice made in the effect area. The play window writes applied back into
  // the record before the call returns, so the record can live on the stack.
  EffectPanelEvent music;
  music.operation = 4;
  music.state = 1;
  music.music = 0;
  play->applyEffectRecord(&music);
  EXPECT_TRUE(music.applied);
  EXPECT_TRUE(play->musicFlag());
  QObject::connect(play, &QPlayWndContainer::notifyContainerOperation, play,
                   [](GuiCmd cmd, void* data) {
                     // The answer is written through the signal's pointer, so the listener has to
                     // run directly within the emit. A queued one would come too late for the
                     // dialog.
                     if (cmd == GuiCmdVolumeQuery && data) *static_cast<int*>(data) = 1;
                   });
  bool ran = false;
  answers.push([&](QDialog* d) {
    auto* w = qobject_cast<QVoiceControlWnd*>(d);
    if (!w) return 0;
    ran = true;
    EXPECT_TRUE(w->musicSlider()->isEnabled());
    EXPECT_TRUE(w->voiceSlider()->isEnabled());
    return 0;
  });
  // Opens the dialog by the effect area's route with null data, so no 1 is passed here; the voice
  // slider is enabled by the listener's answer alone.
  play->responseEffectContainerOperation(ResourceVolume, nullptr);
  EXPECT_TRUE(ran);
}

// With no reply text the three sliders share one fallback, value 0 and maximum 300, in place of
// the 100 and 500 used when the engine answers. The mute box is ticked because a clip sound of 0
// counts as muted.
TEST_F(PlayWindowHooks, WithoutAnAnswerTheSlidersStartAtZero) {
  answerWith("multimedia.get_volume", [] { return std::wstring(); });
  EXPECT_TRUE(withVolumeDialog([](QVoiceControlWnd* w) {
    for (QCustomizeSlider* s : {w->musicSlider(), w->voiceSlider(), w->clipSoundSlider()}) {
      EXPECT_EQ(s->value(), 0);
      EXPECT_EQ(s->maximum(), 300);
    }
    EXPECT_TRUE(w->muteBox()->isChecked());
  }));
}

TEST_F(PlayWindowHooks, ArrowKeysStepTheMasterVolumeWithinZeroAndOne) {
  const std::size_t before = count("multimedia.set_volume");
  std::vector<Volume> expected;
  play->stepVolume(vk::Up);  // already at the top: 1.0 again
  expected.push_back({0, 1.0});
  // Twelve steps down from 1.0: i = 0 gives 0.9, i = 9 reaches 0.0, and the last two stay there. A
  // step at either end still sends a request, so the expected list has an entry for each key
  // press.
  for (int i = 0; i < 12; ++i) {
    play->stepVolume(vk::Down);
    expected.push_back({0, std::max(0.0, 0.9 - 0.1 * i)});
  }
  play->stepVolume(vk::Up);
  expected.push_back({0, 0.1});
  EXPECT_EQ(volumesFrom(before), expected);
}

TEST(VolumeSlider, ReleaseAndDragPositionsGiveValues) {
  QCustomizeSlider slider(nullptr, 2);
  slider.resize(150, 15);
  // The track is 121 long. A release at 60 gives 60 * 300 / 121 = 148 in whole numbers.
  const int track = 150 - 29;
  // The furthest a drag can go is 120 less the handle's width, which is short of the 121 track.
  // The formula alone would therefore never give 300 while dragging, so the limit itself has to
  // count as the maximum.
  const int limit = 150 - slider.handle()->width() - 30;
  EXPECT_EQ(slider.valueAtRelease(0), 0);
  EXPECT_EQ(slider.valueAtRelease(track / 2), track / 2 * 300 / track);
  EXPECT_EQ(slider.valueAtRelease(track), -1);  // beyond the track
  EXPECT_EQ(slider.valueAtDrag(-3), 0);
  EXPECT_EQ(slider.valueAtDrag(limit - 1), (limit - 1) * 300 / track);
  EXPECT_EQ(slider.valueAtDrag(limit), 300);  // exactly at the limit: the maximum
}

TEST_F(PlayWindowHooks, AThemeWithTwoClipsIsHandedToTheStripThenCleared) {
  show(2);
  setTotal(10 * kSecond);
  // The engine answers with three clips, one more than a theme may hand on, so that the cut-off at
  // two is exercised: clip 43 must not reach the strip.
  answerWith("multimedia.set_theme_videos", [] {
    return std::wstring(
        LR"({"clips":[{"id":"41","file_name":"/t/pre.mp4","sort_id":"0","duration":"2000000","thumbnail_addr":"0"},)"
        LR"({"id":"42","file_name":"/t/post.mp4","sort_id":"9","duration":"3000000","thumbnail_addr":"0"},)"
        LR"({"id":"43","file_name":"/t/extra.mp4","sort_id":"10","duration":"1","thumbnail_addr":"0"}]})");
  });
  EffectMaterial theme{L"th-1", L"/t/pre.mp4", L"/t/post.mp4", 3, L""};
  EffectPanelEvent record;
  record.operation = 1;
  record.state = 1;
  record.value1 = 1;
  record.material = &theme;
  // Switching the screen and setting the length may have emitted signals already; the lists are
  // emptied so that only the theme's own remain.
  emitted.clear();
  lengths.clear();
  themeClips.clear();
  const std::size_t marksAsked = count("multimedia.get_overlays_from");
  play->applyEffectRecord(&record);
  EXPECT_TRUE(record.applied);
  // At most two clips, then the end of the list, then the lengths.
  EXPECT_EQ(themeClips, (std::vector<bool>{true, true, false}));
  ASSERT_EQ(lengths.size(), 1u);
  EXPECT_EQ(lengths[0], (std::pair<qint64, qint64>{0, 0}));
  EXPECT_TRUE(play->playBar()->isPlaying());
  const auto sent = payloads("multimedia.set_theme_videos");
  ASSERT_EQ(sent.size(), 1u);
  bo::common::Json_Document doc;
  ASSERT_TRUE(doc.parse(sent[0]));
  EXPECT_EQ(doc.get_string(L"uuid"), L"th-1");
  EXPECT_EQ(doc.get_string(L"prevideo"), L"/t/pre.mp4");
  EXPECT_EQ(doc.get_string(L"postvideo_name"), L"/t/post.mp4");
  EXPECT_EQ(count("multimedia.get_overlays_from"), marksAsked + 1);
  EXPECT_FALSE(play->clearTimerRunning());  // the record carries a length

  // A theme switched off (no lengths) clears the picture afterwards.
  answerWith("multimedia.set_theme_videos", [] { return std::wstring(L"{}"); });
  themeClips.clear();
  record.value1 = 0;
  record.material = nullptr;
  play->applyEffectRecord(&record);
  // The answer "{}" holds no clips, so only the null that ends the list is emitted, which still
  // tells the strip to drop the earlier theme's clips.
  EXPECT_EQ(themeClips, (std::vector<bool>{false}));
  EXPECT_TRUE(play->clearTimerRunning());
  bo::common::Json_Document empty;
  ASSERT_TRUE(empty.parse(payloads("multimedia.set_theme_videos").back()));
  EXPECT_EQ(empty.get_string(L"uuid"), L"");  // no material: an empty payload
}

// The range starts at the picture on screen, 4 s, in both cases. When paused it also ends there,
// so the same picture is drawn again without the border; when playing it runs on to the total of
// 10 s. Both send a play_start, and the removal itself is a uuid of -1 with global set.
TEST_F(PlayWindowHooks, RemovingTheGlobalBorderRestartsAtTheCurrentPoint) {
  show(2);
  setTotal(10 * kSecond);
  LivePicture shown{4 * kSecond, 1};
  // Reporting a shown picture is how the play window learns its current position.
  play->responseLiveWindow(LivePictureShown, &shown);
  const struct {
    int operation;
    const wchar_t* name;
    bool playing;
    qint64 end;
  } cases[] = {{19, L"border", false, 4 * kSecond}, {20, L"color", true, 10 * kSecond}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    // Set anew in each case, because the restart in the case before may have changed the playing
    // state.
    play->playBar()->setPlaying(c.playing);
    const std::size_t starts = count("multimedia.play_start");
    EffectPanelEvent record;
    record.operation = c.operation;
    record.state = 1;
    play->applyEffectRecord(&record);
    bo::common::Json_Document doc;
    ASSERT_TRUE(doc.parse(payloads("multimedia.set_effects").back()));
    EXPECT_EQ(doc.get_string(L"global"), L"1");
    EXPECT_EQ(doc.get_string(L"effect_name"), c.name);
    EXPECT_EQ(doc.get_string(L"uuid"), L"-1");
    EXPECT_EQ(play->liveWindow()->beginPosition(), 4 * kSecond);
    EXPECT_EQ(play->liveWindow()->endPosition(), c.end);
    EXPECT_EQ(count("multimedia.play_start"), starts + 1);
  }
  // Switched off: nothing is sent.
  const std::size_t effects = count("multimedia.set_effects");
  EffectPanelEvent off;
  off.operation = 19;
  off.state = 0;
  play->applyEffectRecord(&off);
  EXPECT_EQ(count("multimedia.set_effects"), effects);
}

TEST_F(PlayWindowHooks, ASubtitleCommittedDuringTheDelayEndsTheRangeAtTheLastPicture) {
  show(2);
  setTotal(10 * kSecond);
  LivePicture shown{3 * kSecond, 1};
  play->responseLiveWindow(LivePictureShown, &shown);
  // Long enough for the commit a few lines on to fall within it. TearDown sets it back to 0.
  QPlayWndContainer::setSubtitleDelayMs(300);
  play->subtitleOverlay()->show();
  TileReport pick{false, TileSubtitle, TileLeftPress, nullptr};
  // The press on a subtitle tile starts the delay.
  play->responseEffectContainerOperation(ResourceApplied, &pick);
  const std::size_t starts = count("multimedia.play_start");
  play->responseSubtitleWnd(SubtitleCommitted, nullptr);
  EXPECT_EQ(play->liveWindow()->endPosition(), 3 * kSecond);
  EXPECT_TRUE(play->playBar()->isPlaying());
  EXPECT_EQ(count("multimedia.play_start"), starts + 1);
  // Once the delay has run out the rest of the work plays.
  ASSERT_TRUE(pump_until([&] { return !play->playBar()->isPlaying(); }));
  play->responseSubtitleWnd(SubtitleCommitted, nullptr);
  EXPECT_EQ(play->liveWindow()->endPosition(), 10 * kSecond);
}

// For each kind of tile, the press fills the edit box from the tile's values and the release shows
// it. The box is one shared widget, so each round first hides it and gives it a leftover id, to
// prove that the press resets what the round before left.
TEST_F(PlayWindowHooks, AnOverlayTileOpensTheEditBoxWithItsRecordAndValues) {
  show(2);
  setTotal(10 * kSecond);
  LivePicture shown{3 * kSecond, 1};
  play->responseLiveWindow(LivePictureShown, &shown);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString picture = dir.filePath(QStringLiteral("overlay.png"));
  QImage image(40, 20, QImage::Format_ARGB32);
  image.fill(Qt::red);
  // A real file is needed: the box is shown only after its picture has been read and has given it
  // a place.
  ASSERT_TRUE(image.save(picture));
  const struct {
    int kind;
    int code;
    // The subtitle text holds non-Latin letters, a quote and a percent sign, to show that it
    // arrives in the editor unaltered.
    const char* text;
    const char* colour;
    bool textMode;
  } cases[] = {{TileSubtitle, OverlayCodeSubtitle, "你好 '%", "0xFF4D4D", true},
               {TileAnimation, OverlayCodeAnimation, "", "", false},
               {TileDecoration, OverlayCodeDecoration, "", "", true},
               {TileSoundEffect, OverlayCodeSoundEffect, "", "", false}};
  QPreviewEffectContainer* box = play->subtitleOverlay();
  ASSERT_NE(box, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // Declared before the tile that points to it, so it is destroyed after the tile.
    SubtitleInfo record;
    OverlayInfo info;
    info.effectCode = c.code;
    info.uuid = QStringLiteral("ov-%1").arg(c.kind);
    info.duration = 6;
    info.overlayWidth = 0.25;
    info.secondValue = c.kind == TileSubtitle ? 0.05 : 0;
    info.text = QString::fromUtf8(c.text);
    info.overlayFile = picture;
    info.fontColor = QString::fromLatin1(c.colour);
    QEffectSubtitleWnd tile(nullptr, info, c.kind, &record);
    box->hide();
    box->setEditedOverlayId(7);  // left from an overlay opened on the video

    TileReport press{false, c.kind, TileLeftPress, &tile};
    play->responseEffectContainerOperation(ResourceApplied, &press);
    EXPECT_EQ(box->effectRecord(), &record);
    EXPECT_EQ(box->effectCode(), c.code);
    EXPECT_EQ(box->editedOverlayId(), 0);
    EXPECT_EQ(box->durationPopup()->value(), 6);
    EXPECT_EQ(box->textEditor()->text(), QString::fromUtf8(c.text));
    // Where textMode is true nothing is claimed about the editor's visibility; the flag only picks
    // out the kinds that must hide it.
    if (!c.textMode) {
      EXPECT_TRUE(box->textEditor()->isHidden());
    }
    if (c.kind == TileSubtitle) {
      // The colour comes as the text 0xFF4D4D and is split into red FF, green 4D and blue 4D.
      EXPECT_EQ(box->colour(), QColor(0xFF, 0x4D, 0x4D));
      EXPECT_DOUBLE_EQ(box->fontSizeFraction(), 0.05);
    }
    EXPECT_TRUE(box->isHidden());  // the press only loads the box

    TileReport release{false, c.kind, TileLeftRelease, &tile};
    play->responseEffectContainerOperation(ResourceApplied, &release);
    // Shown once its picture, read off the window's thread, has placed it.
    EXPECT_TRUE(editing_test::pump_until([&] { return !box->isHidden(); }));
    EXPECT_EQ(box->effectRecord(), &record);
    box->setEffectRecord(nullptr);  // the record dies with this scope
  }
  box->hide();
}

// After a subtitle was committed its id stays in the box while the rest
// of the work plays on; a decoration picked then starts at the picture on
// screen, not where the earlier subtitle was placed.
TEST_F(PlayWindowHooks, ANewOverlayStartsAtThePictureOnScreenAfterAnotherWasCommitted) {
  show(2);
  setTotal(10 * kSecond);
  QPreviewEffectContainer* box = play->subtitleOverlay();
  ASSERT_NE(box, nullptr);
  LivePicture placed{8 * kSecond, 1};
  // With no edited overlay the box takes its start from the picture shown, here 8 s.
  play->responseLiveWindow(LivePictureShown, &placed);
  box->setEditedOverlayId(7);  // the subtitle placed at 8 s was committed
  LivePicture rewound{3 * kSecond, 1};
  // While an id is set the box keeps its start, so this picture at 3 s is noted by the play window
  // but does not move the box.
  play->responseLiveWindow(LivePictureShown, &rewound);
  EXPECT_EQ(box->from(), 8 * kSecond);  // the committed one keeps its start

  TileReport press{false, TileDecoration, TileLeftPress, nullptr};
  play->responseEffectContainerOperation(ResourceApplied, &press);
  // The press first has to drop the id to 0; only then does the start follow the picture on
  // screen, 3 s and not 8 s.
  EXPECT_EQ(box->editedOverlayId(), 0);
  EXPECT_EQ(box->from(), 3 * kSecond);
  box->hide();
}

TEST_F(PlayWindowHooks, TheMusicNameReachesTheEmbellishSoundRowAndItsRemovalClearsIt) {
  show(2);
  QEmbelishVideoPanel* panel = client->operationContainer()->embellishContainer()->embellishPanel();
  ASSERT_NE(panel, nullptr);
  QSoundPanel* row = panel->soundRow();
  QString name = QStringLiteral("name.mp3");
  // The name passes from the effect area through the play window to the sound row. It is handed
  // over as a pointer to this local string and is read before the call returns.
  play->responseEffectContainerOperation(ResourceRelay, &name);
  ASSERT_EQ(row->tracks().size(), 1);
  EXPECT_EQ(row->tracks().front()->trackName(), QStringLiteral("name.mp3"));

  // The strip finds the effect area by the name the play window gives it.
  ASSERT_EQ(play->effectPanels()->objectName(), QStringLiteral("effctContainer_panel"));
  const std::size_t effects = count("multimedia.set_effects");
  remove_background_music(panel);
  // The removal's request is checked only after pending events have run.
  settle();
  ASSERT_EQ(count("multimedia.set_effects"), effects + 1);
  bo::common::Json_Document doc;
  ASSERT_TRUE(doc.parse(payloads("multimedia.set_effects").back()));
  EXPECT_EQ(doc.get_string(L"effect_name"), L"music");
  // Removing the music is asked for with uuid 0, unlike the -1 that removes a global border or
  // colour.
  EXPECT_EQ(doc.get_string(L"uuid"), L"0");
  EXPECT_TRUE(row->tracks().isEmpty());
}

// Records the select events the theme owner receives.
class SelectSpy : public QObject {
 public:
  std::vector<std::wstring> texts;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // Filters by type before the cast. A missing text is stored as "<null>", so it can't be
    // mistaken for the empty text that the test expects.
    if (event->type() == gui_events::SELECT)
      if (auto* select = dynamic_cast<QSelectEvent*>(event))
        texts.push_back(select->text ? *select->text : L"<null>");
    // False lets the event go on to its owner, so watching it changes nothing.
    return false;
  }
};

TEST_F(PlayWindowHooks, ThemeRemovalFromTheStripReachesTheThemeOwner) {
  show(2);
  QEmbelishVideoPanel* panel = client->operationContainer()->embellishContainer()->embellishPanel();
  ASSERT_NE(panel, nullptr);
  QObject* owner = play->effectPanels()->selectReceiver();
  ASSERT_NE(owner, nullptr);
  SelectSpy spy;
  owner->installEventFilter(&spy);
  post_theme_removal(panel);
  // The removal is posted and not sent, so the spy sees it only once events are processed, and
  // must still be installed then.
  settle();
  owner->removeEventFilter(&spy);
  // Exactly one select event with an empty text: choosing nothing is how the theme's removal is
  // told to its owner.
  EXPECT_EQ(spy.texts, (std::vector<std::wstring>{L""}));
}

TEST_F(PlayWindowHooks, TheConfirmedCropBoxIsWhatTheSizeRequestCuts) {
  show(2);
  engine.set_answer("set_resolution_info", L"confirm");
  // Two entries share one ratio and differ only in crop, so both fitting and cutting are on offer
  // for it.
  play->handleHostMessage(
      "gui.timeline.resolution_info",
      L"{\"default_w\":1920,\"default_h\":1080,\"b_src_ratio\":false,\"size_info\":["
      L"{\"module\":0,\"ratio\":3,\"crop\":true,\"max_w\":1080,\"max_h\":1080,"
      L"\"min_w\":200,\"min_h\":200},"
      L"{\"module\":0,\"ratio\":3,\"crop\":false,\"max_w\":1080,\"max_h\":1080,"
      L"\"min_w\":200,\"min_h\":200}]}");
  QSizePanel* size = play->effectPanels()->sizePanel();
  // The source size arrives some time after the message; the proportion buttons are pressed only
  // once it is there.
  ASSERT_TRUE(pump_until([&] { return size->hasSourceSize(); }));
  QCropLayerWrapper* layer = play->cropLayer();
  const QRect picture = layer->pictureRect();
  // The square box is as high as the picture, so it can move sideways only if the picture is wider
  // than high.
  ASSERT_GT(picture.width(), picture.height());

  // 1 : 1, cut: the square box centred over the picture; moved 7 pixels left.
  size->btnProportion11Clicked();
  size->btnCutClicked();
  ASSERT_FALSE(layer->isHidden());
  QWidget* box = layer->cropBox();
  // For a picture of 320 x 180 this would be 70, and the drag would then leave the box at x 63.
  const int centred = (picture.width() - picture.height()) / 2;
  ASSERT_EQ(box->geometry(), QRect(centred, 0, picture.height(), picture.height()));
  // The global point is taken before the box moves. The drag ends 7 to the left of it, which is 5
  // - 7 = -2 in the coordinates the box had at the press.
  const QPoint from = box->mapToGlobal(QPoint(5, 5));
  QMouseEvent press(QEvent::MouseButtonPress, QPoint(5, 5), from, Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(box, &press);
  QMouseEvent move(QEvent::MouseMove, QPoint(-2, 5), from - QPoint(7, 0), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(box, &move);
  QMouseEvent release(QEvent::MouseButtonRelease, QPoint(-2, 5), from - QPoint(7, 0),
                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(box, &release);

  // Saving confirms the box before the request that carries it.
  const std::size_t before = payloads("multimedia.set_resolution_info").size();
  // One call both confirms the box and sends the request. The order matters: the request reads the
  // confirmed box, so sending first would carry the place from before the drag.
  size->btncompletepressed();
  const auto sent = payloads("multimedia.set_resolution_info");
  ASSERT_EQ(sent.size(), before + 1);
  bo::common::Json_Document doc;
  ASSERT_TRUE(doc.parse(sent.back()));
  // The key is spelt crap_x in the request itself, so the spelling has to match here.
  EXPECT_EQ(bo::common::json_node_get_int(L"crap_x", doc), centred - 7);
  EXPECT_EQ(bo::common::json_node_get_int(L"crap_y", doc), 0);
  EXPECT_TRUE(bo::common::json_node_get_bool(L"bCrop", doc));
  EXPECT_TRUE(bo::common::json_node_get_bool(L"bFinished", doc));
  EXPECT_TRUE(layer->finished());
  // After saving, the layer keeps the confirmed square as its hole, at the same place that the
  // request carried.
  EXPECT_EQ(layer->hole(), QRect(centred - 7, 0, picture.height(), picture.height()));
}

}  // namespace
