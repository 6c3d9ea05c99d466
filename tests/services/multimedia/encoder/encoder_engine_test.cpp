#include "services/multimedia/encoder/encoder_engine.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "generated_source.h"
#include "tests/support/test_env.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/samplefmt.h>
}

namespace mev::svc::multimedia {
namespace {

namespace fs = std::filesystem;

// The encoders' statistics lines would bury the test output.
const int quiet_media_log = (av_log_set_level(AV_LOG_WARNING), 0);
using test::Generated_Source;
using test::Generated_Source_Options;

struct Report_Entry {
  int state;
  int64_t pts_us;
  int error;
};

// Records the encoder's reports; the final one is the state-0 report.
class Report_Log {
 public:
  CEncoderEngine::Report sink() {
    return [this](int state, int64_t pts, int error) {
      std::lock_guard<std::mutex> guard(lock_);
      entries_.push_back({state, pts, error});
    };
  }
  std::vector<Report_Entry> entries() const {
    std::lock_guard<std::mutex> guard(lock_);
    return entries_;
  }
  bool ended() const {
    std::lock_guard<std::mutex> guard(lock_);
    return !entries_.empty() && entries_.back().state == 0;
  }
  size_t progress_count() const {
    std::lock_guard<std::mutex> guard(lock_);
    size_t n = 0;
    for (const auto& e : entries_) n += e.state == 1;
    return n;
  }

 private:
  mutable std::mutex lock_;
  std::vector<Report_Entry> entries_;
};

Audio_Params sound_format() {
  Audio_Params a;
  a.sample_rate = 44100;
  a.channels = 2;
  a.channel_layout = AV_CH_LAYOUT_STEREO;
  a.sample_format = AV_SAMPLE_FMT_S16;
  return a;
}

// Opens, configures and starts an encode as the engine does.
int begin_encode(CEncoderEngine& encoder, Generated_Source& source,
                 const Generated_Source_Options& o, const std::string& file, bool video,
                 bool audio) {
  encoder.set_source(&source);
  int r = encoder.open_output(file, video, audio);
  if (r < 0) {
    encoder.cleanup();
    return r;
  }
  const AVRational rate{o.rate_num, o.rate_den};
  const AVRational sar{1, 1};
  const Audio_Params sound = sound_format();
  r = encoder.init_streams(&rate, &sar, o.width, o.height, &sound);
  if (r < 0) {
    encoder.cleanup();
    return r;
  }
  return encoder.start();
}

std::vector<std::string> folder_entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  return names;
}

// What a player sees in a written file, read back through libavformat.
struct Media_Facts {
  std::vector<std::string> codecs;  // in stream order
  int64_t video_frames = 0;
  double video_seconds = 0;
  int64_t audio_samples = 0;
  int audio_rate = 0;
  int width = 0;
  int height = 0;
};

bool read_facts(const std::string& file, Media_Facts& facts) {
  AVFormatContext* input = nullptr;
  if (avformat_open_input(&input, file.c_str(), nullptr, nullptr) < 0) return false;
  avformat_find_stream_info(input, nullptr);
  std::vector<AVCodecContext*> decoders(input->nb_streams, nullptr);
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    const AVCodecParameters* par = input->streams[i]->codecpar;
    facts.codecs.push_back(avcodec_get_name(par->codec_id));
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    decoders[i] = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoders[i], par);
    avcodec_open2(decoders[i], codec, nullptr);
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
      facts.width = par->width;
      facts.height = par->height;
    }
    if (par->codec_type == AVMEDIA_TYPE_AUDIO) facts.audio_rate = par->sample_rate;
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  int64_t first_pts = AV_NOPTS_VALUE, last_pts = AV_NOPTS_VALUE;
  AVRational video_tb{1, 1};
  auto drain = [&](unsigned i) {
    while (avcodec_receive_frame(decoders[i], frame) >= 0) {
      if (decoders[i]->codec_type == AVMEDIA_TYPE_VIDEO) {
        ++facts.video_frames;
        const int64_t t = frame->best_effort_timestamp;
        if (first_pts == AV_NOPTS_VALUE || t < first_pts) first_pts = t;
        if (last_pts == AV_NOPTS_VALUE || t > last_pts) last_pts = t;
        video_tb = input->streams[i]->time_base;
      } else {
        facts.audio_samples += frame->nb_samples;
      }
      av_frame_unref(frame);
    }
  };
  while (av_read_frame(input, packet) >= 0) {
    const unsigned i = static_cast<unsigned>(packet->stream_index);
    avcodec_send_packet(decoders[i], packet);
    av_packet_unref(packet);
    drain(i);
  }
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    avcodec_send_packet(decoders[i], nullptr);
    drain(i);
    avcodec_free_context(&decoders[i]);
  }
  if (facts.video_frames > 0)
    facts.video_seconds = (last_pts - first_pts) * av_q2d(video_tb);  // up to the last start
  av_frame_free(&frame);
  av_packet_free(&packet);
  avformat_close_input(&input);
  return true;
}

struct Encode_Case {
  const char* name;
  const char* extension;
  bool video;
  bool audio;
  Generated_Source_Options source;
  std::vector<std::string> codecs;
  bool timed;  // the container keeps time stamps to check
};

Generated_Source_Options opts(int64_t frames, int num, int den, bool sound, int again_every) {
  Generated_Source_Options o;
  o.frames = frames;
  o.rate_num = num;
  o.rate_den = den;
  o.sound = sound;
  o.again_every = again_every;
  return o;
}

// A source that lists a length of its own for its material.
Generated_Source_Options listed(Generated_Source_Options o, int64_t listed_us) {
  o.listed_us = listed_us;
  return o;
}

class EncodeGeneratedSource : public ::testing::TestWithParam<Encode_Case> {};

// Encodes a generated source to the end and reads the file back: streams,
// codecs, every picture present, durations equal to the source's and sound
// and pictures within one frame of each other.
TEST_P(EncodeGeneratedSource, WritesACompleteFileInStep) {
  const Encode_Case& c = GetParam();
  const fs::path folder = aro::test::make_temp_subdir("encode");
  const std::string file = (folder / (std::string("out ") + c.name + c.extension)).string();
  Generated_Source source(c.source);
  Report_Log log;
  CEncoderEngine encoder;
  encoder.set_report(log.sink());
  ASSERT_EQ(begin_encode(encoder, source, c.source, file, c.video, c.audio), 0);
  ASSERT_TRUE(aro::test::wait_for([&] { return log.ended(); }, std::chrono::seconds(60)));
  ASSERT_TRUE(aro::test::wait_for([&] { return !encoder.running(); }));
  EXPECT_TRUE(source.stopped());

  const auto entries = log.entries();
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.back().state, 0);
  EXPECT_EQ(entries.back().pts_us, -1);
  EXPECT_EQ(entries.back().error, 0);
  // One progress report per 31 pictures, each further on than the last.
  const int64_t expected_progress = c.video ? c.source.frames / CEncoderEngine::PROGRESS_EVERY : 0;
  EXPECT_EQ(static_cast<int64_t>(log.progress_count()), expected_progress);
  for (size_t i = 1; i + 1 < entries.size(); ++i)
    EXPECT_GT(entries[i].pts_us, entries[i - 1].pts_us);

  EXPECT_EQ(folder_entries(folder), std::vector<std::string>{fs::path(file).filename()});
  Media_Facts facts;
  ASSERT_TRUE(read_facts(file, facts));
  EXPECT_EQ(facts.codecs, c.codecs);
  const double frame_s = static_cast<double>(c.source.rate_den) / c.source.rate_num;
  const double source_s = c.source.frames * frame_s;
  if (c.video) {
    EXPECT_EQ(facts.video_frames, c.source.frames);
    EXPECT_EQ(facts.width, c.source.width);
    EXPECT_EQ(facts.height, c.source.height);
    if (c.timed) {
      EXPECT_NEAR(facts.video_seconds + frame_s, source_s, frame_s);
    }
  }
  if (c.codecs.size() > 1 || (!c.video && c.audio)) {
    ASSERT_EQ(facts.audio_rate, 44100);
    const double audio_s = static_cast<double>(facts.audio_samples) / facts.audio_rate;
    EXPECT_NEAR(audio_s, source_s, frame_s);
    if (c.video) {
      EXPECT_NEAR(audio_s, facts.video_seconds + frame_s, frame_s);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EncodeGeneratedSource,
    ::testing::Values(
        Encode_Case{"pictures_and_sound",
                    ".mp4",
                    true,
                    true,
                    opts(62, 25, 1, true, 0),
                    {"h264", "aac"},
                    true},
        Encode_Case{
            "pictures_only", ".mp4", true, false, opts(31, 25, 1, false, 0), {"h264"}, true},
        Encode_Case{"sound_only", ".mp4", false, true, opts(50, 25, 1, true, 0), {"aac"}, true},
        Encode_Case{"ntsc_rate_source_asks_again",
                    ".mp4",
                    true,
                    true,
                    opts(45, 30000, 1001, true, 3),
                    {"h264", "aac"},
                    true},
        Encode_Case{"ends_within_half_a_second_of_its_listed_length",
                    ".mp4",
                    true,
                    true,
                    listed(opts(50, 25, 1, true, 0), 2400000),
                    {"h264", "aac"},
                    true},
        Encode_Case{"no_sound_stream_in_raw_h264",
                    ".h264",
                    true,
                    true,
                    opts(40, 25, 1, true, 0),
                    {"h264"},
                    false}),
    [](const ::testing::TestParamInfo<Encode_Case>& info) { return info.param.name; });

// A user stop ends the encode, reports the end without an error and leaves
// no file behind.
TEST(EncoderEngine, StopMidEncodeDeletesTheOutput) {
  const fs::path folder = aro::test::make_temp_subdir("encode-stop");
  const std::string file = (folder / "stopped.mp4").string();
  Generated_Source_Options o;
  o.frames = -1;
  Generated_Source source(o);
  Report_Log log;
  CEncoderEngine encoder;
  encoder.set_report(log.sink());
  ASSERT_EQ(begin_encode(encoder, source, o, file, true, true), 0);
  EXPECT_TRUE(encoder.running());
  ASSERT_TRUE(aro::test::wait_for([&] { return log.progress_count() >= 2; }));
  encoder.stop();
  EXPECT_FALSE(encoder.running());
  ASSERT_TRUE(log.ended());
  EXPECT_EQ(log.entries().back().pts_us, -1);
  EXPECT_EQ(log.entries().back().error, 0);
  EXPECT_TRUE(source.stopped());
  EXPECT_TRUE(folder_entries(folder).empty());
  // The encoder is idle again and can take the next output.
  EXPECT_FALSE(encoder.has_video());
  encoder.stop();
}

// The source is read on a thread of its own, a bounded number of frames ahead
// of the encoders: while the encoders are held (here in their first progress
// report) the next pictures are decoded, and no more than the read-ahead.
TEST(EncoderEngine, SourceIsReadAheadOfTheEncodersUpToABound) {
  const fs::path folder = aro::test::make_temp_subdir("encode-ahead");
  const std::string file = (folder / "ahead.mp4").string();
  const Generated_Source_Options o = opts(100, 25, 1, false, 0);
  Generated_Source source(o);
  std::mutex lock;
  std::condition_variable released_cond;
  bool released = false;
  Report_Log log;
  const CEncoderEngine::Report record = log.sink();
  CEncoderEngine encoder;
  encoder.set_report([&](int state, int64_t pts, int error) {
    record(state, pts, error);
    if (state != 1) return;
    std::unique_lock<std::mutex> guard(lock);
    released_cond.wait(guard, [&] { return released; });
  });
  ASSERT_EQ(begin_encode(encoder, source, o, file, true, false), 0);
  const int64_t held_at = CEncoderEngine::PROGRESS_EVERY;
  const int64_t bound = held_at + static_cast<int64_t>(CEncoderEngine::READ_AHEAD) + 1;
  const bool read_ahead = aro::test::wait_for([&] { return source.pictures_given() >= bound; });
  const int64_t given = source.pictures_given();
  {
    std::lock_guard<std::mutex> guard(lock);
    released = true;
  }
  released_cond.notify_all();
  EXPECT_TRUE(read_ahead) << given << " pictures read while the encoders were held";
  EXPECT_LE(given, bound);
  ASSERT_TRUE(aro::test::wait_for([&] { return log.ended(); }, std::chrono::seconds(60)));
  ASSERT_TRUE(aro::test::wait_for([&] { return !encoder.running(); }));
  EXPECT_EQ(log.entries().back().error, 0);
  Media_Facts facts;
  ASSERT_TRUE(read_facts(file, facts));
  EXPECT_EQ(facts.video_frames, 100);
}

// The encoder object lives for the whole process: a finished encode leaves
// nothing behind that changes the next one. Its progress count starts again
// and a stop of the next encode still deletes that output.
TEST(EncoderEngine, SecondEncodeAfterAFinishedOneStartsAfresh) {
  const fs::path folder = aro::test::make_temp_subdir("encode-twice");
  const std::string first = (folder / "first.mp4").string();
  const std::string second = (folder / "second.mp4").string();
  CEncoderEngine encoder;

  const Generated_Source_Options finite = opts(40, 25, 1, true, 0);
  Generated_Source first_source(finite);
  Report_Log first_log;
  encoder.set_report(first_log.sink());
  ASSERT_EQ(begin_encode(encoder, first_source, finite, first, true, true), 0);
  ASSERT_TRUE(aro::test::wait_for([&] { return first_log.ended(); }, std::chrono::seconds(60)));
  ASSERT_TRUE(aro::test::wait_for([&] { return !encoder.running(); }));
  EXPECT_EQ(first_log.entries().back().error, 0);

  Generated_Source_Options endless;
  endless.frames = -1;
  Generated_Source second_source(endless);
  Report_Log second_log;
  encoder.set_report(second_log.sink());
  ASSERT_EQ(begin_encode(encoder, second_source, endless, second, true, true), 0);
  ASSERT_TRUE(aro::test::wait_for([&] { return second_log.progress_count() >= 1; }));
  // The first report comes after a whole period of pictures, not after what
  // was left over from the first encode.
  const double frame_us = 1e6 / 25;
  EXPECT_GE(second_log.entries().front().pts_us,
            static_cast<int64_t>((CEncoderEngine::PROGRESS_EVERY - 1) * frame_us));
  encoder.stop();
  ASSERT_TRUE(second_log.ended());
  EXPECT_EQ(second_log.entries().back().error, 0);
  EXPECT_EQ(folder_entries(folder), std::vector<std::string>{"first.mp4"});
}

struct Failure_Case {
  const char* name;
  Generated_Source_Options source;
  int stall_timeout_ms;
};

Generated_Source_Options failing(int start_result, int64_t lose_after, bool never_ready) {
  Generated_Source_Options o;
  o.frames = 100;
  o.start_result = start_result;
  o.lose_after = lose_after;
  o.never_ready = never_ready;
  return o;
}

// A source whose material ends at once, as a file that cannot be read back.
Generated_Source_Options empty_source() {
  Generated_Source_Options o;
  o.frames = 0;
  return o;
}

// A source whose material ends well before the length it lists, as a
// damaged file that can be read only in part.
Generated_Source_Options ends_early() {
  Generated_Source_Options o;
  o.frames = 25;
  o.listed_us = 3000000;
  return o;
}

class EncodeFailure : public ::testing::TestWithParam<Failure_Case> {};

// A pass that cannot finish is reported as a failure (state 0, pts -1, an
// error), never as a normal end, and leaves no file.
TEST_P(EncodeFailure, IsReportedAndLeavesNoFile) {
  const Failure_Case& c = GetParam();
  const fs::path folder = aro::test::make_temp_subdir("encode-fail");
  const std::string file = (folder / "failed.mp4").string();
  Generated_Source source(c.source);
  Report_Log log;
  CEncoderEngine encoder;
  encoder.set_report(log.sink());
  encoder.set_stall_timeout_ms(c.stall_timeout_ms);
  ASSERT_EQ(begin_encode(encoder, source, c.source, file, true, true), 0);
  ASSERT_TRUE(aro::test::wait_for([&] { return log.ended(); }, std::chrono::seconds(30)));
  ASSERT_TRUE(aro::test::wait_for([&] { return !encoder.running(); }));
  EXPECT_EQ(log.entries().back().state, 0);
  EXPECT_EQ(log.entries().back().pts_us, -1);
  EXPECT_NE(log.entries().back().error, 0);
  EXPECT_TRUE(source.stopped());  // the pass is ended on every path
  EXPECT_TRUE(folder_entries(folder).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EncodeFailure,
    ::testing::Values(Failure_Case{"source_cannot_start", failing(-1, -1, false), 10000},
                      Failure_Case{"source_lost_midway", failing(0, 40, false), 10000},
                      Failure_Case{"source_never_ready", failing(0, -1, true), 200},
                      Failure_Case{"source_gives_nothing", empty_source(), 10000},
                      Failure_Case{"source_ends_before_its_listed_length", ends_early(), 10000}),
    [](const ::testing::TestParamInfo<Failure_Case>& info) { return info.param.name; });

// A reader on a busy machine: long waits before each of its frames (20
// seconds of a clock that the waits move on), while it keeps working. The
// encoder waits for it however slow it is; only a reader that does no work
// at all for the stall bound is taken as stuck.
TEST(EncoderEngine, AReaderThatKeepsWorkingIsWaitedForHoweverSlow) {
  const struct {
    const char* name;
    bool working;
  } cases[] = {{"starved", true}, {"stuck", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = aro::test::make_temp_subdir("encode-slow");
    const std::string file = (folder / "slow.mp4").string();
    Generated_Source_Options o;
    o.frames = 50;
    o.waits_per_frame = 20;
    o.waits_work = c.working;
    Generated_Source source(o);
    std::atomic<int64_t> elapsed_ms{0};
    const auto start = CEncoderEngine::Clock::now();
    source.set_on_wait([&] { elapsed_ms += 500; });
    Report_Log log;
    CEncoderEngine encoder;
    encoder.set_report(log.sink());
    encoder.set_stall_timeout_ms(10000);
    encoder.set_clock([&] { return start + std::chrono::milliseconds(elapsed_ms.load()); });
    ASSERT_EQ(begin_encode(encoder, source, o, file, true, true), 0);
    ASSERT_TRUE(aro::test::wait_for([&] { return log.ended(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(aro::test::wait_for([&] { return !encoder.running(); }));
    if (c.working) {
      EXPECT_EQ(log.entries().back().error, 0);
      EXPECT_EQ(folder_entries(folder), std::vector<std::string>{"slow.mp4"});
      // Far longer than the stall bound between frames, in all.
      EXPECT_GE(elapsed_ms.load(), 50 * 20 * 500);
    } else {
      EXPECT_EQ(log.entries().back().error, AVERROR(ETIMEDOUT));
      EXPECT_TRUE(folder_entries(folder).empty());
    }
  }
}

TEST(EncoderEngine, OutputThatCannotBeCreatedIsRefused) {
  const fs::path folder = aro::test::make_temp_subdir("encode-open");
  const std::string cases[] = {
      (folder / "missing" / "out.mp4").string(),  // no such folder
      (folder / "out.unknown-container").string(),
      "",
  };
  for (const std::string& file : cases) {
    CEncoderEngine encoder;
    EXPECT_LT(encoder.open_output(file, true, true), 0) << file;
    encoder.cleanup();
    EXPECT_FALSE(encoder.has_video());
    Generated_Source source(Generated_Source_Options{});
    encoder.set_source(&source);
    EXPECT_EQ(encoder.start(), -1) << file;
  }
  EXPECT_TRUE(folder_entries(folder).empty());
}

// A full disk (here a file size limit) ends the encode as a failure without a
// file that looks complete. Run in a child so the limit stays there.
TEST(EncoderEngineDeathTest, FullDiskIsAFailure) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const fs::path folder = aro::test::make_temp_subdir("encode-full");
  const std::string file = (folder / "full.mp4").string();
  auto encode_with_small_disk = [&] {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{64 * 1024, 64 * 1024};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(2);
    Generated_Source_Options o;
    o.frames = 100;
    o.width = 320;
    o.height = 240;
    o.noise = true;
    Generated_Source source(o);
    Report_Log log;
    CEncoderEngine encoder;
    encoder.set_report(log.sink());
    if (begin_encode(encoder, source, o, file, true, true) != 0) std::_Exit(3);
    if (!aro::test::wait_for([&] { return log.ended(); }, std::chrono::seconds(60))) std::_Exit(4);
    encoder.stop();
    if (log.entries().back().error == 0) std::_Exit(5);
    if (!folder_entries(folder).empty()) std::_Exit(6);
    std::_Exit(0);
  };
  EXPECT_EXIT(encode_with_small_disk(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace mev::svc::multimedia
