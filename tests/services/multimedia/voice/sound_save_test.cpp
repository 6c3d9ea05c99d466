/*
 * Feeds CSoundSave a PCM byte stream cut into chosen blocks, then decodes the finished file and
 * compares it with what went in. pieces_of() serves as the block source and
 * half_silence_half_tone() supplies a stream in which lost or shifted bytes show up as a wrong
 * level. write_voice() runs the order the writer is used in: open, set the source, start, request
 * the stop, finish, then read the counters. Other tests cover a recording too short for one frame,
 * the reported duration, and the answers after a failed open.
 */
#include "services/multimedia/voice/sound_save.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <vector>

#include "tests/services/multimedia/voice/voice_test_support.h"
#include "tests/support/test_env.h"

namespace mev::svc::multimedia {
namespace {

using namespace aro::test::voice;
namespace fs = std::filesystem;

// One MP3 frame of mono 16-bit sound: 1152 samples of 2 bytes are 2304 bytes, so the two constants
// must change together.
constexpr std::size_t FRAME_BYTES = 2304;
constexpr std::size_t FRAME_SAMPLES = 1152;

// Hands the writer the given pieces of a byte stream, in order.
CSoundSave::Block_Source pieces_of(const std::string& stream,
                                   const std::vector<std::size_t>& sizes) {
  // The returned function outlives this call and may be copied, so it shares ownership of the
  // queue and the lock; all copies drain the same queue.
  auto queue = std::make_shared<std::deque<std::vector<std::uint8_t>>>();
  auto lock = std::make_shared<std::mutex>();
  std::size_t at = 0;
  for (std::size_t size : sizes) {
    // The sizes may add up to less than the stream but never to more, because the iterators are
    // not checked against its end.
    queue->emplace_back(stream.begin() + long(at), stream.begin() + long(at + size));
    at += size;
  }
  return [queue, lock](std::vector<std::uint8_t>& block, int) {
    std::lock_guard<std::mutex> guard(*lock);
    // The int argument is ignored: an exhausted queue answers false at once instead of waiting for
    // more.
    if (queue->empty()) return false;
    block = std::move(queue->front());
    queue->pop_front();
    return true;
  };
}

// Silence for the first half of the stream, a 0.5 full-scale sine after it.
std::string half_silence_half_tone(std::size_t bytes) {
  // The extra sample covers an odd byte count: 5 bytes give 3 samples, or 6 bytes, and substr()
  // cuts these back to 5.
  std::size_t samples = bytes / 2 + 1;
  std::vector<int16_t> s(samples / 2, 0);
  auto tone = sine(samples - s.size(), 0.5);
  s.insert(s.end(), tone.begin(), tone.end());
  return bytes_of(s).substr(0, bytes);
}

// What one run answered; when open is not 0 the other fields keep their zeros because nothing was
// started.
struct Writer_Run {
  int open = 0;
  int finish = 0;
  int64_t frames = 0;
  int64_t packets = 0;
};

Writer_Run write_voice(const fs::path& file, const CSoundSave::Block_Source& source) {
  Writer_Run run;
  CSoundSave save;
  run.open = save.open(file.c_str());
  if (run.open != 0) return run;
  save.set_block_source(source);
  EXPECT_EQ(save.start(), 0);
  // The stop is asked for straight after the start, when blocks may still be queued. The full
  // frame counts expected by the tests therefore hold only if the writer drains its source before
  // it ends.
  save.request_stop();
  run.finish = save.finish();
  run.frames = save.frames_encoded();
  run.packets = save.packets_written();
  return run;
}

struct Block_Case {
  const char* name;
  std::vector<std::size_t> sizes;
};

// Captured blocks come in multiples of 2304 bytes up to the whole capture
// buffer, which can exceed the writer's free input space; any cut of the
// stream must reach the encoder whole and in order.
TEST(SoundSave, EncodesEveryWholeFrameOfAnyBlockSequence) {
  // The odd pieces split samples as well as frames, so a writer that handled each block on its own
  // would fail there.
  const Block_Case cases[] = {
      {"whole capture buffers", {23040, 23040, 23040, 23040}},
      {"larger than the input buffer", {23040 * 5 + 2304}},
      {"odd pieces", {1, 2303, 2305, 46087, 23040, 999, 23041}},
      {"single frames", std::vector<std::size_t>(40, FRAME_BYTES)},
  };
  for (const Block_Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t total = std::accumulate(c.sizes.begin(), c.sizes.end(), std::size_t(0));
    const std::string stream = half_silence_half_tone(total);
    const fs::path file = aro::test::make_temp_subdir("save") / "voice.mp3";
    Writer_Run run = write_voice(file, pieces_of(stream, c.sizes));
    ASSERT_EQ(run.open, 0);
    EXPECT_EQ(run.finish, 0);
    // Integer division leaves out an incomplete last frame. The odd pieces add up to 97776 bytes,
    // which is 42 frames with 1008 bytes over, so 42 is expected.
    const int64_t frames = int64_t(total / FRAME_BYTES);
    EXPECT_EQ(run.frames, frames);

    Decoded d = decode_audio(file);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.sample_rate, RATE);
    const double expected = double(frames) * FRAME_SAMPLES;
    // MP3 coding adds delay and padding, so the decoded length may differ from the input by up to
    // one frame.
    EXPECT_NEAR(double(d.samples.size()), expected, double(FRAME_SAMPLES));
    // The silent half stays silent and the tone keeps its level: no bytes
    // were lost, repeated or moved.
    const std::size_t n = std::min<std::size_t>(d.samples.size(), std::size_t(expected));
    // Both windows keep away from the middle of the file, where silence turns into tone and the
    // codec blurs the edge, and from the two ends.
    EXPECT_LT(rms(d.samples, n * 5 / 100, n * 40 / 100), 0.01);
    // The RMS of a sine is its amplitude divided by the square root of 2, here about 0.354.
    EXPECT_NEAR(rms(d.samples, n * 60 / 100, n * 95 / 100), 0.5 / std::sqrt(2.0), 0.03);
  }
}

TEST(SoundSave, RecordingShorterThanOneFrameWritesNoAudioPacket) {
  const fs::path file = aro::test::make_temp_subdir("save") / "short.mp3";
  // 2000 bytes are less than the 2304 of one frame, so nothing can be encoded, yet finish() must
  // still succeed and leave the file in place.
  Writer_Run run = write_voice(file, pieces_of(std::string(2000, '\x10'), {2000}));
  ASSERT_EQ(run.open, 0);
  EXPECT_EQ(run.finish, 0);
  EXPECT_EQ(run.frames, 0);
  EXPECT_EQ(run.packets, 0);
  EXPECT_TRUE(fs::exists(file));
  // decode_audio() also reports 0 packets for a file it cannot open, so this holds whether or not
  // the empty recording is readable.
  EXPECT_EQ(decode_audio(file).packets, 0);
}

// The duration must come out right whether or not the container keeps the
// packets' timestamps.
TEST(SoundSave, DurationIsRightInEveryContainer) {
  const std::size_t frames = 40;
  const std::string stream = bytes_of(sine(frames * FRAME_SAMPLES, 0.3));
  for (const char* extension : {".mp3", ".mka"}) {
    SCOPED_TRACE(extension);
    const fs::path file = aro::test::make_temp_subdir("save") / (std::string("voice") + extension);
    CSoundSave save;
    ASSERT_EQ(save.open(file.c_str()), 0);
    save.set_block_source(pieces_of(stream, std::vector<std::size_t>(frames, FRAME_BYTES)));
    ASSERT_EQ(save.start(), 0);
    save.request_stop();
    ASSERT_EQ(save.finish(), 0);

    std::string name;
    int64_t duration_us = 0;
    ASSERT_EQ(save.file_duration(name, duration_us), 0);
    EXPECT_EQ(name, file.string());
    // 40 frames of 1152 samples at 44100 Hz last about 1044898 microseconds; the slack of two
    // frames is about 52245.
    const double expected_us = frames * FRAME_SAMPLES * 1e6 / RATE;
    EXPECT_NEAR(double(duration_us), expected_us, 2 * FRAME_SAMPLES * 1e6 / RATE);
    Decoded d = decode_audio(file);
    ASSERT_TRUE(d.ok);
    EXPECT_NEAR(double(d.duration_us), expected_us, 2 * FRAME_SAMPLES * 1e6 / RATE);
  }
}

TEST(SoundSave, OpenFailuresAnswerTheError) {
  const fs::path dir = aro::test::make_temp_subdir("save");
  const fs::path cases[] = {dir / "voice.no-such-format", dir / "missing" / "voice.mp3", ""};
  for (const fs::path& file : cases) {
    SCOPED_TRACE(file.string());
    CSoundSave save;
    EXPECT_LT(save.open(file.c_str()), 0);
    // A failed open must leave the object unusable but callable: start and finish both answer -1.
    EXPECT_EQ(save.start(), -1);
    EXPECT_EQ(save.finish(), -1);
  }
}

}  // namespace
}  // namespace mev::svc::multimedia
