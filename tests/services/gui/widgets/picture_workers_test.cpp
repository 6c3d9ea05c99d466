// The picture decoder lasts: one process decodes picture after picture,
// each on one thread whatever its size, and is replaced when it is killed,
// goes past a bound or answers what is no answer; its answers are read as
// input from outside.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>

#include "services/gui/widgets/bounded_picture.h"
#include "services/gui/widgets/picture_workers.h"
#include "tests/services/gui/widgets/ordinary_pictures.h"
#include "tests/services/gui/widgets/picture_decoders.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_env.h"

namespace {

using namespace std::chrono_literals;

QString ordinary(const std::string& label, const QSize& size) {
  return QString::fromStdString(
      aro::test::ordinary_picture_file(aro::test::ordinary_picture_named(label), size).string());
}

// No decoder of an earlier test is left to count.
void none_left() {
  endPictureWorkers();
  ASSERT_TRUE(aro::test::wait_for([] { return aro::test::picture_decoder_pids().empty(); }))
      << "a decoder outlived its end";
}

TEST(PictureWorkers, OneDecoderTakesPictureAfterPictureEachOnOneThread) {
  none_left();
  const QString tile = ordinary("PNG 8-bit RGB", {16, 16});
  ASSERT_FALSE(readBoundedPicture(tile, {80, 80}).image.isNull());
  const std::vector<pid_t> decoders = aro::test::picture_decoder_pids();
  ASSERT_EQ(decoders.size(), 1u);
  const int threads = aro::test::thread_count(decoders[0]);
  // The large ones are scaled and converted where Qt shares the work out
  // to as many threads as the machine has.
  const struct {
    const char* kind;
    QSize made;
    QSize box;
  } pictures[] = {
      {"GIF", {1024, 1024}, {80, 80}},
      {"BMP 24-bit", {2048, 2048}, {640, 360}},
      {"PNG 16-bit RGBA", {2048, 2048}, {80, 80}},
      {"JPEG progressive", {2048, 2048}, {80, 80}},
      {"PNG 8-bit RGB", {16, 16}, {80, 80}},
  };
  for (const auto& p : pictures) {
    SCOPED_TRACE(p.kind);
    EXPECT_FALSE(readBoundedPicture(ordinary(p.kind, p.made), p.box).image.isNull());
    EXPECT_EQ(aro::test::picture_decoder_pids(), decoders);
    EXPECT_EQ(aro::test::thread_count(decoders[0]), threads);
  }
}

// Decoders started ahead of the pictures have the memory of the largest
// ready: the first picture at the pixel limit has no more pages mapped for
// it than a later one, where it would otherwise map the whole picture's.
TEST(PictureWorkers, ADecoderStartedAheadHasTheMemoryOfItsFirstLargePictureReady) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // A sanitizer's allocator keeps memory its own way and maps its shadow
  // on first touch.
  GTEST_SKIP() << "a sanitizer's allocator maps memory its own way";
#endif
  none_left();
  readyBoundedPictureDecoders();
  std::vector<pid_t> decoders;
  ASSERT_TRUE(aro::test::wait_for(
      [&] { return (decoders = aro::test::picture_decoder_pids()).size() == 2; }, 60s));
  // Ready: each waits for a picture, and has mapped nothing since it was
  // last looked at.
  long faults = -1;
  const auto all_faults = [&] {
    long sum = 0;
    for (pid_t pid : decoders) sum += aro::test::minor_faults(pid);
    return sum;
  };
  ASSERT_TRUE(aro::test::wait_for(
      [&] {
        const long before = faults;
        faults = all_faults();
        return std::all_of(decoders.begin(), decoders.end(), aro::test::all_asleep) &&
               faults == before;
      },
      120s));
  // 2048x2048 at four bytes a pixel: 4096 pages.
  constexpr long k_picture_pages = 2048L * 2048 * 4 / 4096;
  const QString large = ordinary("GIF", {2048, 2048});
  ASSERT_FALSE(readBoundedPicture(large, {80, 80}).image.isNull());
  EXPECT_LT(all_faults() - faults, k_picture_pages / 4);
  EXPECT_EQ(aro::test::picture_decoder_pids(), decoders);
}

TEST(PictureWorkers, ADecoderThatIsKilledIsReplaced) {
  none_left();
  const QString tile = ordinary("JPEG baseline", {16, 16});
  ASSERT_FALSE(readBoundedPicture(tile, {80, 80}).image.isNull());
  const std::vector<pid_t> first = aro::test::picture_decoder_pids();
  ASSERT_EQ(first.size(), 1u);
  ::kill(first[0], SIGKILL);
  ASSERT_TRUE(aro::test::wait_for([&] { return aro::test::all_ended(first); }));
  aro::test::Log_Capture log;
  const BoundedPicture picture = readBoundedPicture(tile, {80, 80});
  EXPECT_FALSE(picture.image.isNull()) << picture.reason.toStdString();
  EXPECT_EQ(log.lines_with("readBoundedPicture"), 0u) << log.text();
  const std::vector<pid_t> second = aro::test::picture_decoder_pids();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(second, first);
}

// Decoders that answer nonsense, too much, or nothing: the picture is
// refused with the reason, soon, and the next picture has a decoder that
// works.
TEST(PictureWorkers, AnAnswerThatIsNoneIsRefusedAndItsDecoderReplaced) {
  const QString tile = ordinary("PNG 8-bit RGB", {16, 16});
  const struct {
    const char* label;
    const char* script;
    const char* reason;
  } decoders[] = {
      {"a frame longer than any answer", "printf '\\377\\377\\377\\177'; exec sleep 600",
       "got no answer its decoder could read"},
      {"a frame that is no answer", "printf '\\010\\000\\000\\000nonsense'; exec sleep 600",
       "got no answer its decoder could read"},
      {"a frame cut short", "printf '\\100\\000\\000\\000aro-picture'; exit 0",
       "ended its decoder (status 0)"},
      {"no answer at all", "exit 5", "ended its decoder (status 5)"},
  };
  for (const auto& d : decoders) {
    SCOPED_TRACE(d.label);
    const auto program = aro::test::make_temp_subdir("decoder") / "decoder";
    std::ofstream(program) << "#!/bin/sh\n" << d.script << "\n";
    ::chmod(program.c_str(), 0700);
    {
      aro::test::Env_Override decoder("ARO_PICTURE_DECODER", program.string());
      aro::test::Log_Capture log;
      const BoundedPicture picture = readBoundedPicture(tile, {80, 80});
      EXPECT_TRUE(picture.refused);
      EXPECT_TRUE(picture.image.isNull());
      EXPECT_EQ(log.lines_with(d.reason), 1u) << log.text();
    }
    EXPECT_FALSE(readBoundedPicture(tile, {80, 80}).image.isNull());
  }
}

// A decoder that holds a picture without working on it (stopped, or
// waiting on what never comes) is ended once it has waited the time: the
// picture is refused with why, and the next picture has a decoder that
// works.
TEST(PictureWorkers, ADecoderThatWaitsWithoutDecodingIsEndedAfterTheTime) {
  none_left();
  const QString tile = ordinary("PNG 8-bit RGB", {16, 16});
  const auto folder = aro::test::make_temp_subdir("decoder");
  const auto program = folder / "decoder";
  const auto pid_file = folder / "pid";
  std::ofstream(program) << "#!/bin/sh\necho $$ > '" << pid_file.string() << "'\nexec sleep 600\n";
  ::chmod(program.c_str(), 0700);
  setPictureDecodeWallMs(300);
  {
    aro::test::Env_Override decoder("ARO_PICTURE_DECODER", program.string());
    aro::test::Log_Capture log;
    // Without the rule the decode would wait for ever: given up here
    // instead, long after the time.
    const auto given_up = std::chrono::steady_clock::now() + 120s;
    const BoundedPicture picture = readBoundedPicture(
        tile, {80, 80}, [&] { return std::chrono::steady_clock::now() > given_up; });
    EXPECT_TRUE(picture.refused);
    EXPECT_TRUE(picture.image.isNull());
    EXPECT_EQ(log.lines_with("held its decoder 300 ms without decoding"), 1u) << log.text();
  }
  setPictureDecodeWallMs(0);
  // A decoder ended before its shell wrote the file has left nothing.
  pid_t held = 0;
  std::ifstream(pid_file) >> held;
  if (held > 0)
    EXPECT_TRUE(aro::test::wait_for([&] { return aro::test::all_ended({held}); }))
        << "the decoder that waited was left";
  EXPECT_FALSE(readBoundedPicture(tile, {80, 80}).image.isNull());
}

}  // namespace
