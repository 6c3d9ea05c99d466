/*
 * Exercises a pool that lends decoders by media kind, with fakes standing in for real decoders.
 * The fixture's factory notes the kind of each decoder made and numbers it, and the fake's
 * destructor adds to a counter in the fixture, so a test can tell a reused decoder from a new one
 * and see how many the pool deleted. Decoders go back through the pool's give_back or through
 * their own release, which closes them first. acquire_decoder is tested on top of the same pool,
 * as the step that takes a decoder and opens it for a probe.
 */
#include "services/multimedia/decoder/decoder_pool.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "services/multimedia/decoder/acquire_decoder.h"
#include "services/multimedia/decoder/decoder.h"
#include "services/multimedia/media/media_probe.h"

namespace mm = mev::svc::multimedia;

namespace {

// A decoder that opens only the files it is told to and counts what
// happens to it.
class Fake_Decoder : public mm::CDecoder {
 public:
  // The deleted pointer refers to the fixture's counter, which outlives the decoders because each
  // test's pool is a local of the test body and is destroyed before the fixture.
  Fake_Decoder(bool picture, mm::CDecoderPool* pool, int serial, int* deleted)
      : CDecoder(pool), picture_(picture), serial_(serial), deleted_(deleted) {}
  ~Fake_Decoder() override { ++*deleted_; }

  int serial() const { return serial_; }
  std::string opened_file;
  std::string opened_format;
  int closes = 0;

  bool is_image() const override { return picture_; }
  int open(const std::string& file, const char* format_name) override {
    opened_file = file;
    // A null format name is recorded as an empty text, because a std::string cannot be built from
    // null.
    opened_format = format_name ? format_name : "";
    // The name alone decides the result: "/tmp/bad.mp4" fails with -1, and a name without "bad"
    // opens.
    return file.find("bad") != std::string::npos ? -1 : 0;
  }
  // Closes before going back, because once the pool has the decoder it may lend it to another
  // caller or delete it.
  int release() override {
    close();
    return_to_owner();
    return 0;
  }
  void close() override { ++closes; }
  int read_video_frame(AVFrame*) override { return mm::DECODER_EOF; }
  int64_t set_range(int64_t*, int64_t*) override { return 0; }
  void stop() override {}
  bool video_eof() override { return true; }
  double max_frame_duration() override { return 3600.0; }
  bool has_audio() override { return false; }
  bool has_video() override { return true; }
  int64_t duration() override { return 0; }
  AVRational frame_rate() override { return {10, 1}; }
  AVRational sample_aspect_ratio() override { return {1, 1}; }
  int pixel_format() override { return 0; }
  int width() override { return 0; }
  int height() override { return 0; }
  int sws_flags() override { return 4; }
  std::string pix_fmts_text() override { return {}; }

 private:
  bool picture_;
  int serial_;
  int* deleted_;
};

class DecoderPoolTest : public ::testing::Test {
 protected:
  std::unique_ptr<mm::CDecoderPool> make_pool(std::size_t pictures, std::size_t movies) {
    // The pool calls this factory again whenever it runs out of spares, not just while it is
    // built, so the captured fixture has to outlive the pool.
    return std::make_unique<mm::CDecoderPool>(
        [this](bool picture, mm::CDecoderPool* pool) -> mm::CDecoder* {
          // Noted before the decoder is built, so that the size used as its serial counts from 1.
          made_.push_back(picture);
          return new Fake_Decoder(picture, pool, static_cast<int>(made_.size()), &deleted_);
        },
        pictures, movies);
  }
  // The unchecked cast holds because the factory above makes nothing but Fake_Decoder.
  static Fake_Decoder* fake(mm::CDecoder* decoder) { return static_cast<Fake_Decoder*>(decoder); }

  std::vector<bool> made_;  // kind of every decoder made, in order
  int deleted_ = 0;
};

TEST_F(DecoderPoolTest, MakesPictureDecodersFirstAndHandsOutByKind) {
  auto pool = make_pool(2, 1);
  ASSERT_EQ(made_, (std::vector<bool>{true, true, false}));

  struct Case {
    int kind;
    int result;
    bool picture;
  };
  // Video, lavfi and audio all draw on the movie decoders; pictures have their own. An unknown
  // kind and the unlisted 4 are refused.
  const Case cases[] = {{mm::MEDIA_KIND_VIDEO, 0, false},    {mm::MEDIA_KIND_PICTURE, 0, true},
                        {mm::MEDIA_KIND_LAVFI, 0, false},    {mm::MEDIA_KIND_AUDIO, 0, false},
                        {mm::MEDIA_KIND_UNKNOWN, -1, false}, {4, -1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // Starts as a non-null dummy that is never dereferenced, so that the null check below proves a
    // refused take clears the pointer.
    mm::CDecoder* decoder = reinterpret_cast<mm::CDecoder*>(0x1);
    ASSERT_EQ(pool->take(c.kind, &decoder), c.result);
    if (c.result < 0) {
      EXPECT_EQ(decoder, nullptr);
      continue;
    }
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->is_image(), c.picture);
    EXPECT_EQ(decoder->owner(), pool.get());
    // Going back before the next case lets the single movie decoder serve all three movie kinds.
    EXPECT_EQ(pool->give_back(decoder), 0);
  }
  // Null is accepted as success and adds no spare, as the counts that follow show.
  EXPECT_EQ(pool->give_back(nullptr), 0);
  EXPECT_EQ(pool->spare_picture_decoders(), 2u);
  EXPECT_EQ(pool->spare_movie_decoders(), 1u);
  EXPECT_EQ(made_.size(), 3u);  // every take above found a spare decoder
}

// The prepared 60 are 50 picture and 10 movie decoders. The 51st picture take finds no spare, so
// one more is made, and the pool then keeps all 51 instead of dropping back to 50.
TEST_F(DecoderPoolTest, FiftyFirstPictureDecoderIsMadeAndAllComeBack) {
  auto pool = make_pool(mm::CDecoderPool::INITIAL_PICTURE_DECODERS,
                        mm::CDecoderPool::INITIAL_MOVIE_DECODERS);
  ASSERT_EQ(made_.size(), 60u);
  std::vector<mm::CDecoder*> taken;
  for (int i = 0; i < 51; ++i) {
    mm::CDecoder* decoder = nullptr;
    ASSERT_EQ(pool->take(mm::MEDIA_KIND_PICTURE, &decoder), 0);
    taken.push_back(decoder);
  }
  EXPECT_EQ(made_.size(), 61u);
  EXPECT_TRUE(made_.back());
  EXPECT_EQ(pool->spare_picture_decoders(), 0u);
  for (mm::CDecoder* decoder : taken) decoder->release();
  EXPECT_EQ(pool->spare_picture_decoders(), 51u);
  EXPECT_EQ(pool->spare_movie_decoders(), 10u);
  // Destroying the pool deletes its spares of both kinds: 51 + 10 = 61.
  pool.reset();
  EXPECT_EQ(deleted_, 61);
}

// Spares form a queue, not a stack: serials 3, 1 and 2 go back in that order and come out as 3, 1,
// 2, where a stack would give 2, 1, 3.
TEST_F(DecoderPoolTest, SpareDecodersComeOutInTheOrderTheyCameBack) {
  auto pool = make_pool(0, 3);
  mm::CDecoder* a = nullptr;
  mm::CDecoder* b = nullptr;
  mm::CDecoder* c = nullptr;
  ASSERT_EQ(pool->take(mm::MEDIA_KIND_VIDEO, &a), 0);
  ASSERT_EQ(pool->take(mm::MEDIA_KIND_AUDIO, &b), 0);
  ASSERT_EQ(pool->take(mm::MEDIA_KIND_LAVFI, &c), 0);
  EXPECT_EQ(fake(a)->serial(), 1);
  EXPECT_EQ(fake(c)->serial(), 3);
  pool->give_back(c);
  pool->give_back(a);
  pool->give_back(b);
  std::vector<int> order;
  std::vector<mm::CDecoder*> taken;
  for (int i = 0; i < 3; ++i) {
    mm::CDecoder* decoder = nullptr;
    ASSERT_EQ(pool->take(mm::MEDIA_KIND_VIDEO, &decoder), 0);
    taken.push_back(decoder);
    order.push_back(fake(decoder)->serial());
  }
  EXPECT_EQ(order, (std::vector<int>{3, 1, 2}));
  for (mm::CDecoder* decoder : taken) pool->give_back(decoder);
}

TEST_F(DecoderPoolTest, AcquireOpensWithTheKindsInputFormatAndKeepsTheProbe) {
  auto pool = make_pool(1, 1);
  mm::MediaProbe probe;
  // For lavfi the name is a filter description rather than a path, so the decoder has to be told
  // the input format by name.
  probe.file_name = "testsrc=duration=1";
  probe.media_kind = mm::MEDIA_KIND_LAVFI;
  probe.width = 320;
  mm::CDecoder* decoder = mm::acquire_decoder(probe, *pool);
  ASSERT_NE(decoder, nullptr);
  EXPECT_FALSE(decoder->is_image());
  EXPECT_EQ(fake(decoder)->opened_file, "testsrc=duration=1");
  EXPECT_EQ(fake(decoder)->opened_format, "lavfi");
  ASSERT_NE(decoder->media_probe(), nullptr);
  EXPECT_TRUE(*decoder->media_probe() == probe);
  decoder->release();

  probe.file_name = "/tmp/photo.jpg";
  probe.media_kind = mm::MEDIA_KIND_PICTURE;
  decoder = mm::acquire_decoder(probe, *pool);
  ASSERT_NE(decoder, nullptr);
  EXPECT_TRUE(decoder->is_image());
  // Empty here means that no input format was named for the picture.
  EXPECT_EQ(fake(decoder)->opened_format, "");
  decoder->release();
}

TEST_F(DecoderPoolTest, FailedProbeGetsNoDecoderAndFailedOpenGoesBackToThePool) {
  auto pool = make_pool(0, 1);
  mm::MediaProbe probe;
  probe.file_name = "/tmp/clip.mp4";
  // A probe whose kind was never set is turned down and the spare count stays at 1.
  EXPECT_EQ(mm::acquire_decoder(probe, *pool), nullptr);  // kind -1
  EXPECT_EQ(pool->spare_movie_decoders(), 1u);

  probe.media_kind = mm::MEDIA_KIND_VIDEO;
  probe.file_name = "/tmp/bad.mp4";
  // Here a decoder is taken but its open fails, so acquire_decoder itself has to return it;
  // otherwise the only movie decoder would be lost to the pool.
  EXPECT_EQ(mm::acquire_decoder(probe, *pool), nullptr);
  EXPECT_EQ(pool->spare_movie_decoders(), 1u);
  EXPECT_EQ(made_.size(), 1u);

  probe.file_name = "/tmp/good.mp4";
  mm::CDecoder* decoder = mm::acquire_decoder(probe, *pool);
  ASSERT_NE(decoder, nullptr);
  EXPECT_EQ(fake(decoder)->serial(), 1);  // the same decoder, handed out again
  EXPECT_GE(fake(decoder)->closes, 1);    // closed when it went back
  decoder->release();
}

}  // namespace

// The decoders a large project needed at once go once it is cleared: the
// pool keeps the numbers it was prepared with, and counts what is out.
TEST_F(DecoderPoolTest, TrimKeepsOnlyThePreparedSpares) {
  // With 1 picture and 2 movie decoders prepared, taking 5 movies makes 3 more and taking 2
  // pictures makes 1 more.
  auto pool = make_pool(1, 2);
  std::vector<mm::CDecoder*> taken;
  for (int i = 0; i < 5; ++i) {
    mm::CDecoder* decoder = nullptr;
    ASSERT_EQ(pool->take(mm::MEDIA_KIND_VIDEO, &decoder), 0);
    taken.push_back(decoder);
  }
  mm::CDecoder* pictures[2] = {};
  ASSERT_EQ(pool->take(mm::MEDIA_KIND_PICTURE, &pictures[0]), 0);
  ASSERT_EQ(pool->take(mm::MEDIA_KIND_PICTURE, &pictures[1]), 0);
  EXPECT_EQ(pool->movie_decoders_out(), 5u);
  // The five are all out together before the first goes back, which is what sets the peak.
  EXPECT_EQ(pool->peak_movie_decoders_out(), 5u);
  for (mm::CDecoder* decoder : taken) pool->give_back(decoder);
  for (mm::CDecoder* decoder : pictures) pool->give_back(decoder);
  EXPECT_EQ(pool->movie_decoders_out(), 0u);
  EXPECT_EQ(pool->spare_movie_decoders(), 5u);
  EXPECT_EQ(pool->spare_picture_decoders(), 2u);

  const int deleted_before = deleted_;
  pool->trim();
  EXPECT_EQ(pool->spare_movie_decoders(), 2u);
  EXPECT_EQ(pool->spare_picture_decoders(), 1u);
  // Three movie decoders and one picture decoder beyond the prepared numbers: 5 - 2 plus 2 - 1.
  EXPECT_EQ(deleted_ - deleted_before, 4);
  // Reset while nothing is out, so the peak reads 0 again.
  pool->reset_peak();
  EXPECT_EQ(pool->peak_movie_decoders_out(), 0u);
}
