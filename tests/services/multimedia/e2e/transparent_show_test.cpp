// A long slide-show of transparent photos among others: whatever colour
// their transparent pixels hold never shows, neither in a photo nor in the
// blurred copy of it that fills the sides, in any photo of the show (later
// ones decoded again after leaving the window of kept pictures included),
// whatever way the photo keeps its transparency; the sides show what the
// photo shows in its middle.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/services/multimedia/e2e/e2e_support.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;
using namespace aro::test::e2e;

namespace {

constexpr int PHOTOS = 20;
constexpr double PHOTO_S = 4.0;

// Transparent everywhere but a blue middle; the transparent pixels hold a
// vivid yellow (green in the palette kind). Stored in three ways: 8-bit,
// 16-bit and a palette.
std::string transparent_photo(const std::string& format) {
  const std::string inside = "between(X,W/3,2*W/3)*between(Y,H/3,2*H/3)";
  return "color=c=black:size=800x600:d=0.04,format=rgba,geq=r='if(" + inside + ",30,253)':g='if(" +
         inside + ",60,217)':b='if(" + inside + ",200,2)':a='if(" + inside + ",255,0)'" + format;
}

class Transparent_Show : public Engine_Test {};

TEST_F(Transparent_Show, NoPhotoShowsTheColourItsTransparentPixelsHold) {
  const fs::path dir = aro::test::make_temp_subdir("transparent-show");
  const std::string kinds[] = {
      ",format=rgba", ",format=rgba64be",
      ",split[a][b];[a]palettegen=reserve_transparent=1[p];[b][p]paletteuse"};
  std::vector<fs::path> photos;
  for (int i = 0; i < PHOTOS; ++i) {
    // The odd photos are the transparent ones, the last one among them.
    const bool transparent = i % 2 == 1;
    const fs::path photo = dir / ("p" + std::to_string(100 + i) + (transparent ? ".png" : ".jpg"));
    const std::string source =
        transparent ? transparent_photo(kinds[(i / 2) % 3]) : "color=c=0x208020:size=1280x720";
    ASSERT_TRUE(aro::test::run_ffmpeg(
        {"-f", "lavfi", "-i", source, "-frames:v", "1", "-update", "1", photo.string()}));
    photos.push_back(photo);
  }
  request("multimedia.set_mode", L"{\"mode\":\"1\"}");
  ASSERT_EQ(ids_of(add(photos)).size(), photos.size());
  const fs::path out = aro::test::make_temp_subdir("transparent-show-out");
  const std::wstring state = encode(out, "show.mp4");
  ASSERT_EQ(value(state, L"error"), L"");

  std::vector<double> times;
  for (int i = 1; i < PHOTOS; i += 2) times.push_back((i + 0.5) * PHOTO_S);
  times.push_back(78.0);
  std::sort(times.begin(), times.end());
  std::vector<Gray_Picture> pictures;
  ASSERT_TRUE(grab_pictures(out / "show.mp4", times, pictures));
  for (const Gray_Picture& picture : pictures) {
    SCOPED_TRACE(picture.time_s);
    // The 4:3 photo stands in the middle of the wider frame; the sides are
    // its blurred copy: black and dark blue, never the yellow (luma ~190).
    const int fitted = picture.height * 4 / 3;
    const int side = (picture.width - fitted) / 2;
    ASSERT_GT(side, 8);
    int brightest = 0;
    for (int y = 0; y < picture.height; ++y) {
      for (int x = 0; x < side - 4; ++x) {
        brightest = std::max<int>(brightest, picture.at(x, y));
        brightest = std::max<int>(brightest, picture.at(picture.width - 1 - x, y));
      }
    }
    EXPECT_LT(brightest, 110) << "the hidden colour shows beside the photo";
    // The photo's own transparent corner is black too.
    EXPECT_LT(static_cast<int>(picture.at(side + 8, 8)), 40);
  }
}

// The colour of a saved picture: the mean of the square of side 2r+1
// around (x, y) of the picture at at_s, as the tool decodes it.
struct Rgb {
  int r = -1, g = -1, b = -1;
};
Rgb colour_at(const fs::path& file, double at_s, int x, int y, int r = 2) {
  const fs::path raw = aro::test::make_temp_subdir("transparent-rgb") / "picture.rgb";
  if (!aro::test::run_ffmpeg(
          {"-ss", std::to_string(at_s), "-i", file.string(), "-frames:v", "1", "-vf",
           "crop=" + std::to_string(2 * r + 1) + ":" + std::to_string(2 * r + 1) + ":" +
               std::to_string(x - r) + ":" + std::to_string(y - r),
           "-pix_fmt", "rgb24", "-f", "rawvideo", raw.string()}))
    return {};
  const std::string bytes = aro::test::read_file(raw);
  const size_t pixels = bytes.size() / 3;
  if (pixels == 0) return {};
  long sum[3] = {0, 0, 0};
  for (size_t i = 0; i < pixels * 3; ++i) sum[i % 3] += static_cast<unsigned char>(bytes[i]);
  return {static_cast<int>(sum[0] / static_cast<long>(pixels)),
          static_cast<int>(sum[1] / static_cast<long>(pixels)),
          static_cast<int>(sum[2] / static_cast<long>(pixels))};
}

std::string text(const Rgb& c) {
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

bool near(const Rgb& a, const Rgb& b, int by) {
  return std::abs(a.r - b.r) <= by && std::abs(a.g - b.g) <= by && std::abs(a.b - b.b) <= by;
}

// An 800 x 600 photo, opaque only in a central disc of `radius` (the
// disc's colour), its transparent pixels holding another colour; `store`
// ends the graph with the format the file keeps.
std::string disc_photo(const Rgb& disc, const Rgb& hidden, const std::string& store,
                       int radius = 250) {
  const std::string inside = "lt(hypot(X-400,Y-300)," + std::to_string(radius) + ")";
  auto channel = [&](char name, int in, int out) {
    return std::string(1, name) + "='if(" + inside + "," + std::to_string(in) + "," +
           std::to_string(out) + ")'";
  };
  return "color=c=yellow@1.0:s=800x600:d=0.04,format=rgba,geq=" + channel('r', disc.r, hidden.r) +
         ":" + channel('g', disc.g, hidden.g) + ":" + channel('b', disc.b, hidden.b) + ":a='if(" +
         inside + ",255,0)'" + store;
}

const Rgb YELLOW{255, 220, 0};
const Rgb BLUE{30, 60, 200};

// The opaque photo of 960 x 540 that makes a slide-show 960 x 536, as the
// show the transparent photo was reported in.
fs::path opaque_photo(const fs::path& dir) {
  const fs::path photo = dir / "opaque.jpg";
  if (!aro::test::run_ffmpeg({"-f", "lavfi", "-i", "color=c=0x208020:size=960x540", "-frames:v",
                              "1", "-update", "1", photo.string()}))
    return {};
  return photo;
}

// A slide-show whose last photos are transparent but for a disc in their
// middle: the blurred copy of the photo's middle that fills the sides
// shows the disc's colour (the middle lies inside the disc), whatever
// colour the transparent pixels hide. The photo the show was reported with
// (a yellow disc over hidden yellow, made as below; the 20th photo of a
// 960 x 536 show, whose sides were yellow at 78 s) shows yellow sides
// because its disc is yellow; the same photo with a blue disc shows blue
// sides.
TEST_F(Transparent_Show, TheSidesShowTheDiscAsThePhotoShowsIt) {
  const fs::path dir = aro::test::make_temp_subdir("transparent-disc");
  const fs::path opaque = opaque_photo(dir);
  ASSERT_FALSE(opaque.empty());
  const fs::path blue_disc = dir / "p3_alpha.png";
  ASSERT_TRUE(aro::test::run_ffmpeg(
      {"-f", "lavfi", "-i", disc_photo(BLUE, YELLOW, ""), "-frames:v", "1", blue_disc.string()}));
  // Made as it was reported.
  const fs::path reported = dir / "p4_alpha.png";
  ASSERT_TRUE(aro::test::run_ffmpeg(
      {"-f", "lavfi", "-i",
       "color=c=yellow@1.0:s=800x600,format=rgba,geq=r='255':g='220':b='0':a='if(lt(hypot(X-400,"
       "Y-300),250),255,0)'",
       "-frames:v", "1", reported.string()}));
  request("multimedia.set_mode", L"{\"mode\":\"1\"}");
  ASSERT_EQ(ids_of(add({opaque, blue_disc, reported})).size(), 3u);
  const fs::path out = aro::test::make_temp_subdir("transparent-disc-out");
  ASSERT_EQ(value(encode(out, "show.mp4"), L"error"), L"");
  Gray_Picture frame;
  ASSERT_TRUE(grab_picture(out / "show.mp4", 1.0, frame));
  ASSERT_EQ(frame.width, 960);
  ASSERT_EQ(frame.height, 536);

  // The middle of the blue disc's photo, then of the reported one.
  const struct {
    double at_s;
    Rgb disc;
  } shows[] = {{1.5 * PHOTO_S, BLUE}, {2.5 * PHOTO_S, YELLOW}};
  for (const auto& show : shows) {
    SCOPED_TRACE(show.at_s);
    const Rgb side = colour_at(out / "show.mp4", show.at_s, 4, 268);
    EXPECT_TRUE(near(side, show.disc, 40)) << "the side at (4,268) is " << text(side);
    // The photo's transparent corner is black, its disc its own colour.
    const Rgb corner = colour_at(out / "show.mp4", show.at_s, 130, 10);
    EXPECT_TRUE(near(corner, {0, 0, 0}, 24)) << "the corner is " << text(corner);
    const Rgb middle = colour_at(out / "show.mp4", show.at_s, 480, 268);
    EXPECT_TRUE(near(middle, show.disc, 40)) << "the disc is " << text(middle);
  }
}

// Every way a photo keeps transparency: what the transparent pixels hide
// (yellow; white in the grey kind; the palette's own in the palette kind)
// never shows, neither in the photo nor beside it. The disc is small: the
// part of the photo's middle that the sides are made from lies outside it,
// where the photo shows black; no channel of the sides is brighter than
// the disc's.
struct Alpha_Kind {
  const char* name;
  Rgb disc;
  Rgb hidden;
  const char* store;  // the end of the graph: the format the file keeps
};
void PrintTo(const Alpha_Kind& kind, std::ostream* out) { *out << kind.name; }

const Alpha_Kind ALPHA_KINDS[] = {
    {"rgba_png", BLUE, YELLOW, ",format=rgba"},
    {"rgba64_png", BLUE, YELLOW, ",format=rgba64be"},
    {"palette_png", BLUE, YELLOW,
     ",split[a][b];[a]palettegen=reserve_transparent=1[p];[b][p]paletteuse"},
    {"grey_alpha_png", {60, 60, 60}, {255, 255, 255}, ",format=ya8"},
    {"bgra32_bmp", BLUE, YELLOW, ",format=bgra"},
};

// Smaller than the photo's middle the sides are made from.
constexpr int SMALL_DISC = 120;

class Transparent_Kind : public Engine_Test, public ::testing::WithParamInterface<Alpha_Kind> {};

TEST_P(Transparent_Kind, ShowsNoHiddenColourBeside) {
  const Alpha_Kind& kind = GetParam();
  const fs::path dir = aro::test::make_temp_subdir("transparent-kind");
  const fs::path opaque = opaque_photo(dir);
  ASSERT_FALSE(opaque.empty());
  std::string name = kind.name;
  name[name.rfind('_')] = '.';
  const fs::path photo = dir / name;
  ASSERT_TRUE(aro::test::run_ffmpeg({"-f", "lavfi", "-i",
                                     disc_photo(kind.disc, kind.hidden, kind.store, SMALL_DISC),
                                     "-frames:v", "1", "-update", "1", photo.string()}));
  request("multimedia.set_mode", L"{\"mode\":\"1\"}");
  ASSERT_EQ(ids_of(add({opaque, photo})).size(), 2u);
  const fs::path out = aro::test::make_temp_subdir("transparent-kind-out");
  ASSERT_EQ(value(encode(out, "show.mp4"), L"error"), L"");
  const double at_s = 1.5 * PHOTO_S;
  const Rgb side = colour_at(out / "show.mp4", at_s, 4, 268);
  EXPECT_TRUE(side.r >= 0 && side.r <= kind.disc.r + 20 && side.g <= kind.disc.g + 20 &&
              side.b <= kind.disc.b + 20)
      << "the side at (4,268) is " << text(side);
  const Rgb corner = colour_at(out / "show.mp4", at_s, 130, 10);
  EXPECT_TRUE(near(corner, {0, 0, 0}, 24)) << "the corner is " << text(corner);
  const Rgb middle = colour_at(out / "show.mp4", at_s, 480, 268);
  EXPECT_TRUE(near(middle, kind.disc, 40)) << "the disc is " << text(middle);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Transparent_Kind, ::testing::ValuesIn(ALPHA_KINDS),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
