// An input whose read was cut short by its interrupt check (a pass stopped
// while its reader read ahead) reads on whole once the interruption is
// forgotten: the pass after the stop found every packet within reach of
// the cut read missing, and showed no picture.

#include "services/multimedia/media/input_interrupt.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include "services/multimedia/media/av_handles.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_env.h"

namespace mm = mev::svc::multimedia;
namespace fs = std::filesystem;

namespace {

constexpr AVRational MICROSECONDS{1, 1000000};

int interrupted(void* flag) { return static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0; }

fs::path recording() {
  return aro::test::cached_fixture("interrupted.mp4", [](const fs::path& out) {
    return aro::test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25", "-f",
                                  "lavfi", "-i", "sine=f=440:sample_rate=48000", "-t", "4", "-c:v",
                                  "libx264", "-preset", "ultrafast", "-g", "50", "-c:a", "aac",
                                  out.string()});
  });
}

// The packets of the pictures from the key picture at or before at_us on,
// read to the end: how many, and whether any read failed or came cut off.
struct Read_On {
  int pictures = 0;
  bool failed = false;
};

Read_On read_on_from(AVFormatContext* input, int video, int64_t at_us) {
  Read_On got;
  const AVStream* stream = input->streams[video];
  if (av_seek_frame(input, video, av_rescale_q(at_us, MICROSECONDS, stream->time_base),
                    AVSEEK_FLAG_BACKWARD) < 0) {
    got.failed = true;
    return got;
  }
  mm::Packet_Ptr packet(av_packet_alloc());
  while (true) {
    const int r = av_read_frame(input, packet.get());
    if (r == AVERROR_EOF) break;
    if (r < 0 || (packet->flags & AV_PKT_FLAG_CORRUPT) != 0) got.failed = true;
    if (r < 0) break;
    if (packet->stream_index == video) ++got.pictures;
    av_packet_unref(packet.get());
  }
  return got;
}

}  // namespace

TEST(InputInterrupt, AnInputReadsOnWholeAfterAnInterruptedReadIsForgotten) {
  if (!aro::test::ffmpeg_available()) GTEST_SKIP() << "the ffmpeg tool is missing";
  const fs::path file = recording();
  ASSERT_FALSE(file.empty());
  std::atomic<bool> stop{false};
  const AVIOInterruptCB check{&interrupted, &stop};
  AVFormatContext* raw = avformat_alloc_context();
  ASSERT_NE(raw, nullptr);
  mm::forward_interrupts(raw, &check);
  ASSERT_EQ(avformat_open_input(&raw, file.c_str(), nullptr, nullptr), 0);
  mm::Input_Ptr input(raw);
  ASSERT_GE(avformat_find_stream_info(raw, nullptr), 0);
  const int video = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  ASSERT_GE(video, 0);
  const Read_On whole = read_on_from(raw, video, 2000000);
  ASSERT_FALSE(whole.failed);
  ASSERT_EQ(whole.pictures, 50);

  // Read up to just before the key picture of 2 s, then stopped mid-read.
  ASSERT_GE(av_seek_frame(raw, -1, 0, AVSEEK_FLAG_BACKWARD), 0);
  mm::Packet_Ptr packet(av_packet_alloc());
  const AVStream* stream = raw->streams[video];
  bool reached = false;
  while (!reached && av_read_frame(raw, packet.get()) >= 0) {
    reached = packet->stream_index == video &&
              av_rescale_q(packet->dts, stream->time_base, MICROSECONDS) >= 1900000;
    av_packet_unref(packet.get());
  }
  ASSERT_TRUE(reached);
  stop = true;
  int r = 0;
  for (int reads = 0; reads < 1000 && r >= 0; ++reads) {
    r = av_read_frame(raw, packet.get());
    av_packet_unref(packet.get());
  }
  ASSERT_EQ(r, AVERROR_EXIT);
  stop = false;

  mm::forget_interrupted_read(raw);
  const Read_On after = read_on_from(raw, video, 2000000);
  EXPECT_FALSE(after.failed);
  EXPECT_EQ(after.pictures, 50);
  mm::set_interrupt_check(raw, nullptr);
}
