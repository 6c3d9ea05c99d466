// Where a stream's data stops decoding: a file whose bytes were zeroed past
// some point, its index whole, reads to its end, but its decodable end is
// that point; a whole file ends where it is read to, and so does one whose
// bytes cannot be read at all (a read that fails, as when the probe's bound
// passes, tells nothing of what the bytes hold).

#include "services/multimedia/media/decodable_end.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "services/multimedia/media/av_handles.h"
#include "services/multimedia/media/input_interrupt.h"
#include "services/multimedia/media/media_probe.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_env.h"

namespace mm = mev::svc::multimedia;
namespace fs = std::filesystem;

namespace {

constexpr int64_t LENGTH_US = 6000000;

fs::path whole_clip() {
  return aro::test::cached_fixture("decodable_whole.mp4", [](const fs::path& out) {
    aro::test::Clip_Spec spec;
    spec.duration_s = 6.0;
    spec.gop = 25;
    spec.audio_channels = 1;
    return aro::test::make_clip(out, spec);
  });
}

// Reads of the inputs opened here fail while this is set.
std::atomic<bool> g_reads_fail{false};

int reads_fail(void*) { return g_reads_fail.load() ? 1 : 0; }
const AVIOInterruptCB READS_FAIL{&reads_fail, nullptr};

mm::Input_Ptr open_analysed(const fs::path& file) {
  AVFormatContext* raw = avformat_alloc_context();
  if (raw == nullptr) return nullptr;
  mm::forward_interrupts(raw, &READS_FAIL);
  if (avformat_open_input(&raw, file.c_str(), nullptr, nullptr) < 0) return nullptr;
  mm::Input_Ptr input(raw);
  if (avformat_find_stream_info(raw, nullptr) < 0) return nullptr;
  return input;
}

// The bytes of every packet from the one at from_s on are zeroed.
fs::path zeroed_from(double from_s) {
  const fs::path whole = whole_clip();
  if (whole.empty()) return whole;
  return aro::test::cached_fixture("decodable_zeroed.mp4", [&](const fs::path& out) {
    mm::Input_Ptr input = open_analysed(whole);
    if (!input) return false;
    int64_t first_lost = -1;
    mm::Packet_Ptr packet(av_packet_alloc());
    while (av_read_frame(input.get(), packet.get()) >= 0) {
      const AVStream* stream = input->streams[packet->stream_index];
      if (packet->pts * av_q2d(stream->time_base) >= from_s &&
          (first_lost < 0 || packet->pos < first_lost))
        first_lost = packet->pos;
      av_packet_unref(packet.get());
    }
    std::string bytes = aro::test::read_file(whole);
    if (first_lost < 0) return false;
    // The index (at the file's end) stays whole.
    const size_t index_at = bytes.rfind("moov") - 4;
    std::fill(bytes.begin() + first_lost, bytes.begin() + static_cast<std::ptrdiff_t>(index_at),
              '\0');
    aro::test::write_file(out, bytes);
    return true;
  });
}

struct End_Case {
  const char* name;
  fs::path (*file)();
  bool by_index;
  bool reads_fail;
  double end_s;  // of the pictures and of the sound
};

const End_Case CASES[] = {
    {"whole_by_index", whole_clip, true, false, 6.0},
    {"whole_by_demuxer", whole_clip, false, false, 6.0},
    {"zeroed_from_2_5s_by_index", [] { return zeroed_from(2.5); }, true, false, 2.5},
    {"reads_fail_by_index", [] { return zeroed_from(2.5); }, true, true, 6.0},
    {"reads_fail_by_demuxer", [] { return zeroed_from(2.5); }, false, true, 6.0},
};

TEST(DecodableEnd, IsWhereThePacketsStopDecoding) {
  for (const End_Case& c : CASES) {
    SCOPED_TRACE(c.name);
    const fs::path file = c.file();
    ASSERT_FALSE(file.empty());
    mm::Input_Ptr input = open_analysed(file);
    ASSERT_TRUE(input);
    for (const AVMediaType type : {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO}) {
      const int index = av_find_best_stream(input.get(), type, -1, -1, nullptr, 0);
      ASSERT_GE(index, 0);
      g_reads_fail = c.reads_fail;
      const int64_t end =
          mm::decodable_end_us(input.get(), input->streams[index], 0, LENGTH_US, c.by_index);
      g_reads_fail = false;
      EXPECT_NEAR(end / 1e6, c.end_s, 0.1) << av_get_media_type_string(type);
    }
  }
}

}  // namespace
