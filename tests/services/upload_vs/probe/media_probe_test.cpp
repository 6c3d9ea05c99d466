// The quality decision: ffmpeg's report of a file read into duration, bit
// rate, codec and picture size, and the two profiles that choose the class.
// Report lines are as FFmpeg 5.1 prints them.

#include "services/upload_vs/probe/media_probe.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/config/deployment_settings.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_env.h"

namespace {

using bo::svc::upload::Probe_Record;
using bo::svc::upload::Quality_Profile;

// Handed to the code under test as its hd profile, yet this is the lower of the two bars: a file
// that meets these floors but not those of SD_TEXT is classed "mp4". For h264 at 1280x720 over 60
// s, a rate of 1200000 passes the 1000000 here and misses the 1500000 there.
const char* HD_TEXT =
    "{duration|30}{width|600}{height|480}{bitrate|h264=1000000,wmv3=1000000,rv40=1000000,"
    "mpeg4=2000000,xvid=2000000,divx=2000000,mpeg1video=5000000,mpeg2video=5000000}";
// The stricter bar, in spite of its name: larger picture and higher rates than HD_TEXT, and
// meeting it gives "hd2". Swapping the two texts would change the expected classes below.
const char* SD_TEXT =
    "{duration|30}{width|960}{height|720}{bitrate|h264=1500000,wmv3=1500000,rv40=1500000,"
    "mpeg4=3000000,xvid=3000000,divx=3000000,mpeg1video=7000000,mpeg2video=7000000}";

// A report and the fields that must come out of it. The bit rate is in bits per second; a zero or
// an empty codec means the report did not give that value.
struct Report_Case {
  const char* report;
  int duration;
  int64_t bitrate;
  const char* codec;
  int width;
  int height;
};

// FFmpeg 5.1.
TEST(MediaProbe, ReportLinesGiveDurationBitRateCodecAndSize) {
  // The first case has two rates and must take 353 from the Duration line, not the stream's 270,
  // with k as 1000. Its tag 0x31637661 has the shape of a size but must not be taken for one.
  // 00:01:23.45 gives 60 + 23 = 83, the fraction dropped. Commas inside parentheses, as in "(tv,
  // bt709)", must not upset the search for 1920x1080.
  const Report_Case cases[] = {
      {"Input #0, mov,mp4,m4a,3gp,3g2,mj2, from '/tmp/a.mp4':\n"
       "  Duration: 00:00:02.00, start: 0.000000, bitrate: 353 kb/s\n"
       "  Stream #0:0[0x1](und): Video: h264 (High) (avc1 / 0x31637661), yuv420p(progressive), "
       "320x240 [SAR 1:1 DAR 4:3], 270 kb/s, 25 fps, 25 tbr, 12800 tbn (default)\n",
       2, 353000, "h264", 320, 240},
      {"  Duration: 00:01:23.45, start: 0.000000, bitrate: 1234 kb/s\r\n", 83, 1234000, "", 0, 0},
      {"  Duration: 01:00:00.00, start: 0.000000, bitrate: 2 mb/s\n", 3600, 2000000, "", 0, 0},
      {"  Duration: N/A, bitrate: N/A\n", 0, 0, "", 0, 0},
      {"  Stream #0:0: Video: h264 (High), yuv420p(tv, bt709), 1920x1080 [SAR 1:1 DAR 16:9], "
       "25 fps\n",
       0, 0, "h264", 1920, 1080},
      {"  Stream #0:0: Video: mpeg4 (Simple Profile) (FMP4 / 0x34504D46), yuv420p, 640x480 "
       "[SAR 1:1 DAR 4:3], 1500 kb/s, 30 fps\n",
       0, 0, "mpeg4", 640, 480},
      {"  Stream #0:0: Video: rawvideo, gray\n", 0, 0, "rawvideo", 0, 0},
      {"garbage without any known line", 0, 0, "", 0, 0},
      {"", 0, 0, "", 0, 0},
  };
  for (const auto& c : cases) {
    Probe_Record p;
    // The file name stays empty, so there is no file whose size could supply a missing bit rate;
    // what is checked comes from the report text.
    p.report = c.report;
    bo::svc::upload::parse_probe_report(p);
    EXPECT_EQ(p.duration, c.duration) << c.report;
    EXPECT_EQ(p.bitrate, c.bitrate) << c.report;
    EXPECT_EQ(p.video_codec, c.codec) << c.report;
    EXPECT_EQ(p.width, c.width) << c.report;
    EXPECT_EQ(p.height, c.height) << c.report;
  }
}

TEST(MediaProbe, AMissingBitRateComesFromTheFileSize) {
  const auto path = aro::test::make_temp_subdir("probe") / "f.bin";
  aro::test::write_file(path, std::string(10000, 'x'));
  Probe_Record p;
  p.file = path.string();
  // The rate is N/A but the duration is known, so the rate is worked out from the size: 10000
  // bytes * 8 bits / 10 s = 8000 bits per second.
  p.report = "  Duration: 00:00:10.00, start: 0.000000, bitrate: N/A\n";
  bo::svc::upload::parse_probe_report(p);
  EXPECT_EQ(p.bitrate, 8000);
}

// What a probe found and the format name the decision must give for it.
struct Decision_Case {
  const char* codec;
  int width;
  int height;
  int duration;
  int64_t bitrate;
  const char* expect;
};

TEST(MediaProbe, TheDefaultProfilesChooseTheClass) {
  Quality_Profile hd, sd;
  bo::svc::upload::load_profile(HD_TEXT, hd);
  bo::svc::upload::load_profile(SD_TEXT, sd);
  // The floors are inclusive: h264 at 600x480, 30 s and 1000000 is still "mp4", while one line
  // less in height gives "flv". For mpeg4 at 960x720, 3000000 reaches "hd2" and 2999999 falls back
  // to "mp4". A length of 20 s misses both profiles whatever the rate, and a codec that neither
  // profile lists, such as hevc or an empty one, is "flv".
  const Decision_Case cases[] = {
      {"h264", 1280, 720, 60, 2000000, "hd2"},  {"h264", 1280, 720, 60, 1200000, "mp4"},
      {"h264", 1920, 1080, 20, 9000000, "flv"}, {"hevc", 1920, 1080, 600, 9000000, "flv"},
      {"", 1920, 1080, 600, 9000000, "flv"},    {"h264", 600, 480, 30, 1000000, "mp4"},
      {"h264", 600, 479, 30, 1000000, "flv"},   {"mpeg4", 960, 720, 30, 3000000, "hd2"},
      {"mpeg4", 960, 720, 30, 2999999, "mp4"},
  };
  for (const auto& c : cases) {
    Probe_Record p;
    p.video_codec = c.codec;
    p.width = c.width;
    p.height = c.height;
    p.duration = c.duration;
    p.bitrate = c.bitrate;
    EXPECT_EQ(bo::svc::upload::decide_quality(p, hd, sd), c.expect)
        << c.codec << " " << c.width << "x" << c.height << " " << c.bitrate;
  }
}

TEST(MediaProbe, ProfileTextsSetOnlyWhatTheyName) {
  Quality_Profile p;
  p.width = 5;
  p.min_bitrate["old"] = 1;
  // The text holds a stray semicolon, an empty rate entry, a rate and a duration that are not
  // numbers, and an unknown key. None of them stops the parts after it from being read.
  bo::svc::upload::load_profile("{height|480};{duration|x}{bitrate|h264=7,,bad=z,vp9=9}{other|1}",
                                p);
  // Width is not named in the text and keeps its 5. The rate table is named, so it is replaced as
  // a whole: "old" is gone instead of being merged with h264 and vp9.
  EXPECT_EQ(p.width, 5);
  EXPECT_EQ(p.height, 480);
  EXPECT_EQ(p.duration, 0);
  EXPECT_EQ(p.min_bitrate, (std::map<std::string, int64_t>{{"h264", 7}, {"vp9", 9}}));
}

// Runs the prober against shell scripts that play ffmpeg. The tool's folder and time limit come
// from the deployment settings, which outlive a single test, so they are emptied again after each
// one.
class MediaProbeTool : public ::testing::Test {
 protected:
  void TearDown() override {
    aro::test::write_file(bo::config::deployment_settings_path(), "{}");
    bo::config::reload_deployment_settings();
  }
  // A stand-in ffmpeg in its own folder, named by the ffmpeg_folder setting;
  // the probes may take limit_ms each.
  std::filesystem::path use_fake_tool(const std::string& script, int limit_ms = 20000) {
    const auto folder = aro::test::make_temp_subdir("fake_ffmpeg");
    aro::test::write_file(folder / "ffmpeg", "#!/bin/sh\n" + script);
    ::chmod((folder / "ffmpeg").c_str(), 0755);
    // The settings file is replaced whole, so a second call in one test leaves nothing of the
    // first. The limit is written as a quoted string. The reload must come after the write for the
    // new values to be seen.
    aro::test::write_file(bo::config::deployment_settings_path(),
                          "{\"ffmpeg_folder\": \"" + folder.string() +
                              "\", \"upload_probe_timeout_ms\": \"" + std::to_string(limit_ms) +
                              "\"}");
    bo::config::reload_deployment_settings();
    return folder;
  }
};

TEST_F(MediaProbeTool, TheToolGetsItsArgumentsAndBothStreamsAreRead) {
  // The script prints its arguments in brackets to standard output and a word to standard error,
  // so the report shows both how the arguments were split and that both streams were collected.
  use_fake_tool("for a in \"$@\"; do printf '[%s]' \"$a\"; done\necho ' Duration:' >&2\n");
  Probe_Record p;
  p.file = "/v/my clip; rm -rf x.mp4";
  ASSERT_EQ(bo::svc::upload::probe_video_file(p, 10000), 0);
  // The space and the semicolon arrive inside one argument: the path is not passed through a shell
  // that would split or run it.
  EXPECT_EQ(p.report, "[-hide_banner][-nostdin][-i][/v/my clip; rm -rf x.mp4] Duration:\n");
  // ffmpeg would take the start of this name for a protocol. The "file:" prefix makes it a local
  // file.
  p.file = "http:relative.mp4";
  ASSERT_EQ(bo::svc::upload::probe_video_file(p, 10000), 0);
  EXPECT_NE(p.report.find("[file:http:relative.mp4]"), std::string::npos);
}

TEST_F(MediaProbeTool, AToolThatHangsIsKilledAndTheClassIsLow) {
  // With exec the sleep takes the shell's place, so ending the tool leaves no child behind that
  // still holds the output open.
  use_fake_tool("exec sleep 60\n");
  Probe_Record p;
  p.file = "/v/a.mp4";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(bo::svc::upload::probe_video_file(p, 300), -1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(MediaProbeTool, NoToolMeansTheLowClass) {
  use_fake_tool("exit 0\n");
  // The setting still names the folder, but the tool in it is gone, so the start itself fails.
  // That must give the low class without being reported as an overrun or a cut.
  std::filesystem::remove(bo::config::deployment_setting("ffmpeg_folder", "") + "/ffmpeg");
  bo::svc::upload::Media_Prober prober;
  prober.load_profiles(HD_TEXT, SD_TEXT);
  const auto probed = prober.probe("/v/a.mp4");
  EXPECT_EQ(probed.format, "flv");
  EXPECT_FALSE(probed.overran);
  EXPECT_FALSE(probed.cut);
}

// The processes whose command line is exactly words.
int processes_running(const std::vector<std::string>& words) {
  // Linux ends each argument in /proc/<pid>/cmdline with a zero byte, so the words are joined the
  // same way and compared as a whole. A shell that merely mentions them in a longer command line
  // does not count.
  std::string wanted;
  for (const std::string& w : words) wanted += w + '\0';
  int found = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // Folders under /proc named by digits alone are processes; the rest is skipped.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    found += aro::test::read_file(entry.path() / "cmdline") == wanted;
  }
  return found;
}

TEST_F(MediaProbeTool, AProbeThatOverrunsItsLimitIsEndedAndSaysSo) {
  // The tool hangs far beyond the test, in a process this test alone runs.
  const std::vector<std::string> tool = {"sleep", "60." + std::to_string(::getpid())};
  // The process id as the fraction of the sleep time makes the command line unique, so the count
  // at the end cannot pick up another test's sleep.
  use_fake_tool("exec " + tool[0] + " " + tool[1] + "\n", 300);
  bo::svc::upload::Media_Prober prober;
  prober.load_profiles(HD_TEXT, SD_TEXT);
  const auto start = std::chrono::steady_clock::now();
  const auto probed = prober.probe("/v/a.mp4");
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(probed.overran);
  EXPECT_FALSE(probed.cut);
  EXPECT_EQ(probed.format, "flv");
  // It waited for its limit, not for the tool, and the tool no longer runs.
  EXPECT_GE(took, std::chrono::milliseconds(250));
  EXPECT_LT(took, std::chrono::seconds(20));
  EXPECT_EQ(processes_running(tool), 0);
}

// The tool's report of a 40 s clip of 1280x720 H.264 at 2 Mb/s: "hd2".
const char* const HD_REPORT =
    "  Duration: 00:00:40.00, start: 0.000000, bitrate: 2000 kb/s\n"
    "  Stream #0:0: Video: h264 (High), yuv420p, 1280x720 [SAR 1:1 DAR 16:9], 1900 kb/s, 25 "
    "fps\n";

TEST_F(MediaProbeTool, AToolSlowedDownIsNotEndedWhileItWorksWithinItsLimit) {
  // Six rounds of a little work and half a second of waiting: longer by
  // the clock than its limit (as a busy machine makes a tool), far below
  // it in processor time, and never still for as long.
  use_fake_tool(std::string("for r in 1 2 3 4 5 6; do i=0; while [ $i -lt 20000 ]; do "
                            "i=$((i+1)); done; sleep 0.5; done\nprintf '") +
                    HD_REPORT + "' >&2\n",
                1500);
  bo::svc::upload::Media_Prober prober;
  prober.load_profiles(HD_TEXT, SD_TEXT);
  const auto start = std::chrono::steady_clock::now();
  const auto probed = prober.probe("/v/slow.mp4");
  // The six sleeps alone take 3 s, twice the limit of 1500 ms, so a limit measured purely by the
  // clock would have ended this tool.
  EXPECT_GT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  EXPECT_FALSE(probed.overran);
  // The report is printed after the last round, so "hd2" also shows that the tool ran to its end.
  EXPECT_EQ(probed.format, "hd2");
}

TEST_F(MediaProbeTool, AToolThatWorksPastItsLimitIsEnded) {
  // This loop never waits and so uses processor time without pause; being busy does not spare a
  // tool once its 500 ms are used up.
  use_fake_tool("while :; do :; done\n", 500);
  bo::svc::upload::Media_Prober prober;
  prober.load_profiles(HD_TEXT, SD_TEXT);
  const auto probed = prober.probe("/v/endless.mp4");
  EXPECT_TRUE(probed.overran);
  EXPECT_FALSE(probed.cut);
  EXPECT_EQ(probed.format, "flv");
}

TEST_F(MediaProbeTool, AStopEndsTheProbesThatRunAndThoseThatStartUntilAllowed) {
  // Each tool says it runs, then hangs far beyond the test.
  const auto folder = use_fake_tool("echo run >> \"$(dirname \"$0\")/started\"\nexec sleep 600\n");
  const auto started = folder / "started";
  // Each tool appends one line when it starts, so newlines count the starts; before the first one
  // there is no file and the count is 0.
  const auto runs = [&] {
    const std::string text = std::filesystem::exists(started) ? aro::test::read_file(started) : "";
    return std::count(text.begin(), text.end(), '\n');
  };
  bo::svc::upload::Media_Prober prober;
  prober.load_profiles(HD_TEXT, SD_TEXT);
  constexpr int probes = 3;
  // Sized before the threads start: each writes its own slot, so no lock is needed and the vector
  // does not move under them.
  std::vector<bo::svc::upload::Media_Prober::Outcome> outcomes(probes);
  std::vector<std::thread> threads;
  for (int i = 0; i < probes; ++i) {
    threads.emplace_back(
        [&, i] { outcomes[i] = prober.probe("/v/" + std::to_string(i) + ".mp4"); });
  }
  // Without this wait the stop could come before the tools run, and ending a running tool would go
  // untested.
  ASSERT_TRUE(aro::test::wait_for([&] { return runs() == probes; }, std::chrono::seconds(30)));
  prober.cut_all();
  // The outcomes may be read only after the joins.
  for (std::thread& t : threads) t.join();
  for (const auto& o : outcomes) {
    EXPECT_TRUE(o.cut);
    EXPECT_FALSE(o.overran);
  }
  // Until allowed again, a probe ends as soon as it begins.
  EXPECT_TRUE(prober.probe("/v/late.mp4").cut);
  prober.allow();
  // The new tool exits at once and prints nothing, so the class is still "flv"; what shows that
  // probing is allowed again is that the outcome is not cut.
  use_fake_tool("exit 0\n");
  const auto probed = prober.probe("/v/after.mp4");
  EXPECT_FALSE(probed.cut);
  EXPECT_EQ(probed.format, "flv");
}

TEST(MediaProbeClip, ARealClipIsReadByTheRealTool) {
  if (!aro::test::ffmpeg_available()) GTEST_SKIP() << "no ffmpeg";
  const auto clip = aro::test::cached_fixture("probe_320x240.mp4", [](const auto& path) {
    aro::test::Clip_Spec spec;
    spec.duration_s = 2.0;
    return aro::test::make_clip(path, spec);
  });
  Probe_Record p;
  p.file = clip.string();
  ASSERT_EQ(bo::svc::upload::probe_video_file(p, 20000), 0);
  bo::svc::upload::parse_probe_report(p);
  EXPECT_EQ(p.video_codec, "h264");
  EXPECT_EQ(p.width, 320);
  EXPECT_EQ(p.height, 240);
  EXPECT_EQ(p.duration, 2);
  // The rate depends on the encoder, so no exact value is expected.
  EXPECT_GT(p.bitrate, 0);
}

}  // namespace
