// A file cut short after its index was written in front: its index lists
// 12 s, its data ends near 3.5 s. The preview meets the end of what can be
// read and says so, instead of just stopping; played again, it runs through
// to that end and stops there, ready to play once more.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/journeys/preview/preview_journey.h"

namespace aro::journey {
namespace {

using namespace std::chrono_literals;

class DamagedFileJourney : public Preview_Journey {
 protected:
  // The bar's " / " and the work's length.
  static constexpr const char* kTotal = "class=QPlayWndFeaturePanel/class=QCustomizeLabel&nth=2";
  // The play head's time.
  static constexpr const char* kPosition = "class=QPlayWndFeaturePanel/class=QCustomizeLabel&nth=1";
  static constexpr const char* kPlay = "play_QPlayWndFeaturePanel";
};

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
  // The person is told the file ends early: at adding, in a notice that
  // names what can be read of it (and the strip then holds only that), or
  // on the bar where the preview meets the end of the data.
  const std::string kNotice = "class=WarningWnd::QWarningWnd&text~=损坏";
  const char* kNote = "readable_end_QPlayWndFeaturePanel";
  app().wait_until(
      "the person is told the file ends early",
      [&] { return app().shown(kNote) || app().shown(kNotice); }, 60s);
  // Where the readable data ends, as the screen writes times ("00:03").
  std::string end;
  const auto time_after = [](const std::string& text, const std::string& before) {
    const std::size_t at = text.find(before);
    return at == std::string::npos ? std::string() : text.substr(at + before.size(), 5);
  };
  if (app().shown(kNotice)) {
    const std::string notice = app().text(kNotice);
    end = time_after(notice, "cut-short.mp4：只能用到");
    EXPECT_NE(notice.find("（应有00:12）"), std::string::npos) << notice;
    app().click("class=WarningWnd::QWarningWnd/btnOK_buttom");
    app().wait_gone("class=WarningWnd::QWarningWnd");
    // The strip holds what can be read, not the 12 s the index lists.
    app().wait_text(kTotal, " / " + end);
  } else {
    const std::string note = app().text(kNote);
    EXPECT_NE(note.find("无法读取"), std::string::npos) << note;
    end = time_after(note, "预览在");
    EXPECT_EQ(app().text(kTotal), " / 00:12");
  }
  // The data ends after the first seconds, well before the listed 12 s.
  EXPECT_TRUE(end == "00:02" || end == "00:03" || end == "00:04") << end;

  // The preview that started by itself ends by itself: ▶ comes back.
  app().wait_shown(kPlay, 60s);
  // Played again, it moves on from where it stood, runs through to the end
  // of what can be read and stops there: the play head reaches that end and
  // ▶ comes back (a preview that hung at the end of the data would keep ❚❚).
  const std::string stood = app().text(kPosition);
  app().click(kPlay);
  std::string furthest;
  app().wait_until(
      "the preview plays again",
      [&] {
        furthest = app().text(kPosition);
        return furthest != stood;
      },
      60s);
  app().wait_until(
      "the preview stops again",
      [&] {
        const bool stopped = app().shown(kPlay);
        // Times as "mm:ss" compare as their text does.
        furthest = std::max(furthest, app().text(kPosition));
        return stopped;
      },
      60s);
  EXPECT_EQ(furthest, end) << "the furthest the play head got";
}

}  // namespace
}  // namespace aro::journey
