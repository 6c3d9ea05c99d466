// Encoding through the engine as the module runs it: "multimedia.encode_start"
// drives CEncoderEngine over a timeline, its states reach the window layer
// through the Manager's host entry, and a started encode in the photo and
// embellish modes asks the overlay store for the effect-usage report.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "common/text/text_convert.h"
#include "services/multimedia/encoder/encoder_engine.h"
#include "services/multimedia/engine/encode_timeline.h"
#include "services/multimedia/engine/encoder_part.h"
#include "services/multimedia/notify/window_notifier.h"
#include "tests/services/multimedia/encoder/generated_source.h"
#include "tests/services/multimedia/wiring/wiring_test_support.h"
#include "tests/support/test_env.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

namespace {

namespace fs = std::filesystem;
using namespace aro::test::wiring;
using mm::test::Generated_Source;
using mm::test::Generated_Source_Options;

// The target under which the notifier's encode states are recorded; all counts below look only at
// this one.
constexpr const char* ENCODE_STATE = "gui.livewindow.encode_state";

// Generated material behind the encoder part's timeline interface.
class Test_Material : public mm::Encode_Timeline {
 public:
  // The options are kept next to the source built from them because the size, frame rate and sound
  // questions are answered from the options, while the pictures and samples come from the source.
  Test_Material(Generated_Source_Options options, int prepare_result)
      : options_(options), source_(options), prepare_result_(prepare_result) {}

  int start() override { return source_.start(); }
  int read_video(AVFrame* frame) override { return source_.read_video(frame); }
  int read_audio(AVFrame* frame) override { return source_.read_audio(frame); }
  void stop() override { source_.stop(); }
  int64_t listed_duration_us() const override { return source_.listed_duration_us(); }
  int mode() const override { return source_.mode(); }
  int64_t largest_bit_rate() const override { return 0; }

  bool has_video() override { return true; }
  bool has_audio() override { return options_.sound; }
  // Remembers which streams the encoder part chose, so a test can ask afterwards. The flags are
  // atomic so that they can be read while an encode runs.
  void set_output_streams(bool video, bool audio) override {
    output_video_ = video;
    output_audio_ = audio;
  }
  // The case decides this answer: 0 lets the encode go on, -1 makes the start fail before any
  // picture is read.
  int prepare() override { return prepare_result_; }
  void release_last_picture() override {}
  AVRational frame_rate() override { return {options_.rate_num, options_.rate_den}; }
  AVRational sample_aspect_ratio() override { return {1, 1}; }
  int width() override { return options_.width; }
  int height() override { return options_.height; }
  // A fixed format of 44.1 kHz, stereo, 16-bit interleaved, given even when the options have no
  // sound; has_audio() is what tells the two apart.
  mm::Audio_Params output_sound_params() override {
    mm::Audio_Params a;
    a.sample_rate = 44100;
    a.channels = 2;
    a.channel_layout = AV_CH_LAYOUT_STEREO;
    a.sample_format = AV_SAMPLE_FMT_S16;
    return a;
  }

  bool output_audio() const { return output_audio_; }

 private:
  Generated_Source_Options options_;
  Generated_Source source_;
  int prepare_result_;
  std::atomic<bool> output_video_{false};
  std::atomic<bool> output_audio_{false};
};

// An empty overlay store that counts the engine's questions for the report.
class Counting_Overlays : public mm::Engine_Overlays {
 public:
  // Only a reference is kept, so the counter must outlive the store. The test declares it outside
  // the block that owns the Manager, and can still read it when the engine is gone.
  explicit Counting_Overlays(std::atomic<int>& asked) : asked_(asked) {}
  int set_global_effect(const std::wstring&, const std::wstring&) override { return -1; }
  int add(const std::wstring&) override { return -1; }
  int remove(int) override { return -1; }
  int change(const mm::Overlay_Change&, const mm::Overlay_Place&) override { return -1; }
  bool find(int, mm::Overlay_Place&) override { return false; }
  bool hit(int64_t, double, double, mm::Overlay_Hit&) override { return false; }
  std::vector<mm::Overlay_Place> places() override { return {}; }
  void follow_clips(const std::map<int, int64_t>&) override {}
  bool is_effect_in_use(const std::wstring&) override { return false; }
  std::wstring effect_uuid(const std::wstring&) override { return {}; }
  void set_theme(const std::wstring&, const std::wstring&, const std::wstring&, const std::wstring&,
                 const std::wstring&) override {}
  void disable_once(int) override {}
  void rescale() override {}
  // The report itself is empty; only the fact that it was asked for matters to the test.
  mm::Effect_Usage effect_usage() override {
    ++asked_;
    return {};
  }
  void clear() override {}

 private:
  std::atomic<int>& asked_;
};

// Generated material of the given number of pictures, other options left at their defaults; the
// cases pass -1 as lose_after when nothing is to be lost.
Generated_Source_Options material(int64_t frames, int64_t lose_after) {
  Generated_Source_Options o;
  o.frames = frames;
  o.lose_after = lose_after;
  return o;
}

// One encode with its inputs (mode, material, prepare answer, output folder) and what must be seen
// from outside: the reply, the notifications and the questions to the overlay store.
struct Encode_Case {
  const char* name;
  int mode;
  Generated_Source_Options options;
  int prepare_result;
  bool output_folder_exists;
  const wchar_t* reply;
  int progress_reports;  // state-1 notifications; -1: not checked
  bool failed;           // the final notification carries an error
  int report_questions;  // times the overlay store was asked for the report
};

// Lets GoogleTest print the case name instead of the raw bytes of the struct; it is found because
// it shares the struct's namespace.
void PrintTo(const Encode_Case& c, std::ostream* os) { *os << c.name; }

class EncodeWiring : public ::testing::TestWithParam<Encode_Case> {
 protected:
  // The record of sent notifications outlives a single test, so each case has to begin with an
  // empty one.
  void SetUp() override { clear_sent(); }

  // Picks the notifications with state 0, which mark the end of an encode or its refusal. The
  // record is read anew on each call, so the function can be polled while an encode runs.
  std::vector<std::wstring> final_states() {
    std::vector<std::wstring> states;
    for (const std::wstring& p : sent_to(ENCODE_STATE)) {
      if (aro::test::json_value(p, L"state") == L"0") states.push_back(p);
    }
    return states;
  }

  fs::path folder_ = aro::test::make_temp_subdir("encode-wiring");
  // A fixture member, so it outlives the Manager and the encoder part that refers to it, both of
  // which end inside the test body.
  mm::CEncoderEngine encoder_;
};

TEST_P(EncodeWiring, AnswersAndReportsTheEncode) {
  const Encode_Case& c = GetParam();
  Test_Material source(c.options, c.prepare_result);
  std::atomic<int> asked{0};
  {
    mm::Manager manager;
    manager.set_host_entry(record_host_entry);
    mm::Window_Notifier notifier;
    // Connects the notifier to the Manager, so each state passes through the host entry set above
    // and lands in the record that sent_to() reads.
    notifier.set_sink([&manager](const std::string& target, const std::wstring& payload) {
      manager.notify(target, payload);
    });
    mm::Engine_Parts parts;
    auto timeline = std::make_unique<Test_Timeline>();
    // The case's mode is set on the engine's own timeline. The pictures come from the separate
    // Test_Material below, whose mode the case does not set.
    timeline->set_mode(c.mode);
    parts.timeline = std::move(timeline);
    parts.overlays = std::make_unique<Counting_Overlays>(asked);
    parts.encoder = std::make_unique<mm::Encoder_Part>(
        [&source]() -> mm::Encode_Timeline* { return &source; }, encoder_, notifier);
    manager.set_engine(std::make_unique<mm::MediaEngine2>(std::move(parts)));

    // The missing folder is never created, which makes the output impossible to open, while
    // folder_ itself stays there to be listed at the end.
    const fs::path out_folder = c.output_folder_exists ? folder_ : folder_ / "missing";
    // The path goes into the JSON unescaped, so the test folder's name must hold no quotes or
    // backslashes.
    const std::wstring payload =
        L"{\"start_pos\":\"0\",\"end_pos\":\"0\",\"des_file_name\":\"out.mp4\","
        L"\"des_file_path\":\"" +
        bo::common::to_wide(out_folder.string()) + L"\"}";
    EXPECT_EQ(aro::test::request(manager, "multimedia.encode_start", payload), c.reply);
    // A confirmed encode goes on after the answer. Stopping before its final state would break it
    // off and leave no file, so the test waits for that state first.
    if (std::wstring(c.reply) == L"confirm") {
      ASSERT_TRUE(aro::test::wait_for([&] { return !final_states().empty(); }));
    }
    // A stop is confirmed in each case, also when the start was refused or the encode has already
    // ended.
    EXPECT_EQ(aro::test::request(manager, "multimedia.encode_stop", L"{}"), L"confirm");
  }
  // Read after the block has destroyed the engine, so the count covers its whole life, including
  // the stop.
  EXPECT_EQ(asked.load(), c.report_questions);

  const std::vector<std::wstring> finals = final_states();
  if (std::wstring(c.reply) != L"confirm") {
    // The refusal's reason, told once before the answer; never a finish.
    ASSERT_EQ(finals.size(), 1u);
    EXPECT_EQ(sent_to(ENCODE_STATE).size(), 1u);
    EXPECT_EQ(aro::test::json_value(finals[0], L"pts"), L"-1");
    const std::wstring error = aro::test::json_value(finals[0], L"error");
    EXPECT_NE(error, L"");
    EXPECT_NE(error, L"0");
  } else {
    // Exactly one final state: the stop sent after the end must not add a second.
    ASSERT_EQ(finals.size(), 1u);
    EXPECT_EQ(aro::test::json_value(finals[0], L"pts"), L"-1");
    const std::wstring error = aro::test::json_value(finals[0], L"error");
    // A failed encode must name an error that is neither empty nor 0, while a complete one leaves
    // the field empty.
    if (c.failed) {
      EXPECT_NE(error, L"");
      EXPECT_NE(error, L"0");
    } else {
      EXPECT_EQ(error, L"");
    }
  }
  if (c.progress_reports >= 0) {
    // What remains after taking away the final states is progress. For 64 pictures three
    // notifications are sent, one of them final, which leaves 2.
    const size_t progress = sent_to(ENCODE_STATE).size() - finals.size();
    EXPECT_EQ(progress, static_cast<size_t>(c.progress_reports));
  }
  // Only a complete encode leaves a file; nothing else is left behind.
  std::vector<std::string> files;
  // The whole folder is listed instead of looking for out.mp4 alone, so a leftover temporary file
  // would fail the case too.
  for (const auto& entry : fs::directory_iterator(folder_)) {
    files.push_back(entry.path().filename().string());
  }
  const bool complete = std::wstring(c.reply) == L"confirm" && !c.failed;
  EXPECT_EQ(files, complete ? std::vector<std::string>{"out.mp4"} : std::vector<std::string>{});
}

// Ten pictures end before the first progress report at 31, hence the zeros. Modes 1 and 2 ask for
// the usage report once the encode has started, even if the material is lost later; mode 3 and
// refused starts do not ask. The case names become part of the test names, so they must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, EncodeWiring,
    ::testing::Values(
        // 64 pictures: the encoder reports progress at 31 and 62, each forwarded.
        Encode_Case{"photo_mode_complete", 1, material(64, -1), 0, true, L"confirm", 2, false, 1},
        Encode_Case{"embellish_mode_complete", 2, material(10, -1), 0, true, L"confirm", 0, false,
                    1},
        Encode_Case{"cut_mode_complete", 3, material(10, -1), 0, true, L"confirm", 0, false, 0},
        Encode_Case{"material_lost_midway", 1, material(50, 20), 0, true, L"confirm", -1, true, 1},
        Encode_Case{"timeline_cannot_prepare", 1, material(10, -1), -1, true, L"error", 0, false,
                    0},
        Encode_Case{"output_cannot_be_created", 1, material(10, -1), 0, false, L"error", 0, false,
                    0}),
    [](const auto& info) { return std::string(info.param.name); });

// The default parts have no timeline that gives material: an encode start is
// answered "error" and nothing is written.
TEST(EncodeWiringDefaults, WithoutTimelineMaterialTheStartFails) {
  clear_sent();
  const fs::path folder = aro::test::make_temp_subdir("encode-default");
  mm::CEncoderEngine encoder;
  mm::Window_Notifier notifier;
  // The supplier answers null, which start() must take as a refusal and not follow.
  mm::Encoder_Part part([]() -> mm::Encode_Timeline* { return nullptr; }, encoder, notifier);
  EXPECT_EQ(part.start((folder / "out.mp4").string()), -1);
  EXPECT_FALSE(part.running());
  // The refusal has to come before the output is created, or an empty out.mp4 would be found here.
  EXPECT_TRUE(fs::is_empty(folder));
}

// A second start while an encode runs is refused and leaves the first alone.
TEST(EncodeWiringDefaults, SecondStartWhileEncodingIsRefused) {
  const fs::path folder = aro::test::make_temp_subdir("encode-twice");
  Generated_Source_Options endless;
  // Material without an end keeps the first encode running until the stop. With a fixed number of
  // pictures it might finish before the second start, which would then be accepted.
  endless.frames = -1;
  Test_Material source(endless, 0);
  mm::CEncoderEngine encoder;
  mm::Window_Notifier notifier;
  mm::Encoder_Part part([&source]() -> mm::Encode_Timeline* { return &source; }, encoder, notifier);
  ASSERT_EQ(part.start((folder / "first.mp4").string()), 0);
  EXPECT_TRUE(part.running());
  // Only the return value tells of the refusal; running() stays true because it still speaks of
  // the first encode.
  EXPECT_EQ(part.start((folder / "second.mp4").string()), -1);
  EXPECT_TRUE(part.running());
  // The first start has already told the timeline which streams it wants, with sound among them.
  EXPECT_TRUE(source.output_audio());
  EXPECT_EQ(part.stop(), 0);
  EXPECT_FALSE(part.running());
  // The stop must wait for the encode to end and remove its unfinished file: neither first.mp4 nor
  // second.mp4 may remain.
  EXPECT_TRUE(fs::is_empty(folder));
}

}  // namespace
