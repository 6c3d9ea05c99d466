// The starter effect pack's life as a person meets it: on a first start
// whose product server answers slowly the panels say the effects are
// loading, then fill without a restart; a second start finds the pack it
// has and downloads nothing. A first pack that is refused makes the panels
// say why, is never fetched again, and a whole pack offered later fills
// them. An offer that changes at every query is held off by the byte
// bounds of a start and a day: every panel says that the effects could not
// be fetched and when they are tried again, never that they are loading.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/io/memory_buffer.h"
#include "common/zip/zip_utils.h"
#include "tests/journeys/driver/journey.h"
#include "tests/support/test_env.h"

namespace aro::journey {
namespace {

using namespace std::chrono_literals;

// Longer than the program's 5 s wait for the strategy answer.
constexpr int kSlowAnswerMs = 8000;
// The pack comes after a few slow answers and the pauses between them.
constexpr milliseconds kPackWait{180000};

class EffectPackJourney : public Journey {
 protected:
  // Every strategy answer is slow until the journey has seen the panels
  // wait: the program asks before the first show's screen is open.
  Program_Options options() override {
    sim().set_fault(sitesim::Peer::product, "/onlineconfig/aroeffect",
                    {kSlowAnswerMs, 0, sitesim::Fault_Kind::none, -1});
    return {};
  }

  std::size_t log_lines_with(const std::string& part) {
    const std::string log = aro::test::read_file(app().log_file());
    std::size_t n = 0;
    for (std::size_t at = log.find(part); at != std::string::npos; at = log.find(part, at + 1)) ++n;
    return n;
  }

  std::size_t theme_tiles() {
    return app().find_all("class=QEffectContainer/class=QThemeWnd").size();
  }

  // The embellish screen with the clip, its theme panel on show.
  void open_themes(const fs::path& clip) {
    app().click("QNavigationWnd_btnEmbelishVideo");
    app().click("embelishvide_add_Qinitialise");
    app().choose_files({clip});
    app().click("class=QMainEffectTab/class=QCustomizePushButton&nth=0");  // 主题
  }
  std::size_t pack_requests() {
    return sim().journal().count(sitesim::Peer::product, "/onlineconfig/effects.zip");
  }
};

// The server offers a pack that holds no catalogue at all.
class RefusedPackJourney : public EffectPackJourney {
 protected:
  Program_Options options() override {
    const std::string text = "no catalogue here";
    Memory_Buffer pack;
    if (bo::utils::zip_buffer(text.data(), static_cast<int>(text.size()), &pack, "") == 0)
      sim().set_value("effect.pack", pack.str());
    return {};
  }
};

// The server offers a new pack at every query (a new address, every answer
// cut half-way): only the bytes of a start and of a day end its downloads.
class HeldPackJourney : public EffectPackJourney {
 protected:
  static constexpr std::size_t kPackBytes = 300000;
  Program_Options options() override {
    std::string pack(kPackBytes, '\0');
    std::uint32_t x = 2463534242u;
    for (char& c : pack) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    sim().set_value("effect.pack", pack);
    sim().set_value("effect.vary", "address");
    sim().set_value("effect.mode", "cut");
    Program_Options o;
    // Three packs' worth in a start, five in a day.
    o.settings = {{"effect_pack_start_max_bytes", std::to_string(3 * kPackBytes)},
                  {"effect_pack_day_max_bytes", std::to_string(5 * kPackBytes)}};
    return o;
  }

  // Every effect panel of the open screen says text: each tab of its side
  // bar but the last, the size's, which has no effects.
  void every_panel_says(const std::string& screen, const std::string& text) {
    const std::string tab = "class=QMainEffectTab/class=QCustomizePushButton";
    const std::size_t tabs = app().find_all(tab).size();
    if (tabs < 3) throw Journey_Error(screen + ": the effect side bar shows too few tabs");
    for (std::size_t nth = 0; nth + 1 < tabs; ++nth) {
      SCOPED_TRACE(screen + ", tab " + std::to_string(nth));
      app().click(tab + "&nth=" + std::to_string(nth));
      app().wait_text("class=QEffectContainer/loading_QPanelOwnerWnd", text, kPackWait);
    }
  }
};

TEST_F(HeldPackJourney, EveryPanelSaysWhenEffectsHeldOffByTheByteBoundsAreTriedAgain) {
  const std::string start_text = "特效无法获取：本次启动的下载量已用完\n下次启动时将再次尝试";
  const std::string day_text = "特效无法获取：一天内的下载量已用完\n将于";
  aro::test::Clip_Spec spec;
  spec.duration_s = 2;
  const fs::path clip = media().clip("clip.mp4", spec);

  // The first start: its bytes spent, every panel of both screens says so.
  app().wait_until(
      "the start's bytes are spent",
      [&] { return log_lines_with("reach effect_pack_start_max_bytes") == 1; }, kPackWait);
  app().click("QNavigationWnd_btnClipConnectVideo");
  every_panel_says("剪辑", start_text);
  open_themes(clip);
  every_panel_says("美化", start_text);
  EXPECT_EQ(theme_tiles(), 0u);

  // The second: the day's bytes spent, the panels name when.
  for (int start = 2; start <= 3; ++start) {
    SCOPED_TRACE(start);
    app().stop();
    sim().journal().clear();
    app().start(options());
    app().wait_until(
        "the day's bytes are spent",
        [&] { return log_lines_with("reach effect_pack_day_max_bytes") == start - 1u; }, kPackWait);
    app().click("QNavigationWnd_btnClipConnectVideo");
    app().wait_until(
        "the music panel names when the effects are tried again",
        [&] {
          return app().text("class=QEffectContainer/loading_QPanelOwnerWnd").rfind(day_text, 0) ==
                 0;
        },
        kPackWait);
    const std::string said = app().text("class=QEffectContainer/loading_QPanelOwnerWnd");
    EXPECT_NE(said.find("再次尝试"), std::string::npos) << said;
    every_panel_says("剪辑", said);
    open_themes(clip);
    every_panel_says("美化", said);
    // The third start of the day fetches nothing.
    if (start == 3) EXPECT_EQ(pack_requests(), 0u);
  }
}

TEST_F(EffectPackJourney, ASlowServerFillsThePanelsLaterAndASecondStartDownloadsNothing) {
  aro::test::Clip_Spec spec;
  spec.duration_s = 2;
  const fs::path clip = media().clip("clip.mp4", spec);
  open_themes(clip);

  // No pack yet: the theme panel says so instead of staying blank.
  app().wait_text("class=QEffectContainer/loading_QPanelOwnerWnd", "正在加载特效，请稍候…");
  EXPECT_EQ(theme_tiles(), 0u);
  app().wait_until(
      "the program asked twice for the effect pack",
      [&] { return sim().journal().count(sitesim::Peer::product, "/onlineconfig/aroeffect") >= 2; },
      kPackWait);
  EXPECT_EQ(sim().journal().count(sitesim::Peer::product, "/onlineconfig/effects.zip"), 0u);

  // The server answers in time again: the panel fills in this run.
  sim().clear_faults();
  app().wait_until(
      "the theme panel shows its tiles", [&] { return theme_tiles() >= 2; }, kPackWait);
  app().wait_gone("class=QEffectContainer/loading_QPanelOwnerWnd");
  EXPECT_EQ(sim().journal().count(sitesim::Peer::product, "/onlineconfig/effects.zip"), 1u);

  // The second start: the pack is current, the panels fill from the disk
  // and the answer "already there" (2) comes without a download.
  app().stop();
  sim().journal().clear();
  const std::size_t already_there = log_lines_with("download effects successed: 2");
  app().start();
  open_themes(clip);
  app().wait_until("the theme panel shows its tiles", [&] { return theme_tiles() >= 2; });
  app().wait_until(
      "the program found its pack current",
      [&] { return log_lines_with("download effects successed: 2") > already_there; }, kPackWait);
  EXPECT_EQ(sim().journal().count(sitesim::Peer::product, "/onlineconfig/aroeffect"), 1u);
  EXPECT_EQ(sim().journal().count(sitesim::Peer::product, "/onlineconfig/effects.zip"), 0u);
}

TEST_F(RefusedPackJourney, ARefusedFirstPackSaysWhyIsNotFetchedAgainAndAWholeOneFillsThePanels) {
  const std::string refused = "特效无法加载：特效包缺少特效目录";
  const char* line = "class=QEffectContainer/loading_QPanelOwnerWnd";
  aro::test::Clip_Spec spec;
  spec.duration_s = 2;
  const fs::path clip = media().clip("clip.mp4", spec);
  open_themes(clip);
  // The pack came and was refused: the panel says why instead of loading.
  app().wait_text(line, refused, kPackWait);
  EXPECT_EQ(theme_tiles(), 0u);
  EXPECT_EQ(pack_requests(), 1u);

  // The next start asks what the server offers, fetches nothing and still
  // says why.
  app().stop();
  sim().journal().clear();
  app().start();
  open_themes(clip);
  app().wait_text(line, refused, kPackWait);
  EXPECT_GE(sim().journal().count(sitesim::Peer::product, "/onlineconfig/aroeffect"), 1u);
  EXPECT_EQ(pack_requests(), 0u);
  EXPECT_EQ(log_lines_with("it is not fetched again"), 1u);

  // The server offers the whole starter pack: the panel fills.
  app().stop();
  sim().set_value("effect.pack", "");
  app().start();
  open_themes(clip);
  app().wait_until(
      "the theme panel shows its tiles", [&] { return theme_tiles() >= 2; }, kPackWait);
  app().wait_gone(line);
  EXPECT_EQ(pack_requests(), 1u);
}

}  // namespace
}  // namespace aro::journey
