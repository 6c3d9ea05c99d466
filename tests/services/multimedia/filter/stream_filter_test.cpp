/*
 * Runs the audio and video stream filters against real libavfilter graphs and checks the argument
 * texts they build, the frames they deliver and the errors they return. A typical test constructs
 * a filter from the input's parameters, sets the output, configures it with a filter text, pushes
 * synthetic frames and drains the result. The output format is set before configure, the audio
 * sink's frame size after it. Inputs are constant sound or flat grey pictures, so expected sample
 * values, sizes and times can be worked out by hand.
 */
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "services/multimedia/filter/audio_stream_filter2.h"
#include "services/multimedia/filter/video_stream_filter2.h"
#include "services/multimedia/media/av_handles.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
#include <libavutil/samplefmt.h>
}

namespace mev::svc::multimedia {
namespace {

constexpr int64_t NO_PTS = AV_NOPTS_VALUE;

// The frame has no buffers yet, so it serves both as the target of a pull and as an empty frame to
// push.
Av_Frame_Ptr new_frame() { return Av_Frame_Ptr(av_frame_alloc()); }

// A frame of constant sound: value is a fraction of full scale.
Av_Frame_Ptr audio_frame(const Audio_Params& p, int samples, int64_t pts, double value) {
  // Format, layout and sample count have to be set before av_frame_get_buffer, which derives the
  // number and size of the planes from them.
  Av_Frame_Ptr frame = new_frame();
  frame->format = p.sample_format;
  frame->sample_rate = p.sample_rate;
  frame->nb_samples = samples;
  // Decoders give frames of an unknown layout an unspecified channel order.
  if (p.channel_layout) {
    av_channel_layout_from_mask(&frame->ch_layout, p.channel_layout);
  } else {
    frame->ch_layout.order = AV_CHANNEL_ORDER_UNSPEC;
    frame->ch_layout.nb_channels = p.channels;
  }
  frame->pts = pts;
  EXPECT_GE(av_frame_get_buffer(frame.get(), 0), 0);
  const auto format = static_cast<AVSampleFormat>(p.sample_format);
  // Planar sound has one plane per channel, packed sound a single plane with the channels
  // interleaved: 1000 samples of packed 5.1 fill one plane with 6000 values.
  const int planes = av_sample_fmt_is_planar(format) ? p.channels : 1;
  const int per_plane = av_sample_fmt_is_planar(format) ? samples : samples * p.channels;
  for (int plane = 0; plane < planes; ++plane) {
    // extended_data reaches the planes of any channel count, while data holds only the first
    // eight.
    uint8_t* data = frame->extended_data[plane];
    for (int i = 0; i < per_plane; ++i) {
      // Reducing to the packed format lets one case serve both variants, such as FLT and FLTP; the
      // plane layout has been dealt with above.
      switch (av_get_packed_sample_fmt(format)) {
        case AV_SAMPLE_FMT_S16: reinterpret_cast<int16_t*>(data)[i] = int16_t(value * 32767); break;
        case AV_SAMPLE_FMT_S32:
          reinterpret_cast<int32_t*>(data)[i] = int32_t(value * 2147483647.0);
          break;
        case AV_SAMPLE_FMT_FLT: reinterpret_cast<float*>(data)[i] = float(value); break;
        default: ADD_FAILURE() << "sample format not covered by the test"; return frame;
      }
    }
  }
  return frame;
}

Av_Frame_Ptr video_frame(int w, int h, AVPixelFormat format, int64_t pts) {
  Av_Frame_Ptr frame = new_frame();
  frame->format = format;
  frame->width = w;
  frame->height = h;
  frame->pts = pts;
  EXPECT_GE(av_frame_get_buffer(frame.get(), 0), 0);
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  for (int plane = 0; plane < 4 && frame->data[plane]; ++plane) {
    // Planes 1 and 2 hold chroma, whose row count is shifted down and rounded up: 360 luma rows in
    // YUV420P go with 180 chroma rows. Planes 0 and 3 have the full height.
    const int rows = plane == 0 || plane == 3 ? h : AV_CEIL_RSHIFT(h, desc->log2_chroma_h);
    // The fill covers the whole line size, padding included. 128 is mid grey in luma and neutral
    // in chroma.
    memset(frame->data[plane], 128, size_t(frame->linesize[plane]) * rows);
  }
  return frame;
}

// Everything the filter can give now: pulls, and asks the graph to produce
// whenever nothing is waiting, until it needs input or has ended.
std::vector<Av_Frame_Ptr> drain(CBaseStreamFilter2& filter) {
  std::vector<Av_Frame_Ptr> frames;
  // The bound ends the loop if a graph keeps reporting progress without ever asking for input or
  // ending.
  for (int guard = 0; guard < 100000; ++guard) {
    Av_Frame_Ptr frame = new_frame();
    if (filter.pull_frame(frame.get()) >= 0) {
      frames.push_back(std::move(frame));
      continue;
    }
    // A successful request may have produced a frame, so the loop goes back to pulling. EAGAIN
    // means that the graph needs more input and EOF that it has ended; other errors fail the test.
    int ret = filter.request_oldest();
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) break;
    EXPECT_GE(ret, 0);
    if (ret < 0) break;
  }
  return frames;
}

const Audio_Params STEREO_S16{44100, 2, AV_CH_LAYOUT_STEREO, AV_SAMPLE_FMT_S16};

TEST(StreamFilterText, AudioSourceArgumentsCarryLayoutOrChannelCount) {
  // A nonzero layout is written as a hexadecimal mask, and a layout of 0 falls back to the channel
  // count. The time base is one over the sample rate, so audio time stamps count samples.
  struct Case {
    Audio_Params params;
    const char* expected;
  } cases[] = {
      {STEREO_S16, "time_base=1/44100:sample_rate=44100:sample_fmt=s16:channel_layout=0x3"},
      {{48000, 1, 0, AV_SAMPLE_FMT_FLTP},
       "time_base=1/48000:sample_rate=48000:sample_fmt=fltp:channels=1"},
      {{22050, 6, AV_CH_LAYOUT_5POINT1, AV_SAMPLE_FMT_S32},
       "time_base=1/22050:sample_rate=22050:sample_fmt=s32:channel_layout=0x60f"},
  };
  for (const Case& c : cases) EXPECT_EQ(CAudioStreamFilter2::source_args(c.params), c.expected);

  EXPECT_EQ(CAudioStreamFilter2::format_args("s16", "44100", "0x3"),
            "sample_fmts=s16:sample_rates=44100:channel_layouts=0x3:");
  // An empty part is left out together with its key, and each part present ends in a colon.
  EXPECT_EQ(CAudioStreamFilter2::format_args("", "44100", ""), "sample_rates=44100:");
  EXPECT_EQ(CAudioStreamFilter2::format_args("", "", ""), "");
}

TEST(StreamFilterText, VideoSourceArguments) {
  // The frame rate is written only when both of its parts are nonzero, so 25/0 disappears like
  // 0/0. An unset aspect of 0/0 becomes 0/1, which keeps the denominator valid. The time base
  // makes video time stamps microseconds.
  struct Case {
    int rate_num, rate_den, aspect_num, aspect_den;
    const char* expected;
  } cases[] = {
      {25, 1, 0, 0,
       "video_size=640x360:pix_fmt=0:time_base=1/1000000:pixel_aspect=0/1:frame_rate=25/1"},
      {30000, 1001, 4, 3,
       "video_size=640x360:pix_fmt=0:time_base=1/1000000:pixel_aspect=4/3:frame_rate=30000/1001"},
      {0, 0, 1, 1, "video_size=640x360:pix_fmt=0:time_base=1/1000000:pixel_aspect=1/1"},
      {25, 0, 1, 1, "video_size=640x360:pix_fmt=0:time_base=1/1000000:pixel_aspect=1/1"},
  };
  for (const Case& c : cases) {
    CVideoStreamFilter2 filter(CBaseStreamFilter2::UNLIMITED, CBaseStreamFilter2::NO_TIME,
                               c.rate_num, c.rate_den, 640, 360, c.aspect_num, c.aspect_den,
                               AV_PIX_FMT_YUV420P, CVideoStreamFilter2::BICUBIC);
    EXPECT_EQ(filter.source_args(), c.expected);
  }
  // The scaler flags come out as upper-case hexadecimal digits after a lower-case 0x.
  EXPECT_EQ(CVideoStreamFilter2::scale_args(1280, 720, 4), "1280:720:0x4");
  EXPECT_EQ(CVideoStreamFilter2::scale_args(1280, 720, 0x4ab), "1280:720:0x4AB");
}

// Whatever comes in, the default output is 16-bit stereo at 44100 Hz in
// frames of 1024 samples.
TEST(AudioStreamFilter, PassThroughDeliversTheDefaultFormat) {
  // The inputs cover known and unknown layouts, one, two and six channels, packed and planar
  // samples, and rates below, at and above the output rate.
  const Audio_Params inputs[] = {
      STEREO_S16,
      {48000, 1, 0, AV_SAMPLE_FMT_FLTP},
      {22050, 6, AV_CH_LAYOUT_5POINT1, AV_SAMPLE_FMT_S32},
      {8000, 2, 0, AV_SAMPLE_FMT_FLT},
  };
  for (const Audio_Params& in : inputs) {
    SCOPED_TRACE(CAudioStreamFilter2::source_args(in));
    CAudioStreamFilter2 filter(CBaseStreamFilter2::UNLIMITED, CBaseStreamFilter2::NO_TIME, &in, 1);
    filter.set_default_output_format();
    ASSERT_EQ(filter.configure(""), 0);
    filter.set_sink_frame_size();

    // One second of sound in frames of 1000 samples.
    for (int64_t pos = 0; pos < in.sample_rate; pos += 1000) {
      // The position doubles as the time stamp because the source's time base is one sample.
      Av_Frame_Ptr frame = audio_frame(in, 1000, pos, 0.25);
      ASSERT_EQ(filter.push_frame(0, frame.get()), 0);
    }
    // The loop pushes whole frames, so it can exceed one second: at 44100 Hz it sends 45 frames,
    // 45000 samples or about 1.02 seconds.
    const double pushed_seconds = double((in.sample_rate + 999) / 1000 * 1000) / in.sample_rate;
    // The end of input releases what the resampler and the sink still hold, including a last frame
    // shorter than 1024 samples.
    ASSERT_GE(filter.push_eof(), 0);
    std::vector<Av_Frame_Ptr> frames = drain(filter);

    // One second at 44100 Hz fills 44100 / 1024 = 43 whole frames.
    ASSERT_GT(frames.size(), 40u);
    int64_t total = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
      const AVFrame* f = frames[i].get();
      EXPECT_EQ(f->format, AV_SAMPLE_FMT_S16);
      EXPECT_EQ(f->sample_rate, 44100);
      EXPECT_EQ(f->ch_layout.nb_channels, 2);
      if (i + 1 < frames.size()) {
        EXPECT_EQ(f->nb_samples, 1024) << "frame " << i;
      }
      // Times must follow from the samples delivered so far: the second frame starts at 1024 x
      // 1000000 / 44100 = 23219.95, and the tolerance of 1 absorbs the rounding to whole
      // microseconds.
      EXPECT_NEAR(double(f->pts), total * 1e6 / 44100, 1.0) << "frame " << i;
      total += f->nb_samples;
    }
    // The converted length may differ by a few samples because of the resampler, hence the
    // tolerance of 64.
    EXPECT_NEAR(double(total), pushed_seconds * 44100, 64.0);

    Audio_Params out;
    filter.output_parameters(out);
    EXPECT_EQ(out.sample_rate, 44100);
    EXPECT_EQ(out.channels, 2);
    EXPECT_EQ(out.channel_layout, uint64_t(AV_CH_LAYOUT_STEREO));
    EXPECT_EQ(out.sample_format, AV_SAMPLE_FMT_S16);
  }
}

// The mixer text opens one source per input, named by its index; the mix of
// constant inputs is their mean.
TEST(AudioStreamFilter, MixerTakesOneToFourInputs) {
  for (int count = 1; count <= 4; ++count) {
    SCOPED_TRACE(count);
    std::vector<Audio_Params> inputs(count, STEREO_S16);
    CAudioStreamFilter2 filter(CBaseStreamFilter2::UNLIMITED, CBaseStreamFilter2::NO_TIME,
                               inputs.data(), count);
    filter.set_default_output_format();
    ASSERT_EQ(filter.configure("amix=inputs=" + std::to_string(count)), 0);
    filter.set_sink_frame_size();

    // Checking four names for each count also proves that inputs beyond the count do not exist,
    // neither in the graph nor through input().
    for (int i = 0; i < 4; ++i) {
      std::string name = "graph input from audio stream " + std::to_string(i);
      AVFilterContext* source = avfilter_graph_get_filter(filter.graph(), name.c_str());
      EXPECT_EQ(source != nullptr, i < count) << name;
      EXPECT_EQ(source, filter.input(i));
    }

    double sum = 0;
    // Input i carries 0.1 x (i + 1): four inputs sum to 1.0 and mix to 0.25. Different levels
    // reveal an input that is missing or used twice.
    for (int i = 0; i < count; ++i) sum += 0.1 * (i + 1);
    std::vector<Av_Frame_Ptr> frames;
    for (int64_t pos = 0; pos < 22050; pos += 1024) {
      for (int i = 0; i < count; ++i) {
        Av_Frame_Ptr frame = audio_frame(STEREO_S16, 1024, pos, 0.1 * (i + 1));
        ASSERT_EQ(filter.push_frame(i, frame.get()), 0);
      }
      // Draining after each round collects a mix once all inputs have delivered the same stretch
      // of time.
      for (Av_Frame_Ptr& f : drain(filter)) frames.push_back(std::move(f));
    }
    ASSERT_GE(frames.size(), 10u);
    const int16_t* samples = reinterpret_cast<const int16_t*>(frames[5]->data[0]);
    // The samples are interleaved, so 100 and 101 are the left and right values of the same
    // instant.
    EXPECT_NEAR(samples[100] / 32767.0, sum / count, 0.002);
    EXPECT_NEAR(samples[101] / 32767.0, sum / count, 0.002);
  }
}

TEST(AudioStreamFilter, RefusesPushesItCannotTake) {
  const Audio_Params inputs[2] = {STEREO_S16, STEREO_S16};
  CAudioStreamFilter2 filter(CBaseStreamFilter2::UNLIMITED, CBaseStreamFilter2::NO_TIME, inputs, 2);
  filter.set_default_output_format();
  ASSERT_EQ(filter.configure("amix=inputs=2"), 0);
  filter.set_sink_frame_size();

  Av_Frame_Ptr good = audio_frame(STEREO_S16, 1024, 0, 0.5);
  Av_Frame_Ptr empty = new_frame();
  // An index out of range on either side, a null frame and a frame without data get the same
  // answer, EAGAIN, rather than separate error codes.
  EXPECT_EQ(filter.push_frame(5, good.get()), AVERROR(EAGAIN));
  EXPECT_EQ(filter.push_frame(-1, good.get()), AVERROR(EAGAIN));
  EXPECT_EQ(filter.push_frame(0, nullptr), AVERROR(EAGAIN));
  EXPECT_EQ(filter.push_frame(1, empty.get()), AVERROR(EAGAIN));
  // The caller keeps its frame.
  EXPECT_NE(good->data[0], nullptr);

  // The refused pushes left nothing behind: the graph mixes normally.
  for (int64_t pos = 0; pos < 8192; pos += 1024) {
    for (int i = 0; i < 2; ++i) {
      // The level differs from the 0.5 of the refused frame on purpose: had that frame been queued
      // on one input, the first mix would be (0.5 + 0.2) / 2 = 0.35 instead of 0.2.
      Av_Frame_Ptr frame = audio_frame(STEREO_S16, 1024, pos, 0.2);
      ASSERT_EQ(filter.push_frame(i, frame.get()), 0);
    }
  }
  std::vector<Av_Frame_Ptr> frames = drain(filter);
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.front()->pts, 0);
  EXPECT_NEAR(reinterpret_cast<const int16_t*>(frames.front()->data[0])[10] / 32767.0, 0.2, 0.002);
}

TEST(AudioStreamFilter, ConfigureFailuresAreReported) {
  const Audio_Params inputs[2] = {STEREO_S16, STEREO_S16};
  struct Case {
    const char* text;
    int declared_inputs;
  } cases[] = {
      {"amix=inputs=3", 2},     // more open inputs than declared
      {"no_such_filter", 1},    // unknown filter
      {"volume=0.5[a];[b", 1},  // unparsable text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CAudioStreamFilter2 filter(CBaseStreamFilter2::UNLIMITED, CBaseStreamFilter2::NO_TIME, inputs,
                               c.declared_inputs);
    filter.set_default_output_format();
    EXPECT_LT(filter.configure(c.text), 0);
  }

  // The text "anull" is valid by itself, so this failure can only come from the sample format,
  // where -1 stands for none.
  Audio_Params bad_format = STEREO_S16;
  bad_format.sample_format = -1;
  CAudioStreamFilter2 filter(CBaseStreamFilter2::UNLIMITED, CBaseStreamFilter2::NO_TIME,
                             &bad_format, 1);
  EXPECT_LT(filter.configure("anull"), 0);
}

TEST(AudioStreamFilter, UnconfiguredFilterAnswersWithoutGraph) {
  CAudioStreamFilter2 filter(CBaseStreamFilter2::UNLIMITED, CBaseStreamFilter2::NO_TIME,
                             &STEREO_S16, 1);
  Av_Frame_Ptr frame = new_frame();
  // Without a graph the answer is a plain -1, not EAGAIN, so a loop like drain() would count it as
  // an error and not as a need for input.
  EXPECT_EQ(filter.pull_frame(frame.get()), -1);
  EXPECT_EQ(filter.request_oldest(), -1);
  // The odd values show that output_parameters leaves its argument alone when there is no graph.
  Audio_Params untouched{1, 2, 3, 4};
  filter.output_parameters(untouched);
  EXPECT_EQ(untouched.sample_rate, 1);
  EXPECT_EQ(untouched.sample_format, 4);

  CVideoStreamFilter2 video(CBaseStreamFilter2::UNLIMITED, CBaseStreamFilter2::NO_TIME, 25, 1, 64,
                            64, 1, 1, AV_PIX_FMT_YUV420P, 4);
  // Unlike output_parameters, sample_aspect_ratio does write its results without a graph: both
  // sevens must turn into 0.
  int num = 7, den = 7;
  video.sample_aspect_ratio(num, den);
  EXPECT_EQ(num, 0);
  EXPECT_EQ(den, 0);
  EXPECT_EQ(video.width(), 0);
  EXPECT_EQ(video.height(), 0);
  EXPECT_EQ(video.pixel_format(), -1);
}

// Time stamps come out in microseconds from the sink link's time base; a
// frame without one keeps it unset.
TEST(AudioStreamFilter, PulledTimeIsInMicroseconds) {
  const Audio_Params in{90000, 1, AV_CH_LAYOUT_MONO, AV_SAMPLE_FMT_S16};
  // Neither an output format nor a sink frame size is set, so the rate stays at 90000 and each
  // frame of 100 samples comes out as one frame.
  CAudioStreamFilter2 filter(CBaseStreamFilter2::UNLIMITED, CBaseStreamFilter2::NO_TIME, &in, 1);
  ASSERT_EQ(filter.configure("anull"), 0);

  struct Case {
    int64_t pts_in;
    // With a time base of 1/90000, a stamp of 3 is 3 x 1000000 / 90000 = 33.3, rounded to 33.
    int64_t pts_out;
  } cases[] = {{3, 33}, {90000, 1000000}, {NO_PTS, NO_PTS}};
  for (const Case& c : cases) {
    Av_Frame_Ptr frame = audio_frame(in, 100, c.pts_in, 0.1);
    ASSERT_EQ(filter.push_frame(0, frame.get()), 0);
    std::vector<Av_Frame_Ptr> out = drain(filter);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]->pts, c.pts_out) << c.pts_in;
  }
}

TEST(VideoStreamFilter, ScalesAndConvertsToTheOutput) {
  // An output size of 0 x 0 keeps the size the text produces, and an empty format list keeps the
  // pixel format. Transposing swaps 640 x 360 into 360 x 640, and an empty text still scales and
  // converts.
  struct Case {
    const char* text;
    int out_w, out_h;
    const char* formats;
    int expect_w, expect_h, expect_format;
  } cases[] = {
      {"", 320, 180, "bgra", 320, 180, AV_PIX_FMT_BGRA},
      {"null", 0, 0, "", 640, 360, AV_PIX_FMT_YUV420P},
      {"scale=160:90", 0, 0, "yuv420p", 160, 90, AV_PIX_FMT_YUV420P},
      {"transpose=1", 0, 0, "bgra", 360, 640, AV_PIX_FMT_BGRA},
      {"pad=1280:720:320:180:black", 1280, 720, "yuv420p", 1280, 720, AV_PIX_FMT_YUV420P},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CVideoStreamFilter2 filter(CBaseStreamFilter2::UNLIMITED, CBaseStreamFilter2::NO_TIME, 25, 1,
                               640, 360, 0, 0, AV_PIX_FMT_YUV420P, CVideoStreamFilter2::BICUBIC);
    filter.set_output(c.out_w, c.out_h, 25, 1, c.formats);
    ASSERT_EQ(filter.configure(c.text), 0);
    EXPECT_EQ(filter.width(), c.expect_w);
    EXPECT_EQ(filter.height(), c.expect_h);
    EXPECT_EQ(filter.pixel_format(), c.expect_format);
    int num = 0, den = 0;
    filter.sample_aspect_ratio(num, den);
    // An unknown aspect is read back as 0/1, the form in which the source arguments declared it.
    EXPECT_EQ(num, 0);
    EXPECT_EQ(den, 1);

    for (int i = 0; i < 3; ++i) {
      // Pictures are 40000 microseconds apart, the interval of 25 per second, and must keep these
      // times on the way through.
      Av_Frame_Ptr frame = video_frame(640, 360, AV_PIX_FMT_YUV420P, i * 40000);
      ASSERT_EQ(filter.push_frame(0, frame.get()), 0);
    }
    ASSERT_GE(filter.push_eof(), 0);
    std::vector<Av_Frame_Ptr> frames = drain(filter);
    ASSERT_EQ(frames.size(), 3u);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(frames[i]->width, c.expect_w);
      EXPECT_EQ(frames[i]->height, c.expect_h);
      EXPECT_EQ(frames[i]->format, c.expect_format);
      EXPECT_EQ(frames[i]->pts, i * 40000);
    }
    Av_Frame_Ptr after = new_frame();
    // Once drained, an ended graph answers a pull with EOF instead of EAGAIN.
    EXPECT_EQ(filter.pull_frame(after.get()), AVERROR_EOF);
  }
}

// A start time and a limited duration cut the stream through trim steps;
// pulled times are relative to the start.
TEST(VideoStreamFilter, StartAndDurationTrimTheStream) {
  // The duration comes first and the start second: 200000 from 80000 keeps the pictures from 80000
  // up to but not including 280000. Those are the five at 80000 to 240000, delivered as 0 to
  // 160000.
  CVideoStreamFilter2 filter(200000, 80000, 25, 1, 64, 64, 1, 1, AV_PIX_FMT_YUV420P, 4);
  ASSERT_EQ(filter.configure("null"), 0);
  for (int i = 0; i < 10; ++i) {
    Av_Frame_Ptr frame = video_frame(64, 64, AV_PIX_FMT_YUV420P, i * 40000);
    ASSERT_EQ(filter.push_frame(0, frame.get()), 0);
  }
  ASSERT_GE(filter.push_eof(), 0);
  std::vector<int64_t> times;
  for (Av_Frame_Ptr& f : drain(filter)) times.push_back(f->pts);
  EXPECT_EQ(times, (std::vector<int64_t>{0, 40000, 80000, 120000, 160000}));
}

// The graph can be rebuilt with another text.
TEST(VideoStreamFilter, ConfigureAgainReplacesTheGraph) {
  CVideoStreamFilter2 filter(CBaseStreamFilter2::UNLIMITED, CBaseStreamFilter2::NO_TIME, 25, 1, 64,
                             64, 1, 1, AV_PIX_FMT_YUV420P, 4);
  ASSERT_EQ(filter.configure("scale=32:32"), 0);
  EXPECT_EQ(filter.width(), 32);
  // A failed configure in between must not stop a later one from succeeding.
  ASSERT_LT(filter.configure("no_such_filter"), 0);
  ASSERT_EQ(filter.configure("scale=16:48"), 0);
  EXPECT_EQ(filter.width(), 16);
  EXPECT_EQ(filter.height(), 48);
}

}  // namespace
}  // namespace mev::svc::multimedia
