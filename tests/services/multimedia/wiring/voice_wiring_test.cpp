// Voice recording through the engine as the module runs it:
// "multimedia.start_voice_record" / "multimedia.stop_voice_record" reach the
// process's CVoiceRecorder, here recording a WAV file named as the capture
// source.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "common/config/deployment_settings.h"
#include "services/multimedia/voice/voice_recorder.h"
#include "tests/services/multimedia/voice/voice_test_support.h"
#include "tests/services/multimedia/wiring/wiring_test_support.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using namespace aro::test::wiring;
using aro::test::json_value;
using aro::test::request;

// Replaces the whole settings file, so the capture source is the only setting left in it, and
// reloads so the process works with the new text. The source goes into the JSON unescaped and so
// must hold no quote or backslash.
void set_capture_source(const std::string& source) {
  aro::test::write_file(bo::config::deployment_settings_path(),
                        "{\"capture_source\": \"" + source + "\"}");
  bo::config::reload_deployment_settings();
}

struct Voice_Case {
  const char* name;
  bool start;            // send "multimedia.start_voice_record"
  bool wav;              // the capture source exists as a WAV file
  // Left empty when no start is sent: it is then neither compared nor equal to L"0", so the wait
  // for the source is skipped as well.
  const wchar_t* error;  // the start's "error_code"
  // Also picks the branch after the stop: anything but L"0" means the timeline must have received
  // no voice.
  const wchar_t* id;     // the stop's "id"
};

// Found by gtest through the parameter's type, so a failing case is printed by its name and not as
// raw bytes.
void PrintTo(const Voice_Case& c, std::ostream* os) { *os << c.name; }

class VoiceWiring : public ::testing::TestWithParam<Voice_Case> {
 protected:
  // The settings outlive the test, so they are put back to an empty object and reloaded; otherwise
  // the next test in the process would still record from this test's file.
  void TearDown() override {
    aro::test::write_file(bo::config::deployment_settings_path(), "{}");
    bo::config::reload_deployment_settings();
  }
  fs::path dir_ = aro::test::make_temp_subdir("voice-wiring");
};

TEST_P(VoiceWiring, RecordsIntoAVoiceItem) {
  const Voice_Case& c = GetParam();
  const fs::path source = dir_ / "source.wav";
  if (c.wav) {
    aro::test::write_file(source, aro::test::voice::wav_bytes(
                                      aro::test::voice::sine(aro::test::voice::RATE / 2, 0.5)));
  }
  // Set in every case, so without the WAV file the setting names a path where nothing was written,
  // which is what "missing_source" needs.
  set_capture_source(source.string());

  mm::Manager manager;
  manager.set_host_entry(record_host_entry);
  mm::Engine_Parts parts;
  auto owned = std::make_unique<Test_Timeline>();
  // The raw pointer is taken before the move, while owned still holds the timeline. It stays
  // usable below because the manager keeps the engine, and with it the timeline, until the end of
  // the test.
  Test_Timeline* timeline = owned.get();
  parts.timeline = std::move(owned);
  manager.set_engine(std::make_unique<mm::MediaEngine2>(std::move(parts)));

  if (c.start) {
    EXPECT_EQ(json_value(request(manager, "multimedia.start_voice_record", L""), L"error_code"),
              c.error);
  }
  mm::CVoiceRecorder& recorder = mm::CVoiceRecorder::instance();
  // The source is read while the test goes on, so the stop must wait for its end; stopping earlier
  // could leave a file with few or no samples and make the decode checks depend on timing.
  if (std::wstring(c.error) == L"0") {
    ASSERT_TRUE(aro::test::wait_for([&] { return recorder.capture_progress().source_ended; }));
  }
  // "from" is a decimal string in microseconds: "1500000" has to come back as position_us 1500000,
  // one and a half seconds in.
  EXPECT_EQ(
      json_value(request(manager, "multimedia.stop_voice_record", LR"({"from":"1500000"})"), L"id"),
      c.id);
  // Holds after a failed start and a stop without a start too; the recorder is one instance for
  // the process, so a recording left running would reach into the next case.
  EXPECT_FALSE(recorder.recording());

  const std::vector<mm::Track_Item> voices = timeline->voices();
  if (std::wstring(c.id) != L"0") {
    EXPECT_TRUE(voices.empty());
    return;
  }
  ASSERT_EQ(voices.size(), 1u);
  EXPECT_EQ(voices[0].id, 0);
  EXPECT_EQ(voices[0].position_us, 1500000);
  ASSERT_FALSE(voices[0].file.empty());
  const aro::test::voice::Decoded decoded = aro::test::voice::decode_audio(voices[0].file);
  EXPECT_TRUE(decoded.ok);
  EXPECT_GT(decoded.samples.size(), 0u);
  // A second stop finds nothing recording: no new voice item.
  EXPECT_EQ(json_value(request(manager, "multimedia.stop_voice_record", LR"({"from":"0"})"), L"id"),
            L"-1");
  EXPECT_EQ(timeline->voices().size(), 1u);
  fs::remove(voices[0].file);
}

// The last case has a good source and still expects L"-1" from the stop, because nothing was
// started. The case name becomes the test's suffix, as in RecordsIntoAVoiceItem/wav_source.
INSTANTIATE_TEST_SUITE_P(Cases, VoiceWiring,
                         ::testing::Values(Voice_Case{"wav_source", true, true, L"0", L"0"},
                                           Voice_Case{"missing_source", true, false, L"-1", L"-1"},
                                           Voice_Case{"stop_without_start", false, true, L"",
                                                      L"-1"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
