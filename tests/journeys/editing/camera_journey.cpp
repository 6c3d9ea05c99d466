// Files as cameras and recorders make them, cut and saved on the 剪辑
// screen as a person does, each saved file judged against the ffmpeg
// tool's decode of what went in: a transport stream of two recordings
// joined byte for byte, saved whole, holds both from their first picture;
// a cut of a transport stream with AC-3 sound keeps its pictures' bit rate,
// not the sound's.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include <QProcess>
#include <QString>
#include <QStringList>

#include "tests/journeys/editing/editing_journey.h"

namespace aro::journey {
namespace {

// Pictures are compared as block means on this grid.
constexpr int kGridWidth = 80;
constexpr int kGridHeight = 60;

// The part of a picture that is not black border (the program places a
// picture of another shape or size in the middle of its frame), as block
// means on the grid.
Picture shown_part(const Picture& p) {
  int x0 = p.width, y0 = p.height, x1 = -1, y1 = -1;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const Colour c = p.at(x, y);
      if (std::max({c.r, c.g, c.b}) <= 40) continue;
      x0 = std::min(x0, x);
      y0 = std::min(y0, y);
      x1 = std::max(x1, x);
      y1 = std::max(y1, y);
    }
  }
  if (x1 - x0 < kGridWidth / 4 || y1 - y0 < kGridHeight / 4)
    throw Journey_Error("the picture is black");
  Picture grid;
  grid.width = kGridWidth;
  grid.height = kGridHeight;
  const double w = (x1 + 1 - x0) / double(kGridWidth), h = (y1 + 1 - y0) / double(kGridHeight);
  for (int gy = 0; gy < kGridHeight; ++gy) {
    for (int gx = 0; gx < kGridWidth; ++gx) {
      const int bx = x0 + int(gx * w), by = y0 + int(gy * h);
      const Colour c = p.mean(bx, by, std::max(1, int((gx + 1) * w) - int(gx * w)),
                              std::max(1, int((gy + 1) * h) - int(gy * h)));
      for (double v : {c.r, c.g, c.b}) grid.rgb.push_back(static_cast<std::uint8_t>(v + 0.5));
    }
  }
  return grid;
}

// The mean difference (0..255 a channel) of the shown parts of two
// pictures.
double mean_difference(const Picture& a, const Picture& b) {
  const Picture ga = shown_part(a), gb = shown_part(b);
  double sum = 0;
  for (std::size_t i = 0; i < ga.rgb.size(); ++i) sum += std::abs(int(ga.rgb[i]) - int(gb.rgb[i]));
  return sum / static_cast<double>(ga.rgb.size());
}

// Where the bright disc and the picture (not black) lie in a picture:
// their widths over their heights (0 when not found).
struct Shape {
  double disc = 0;
  double picture = 0;
  std::string text;
};
Shape shape_of(const Picture& p) {
  int dl = p.width, dr = -1, dt = p.height, db = -1;
  int pl = p.width, pr = -1, pt = p.height, pb = -1;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const Colour c = p.at(x, y);
      if (std::max({c.r, c.g, c.b}) > 45) {
        pl = std::min(pl, x), pr = std::max(pr, x), pt = std::min(pt, y), pb = std::max(pb, y);
      }
      if (std::min({c.r, c.g, c.b}) > 160) {
        dl = std::min(dl, x), dr = std::max(dr, x), dt = std::min(dt, y), db = std::max(db, y);
      }
    }
  }
  Shape s;
  if (dr >= dl) s.disc = double(dr - dl + 1) / (db - dt + 1);
  if (pr >= pl) s.picture = double(pr - pl + 1) / (pb - pt + 1);
  s.text = "disc " + std::to_string(dr - dl + 1) + " x " + std::to_string(db - dt + 1) +
           ", picture " + std::to_string(pr - pl + 1) + " x " + std::to_string(pb - pt + 1);
  return s;
}

// A recording of a joined file: its pictures, size and length.
struct Recording {
  std::string source;  // a lavfi picture source
  std::string filter;  // applied to its pictures (empty: none)
  int width, height;
  int seconds;
  int key_every = 25;  // pictures from one key picture to the next
};

// A joined file: the recordings one after another, as `cat` joins them.
struct Joined_Case {
  const char* name;
  Recording first, second;
};
void PrintTo(const Joined_Case& c, std::ostream* out) { *out << c.name; }

const Joined_Case kJoined[] = {
    // The second recording larger. The first one's colours turn half round
    // a second, so a picture held from its start shows far from the one due.
    {"size_up", {"testsrc", "hue=H=PI*t", 160, 120, 4}, {"smptebars", "", 320, 240, 3}},
    // Its only key picture its first: a pass from a later place than the
    // file's start finds none until the second recording.
    {"one_key_picture",
     {"testsrc", "hue=H=PI*t", 160, 120, 4, 250},
     {"smptebars", "", 320, 240, 3}},
};

class CameraJourney : public Editing_Journey {
 protected:
  static constexpr const char* kScreen = "clipconnectVideoWnd_QOperationContainer";

  int cells() { return static_cast<int>(app().find_all("class=QClipRenderWnd").size()); }
  void wait_cells(int n) {
    app().wait_until(std::to_string(n) + " segments in the strip", [&] { return cells() == n; });
  }
  std::string cell(int index) { return "class=QClipRenderWnd&nth=" + std::to_string(index); }

  // The clip dropped on the 剪辑 screen, its cell shown, the preview
  // paused once it plays.
  void open_clip(const fs::path& clip) {
    app().wait_shown(kScreen);
    app().drop(kScreen, {clip});
    wait_cells(1);
    app().wait_until("the preview plays", [&] {
      return app().text("class=QPlayWndFeaturePanel/class=QCustomizeLabel&nth=1") != "00:00";
    });
    app().key("Space", kScreen);
  }

  // A transport stream of one recording, with a 440 Hz tone in AAC.
  fs::path recording(const std::string& name, const Recording& r) {
    const fs::path out = folder() / name;
    const std::string size = std::to_string(r.width) + "x" + std::to_string(r.height);
    const std::string graph =
        r.source + "=size=" + size + ":rate=25" + (r.filter.empty() ? "" : "," + r.filter);
    if (!aro::test::run_ffmpeg({"-f",        "lavfi",
                                "-i",        graph,
                                "-f",        "lavfi",
                                "-i",        "sine=frequency=440:sample_rate=48000",
                                "-t",        std::to_string(r.seconds),
                                "-c:v",      "libx264",
                                "-g",        std::to_string(r.key_every),
                                "-pix_fmt",  "yuv420p",
                                "-c:a",      "aac",
                                "-f",        "mpegts",
                                out.string()}))
      throw Journey_Error("ffmpeg could not make " + name);
    return out;
  }

  // The files' bytes one after another, as `cat` writes them.
  fs::path joined(const std::string& name, const std::vector<fs::path>& parts) {
    const fs::path out = folder() / name;
    std::ofstream to(out, std::ios::binary);
    for (const fs::path& p : parts) {
      std::ifstream from(p, std::ios::binary);
      to << from.rdbuf();
    }
    if (!to.flush()) throw Journey_Error("cannot write " + out.string());
    return out;
  }

  // The picture the ffmpeg tool decodes at `seconds`, decoded from the
  // start: the tool's seek in a transport stream can land on a later key
  // picture.
  Picture picture_at(const fs::path& file, double seconds, const std::string& name) {
    const fs::path out = folder() / (name + ".png");
    if (!aro::test::run_ffmpeg(
            {"-i", file.string(), "-ss", std::to_string(seconds), "-frames:v", "1", out.string()}))
      throw Journey_Error("ffmpeg could not decode " + file.string());
    return read_picture(out);
  }

  // The pictures' bit rate as their packets give it: their bytes over the
  // time from the first to the end of the last (bit/s).
  double picture_bit_rate(const fs::path& file) {
    QProcess tool;
    tool.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                           "packet=pts_time,duration_time,size", "-of", "csv=p=0",
                           QString::fromStdString(file.string())});
    if (!tool.waitForFinished(60000) || tool.exitCode() != 0)
      throw Journey_Error("ffprobe could not read " + file.string());
    double bytes = 0, first = 1e18, end = -1e18;
    for (const QString& line : QString::fromUtf8(tool.readAllStandardOutput()).split('\n')) {
      const QStringList f = line.trimmed().split(',');
      if (f.size() < 3) continue;
      bool timed = false;
      const double pts = f[0].toDouble(&timed);
      if (!timed) continue;
      const double duration = f[1].toDouble();
      bytes += f[2].toDouble();
      first = std::min(first, pts);
      end = std::max(end, pts + duration);
    }
    if (end <= first) throw Journey_Error("no timed pictures in " + file.string());
    return bytes * 8 / (end - first);
  }
};

class JoinedRecordings : public CameraJourney, public ::testing::WithParamInterface<Joined_Case> {};

// The whole joined file saved: as long as its two recordings, the first
// one's pictures at its start (not a picture held until a later key
// picture) and the second one's at its end.
TEST_P(JoinedRecordings, SaveHoldsBothRecordingsFromTheirFirstPicture) {
  const Joined_Case& c = GetParam();
  const fs::path first = recording("first.ts", c.first);
  const fs::path second = recording("second.ts", c.second);
  // Named as camcorders name their recordings: the screen takes no ".ts".
  const fs::path clip = joined(std::string(c.name) + ".mts", {first, second});
  const double first_s = probe(first).duration_s;
  const double second_s = probe(second).duration_s;

  open_clip(clip);
  const fs::path saved = save_work();
  const Media_Info info = probe(saved);
  ASSERT_EQ(info.count("video"), 1);
  EXPECT_NEAR(info.duration_s, first_s + second_s, 0.1);

  // A picture re-encoded, or a frame early or late, lies within about 10
  // levels of the tool's; the other recording's, or the first one's start,
  // over 100 away.
  constexpr double kSame = 30;
  const Picture early = picture_at(saved, 0.5, "saved_early");
  const double to_first = mean_difference(early, picture_at(first, 0.5, "first_early"));
  const double to_start = mean_difference(early, picture_at(first, 0.0, "first_start"));
  const double to_second = mean_difference(early, picture_at(second, 0.0, "second_start"));
  EXPECT_LT(to_first, kSame) << "at 0.5 s the saved file is not the first recording's 0.5 s";
  EXPECT_LT(to_first, to_start) << "at 0.5 s the saved file holds the first recording's start";
  EXPECT_GT(to_second, kSame) << "at 0.5 s the saved file shows the second recording";

  const double last = first_s + second_s - 1.0;
  const Picture late = picture_at(saved, last, "saved_late");
  EXPECT_LT(mean_difference(late, picture_at(second, second_s - 1.0, "second_late")), kSame)
      << "at " << last << " s the saved file is not the second recording's last second";
}

INSTANTIATE_TEST_SUITE_P(Camera, JoinedRecordings, ::testing::ValuesIn(kJoined),
                         [](const auto& info) { return std::string(info.param.name); });

// A camcorder's HD recording of 1440 x 1080 pixels each 4:3 wide (as HDV
// and AVCHD 1440 camcorders write it), shown 16:9 by every player: a round
// disc on it is round in the preview, and in the saved file as the ffmpeg
// tool shows it, where the picture fills the 16:9 frame.
TEST_F(CameraJourney, AWidePixelRecordingIsShownAndSavedAtItsShape) {
  const fs::path clip = folder() / "hdv_1440.mts";
  ASSERT_TRUE(aro::test::run_ffmpeg(
      {"-f",
       "lavfi",
       "-i",
       "color=c=0x505050:s=1920x1080:r=25:d=0.04,format=gray,geq=lum='if(lt(hypot(X-W/2\\,Y-H/"
       "2)\\,H*0.35)\\,235\\,80)',loop=loop=99:size=1:start=0,setpts=N/25/TB,format=yuv420p,"
       "scale=1440:1080,setsar=4/3",
       "-f",
       "lavfi",
       "-i",
       "sine=frequency=440:sample_rate=48000",
       "-t",
       "4",
       "-c:v",
       "libx264",
       "-preset",
       "ultrafast",
       "-c:a",
       "ac3",
       "-f",
       "mpegts",
       "-mpegts_m2ts_mode",
       "1",
       clip.string()}));

  open_clip(clip);
  Shape preview;
  app().wait_until("the preview shows the disc", [&] {
    preview = shape_of(read_picture(app().grab("class=CLiveWindow", "preview")));
    return preview.disc > 0;
  });
  EXPECT_NEAR(preview.disc, 1.0, 0.05) << "the preview: " << preview.text;

  const fs::path saved = save_work();
  // The saved picture as the tool shows it: its pixels at the shape the
  // file says they have.
  const fs::path shown = folder() / "saved_shown.png";
  ASSERT_TRUE(aro::test::run_ffmpeg({"-ss", "2", "-i", saved.string(), "-vf",
                                     "scale=trunc(iw*sar/2)*2:ih,setsar=1", "-frames:v", "1",
                                     shown.string()}));
  const Shape file = shape_of(read_picture(shown));
  EXPECT_NEAR(file.disc, 1.0, 0.04) << "the saved file: " << file.text;
  EXPECT_NEAR(file.picture, 16.0 / 9, 0.05) << "the saved file: " << file.text;
}

// A transport stream whose container gives no picture bit rate, with
// AC-3 sound far below its pictures' rate: a segment cut from it and saved
// keeps about the pictures' rate.
TEST_F(CameraJourney, CutOfAnAc3TransportStreamKeepsItsPicturesRate) {
  // A camcorder's recording: 192-byte packets, named ".mts".
  const fs::path clip = folder() / "camcorder.mts";
  ASSERT_TRUE(aro::test::run_ffmpeg(
      {"-f",           "lavfi",       "-i",       "testsrc2=size=320x240:rate=25",
       "-f",           "lavfi",       "-i",       "sine=frequency=440:sample_rate=48000",
       "-t",           "6",           "-c:v",     "libx264",
       "-b:v",         "1600k",       "-maxrate", "1600k",
       "-minrate",     "1600k",       "-bufsize", "800k",
       "-x264-params", "nal-hrd=cbr", "-pix_fmt", "yuv420p",
       "-c:a",         "ac3",         "-b:a",     "192k",
       clip.string()}));
  const double source_bps = picture_bit_rate(clip);

  open_clip(clip);
  // Cut at a point of the picture, and the segment after it deleted.
  Click at;
  at.x = 60;
  at.y = 42;
  app().click(cell(0) + "/class=QClipRenderWidget&nth=1", at);
  app().wait_until("the cut button can be pressed",
                   [&] { return app().widget("split_QClipConnectVideoContainer").enabled; });
  app().click("split_QClipConnectVideoContainer");
  wait_cells(2);
  const std::string later = left_to_right("class=QClipRenderWnd")[1];
  app().hover(later);
  app().click(later + "/class=QCustomizePushButton");
  wait_cells(1);

  const fs::path saved = save_work();
  const Media_Info info = probe(saved);
  ASSERT_EQ(info.count("video"), 1);
  ASSERT_GT(info.duration_s, 0.5);
  ASSERT_LT(info.duration_s, 5.5);
  const double saved_bps = picture_bit_rate(saved);
  EXPECT_GT(saved_bps, source_bps / 2) << "source pictures at " << source_bps << " bit/s";
  EXPECT_LT(saved_bps, source_bps * 2) << "source pictures at " << source_bps << " bit/s";
}

}  // namespace
}  // namespace aro::journey
