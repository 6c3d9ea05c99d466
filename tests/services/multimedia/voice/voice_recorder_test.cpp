/*
 * Runs CVoiceRecorder against a capture source named in the deployment settings, so that a WAV
 * file can stand in for a sound device. Each recording test writes its source and settings first,
 * starts the recorder, waits until the source is used up, and stops it to get the file name and
 * duration. Failed starts must leave no file and a recorder that can still be stopped or started
 * again. The block queue is also tested alone, without a recording. The settings file is shared
 * between the tests, and the fixture resets it after each one.
 */
#include "services/multimedia/voice/voice_recorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/config/deployment_settings.h"
#include "tests/services/multimedia/voice/voice_test_support.h"
#include "tests/support/test_env.h"

namespace mev::svc::multimedia {
namespace {

using namespace aro::test::voice;
namespace fs = std::filesystem;

// Replaces the whole settings file, so keys from an earlier call do not survive. Keys and values
// are not escaped and must hold no quotes or backslashes.
void write_capture_settings(const std::map<std::string, std::string>& values) {
  std::string text = "{";
  for (const auto& [k, v] : values) {
    // A size above 1 means an entry already follows the opening brace, so a comma is due.
    if (text.size() > 1) text += ",";
    text += "\"" + k + "\": \"" + v + "\"";
  }
  aro::test::write_file(bo::config::deployment_settings_path(), text + "}");
  bo::config::reload_deployment_settings();
}

// Waits until the source has been read to its end and every whole block
// has reached the queue.
bool wait_until_captured(CVoiceRecorder& recorder) {
  return aro::test::wait_for([&] {
    auto p = recorder.capture_progress();
    // An incomplete last block is not waited for. With 88200 captured bytes the remainder is 648,
    // so read_bytes has to reach 87552; waiting for all 88200 would run into the time limit.
    return p.source_ended && p.read_bytes == p.captured_bytes - p.captured_bytes % 2304;
  });
}

class VoiceRecorderTest : public ::testing::Test {
 protected:
  // Puts back empty settings and reloads them, otherwise the next test would start with this one's
  // capture source.
  void TearDown() override {
    aro::test::write_file(bo::config::deployment_settings_path(), "{}");
    bo::config::reload_deployment_settings();
  }
  fs::path dir_ = aro::test::make_temp_subdir("voice");
};

TEST_F(VoiceRecorderTest, RecordsTheConfiguredWavSourceIntoAnMp3) {
  // 0.4 s of silence, then 0.6 s of a tone at half of full scale.
  std::vector<int16_t> samples(RATE * 4 / 10, 0);
  auto tone = sine(RATE * 6 / 10, 0.5);
  samples.insert(samples.end(), tone.begin(), tone.end());
  aro::test::write_file(dir_ / "source.wav", wav_bytes(samples));
  write_capture_settings({{"capture_source", (dir_ / "source.wav").string()}});

  CVoiceRecorder recorder;
  const fs::path out = dir_ / "voice.mp3";
  ASSERT_EQ(recorder.start_recording(out.string()), 0);
  EXPECT_TRUE(recorder.recording());
  // Stopping earlier would cut the recording at a random point and make the length checks below
  // unreliable.
  ASSERT_TRUE(wait_until_captured(recorder));
  Voice_File result;
  ASSERT_EQ(recorder.stop_recording(result), 0);
  EXPECT_FALSE(recorder.recording());
  EXPECT_EQ(recorder.queued_blocks(), 0u);
  EXPECT_EQ(recorder.dropped_blocks(), 0u);

  EXPECT_EQ(result.file_name, out.string());
  // Only whole frames are encoded: 44100 samples make 38 frames, or 43776 samples, which is about
  // 0.993 s.
  const double whole_samples = double(samples.size() / 1152 * 1152);
  const double frame_us = 1152 * 1e6 / RATE;
  EXPECT_NEAR(double(result.duration_us), whole_samples * 1e6 / RATE, 2 * frame_us);

  Decoded d = decode_audio(out);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.sample_rate, RATE);
  EXPECT_NEAR(double(d.samples.size()), whole_samples, 1152);
  // The silent part ends at 0.4 s, so 0.05 to 0.35 s must be quiet and 0.50 to 0.95 s must carry
  // the tone. The gaps allow for the codec's delay and for blurring at the edge.
  EXPECT_LT(rms(d.samples, RATE * 5 / 100, RATE * 35 / 100), 0.01);
  EXPECT_NEAR(rms(d.samples, RATE * 50 / 100, RATE * 95 / 100), 0.5 / std::sqrt(2.0), 0.03);
}

// One way for a start to fail: the settings to write and, where needed, the content of the source
// file.
struct Bad_Source {
  const char* name;
  std::map<std::string, std::string> settings;
  std::string wav;  // written to bad.wav when not empty
};

TEST_F(VoiceRecorderTest, MissingDeviceOrUnusableSourceFailsTheStart) {
  const std::string bad = (dir_ / "bad.wav").string();
  const std::string good = wav_bytes(sine(RATE / 10, 0.3));
  // The first 36 bytes are the RIFF header and the fmt chunk, so the cut falls just before the
  // data chunk. The size at offset 4 becomes 28, which is 36 less the first 8 bytes, so that the
  // missing chunk is the only thing wrong.
  std::string no_data = good.substr(0, 36);
  // The length 4 is passed explicitly because the zero bytes would otherwise end the string early.
  no_data.replace(4, 4, std::string("\x1c\x00\x00\x00", 4));
  // A socket path in the test's own folder where nothing listens, so the result does not depend on
  // a sound server running on the machine.
  const std::string no_server = "unix:" + (dir_ / "no-server").string();
  // The rows for 48 kHz, stereo and 8 bits change only header fields, as wav_bytes() does not
  // convert the samples. The truncated header stops after 22 bytes, inside the fmt chunk and
  // before the channel count.
  const Bad_Source cases[] = {
      {"no sound server", {{"capture_source", ""}, {"capture_server", no_server}}, ""},
      {"no such recording source",
       {{"capture_source", "pulse:no-such-source"}, {"capture_server", no_server}},
       ""},
      {"missing WAV file", {{"capture_source", (dir_ / "missing.wav").string()}}, ""},
      {"text file", {{"capture_source", bad}}, "just some words, no sound\n"},
      {"48 kHz", {{"capture_source", bad}}, wav_bytes(sine(4800, 0.3), 48000)},
      {"stereo", {{"capture_source", bad}}, wav_bytes(sine(4410, 0.3), RATE, 2)},
      {"8 bits", {{"capture_source", bad}}, wav_bytes(sine(4410, 0.3), RATE, 1, 8)},
      {"truncated header", {{"capture_source", bad}}, good.substr(0, 22)},
      {"no data chunk", {{"capture_source", bad}}, no_data},
  };
  for (const Bad_Source& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.wav.empty()) aro::test::write_file(bad, c.wav);
    write_capture_settings(c.settings);
    CVoiceRecorder recorder;
    const fs::path out = dir_ / "never.mp3";
    EXPECT_EQ(recorder.start_recording(out.string()), -1);
    EXPECT_FALSE(recorder.recording());
    // The source has to be checked before the output is created, or a failed start would leave an
    // empty file behind.
    EXPECT_FALSE(fs::exists(out));
    Voice_File result;
    // Stopping after a failed start is not an error; it answers 0 and leaves the result empty.
    EXPECT_EQ(recorder.stop_recording(result), 0);
    EXPECT_TRUE(result.file_name.empty());
  }
}

TEST_F(VoiceRecorderTest, FileThatCannotBeCreatedLeavesTheRecorderReady) {
  aro::test::write_file(dir_ / "source.wav", wav_bytes(sine(RATE / 5, 0.3)));
  write_capture_settings({{"capture_source", (dir_ / "source.wav").string()}});
  CVoiceRecorder recorder;
  // The source is good here and only the output folder is missing, so this failure comes from
  // opening the file.
  EXPECT_LT(recorder.start_recording((dir_ / "missing" / "voice.mp3").string()), 0);
  EXPECT_FALSE(recorder.recording());

  // The next recording works, and a second start while it runs is refused.
  ASSERT_EQ(recorder.start_recording((dir_ / "voice.mp3").string()), 0);
  // The refused start must not touch the running recording, whose name and duration are checked
  // after the stop.
  EXPECT_EQ(recorder.start_recording((dir_ / "other.mp3").string()), -1);
  ASSERT_TRUE(wait_until_captured(recorder));
  Voice_File result;
  ASSERT_EQ(recorder.stop_recording(result), 0);
  EXPECT_EQ(result.file_name, (dir_ / "voice.mp3").string());
  EXPECT_GT(result.duration_us, 0);
  EXPECT_FALSE(fs::exists(dir_ / "other.mp3"));
}

TEST_F(VoiceRecorderTest, StoppingARecorderThatNeverStartedDoesNothing) {
  CVoiceRecorder recorder;
  // The result is filled beforehand so that a stop that wrote to it, even with empty values, would
  // be noticed.
  Voice_File result{"unchanged", 7};
  EXPECT_EQ(recorder.stop_recording(result), 0);
  EXPECT_EQ(result.file_name, "unchanged");
  EXPECT_EQ(result.duration_us, 7);
}

TEST_F(VoiceRecorderTest, QueueKeepsAHundredBlocksInOrderAndDropsTheRest) {
  CVoiceRecorder recorder;
  for (int i = 0; i < 101; ++i) {
    // Each block is filled with its own index, which fits in a byte for 0 to 100, so the order can
    // be read back from the first byte.
    std::vector<std::uint8_t> block(2304, std::uint8_t(i));
    recorder.push_block(block.data(), int(block.size()));
  }
  EXPECT_EQ(recorder.queued_blocks(), 100u);
  // The newest block is the one dropped: block 100 finds the queue full, and the loop below gets 0
  // to 99 back.
  EXPECT_EQ(recorder.dropped_blocks(), 1u);
  std::vector<std::uint8_t> block;
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(recorder.pop_block(block));
    ASSERT_EQ(block.size(), 2304u);
    EXPECT_EQ(block.front(), std::uint8_t(i));
  }
  EXPECT_FALSE(recorder.pop_block(block));
}

}  // namespace
}  // namespace mev::svc::multimedia
