// An effect pack whose theme pictures are made to cost a decoder far more
// than their size says (texts that inflate to a gigabyte, a progressive
// picture of 200000 scans, an icon of 65535 entries) and one cut short,
// shown as a person opens the theme panel: each hostile picture shows a
// placeholder with its reason in the log, the cut one shows what it holds,
// the window answers throughout, and the desktop's stop (SIGTERM) ends the
// program well within its bound while they are shown. The picture decoders
// last while the program runs, and none is left once it has ended, by its
// stop or killed.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/journeys/driver/journey.h"
#include "tests/services/gui/widgets/outside_pictures.h"
#include "tests/services/gui/widgets/picture_decoders.h"
#include "tests/support/test_env.h"

namespace aro::journey {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The pack comes at the first start.
constexpr milliseconds kPackWait{180000};

class HostileTilesJourney : public Journey {
 protected:
  // The stop must end the program within 3.5 s; past it the program ends
  // itself with a failure status, which fails the journey.
  Program_Options options() override {
    Program_Options options;
    options.settings["signal_stop_deadline_ms"] = "3500";
    return options;
  }
  std::size_t theme_tiles() {
    return app().find_all("class=QEffectContainer/class=QThemeWnd").size();
  }
  void open_themes(const fs::path& clip) {
    app().click("QNavigationWnd_btnEmbelishVideo");
    app().click("embelishvide_add_Qinitialise");
    app().choose_files({clip});
    app().click("class=QMainEffectTab/class=QCustomizePushButton&nth=0");  // 主题
  }
  std::size_t log_lines_with(const std::string& part) {
    const std::string log = aro::test::read_file(app().log_file());
    std::size_t n = 0;
    for (std::size_t at = log.find(part); at != std::string::npos; at = log.find(part, at + 1)) ++n;
    return n;
  }
  // The program's peak resident memory so far, in KiB.
  long peak_kib() {
    std::ifstream status("/proc/" + std::to_string(app().pid()) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
  }
};

TEST_F(HostileTilesJourney, EachHostileThemePictureShowsAPlaceholderAndTheStopEndsWell) {
  aro::test::Clip_Spec spec;
  spec.duration_s = 2;
  const fs::path clip = media().clip("clip.mp4", spec);
  open_themes(clip);
  app().wait_until(
      "the theme panel shows its tiles", [&] { return theme_tiles() >= 2; }, kPackWait);
  app().stop();

  // The pack's theme pictures, made hostile as a server or a pack could.
  const fs::path themes = app().data_folder() / "Aro" / "effects" / "thumb" / "theme";
  const std::string whole = aro::test::jpeg_of(64);
  const struct {
    const char* file;
    std::string bytes;
    const char* logged;  // null: shown
  } pictures[] = {
      {"moments/youth.png", aro::test::png_with_chunks(64, 64, "zTXt", 130, 7500000),
       "youth.png holds texts or a colour profile of more than 1048576 bytes"},
      {"moments/birthday.png", aro::test::jpeg_with_scans(16, 200000),
       "birthday.png holds more than 500 scans"},
      {"life/travel.png", aro::test::icon_of_entries(aro::test::blank_png(16, 16), 65535),
       "travel.png holds 65535 pictures in its directory, more than 256"},
      {"life/family.png", whole.substr(0, whole.size() * 2 / 3),
       "family.png ends before its picture does"},
  };
  for (const auto& p : pictures) {
    ASSERT_TRUE(fs::exists(themes / p.file)) << p.file;
    aro::test::write_file(themes / p.file, p.bytes);
  }

  app().start();
  open_themes(clip);
  // The window answers every look while the pictures are read.
  milliseconds slowest{0};
  const auto answered = [&] {
    const auto before = Clock::now();
    const std::size_t tiles = theme_tiles();
    slowest = std::max(slowest, std::chrono::duration_cast<milliseconds>(Clock::now() - before));
    return tiles;
  };
  app().wait_until("the theme panel shows its tiles", [&] { return answered() >= 2; });
  // Both of its categories: 生活 (life) first, then 纪念 (moments).
  app().click("class=QSubTab/text=纪念");
  for (const auto& p : pictures) {
    SCOPED_TRACE(p.file);
    app().wait_until(std::string("the log names ") + p.file,
                     [&] { return answered() > 0 && log_lines_with(p.logged) >= 1; });
  }
  for (int look = 0; look < 20; ++look) answered();
  const long peak = peak_kib();
  // The decoders last, two at the most, for the pictures to come.
  const std::vector<pid_t> decoding = aro::test::picture_decoder_pids(app().pid());
  EXPECT_GE(decoding.size(), 1u);
  EXPECT_LE(decoding.size(), 2u);

  const auto stopping = Clock::now();
  app().stop();
  const auto stop_ms = std::chrono::duration_cast<milliseconds>(Clock::now() - stopping).count();
  // The figures, for the record (the bounds themselves are the program's).
  std::printf("hostile tiles: slowest look %lld ms, peak %ld MiB, stop %lld ms\n",
              static_cast<long long>(slowest.count()), peak / 1024,
              static_cast<long long>(stop_ms));
  EXPECT_EQ(app().take_ending_fault(), "");
  EXPECT_TRUE(aro::test::wait_for([&] { return aro::test::all_ended(decoding); }))
      << "a picture decoder outlived the stop";

  // Killed while its tiles are shown, the program takes its decoders with
  // it.
  app().start();
  open_themes(clip);
  app().wait_until("the theme panel shows its tiles", [&] { return theme_tiles() >= 2; });
  std::vector<pid_t> left;
  app().wait_until("the pictures have decoders",
                   [&] { return !(left = aro::test::picture_decoder_pids(app().pid())).empty(); });
  ::kill(app().pid(), SIGKILL);
  EXPECT_TRUE(aro::test::wait_for([&] { return aro::test::all_ended(left); }))
      << "a picture decoder outlived the program";
  app().stop();
  app().take_ending_fault();
}

}  // namespace
}  // namespace aro::journey
