// What the check of an outside picture's bytes reads of each kind: its
// size from the headers alone, whether its data end before the picture
// does, and no picture in a file of another kind that begins like one.

#include <gtest/gtest.h>

#include <string>

#include "common/picture/picture_payload.h"
#include "tests/services/gui/widgets/outside_pictures.h"

namespace {

using picture_payload::Kind;

TEST(PicturePayload, ReadsTheSizeAndACutOfEachKind) {
  const std::string png = aro::test::blank_png(300, 200);
  const std::string jpeg = aro::test::jpeg_of(48);
  const std::string gif = aro::test::gif_of_frames(3);
  const std::string icon = aro::test::icon_holding(aro::test::blank_png(40, 30), 16);
  const struct {
    const char* label;
    std::string bytes;
    Kind kind;
    uint32_t width;
    uint32_t height;
    bool partial;
  } cases[] = {
      {"a PNG", png, Kind::png, 300, 200, false},
      {"a PNG without its end", png.substr(0, png.size() - 12), Kind::png, 300, 200, true},
      {"a PNG cut in its data", png.substr(0, png.size() - 20), Kind::png, 300, 200, true},
      {"a JPEG", jpeg, Kind::jpeg, 48, 48, false},
      {"a JPEG cut in its data", jpeg.substr(0, jpeg.size() / 2), Kind::jpeg, 48, 48, true},
      {"a GIF", gif, Kind::gif, 1, 1, false},
      {"a GIF cut in a picture", gif.substr(0, gif.size() - 4), Kind::gif, 1, 1, true},
      {"an icon holding a PNG", icon, Kind::icon, 40, 30, false},
      {"an icon whose PNG is cut", icon.substr(0, icon.size() - 12), Kind::icon, 40, 30, true},
      // A movie whose first box is 256 bytes long begins as an icon
      // directory does; a text may begin with "BM".
      {"a movie", std::string("\0\0\x01\0ftypisom\0\0\x02\0isomiso2avc1mp41", 32), Kind::unknown, 0,
       0, false},
      {"a text", "BMW owners' club, minutes of the meeting", Kind::unknown, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const picture_payload::Check check = picture_payload::check_picture(c.bytes, {});
    EXPECT_EQ(check.kind, c.kind);
    EXPECT_EQ(check.width, c.width);
    EXPECT_EQ(check.height, c.height);
    EXPECT_EQ(check.partial, c.partial);
    EXPECT_EQ(check.refusal, "");
  }
}

}  // namespace
