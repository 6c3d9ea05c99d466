#include "services/multimedia/decoder/picture_decoder_shelf.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "services/multimedia/decoder/movie_decoder2.h"
#include "tests/services/multimedia/decoder/decoder_harness.h"
#include "tests/support/media_fixture.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

namespace mm = mev::svc::multimedia;
using aro::test::Clip_Spec;

namespace {

// 2 s of testsrc2 at 320x240, H.264 in MP4 (parameter sets out of band);
// extra output options make a clip of other content with the same
// parameter sets, or another kind of file.
std::filesystem::path clip(const std::string& name, std::vector<std::string> extra = {},
                           int width = 320) {
  return aro::test::cached_fixture(name, [&](const std::filesystem::path& p) {
    Clip_Spec spec;
    spec.width = width;
    spec.height = width * 3 / 4;
    spec.gop = 25;
    spec.extra_args = std::move(extra);
    return aro::test::make_clip(p, spec);
  });
}

std::filesystem::path plain() { return clip("shelf_plain.mp4"); }
std::filesystem::path negated() { return clip("shelf_negated.mp4", {"-vf", "negate"}); }

// A digest of a picture's planes, row by row.
uint64_t digest(const AVFrame* frame) {
  uint64_t h = 1469598103934665603ull;
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
  for (int plane = 0; plane < 3 && frame->data[plane] != nullptr; ++plane) {
    const int rows = plane == 0 ? frame->height : AV_CEIL_RSHIFT(frame->height, d->log2_chroma_h);
    const int bytes = plane == 0 ? frame->width : AV_CEIL_RSHIFT(frame->width, d->log2_chroma_w);
    for (int y = 0; y < rows; ++y) {
      const uint8_t* row = frame->data[plane] + static_cast<ptrdiff_t>(y) * frame->linesize[plane];
      for (int x = 0; x < bytes; ++x) h = (h ^ row[x]) * 1099511628211ull;
    }
  }
  return h;
}

struct Pictures {
  std::vector<int64_t> times_us;
  std::vector<uint64_t> digests;
};

// Opens file, reads at most max_frames of its pictures and closes it.
Pictures read_file(const std::filesystem::path& file, int max_frames = 1 << 20) {
  Pictures got;
  mm::CMovieDecoder2 decoder;
  EXPECT_EQ(decoder.open(file.string(), nullptr), 0) << file;
  int64_t s = 0, e = -1;
  decoder.set_range(&s, &e);
  EXPECT_EQ(decoder.start(), 0);
  const auto streams = aro::test::read_all(
      decoder, 60000, [&](const AVFrame* f) { got.digests.push_back(digest(f)); }, {}, max_frames);
  EXPECT_FALSE(streams.timed_out);
  got.times_us = streams.video_us;
  return got;
}

class PictureDecoderShelf : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!aro::test::ffmpeg_available()) GTEST_SKIP() << "the ffmpeg tool is missing";
    mm::Picture_Decoder_Shelf::instance().clear();
  }
  void TearDown() override { mm::Picture_Decoder_Shelf::instance().clear(); }
};

// A decoder kept from a clip read whole or left half-way (a cut) gives the
// next clip alike exactly the pictures, at the times, a new decoder gives.
TEST_F(PictureDecoderShelf, KeptDecoderGivesTheNextClipWhatANewOneGives) {
  auto& shelf = mm::Picture_Decoder_Shelf::instance();
  const Pictures fresh = read_file(negated());
  ASSERT_EQ(fresh.times_us.size(), 50u);
  ASSERT_EQ(fresh.digests.size(), 50u);
  for (const int first_read : {1 << 20, 10, 1}) {
    SCOPED_TRACE("first clip read to picture " + std::to_string(first_read));
    shelf.clear();
    read_file(plain(), first_read);
    ASSERT_TRUE(shelf.holding());
    const std::size_t taken = shelf.taken_count();
    const Pictures again = read_file(negated());
    EXPECT_EQ(shelf.taken_count(), taken + 1);
    EXPECT_EQ(again.times_us, fresh.times_us);
    EXPECT_EQ(again.digests, fresh.digests);
  }
}

struct Next_Case {
  const char* name;
  std::filesystem::path (*file)();
  bool taken;
};

// Only a stream with the same parameter sets, size and format takes the
// kept decoder; a TS, whose parameter sets come in its packets, never does.
TEST_F(PictureDecoderShelf, OnlyAStreamAlikeTakesTheKeptDecoder) {
  const Next_Case cases[] = {
      {"other content, same settings", negated, true},
      {"another size", [] { return clip("shelf_small.mp4", {}, 160); }, false},
      {"other parameter sets",
       [] {
         return clip("shelf_refs.mp4", {"-x264-params", "ref=3"});
       },
       false},
      {"the same clip in TS", [] { return clip("shelf_plain.ts"); }, false},
  };
  auto& shelf = mm::Picture_Decoder_Shelf::instance();
  for (const Next_Case& c : cases) {
    SCOPED_TRACE(c.name);
    shelf.clear();
    read_file(plain(), 5);
    ASSERT_TRUE(shelf.holding());
    const std::size_t taken = shelf.taken_count();
    const Pictures next = read_file(c.file());
    EXPECT_EQ(shelf.taken_count(), taken + (c.taken ? 1 : 0));
    EXPECT_EQ(next.times_us.size(), 50u);
  }
}

}  // namespace
