// A file cut short after its index was written in front: its index lists
// 12 s, its data ends near 3.5 s. The preview meets the end of what can be
// read and says so, instead of just stopping.

#include <gtest/gtest.h>

#include "tests/journeys/preview/preview_journey.h"

namespace aro::journey {
namespace {

using namespace std::chrono_literals;

class DamagedFileJourney : public Preview_Journey {};

TEST_F(DamagedFileJourney, APreviewMeetingTheEndOfTheReadableDataSaysWhere) {
  aro::test::Clip_Spec spec;
  spec.duration_s = 12;
  spec.extra_args = {"-movflags", "+faststart"};
  const fs::path clip = media().clip("cut-short.mp4", spec);
  fs::resize_file(clip, fs::file_size(clip) * 3 / 10);

  const char* screen = "clipconnectVideoWnd_QOperationContainer";
  app().wait_shown(screen);
  app().drop(screen, {clip});
  app().wait_until("the clip is on the strip",
                   [&] { return app().find_all("class=QClipRenderWnd").size() == 1; });
  // The preview plays the clip from its start by itself and stops where
  // the data ends; that is told on the bar, unless the check at adding
  // found it first and said so in a notice.
  const char* kNotice = "class=WarningWnd::QWarningWnd&text~=损坏";
  const char* kNote = "readable_end_QPlayWndFeaturePanel";
  app().wait_until(
      "the person is told the file ends early",
      [&] { return app().shown(kNote) || app().shown(kNotice); }, 60s);
  if (app().shown(kNotice)) return;
  const std::string note = app().text(kNote);
  EXPECT_NE(note.find("无法读取"), std::string::npos) << note;
  // It stopped after the first seconds, well before the listed 12 s.
  EXPECT_TRUE(note.find("00:02") != std::string::npos || note.find("00:03") != std::string::npos ||
              note.find("00:04") != std::string::npos)
      << note;
}

}  // namespace
}  // namespace aro::journey
