// Pictures of pixels that are not square (DV, DVD and HDV camcorders) are
// placed at the shape they are shown at: a round disc drawn on such pixels
// stays round in the thumbnail, the preview and the file every feature
// saves, and the saved file's pixel shape says what its pixels are. The
// ffmpeg tool's decode at the display aspect shows the same disc round;
// an untagged 720 x 576 or 720 x 480 picture is taken as 4:3 (the tool
// leaves it at its stored 5:4 or 3:2).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <QImage>

#include "common/media/thumbnail_record.h"
#include "tests/services/multimedia/e2e/e2e_support.h"
#include "tests/services/multimedia/e2e/oracle_sources.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_env.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace fs = std::filesystem;
using namespace aro::test::e2e;
using namespace std::chrono_literals;

namespace {

// A camcorder's file: a bright disc, round as shown, on a grey picture,
// stored at width x height of pixels of `shape` ("" none said).
struct Shape_Source {
  const char* name;
  const char* extension;
  int width;
  int height;
  const char* shape;
  double shown_ratio;  // the picture's width over its height as shown
  std::vector<std::string> coder;
  // The file's shape is the tool's too (an untagged picture's is not).
  bool tool_agrees = true;
};

const std::vector<std::string> MPEG2_TS = {"-c:v", "mpeg2video", "-q:v", "3",
                                           "-c:a", "mp2",        "-f",   "mpegts"};
const std::vector<std::string> AVCHD = {"-c:v", "libx264", "-preset", "ultrafast",         "-c:a",
                                        "ac3",  "-f",      "mpegts",  "-mpegts_m2ts_mode", "1"};
const std::vector<std::string> H264 = {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"};
const std::vector<std::string> DVD = {"-c:v", "mpeg2video", "-q:v", "3",
                                      "-c:a", "mp2",        "-f",   "vob"};
const std::vector<std::string> DV_PAL = {"-c:v",    "dvvideo", "-pix_fmt",
                                         "yuv420p", "-c:a",    "pcm_s16le"};
const std::vector<std::string> DV_NTSC = {"-c:v", "dvvideo",   "-pix_fmt", "yuv411p",
                                          "-c:a", "pcm_s16le", "-r",       "30000/1001"};

constexpr double WIDE = 16.0 / 9;
constexpr double NARROW = 4.0 / 3;

const Shape_Source SOURCES[] = {
    {"hdv_mpeg2_ts", ".ts", 1440, 1080, "4/3", WIDE, MPEG2_TS},
    {"avchd_1440_m2ts", ".m2ts", 1440, 1080, "4/3", WIDE, AVCHD},
    {"hdv_1440_mp4", ".mp4", 1440, 1080, "4/3", WIDE, H264},
    {"pal_4_3_dv", ".dv", 720, 576, "16/15", NARROW, DV_PAL},
    {"pal_4_3_mpg", ".mpg", 720, 576, "16/15", NARROW, DVD},
    {"pal_16_9_dv", ".dv", 720, 576, "64/45", WIDE, DV_PAL},
    {"pal_16_9_mpg", ".mpg", 720, 576, "64/45", WIDE, DVD},
    {"pal_16_9_mkv", ".mkv", 720, 576, "64/45", WIDE, H264},
    {"ntsc_4_3_dv", ".dv", 720, 480, "8/9", NARROW, DV_NTSC},
    {"ntsc_4_3_mpg", ".mpg", 720, 480, "8/9", NARROW, DVD},
    {"ntsc_16_9_mkv", ".mkv", 720, 480, "32/27", WIDE, H264},
    {"untagged_720x576_mp4", ".mp4", 720, 576, "", NARROW, H264, false},
    {"untagged_720x480_mp4", ".mp4", 720, 480, "", NARROW, H264, false},
    {"square_640x480_mp4", ".mp4", 640, 480, "1/1", NARROW, H264},
};

constexpr double SOURCE_S = 2.0;

// The file of a source: the disc is drawn at the shown size (height kept),
// then stored at the source's size with its pixel shape.
fs::path source_file(const Shape_Source& s) {
  const int shown_width = static_cast<int>(s.height * s.shown_ratio + 0.5) / 2 * 2;
  const std::string picture =
      "color=c=0x505050:s=" + std::to_string(shown_width) + "x" + std::to_string(s.height) +
      ":r=25:d=0.04,format=gray,geq=lum='if(lt(hypot(X-W/2\\,Y-H/2)\\,H*0.35)\\,235\\,80)',"
      "loop=loop=" +
      std::to_string(static_cast<int>(SOURCE_S * 25) - 1) +
      ":size=1:start=0,setpts=N/25/TB,format=yuv420p,scale=" + std::to_string(s.width) + ":" +
      std::to_string(s.height) + ",setsar=" + (s.shape[0] != 0 ? s.shape : "0");
  std::vector<std::string> args = {"-f",  "lavfi",
                                   "-i",  picture,
                                   "-f",  "lavfi",
                                   "-i",  "sine=frequency=440:sample_rate=48000",
                                   "-t",  std::to_string(SOURCE_S),
                                   "-ac", "2"};
  args.insert(args.end(), s.coder.begin(), s.coder.end());
  std::string recipe = "pixel shape 1\n";
  for (const std::string& a : args) recipe += a + " ";
  const std::string name = std::string("source") + s.extension;
  const fs::path folder = aro::test::oracle::shared_folder(recipe, [&](const fs::path& f) {
    std::vector<std::string> all = args;
    all.push_back((f / name).string());
    return aro::test::run_ffmpeg(all);
  });
  return folder.empty() ? fs::path() : folder / name;
}

// Where the disc (bright) and the picture (not black) lie in a picture.
struct Shape {
  int disc_width = 0, disc_height = 0;
  int picture_width = 0, picture_height = 0;
  double disc() const { return disc_height > 0 ? double(disc_width) / disc_height : 0; }
  double picture() const { return picture_height > 0 ? double(picture_width) / picture_height : 0; }
  std::string text() const {
    return "disc " + std::to_string(disc_width) + " x " + std::to_string(disc_height) +
           ", picture " + std::to_string(picture_width) + " x " + std::to_string(picture_height);
  }
};

Shape measure(int width, int height, const std::function<int(int x, int y)>& luma) {
  int dl = width, dr = -1, dt = height, db = -1;
  int pl = width, pr = -1, pt = height, pb = -1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int v = luma(x, y);
      if (v > 45) {
        pl = std::min(pl, x), pr = std::max(pr, x), pt = std::min(pt, y), pb = std::max(pb, y);
      }
      if (v > 160) {
        dl = std::min(dl, x), dr = std::max(dr, x), dt = std::min(dt, y), db = std::max(db, y);
      }
    }
  }
  Shape s;
  if (dr >= dl) s.disc_width = dr - dl + 1, s.disc_height = db - dt + 1;
  if (pr >= pl) s.picture_width = pr - pl + 1, s.picture_height = pb - pt + 1;
  return s;
}

Shape measure(const Gray_Picture& p) {
  return measure(p.width, p.height, [&p](int x, int y) { return p.at(x, y); });
}

// The shape of a file's pixels as its container says it and as its coded
// pictures say it (1 where one says none; 0 when the file reads as nothing).
struct File_Shape {
  double container = 0;
  double coded = 0;
};
File_Shape file_pixel_shape(const fs::path& file) {
  AVFormatContext* input = nullptr;
  if (avformat_open_input(&input, file.string().c_str(), nullptr, nullptr) < 0) return {};
  File_Shape shape;
  auto said = [](AVRational r) { return r.num > 0 && r.den > 0 ? av_q2d(r) : 1.0; };
  if (avformat_find_stream_info(input, nullptr) >= 0) {
    const int index = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index >= 0) {
      shape.container = said(input->streams[index]->sample_aspect_ratio);
      shape.coded = said(input->streams[index]->codecpar->sample_aspect_ratio);
    }
  }
  avformat_close_input(&input);
  return shape;
}

// A disc within 4 % of round; a picture within 3 % of its shape.
constexpr double ROUND = 0.04;
constexpr double SHAPED = 0.03;

// The play window's stand-in: measures the last picture it is given.
class Shape_Receiver : public ITransferLive {
 public:
  void transferFrame(QImage* image, int*) override {
    if (image == nullptr || image->isNull()) return;
    const Shape s = measure(image->width(), image->height(),
                            [image](int x, int y) { return qGray(image->pixel(x, y)); });
    std::lock_guard<std::mutex> guard(lock_);
    last_ = s;
  }
  std::optional<Shape> last() {
    std::lock_guard<std::mutex> guard(lock_);
    return last_;
  }

 private:
  std::mutex lock_;
  std::optional<Shape> last_;
};

enum class Check { THUMBNAIL_AND_PREVIEW, CUT, JOIN, CUT_AND_JOIN, EMBELLISH, SLIDE_SHOW };
const char* const CHECK_NAMES[] = {"thumbnail_and_preview", "cut",       "join",
                                   "cut_and_join",          "embellish", "slide_show"};
// The engine's mode of each save.
constexpr int MODES[] = {5, 3, 4, 5, 2, 1};

struct Param {
  const Shape_Source* source;
  Check check;
};
void PrintTo(const Param& p, std::ostream* out) {
  *out << p.source->name << "/" << CHECK_NAMES[static_cast<int>(p.check)];
}

// Every source in the preview and in a cut and a cut-and-join save; the
// other features with the HDV and the PAL 4:3 files.
std::vector<Param> all_params() {
  std::vector<Param> params;
  for (const Shape_Source& s : SOURCES) {
    params.push_back({&s, Check::THUMBNAIL_AND_PREVIEW});
    params.push_back({&s, Check::CUT});
    params.push_back({&s, Check::CUT_AND_JOIN});
    if (std::string(s.name) == "hdv_mpeg2_ts" || std::string(s.name) == "pal_4_3_dv")
      for (Check c : {Check::JOIN, Check::EMBELLISH, Check::SLIDE_SHOW}) params.push_back({&s, c});
  }
  return params;
}

class Pixel_Shape : public Engine_Test, public ::testing::WithParamInterface<Param> {
 protected:
  void check_thumbnail_and_preview(const fs::path& file);
  void check_save(const Shape_Source& s, const fs::path& file, Check check);

  Shape_Receiver shapes_;
};

void Pixel_Shape::check_thumbnail_and_preview(const fs::path& file) {
  request("multimedia.set_mode", L"{\"mode\":\"5\"}");
  const std::wstring list = add({file});
  ASSERT_EQ(ids_of(list).size(), 1u);
  ASSERT_GE(ids_of(list)[0], 0);
  const int64_t address = std::stoll(json_list_value(list, L"clips", L"thumbnail_addr"));
  ASSERT_NE(address, 0);
  const auto* thumbnail = reinterpret_cast<const Thumbnail_Record*>(address);
  const Shape small = measure(thumbnail->width, thumbnail->height, [thumbnail](int x, int y) {
    const uint8_t* p = thumbnail->pixels + y * thumbnail->bytes_per_line + x * 4;
    return qGray(p[2], p[1], p[0]);
  });
  EXPECT_NEAR(small.disc(), 1.0, 0.07) << "thumbnail: " << small.text();
  request("multimedia.release_pointer",
          L"{\"pointers\":[{\"ptr_type\":\"iplimage\",\"ptr_addr\":\"" + std::to_wstring(address) +
              L"\"}]}");

  // A seek of the paused play window shows the picture there.
  request("multimedia.set_play_win_size", L"{\"win_w\":\"640\",\"win_h\":\"360\"}");
  request(
      "multimedia.set_livewindow",
      L"{\"ptr_addr\":\"" +
          std::to_wstring(reinterpret_cast<std::intptr_t>(static_cast<ITransferLive*>(&shapes_))) +
          L"\"}");
  request("multimedia.play_start", L"{\"start_pos\":\"1000000\",\"end_pos\":\"1000000\"}");
  const bool shown = aro::test::wait_for([&] { return shapes_.last().has_value(); }, 30s);
  request("multimedia.play_stop");
  request("multimedia.set_livewindow", L"{\"ptr_addr\":\"0\"}");
  ASSERT_TRUE(shown) << "no picture shown";
  const Shape seen = *shapes_.last();
  EXPECT_NEAR(seen.disc(), 1.0, ROUND) << "preview: " << seen.text();
  const Shape_Source& s = *GetParam().source;
  EXPECT_NEAR(seen.picture(), s.shown_ratio, s.shown_ratio * SHAPED) << "preview: " << seen.text();
}

void Pixel_Shape::check_save(const Shape_Source& s, const fs::path& file, Check check) {
  const int mode = MODES[static_cast<int>(check)];
  request("multimedia.set_mode", L"{\"mode\":\"" + std::to_wstring(mode) + L"\"}");
  const bool joined = check == Check::JOIN || check == Check::CUT_AND_JOIN;
  const std::vector<fs::path> files =
      joined ? std::vector<fs::path>{file, file} : std::vector<fs::path>{file};
  const std::vector<int> ids = ids_of(add(files));
  ASSERT_EQ(ids.size(), files.size());
  for (int id : ids) ASSERT_GE(id, 0) << "refused";
  const fs::path folder = aro::test::make_temp_subdir("pixel-shape");
  // The cut's range begins between pictures.
  const bool cut = check == Check::CUT;
  const std::wstring state = encode(folder, "out.mp4", cut ? 400000 : 0, cut ? 1600000 : -1);
  ASSERT_FALSE(state.empty()) << "no end of the save";
  ASSERT_EQ(value(state, L"error"), L"") << "the save failed";
  const fs::path saved = folder / "out.mp4";
  // The container and the coded pictures say the same shape.
  const File_Shape said = file_pixel_shape(saved);
  ASSERT_GT(said.container, 0) << "the saved file reads as nothing";
  EXPECT_NEAR(said.container, said.coded, 0.001) << "the container and the pictures disagree";
  const double pixel = said.container;
  std::vector<double> times = {0.5};
  if (joined) times.push_back(SOURCE_S + 0.5);
  std::vector<Gray_Picture> pictures;
  ASSERT_TRUE(grab_pictures(saved, times, pictures));
  for (const Gray_Picture& picture : pictures) {
    SCOPED_TRACE("at " + std::to_string(picture.time_s) + " s");
    const Shape shape = measure(picture);
    // What the file's player shows: its stored pixels at the shape it says.
    EXPECT_NEAR(shape.disc() * pixel, 1.0, ROUND)
        << shape.text() << ", pixels " << pixel << " wide";
    // A slide-show's pictures may move over the frame.
    if (check != Check::SLIDE_SHOW) {
      EXPECT_NEAR(shape.picture() * pixel, s.shown_ratio, s.shown_ratio * SHAPED)
          << shape.text() << ", pixels " << pixel << " wide";
    }
  }
}

TEST_P(Pixel_Shape, ADiscStaysRound) {
  const Param& p = GetParam();
  const fs::path file = source_file(*p.source);
  ASSERT_FALSE(file.empty()) << "the file could not be made";
  // The file is what it says: the tool shows its disc round (but an
  // untagged one's).
  const fs::path tool = aro::test::make_temp_subdir("pixel-shape-tool") / "shown.png";
  ASSERT_TRUE(aro::test::run_ffmpeg({"-i", file.string(), "-vf",
                                     "scale=trunc(iw*sar/2)*2:ih,setsar=1,format=gray", "-frames:v",
                                     "1", tool.string()}));
  Gray_Picture shown;
  ASSERT_TRUE(grab_picture(tool, 0, shown));
  const Shape by_tool = measure(shown);
  if (p.source->tool_agrees) {
    ASSERT_NEAR(by_tool.disc(), 1.0, ROUND) << "the tool: " << by_tool.text();
    ASSERT_NEAR(by_tool.picture(), p.source->shown_ratio, p.source->shown_ratio * SHAPED)
        << "the tool: " << by_tool.text();
  } else {
    ASSERT_NEAR(by_tool.picture(), double(p.source->width) / p.source->height, 0.02)
        << "the tool: " << by_tool.text();
  }
  if (p.check == Check::THUMBNAIL_AND_PREVIEW)
    check_thumbnail_and_preview(file);
  else
    check_save(*p.source, file, p.check);
}

INSTANTIATE_TEST_SUITE_P(Sources, Pixel_Shape, ::testing::ValuesIn(all_params()),
                         [](const auto& info) {
                           return std::string(info.param.source->name) + "_" +
                                  CHECK_NAMES[static_cast<int>(info.param.check)];
                         });

}  // namespace
