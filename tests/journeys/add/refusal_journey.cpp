// Files the cut-and-join screen cannot take, dropped on it together: each
// is named with its own reason in the program's language, in a box that
// waits until the person closes it.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/journeys/driver/journey.h"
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
};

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
  app().click(box + "/btnOK_buttom");
  app().wait_gone(box);
  EXPECT_TRUE(app().find_all("class=QClipRenderWnd").empty());
}

}  // namespace
}  // namespace aro::journey
