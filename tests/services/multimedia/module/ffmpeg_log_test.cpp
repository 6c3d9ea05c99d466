// FFmpeg's own messages land in the program log, never on standard error:
// its errors always, its chatter (libx264's statistics and the like) only
// while the log takes debug lines.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "common/log/log_manager.h"
#include "services/multimedia/module/ffmpeg_log.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_env.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

using mev::svc::multimedia::Ffmpeg_Log;

// What the process writes to standard error while `work` runs.
template <typename Work>
std::string standard_error_of(Work work) {
  const auto path = aro::test::make_temp_subdir("stderr") / "stderr.txt";
  std::fflush(stderr);
  const int saved = ::dup(2);
  FILE* file = std::fopen(path.c_str(), "w");
  ::dup2(::fileno(file), 2);
  work();
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  std::fclose(file);
  return aro::test::read_file(path);
}

TEST(FfmpegLog, CodecMessagesGoToTheProgramLogAndChatterOnlyAtTheDebugLevel) {
  const struct {
    const char* name;
    int mask;
    bool chatter_logged;
  } cases[] = {
      {"without debug lines", bo::common::LM_ERROR | bo::common::LM_WARNING | bo::common::LM_INFO,
       false},
      {"with debug lines",
       bo::common::LM_ERROR | bo::common::LM_WARNING | bo::common::LM_INFO | bo::common::LM_DEBUG,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    aro::test::Log_Capture capture;
    bo::common::current_log()->set_mask(c.mask);
    Ffmpeg_Log::install();
    const std::string written = standard_error_of([] {
      av_log(nullptr, AV_LOG_INFO, "frame I:1 Avg QP:20.00 size: 1234\n");
      av_log(nullptr, AV_LOG_WARNING, "deprecated pixel format used\n");
      av_log(nullptr, AV_LOG_ERROR, "Error writing trailer: No space left on device\n");
    });
    EXPECT_EQ(written, "");
    EXPECT_EQ(capture.lines_with("Avg QP:20.00"), c.chatter_logged ? 1u : 0u);
    EXPECT_EQ(capture.lines_with("deprecated pixel format"), c.chatter_logged ? 1u : 0u);
    EXPECT_EQ(capture.lines_with("No space left on device"), 1u);
  }
  av_log_set_callback(av_log_default_callback);
  av_log_set_level(AV_LOG_INFO);
}

// A damaged file makes every decoder that reads it say the same for each
// packet: the log holds the message once and the number of times it came
// again, whichever decoder said it and whatever came between.
TEST(FfmpegLog, RepeatedMessagesAreWrittenOnceWithTheirCount) {
  static const AVClass picture_class = {"h264", av_default_item_name, nullptr,
                                        LIBAVUTIL_VERSION_INT};
  static const AVClass sound_class = {"aac", av_default_item_name, nullptr, LIBAVUTIL_VERSION_INT};
  struct Context {
    const AVClass* av_class;
  };
  Context preview{&picture_class};
  Context thumbnail{&picture_class};
  Context sound{&sound_class};

  aro::test::Log_Capture capture;
  bo::common::current_log()->set_mask(bo::common::LM_ERROR | bo::common::LM_WARNING |
                                      bo::common::LM_INFO);
  Ffmpeg_Log::install();
  for (int packet = 0; packet < 1000; ++packet) {
    av_log(&preview, AV_LOG_ERROR, "Error splitting the input into NAL units.\n");
    av_log(&thumbnail, AV_LOG_ERROR, "Error splitting the input into NAL units.\n");
    av_log(&sound, AV_LOG_ERROR, "channel element %d.%d is not allocated\n", 0, 0);
  }
  Ffmpeg_Log::flush();
  av_log(&sound, AV_LOG_ERROR, "channel element %d.%d is not allocated\n", 0, 0);
  Ffmpeg_Log::flush();

  EXPECT_EQ(capture.lines_with("Error splitting the input"), 2u) << capture.text();
  EXPECT_EQ(capture.lines_with("1999 more times: [h264] Error splitting the input"), 1u);
  // Once, its count, and once more after the count was written.
  EXPECT_EQ(capture.lines_with("is not allocated"), 3u) << capture.text();
  EXPECT_EQ(capture.lines_with("999 more times: [aac] channel element 0.0 is not allocated"), 1u);
  av_log_set_callback(av_log_default_callback);
  av_log_set_level(AV_LOG_INFO);
}

// A truncated MP4 makes the demuxer name each packet it cannot read whole
// by its offset, and the decoder each picture it conceals by its place:
// each kind of message is one line and one count per pass, written at the
// pass's end, never while the pass runs.
TEST(FfmpegLog, MessagesThatDifferInTheirNumbersAreOneKindCountedAtThePassEnd) {
  static const AVClass demuxer_class = {"mov,mp4,m4a,3gp,3g2,mj2", av_default_item_name, nullptr,
                                        LIBAVUTIL_VERSION_INT};
  static const AVClass picture_class = {"h264", av_default_item_name, nullptr,
                                        LIBAVUTIL_VERSION_INT};
  struct Context {
    const AVClass* av_class;
  };
  Context demuxer{&demuxer_class};
  Context pictures{&picture_class};

  aro::test::Log_Capture capture;
  bo::common::current_log()->set_mask(bo::common::LM_ERROR | bo::common::LM_WARNING |
                                      bo::common::LM_INFO);
  Ffmpeg_Log::install();
  for (int pass = 0; pass < 2; ++pass) {
    for (int packet = 0; packet < 1247; ++packet) {
      av_log(&demuxer, AV_LOG_ERROR, "stream %d, offset 0x%x: partial file\n", packet % 2,
             0x2c8a1 + packet * 733);
      av_log(&pictures, AV_LOG_ERROR, "error while decoding MB %d %d, bytestream %d\n", packet % 10,
             packet % 7, -5 - packet % 3);
    }
    // Nothing of the counts yet, however long the pass.
    EXPECT_EQ(capture.lines_with("more of its kind"), pass == 0 ? 0u : 2u) << capture.text();
    Ffmpeg_Log::flush();
  }

  EXPECT_EQ(capture.lines_with("partial file"), 4u) << capture.text();
  EXPECT_EQ(capture.lines_with("error while decoding MB"), 4u) << capture.text();
  EXPECT_EQ(capture.lines_with("1246 more of its kind: [mov,mp4,m4a,3gp,3g2,mj2] stream 0, "
                               "offset 0x2c8a1: partial file"),
            2u)
      << capture.text();
  EXPECT_EQ(capture.lines_with("1246 more of its kind: [h264] error while decoding MB 0 0, "
                               "bytestream -5"),
            2u);
  av_log_set_callback(av_log_default_callback);
  av_log_set_level(AV_LOG_INFO);
}

}  // namespace
