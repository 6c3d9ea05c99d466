// The embellish screen with a voice recorded over the clip: the recording
// device is a sound file here (the capture_source setting), a steady tone
// a person might hum; the saved file plays that tone where it was recorded.

#include <gtest/gtest.h>

#include "tests/journeys/editing/editing_journey.h"
#include "tests/support/media_fixture.h"

namespace aro::journey {
namespace {

constexpr double kVoiceHz = 1000;

class EmbellishJourney : public Editing_Journey {
 protected:
  Program_Options options() override {
    const fs::path voice = folder() / "voice.wav";
    if (!aro::test::run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=1000:duration=30", "-ar",
                                "44100", "-ac", "1", "-c:a", "pcm_s16le", voice.string()}))
      throw Journey_Error("no voice source could be made");
    Program_Options o;
    o.settings["capture_source"] = voice.string();
    return o;
  }
};

TEST_F(EmbellishJourney, ARecordedVoiceIsHeardInTheSavedFile) {
  aro::test::Clip_Spec spec;
  spec.duration_s = 4.0;
  spec.audio_rate = 0;  // the voice is the file's only sound
  const fs::path clip = media().clip("quiet.mp4", spec);

  app().click("QNavigationWnd_btnEmbelishVideo");
  app().wait_shown("embelishWnd_QOperationContainer");
  app().drop("embelishWnd_QOperationContainer", {clip});
  app().wait_until("the clip is on the strip",
                   [&] { return app().widget("Record_QEmbelishVideoContainer").enabled; });
  app().click("Record_QEmbelishVideoContainer");
  // The clip plays while the voice is recorded, its cell growing under the
  // clip's (80 pixels for the 4 s); stopped after about a second and a half.
  app().wait_shown("end_QRecordMaskPanel");
  app().wait_until("the recording runs past 1.5 s", [&] {
    const std::vector<Widget> voices = app().find_all("class=QSoundPanel/class=voiceRecordwidget");
    return voices.size() == 1 && voices[0].width >= 30;
  });
  app().click("end_QRecordMaskPanel");
  app().wait_gone("end_QRecordMaskPanel");
  app().wait_until("the voice stands under the clip", [&] {
    const std::vector<Widget> voices = app().find_all("class=QSoundPanel/class=voiceRecordwidget");
    return voices.size() == 1 && voices[0].width > 10;
  });

  const fs::path saved = save_work();
  EXPECT_EQ(works_row(saved).at("table"), "embelish_video");
  const Media_Info info = probe(saved);
  EXPECT_EQ(info.count("video"), 1);
  ASSERT_EQ(info.count("audio"), 1);
  EXPECT_NEAR(info.duration_s, 4.0, 0.2);
  EXPECT_NEAR(dominant_frequency(saved, 0.3, 1.2), kVoiceHz, 10);
  EXPECT_GT(band_share(saved, kVoiceHz - 20, kVoiceHz + 20, 0.3, 1.2), 0.8);
}

}  // namespace
}  // namespace aro::journey
