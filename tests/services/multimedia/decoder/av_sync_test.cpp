/*
 * Measures how far pictures and sound drift apart when CMovieDecoder2 reads generated clips that
 * flash and beep on whole seconds. Each pass sets a range, starts the decoder and feeds its frames
 * to Flash_Finder and Beep_Finder, which turn them into lists of onset times in microseconds. The
 * tests compare those lists with each other or with the whole seconds. Both finders carry state
 * from frame to frame, so every pass needs fresh ones and frames in playing order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>

#include "services/multimedia/decoder/movie_decoder2.h"
#include "tests/services/multimedia/decoder/decoder_harness.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_env.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

namespace mm = mev::svc::multimedia;

namespace {

constexpr int OUT_RATE = 44100;

// Flash pictures: the first picture of each run of bright pictures.
struct Flash_Finder {
  std::vector<int64_t> onsets_us;
  // Kept between pictures, so a flash lasting several pictures is recorded once, at its first.
  bool in_flash = false;
  void see(const AVFrame* f) {
    int64_t sum = 0;
    for (int y = 0; y < f->height; y += 4) {
      const uint8_t* row = f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0];
      for (int x = 0; x < f->width; x += 4) sum += row[x];
    }
    // The loops read every fourth pixel of every fourth row; this divisor equals their count when
    // both sides are multiples of 4, as 40 * 30 = 1200 for 160x120.
    const double mean = static_cast<double>(sum) / ((f->height / 4) * (f->width / 4));
    const bool bright = mean > 128;
    if (bright && !in_flash) onsets_us.push_back(f->pts);
    in_flash = bright;
  }
};

// Resamples every sound frame to 44.1 kHz stereo 16-bit as the engine's
// sound path does, and finds where each beep begins.
struct Beep_Finder {
  SwrContext* swr = nullptr;
  // Only the first frame's time is used; later onsets are counted from it in output samples.
  int64_t first_us = AV_NOPTS_VALUE;
  int64_t out_samples = 0;
  // Starts as a full second of silence, so a beep on the very first sample still counts as an
  // onset.
  int64_t silent_run = OUT_RATE;
  std::vector<int64_t> onsets_us;
  ~Beep_Finder() { swr_free(&swr); }
  void see(const AVFrame* f) {
    // Set up from the first frame, so all frames given to one finder must share its format, rate
    // and layout.
    if (swr == nullptr) {
      AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
      swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, OUT_RATE,
                          const_cast<AVChannelLayout*>(&f->ch_layout),
                          static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
      swr_init(swr);
      // Sound pts count samples at the frame's own rate, whereas picture pts are already
      // microseconds.
      first_us = av_rescale(f->pts, 1000000, f->sample_rate);
    }
    std::vector<int16_t> out(static_cast<size_t>(f->nb_samples) * 2 + 256);
    uint8_t* planes[] = {reinterpret_cast<uint8_t*>(out.data())};
    int n = swr_convert(swr, planes, static_cast<int>(out.size() / 2),
                        const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
    for (int i = 0; i < n; ++i) {
      const bool loud = std::abs(out[static_cast<size_t>(i) * 2]) > 2000;
      // A tone swings through zero, so quiet samples occur inside a beep too. Only a loud sample
      // after more than 4410 quiet ones, a tenth of a second, begins a new beep.
      if (loud && silent_run > OUT_RATE / 10) {
        onsets_us.push_back(first_us + av_rescale(out_samples + i, 1000000, OUT_RATE));
      }
      silent_run = loud ? 0 : silent_run + 1;
    }
    // A negative result is an error code and must not move the clock back.
    out_samples += n > 0 ? n : 0;
  }
};

struct Sync_Case {
  const char* name;
  bool vfr;
  int64_t start_us, end_us;
};

TEST(AvSync, PicturesAndSoundStayWithinOneFrameAcrossTheRange) {
  if (!aro::test::ffmpeg_available()) GTEST_SKIP() << "the ffmpeg tool is missing";
  const Sync_Case cases[] = {
      {"48 kHz sound, constant frame rate, whole file", false, 0, -1},
      {"48 kHz sound, constant frame rate, from inside", false, 700000, 3900000},
      {"48 kHz sound, variable frame rate, whole file", true, 0, -1},
      {"48 kHz sound, variable frame rate, from inside", true, 1300000, 4100000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = aro::test::cached_fixture(
        c.vfr ? "flash_vfr.mp4" : "flash.mp4", [&](const std::filesystem::path& p) {
          return aro::test::make_flash_beep(
              p, 5.0, 25, 48000, 0.04,
              c.vfr ? aro::test::Frame_Timing::DROPPED : aro::test::Frame_Timing::CONSTANT);
        });
    ASSERT_FALSE(file.empty());
    mm::CMovieDecoder2 d;
    ASSERT_EQ(d.open(file.string(), nullptr), 0);
    EXPECT_EQ(d.variable_frame_rate(), c.vfr);
    int64_t s = c.start_us, e = c.end_us;
    // The range is passed by pointer and read back below: an end of -1 has to become the real end
    // for the expected seconds to come out.
    d.set_range(&s, &e);
    ASSERT_EQ(d.start(), 0);
    Flash_Finder flashes;
    Beep_Finder beeps;
    std::set<int64_t> gaps;
    int64_t last = AV_NOPTS_VALUE;
    auto got = aro::test::read_all(
        d, 20000,
        [&](const AVFrame* f) {
          if (last != AV_NOPTS_VALUE) gaps.insert(f->pts - last);
          last = f->pts;
          flashes.see(f);
        },
        [&](const AVFrame* f) { beeps.see(f); });
    ASSERT_FALSE(got.timed_out);
    if (c.vfr) {
      EXPECT_GT(gaps.size(), 1u);  // pictures really come at changing intervals
    }
    // One flash per whole second inside the range, each with its beep.
    const int64_t first_second = (s + 999999) / 1000000;
    // The last picture starts 40000 us before the end. For 700000 to 3900000 the first second
    // rounds up to 1 and the last is 3860000 / 1000000 = 3, so three flashes are expected.
    const int64_t last_second = (e - 40000) / 1000000;
    ASSERT_EQ(static_cast<int64_t>(flashes.onsets_us.size()), last_second - first_second + 1);
    // Must hold before the loop, which pairs both lists by index.
    ASSERT_EQ(flashes.onsets_us.size(), beeps.onsets_us.size());
    for (size_t i = 0; i < flashes.onsets_us.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(flashes.onsets_us[i], (first_second + static_cast<int64_t>(i)) * 1000000);
      EXPECT_LT(std::llabs(flashes.onsets_us[i] - beeps.onsets_us[i]), 40000);
    }
  }
}

// Opus sound in WebM carries a pre-skip (the encoder's delay) that Matroska
// counts into the sound's start time. Every pass from the start, the first
// or a later one (which seeks back), begins with the first sound packet less
// its pre-skip, and the beeps keep their place on the whole seconds.
TEST(AvSync, OpusSoundInWebMBeginsWithItsFirstSampleOnEveryPass) {
  if (!aro::test::ffmpeg_available()) GTEST_SKIP() << "the ffmpeg tool is missing";
  const auto file =
      aro::test::cached_fixture("flash_opus.webm", [](const std::filesystem::path& p) {
        return aro::test::make_flash_beep(p, 2.0, 25, 48000, 0.2);
      });
  ASSERT_FALSE(file.empty());
  mm::CMovieDecoder2 d;
  ASSERT_EQ(d.open(file.string(), nullptr), 0);
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    // Set anew for each pass, because set_range may have changed them.
    int64_t s = 0, e = -1;
    d.set_range(&s, &e);
    ASSERT_EQ(d.start(), 0);
    Beep_Finder beeps;
    int first_samples = 0;
    auto got = aro::test::read_all(d, 20000, {}, [&](const AVFrame* f) {
      if (first_samples == 0) first_samples = f->nb_samples;
      beeps.see(f);
    });
    ASSERT_FALSE(got.timed_out);
    // A 20 ms Opus packet less its 312 samples of pre-skip.
    EXPECT_EQ(first_samples, 960 - 312);
    ASSERT_EQ(beeps.onsets_us.size(), 2u);
    for (size_t i = 0; i < beeps.onsets_us.size(); ++i) {
      // Ignoring the pre-skip would shift the beeps by 312 / 48000 s, or 6500 us, well beyond this
      // tolerance.
      EXPECT_NEAR(static_cast<double>(beeps.onsets_us[i]), i * 1e6, 1500.0) << "beep " << i;
    }
    d.stop();
  }
}

}  // namespace
