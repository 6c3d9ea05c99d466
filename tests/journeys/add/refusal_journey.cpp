// Files the cut-and-join screen cannot take, dropped on it together: each
// is named with its own reason in the program's language, in a box that
// waits until the person closes it. A file gets one answer whether it comes
// alone or with others, and every refusal is in the log.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "tests/journeys/driver/journey.h"
#include "tests/journeys/shell/program_log.h"
#include "tests/support/media_fixture.h"

namespace aro::journey {
namespace {

class RefusalJourney : public Journey {
 protected:
  fs::path picture(const std::string& name, int width, int height) {
    const fs::path out = folder() / name;
    if (!aro::test::run_ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=16x16", "-vf",
                                "scale=" + std::to_string(width) + ":" + std::to_string(height),
                                "-frames:v", "1", "-pix_fmt", "rgb24", out.string()}))
      throw Journey_Error("no " + name + " could be made");
    return out;
  }
  // A song with its album's picture, as music shops sell them.
  fs::path song_with_cover(const std::string& name) {
    const fs::path out = folder() / name;
    const fs::path sound = media().tone("cover-sound.mp3", 440, 2.0);
    const fs::path picture = media().image("cover.jpg", 64, 64);
    const std::vector<std::string> args = {
        "-i",  sound.string(), "-i",   picture.string(), "-map",         "0:a",       "-map",
        "1:v", "-c",           "copy", "-disposition:v", "attached_pic", out.string()};
    if (!aro::test::run_ffmpeg(args)) throw Journey_Error("no " + name + " could be made");
    return out;
  }
  size_t cells() { return app().find_all("class=QClipRenderWnd").size(); }
  // Whether the widget is shown at every look for the whole time: what
  // waits for the person has nothing to wait for but time.
  bool stays_shown(const std::string& selector, std::chrono::milliseconds time) {
    const auto until = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < until) {
      if (!app().shown(selector)) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return app().shown(selector);
  }
};

// Twice the time the program's own boxes that close themselves stay.
constexpr std::chrono::milliseconds kLongerThanATimedBox{6000};

TEST_F(RefusalJourney, EachRefusedFileSaysWhyUntilTheBoxIsClosed) {
  const fs::path text = folder() / "notes.mp4";
  std::ofstream(text) << "a shopping list, not a film\n";
  const std::vector<fs::path> files = {picture("dot.png", 1, 1), picture("banner.png", 20000, 16),
                                       media().tone("song.mp3", 440, 2.0), text};
  const char* screen = "clipconnectVideoWnd_QOperationContainer";
  app().wait_shown(screen);
  app().drop(screen, files);

  const std::string box = "class=WarningWnd::QWarningWnd";
  app().wait_shown(box + "&text~=添加失败");
  const std::string said = app().text(box);
  for (const char* line : {"dot.png：图片太小", "banner.png：图片太大",
                           "song.mp3：只有声音，没有画面", "notes.mp4：不是视频或图片文件"})
    EXPECT_NE(said.find(line), std::string::npos) << "missing \"" << line << "\" in:\n" << said;
  EXPECT_EQ(said.find("请选择mp4"), std::string::npos) << said;
  // It waits for the person: closed with its button, not by itself.
  EXPECT_TRUE(stays_shown(box, kLongerThanATimedBox));
  app().click(box + "/btnOK_buttom");
  app().wait_gone(box);
  EXPECT_TRUE(app().find_all("class=QClipRenderWnd").empty());
}

TEST_F(RefusalJourney, AFileGetsOneAnswerAloneOrInAGroup) {
  const fs::path covered = song_with_cover("covered.mp3");
  const fs::path bare = media().tone("bare.mp3", 440, 2.0);
  const fs::path clip = media().clip("walk.mp4");
  const char* screen = "clipconnectVideoWnd_QOperationContainer";
  const std::string box = "class=WarningWnd::QWarningWnd";
  const struct {
    std::vector<fs::path> dropped;
    size_t added;
    bool refused;  // bare.mp3, told and logged
  } cases[] = {
      {{covered}, 1, false},
      {{covered, clip}, 2, false},
      {{bare}, 0, true},
      {{bare, clip}, 1, true},
  };
  app().wait_shown(screen);
  size_t shown = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dropped.size() == 1 ? c.dropped[0].filename().string() : "with walk.mp4");
    app().drop(screen, c.dropped);
    if (c.refused) {
      app().wait_shown(box + "&text~=添加失败");
      EXPECT_NE(app().text(box).find("bare.mp3：只有声音，没有画面"), std::string::npos)
          << app().text(box);
      app().click(box + "/btnOK_buttom");
      app().wait_gone(box);
    }
    shown += c.added;
    app().wait_until("the strip shows " + std::to_string(shown) + " cells",
                     [&] { return cells() == shown; });
    EXPECT_FALSE(app().shown(box));
  }
  // Each refusal is logged with its file and reason.
  app().wait_until("the log names both refusals of bare.mp3", [&] {
    const std::string log = program_log(app());
    size_t lines = 0;
    for (size_t at = log.find("bare.mp3 is not added: sound only"); at != std::string::npos;
         at = log.find("bare.mp3 is not added: sound only", at + 1))
      ++lines;
    return lines == 2;
  });
}

}  // namespace
}  // namespace aro::journey
