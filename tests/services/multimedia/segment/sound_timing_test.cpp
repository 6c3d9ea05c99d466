/*
 * Feeds hand-made sound frames to Sound_Timing and checks that what comes out is one unbroken run
 * of samples over the asked range. Both tests follow the same order: start with a format and a
 * range, take a frame, call next until it gives no more, and finish when the sound is over. The
 * table cases write the output as a short text of runs, so that gaps, overlaps and cuts can be
 * compared exactly. The last test changes the input format mid-way and measures length, silence
 * and loudness instead.
 */
#include "services/multimedia/segment/sound_timing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include "services/multimedia/media/av_handles.h"

namespace mm = mev::svc::multimedia;

namespace {

// One sample a millisecond, so that sample numbers read as milliseconds.
constexpr int RATE = 1000;
constexpr int64_t NO_TIME = mm::Sound_Timing::NO_TIME;

mm::Audio_Params mono_s16() {
  mm::Audio_Params params;
  params.sample_format = AV_SAMPLE_FMT_S16;
  params.sample_rate = RATE;
  params.channels = 1;
  params.channel_layout = AV_CH_LAYOUT_MONO;
  return params;
}

// A decoded frame of n samples at pts, each sample holding 1000 plus its
// own time; 0 is silence.
mm::Av_Frame_Ptr sound(int64_t pts, int n, int rate = RATE) {
  mm::Av_Frame_Ptr frame(av_frame_alloc());
  frame->format = AV_SAMPLE_FMT_S16;
  frame->sample_rate = rate;
  av_channel_layout_default(&frame->ch_layout, 1);
  frame->nb_samples = n;
  EXPECT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
  auto* data = reinterpret_cast<int16_t*>(frame->data[0]);
  // The offset of 1000 keeps time 0 apart from silence: at pts 50 the first sample is 1050. Times
  // must stay below 31768 to fit 16 bits.
  for (int i = 0; i < n; ++i) data[i] = static_cast<int16_t>(1000 + pts + i);
  frame->pts = pts;
  return frame;
}

struct Input {
  int64_t pts;
  int samples;
  int rate = RATE;
};

// The samples given, as a line of runs: "s30" for 30 samples of silence,
// "80-129" for the samples that came from times 80 to 129.
std::string run(int64_t from, int64_t to, const std::vector<Input>& inputs, bool finish) {
  mm::Sound_Timing timing;
  // The range is given in microseconds, so 20 ms becomes 20000; NO_TIME is a marker and must pass
  // unscaled.
  timing.start(mono_s16(), from == NO_TIME ? NO_TIME : from * 1000,
               to == NO_TIME ? NO_TIME : to * 1000);
  std::vector<int> samples;
  // Output pts count samples on the timeline, not from the range start: a range from 20 must begin
  // with pts 20.
  int64_t expected_pts = from == NO_TIME ? 0 : from;
  mm::Av_Frame_Ptr out(av_frame_alloc());
  auto drain = [&] {
    // One frame taken may give several frames or none, so this reads until next has nothing left.
    while (timing.next(out.get())) {
      EXPECT_EQ(out->pts, expected_pts);
      expected_pts += out->nb_samples;
      const auto* data = reinterpret_cast<const int16_t*>(out->data[0]);
      samples.insert(samples.end(), data, data + out->nb_samples);
      av_frame_unref(out.get());
    }
  };
  for (const Input& in : inputs) {
    mm::Av_Frame_Ptr frame = sound(in.pts, in.samples, in.rate);
    timing.take(frame.get());
    drain();
  }
  if (finish) {
    // Only the cases that finish expect silence after the last sound, up to the range end.
    timing.finish();
    drain();
  }
  std::string text;
  // Each turn consumes one run and leaves j just past it. A step other than +1 starts a new run,
  // so 1049 followed by 1051 reads as "0-49 51-100".
  for (size_t i = 0; i < samples.size();) {
    size_t j = i;
    if (samples[i] == 0) {
      while (j < samples.size() && samples[j] == 0) ++j;
      text += " s" + std::to_string(j - i);
    } else {
      while (j + 1 < samples.size() && samples[j + 1] == samples[j] + 1) ++j;
      text += " " + std::to_string(samples[i] - 1000) + "-" + std::to_string(samples[j] - 1000);
      ++j;
    }
    i = j;
  }
  // Every run was added with a leading space; substr(1) would throw on an empty text.
  return text.empty() ? text : text.substr(1);
}

struct Timing_Case {
  const char* name;
  int64_t from_ms;
  int64_t to_ms;
  std::vector<Input> inputs;
  bool finish;
  const char* expected;
};

// With 0-49 given, a frame at 30 loses its first 20 samples, while one at 51 is joined on without
// silence. The 2000 Hz frame, counted on its own clock, covers 25 to 50 ms, which was already
// given, so 50 to 99 is silence.
const Timing_Case CASES[] = {
    {"continuous", 0, NO_TIME, {{0, 50}, {50, 50}}, false, "0-99"},
    {"lost_frame_becomes_silence", 0, NO_TIME, {{0, 50}, {100, 50}}, false, "0-49 s50 100-149"},
    {"repeated_samples_are_cut", 0, NO_TIME, {{0, 50}, {30, 50}}, false, "0-79"},
    {"frame_wholly_given_before_is_dropped",
     0,
     NO_TIME,
     {{0, 50}, {10, 20}, {50, 10}},
     false,
     "0-59"},
    {"sound_beginning_after_the_range_start", 20, NO_TIME, {{50, 10}}, false, "s30 50-59"},
    {"range_end_cuts_the_last_frame", 0, 70, {{0, 50}, {50, 50}}, false, "0-69"},
    {"sound_ending_early_is_filled_to_the_range_end", 0, 80, {{0, 50}}, true, "0-49 s30"},
    {"a_rounding_step_is_no_gap", 0, NO_TIME, {{0, 50}, {51, 50}}, false, "0-49 51-100"},
    {"a_frame_of_another_rate_is_dropped",
     0,
     NO_TIME,
     {{0, 50}, {50, 50, 2000}, {100, 50}},
     false,
     "0-49 s50 100-149"},
    {"nothing_at_all_is_silence", 0, 30, {}, true, "s30"},
};

class Sound_Timing_Case : public ::testing::TestWithParam<Timing_Case> {};

TEST_P(Sound_Timing_Case, GivesTheRangeSampleForSample) {
  const Timing_Case& c = GetParam();
  EXPECT_EQ(run(c.from_ms, c.to_ms, c.inputs, c.finish), c.expected);
}

// GoogleTest needs these names to be unique and made of letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Sound, Sound_Timing_Case, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// A tone whose sound changes format part-way (48 kHz stereo, then 44.1 kHz
// mono, then back), each part on its own clock: the pass's format goes on
// through the changes, sample for sample, with the tone and no silence.
TEST(SoundTiming, SoundOfAnotherFormatIsResampledIntoThePassFormat) {
  struct Part {
    int rate;
    int channels;
    AVSampleFormat format;
  };
  const Part parts[] = {{48000, 2, AV_SAMPLE_FMT_FLTP},
                        {44100, 1, AV_SAMPLE_FMT_S16},
                        {48000, 2, AV_SAMPLE_FMT_FLTP}};
  constexpr double PART_S = 0.5;
  constexpr double TONE_HZ = 1000;
  mm::Audio_Params pass;
  pass.sample_rate = 48000;
  pass.channels = 2;
  pass.channel_layout = AV_CH_LAYOUT_STEREO;
  pass.sample_format = AV_SAMPLE_FMT_FLTP;
  mm::Sound_Timing timing;
  timing.start(pass, 0, 3 * PART_S * 1000000);

  std::vector<float> left;
  int64_t expected_pts = 0;
  mm::Av_Frame_Ptr out(av_frame_alloc());
  auto drain = [&] {
    while (timing.next(out.get())) {
      // A failed ASSERT here leaves only the lambda; the test itself goes on.
      ASSERT_EQ(out->format, pass.sample_format);
      ASSERT_EQ(out->sample_rate, pass.sample_rate);
      ASSERT_EQ(out->ch_layout.nb_channels, pass.channels);
      EXPECT_EQ(out->pts, expected_pts);
      expected_pts += out->nb_samples;
      const auto* data = reinterpret_cast<const float*>(out->extended_data[0]);
      left.insert(left.end(), data, data + out->nb_samples);
      av_frame_unref(out.get());
    }
  };
  for (int p = 0; p < 3; ++p) {
    const Part& part = parts[p];
    // The pts counts in the part's own rate: the second part starts at 22050, the third at 48000.
    const int64_t first = static_cast<int64_t>(p * PART_S * part.rate);
    const int64_t samples = static_cast<int64_t>(PART_S * part.rate);
    for (int64_t at = 0; at < samples; at += 1024) {
      mm::Av_Frame_Ptr frame(av_frame_alloc());
      frame->format = part.format;
      frame->sample_rate = part.rate;
      av_channel_layout_default(&frame->ch_layout, part.channels);
      // The last frame of a part is shorter: 22050 samples make 21 frames of 1024 and one of 546.
      frame->nb_samples = static_cast<int>(std::min<int64_t>(1024, samples - at));
      ASSERT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
      for (int i = 0; i < frame->nb_samples; ++i) {
        // The phase follows time from the start of the whole pass, so the tone runs on unbroken
        // where the format changes.
        const double v = 0.5 * std::sin(2 * M_PI * TONE_HZ * (first + at + i) / part.rate);
        for (int c = 0; c < part.channels; ++c) {
          // Planar float has one plane per channel, while S16 interleaves the channels in the
          // first plane.
          if (part.format == AV_SAMPLE_FMT_FLTP)
            reinterpret_cast<float*>(frame->extended_data[c])[i] = static_cast<float>(v);
          else
            reinterpret_cast<int16_t*>(frame->data[0])[i * part.channels + c] =
                static_cast<int16_t>(v * 32767);
        }
      }
      frame->pts = first + at;
      timing.take(frame.get());
      drain();
    }
  }
  timing.finish();
  drain();

  // Exactly 72000 samples: a format change may neither lose nor add any.
  ASSERT_EQ(left.size(), static_cast<size_t>(3 * PART_S * 48000));
  // No stretch of silence longer than a few samples (the resampler's
  // first ones), and the tone throughout.
  size_t quiet = 0;
  size_t longest_quiet = 0;
  for (float v : left) {
    quiet = std::fabs(v) < 1e-4f ? quiet + 1 : 0;
    longest_quiet = std::max(longest_quiet, quiet);
  }
  // 48 samples are 1 ms, one period of the tone; its own zero crossings are far shorter.
  EXPECT_LT(longest_quiet, 48u);
  for (int p = 0; p < 3; ++p) {
    double sum = 0;
    // Leaves out 0.1 s at each end of a part, so the second is measured from 0.6 to 0.9 s, clear
    // of the changes.
    const size_t from = static_cast<size_t>((p * PART_S + 0.1) * 48000);
    const size_t to = static_cast<size_t>(((p + 1) * PART_S - 0.1) * 48000);
    for (size_t i = from; i < to; ++i) sum += double(left[i]) * left[i];
    // A sine of 0.5 (0.35 RMS); mono spread over two channels at -3 dB (0.25).
    const double rms = std::sqrt(sum / (to - from));
    EXPECT_GT(rms, 0.24) << "part " << p;
    EXPECT_LT(rms, 0.36) << "part " << p;
  }
}

}  // namespace
