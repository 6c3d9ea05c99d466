// Effect packs that fail: a pack server that misbehaves costs at most the
// offer's budget and nothing at the next start, a cut download goes on
// where it stopped, the pause after a failure lasts from one start to the
// next, a full disk is named, and a refused pack never goes live, is never
// unpacked again and says why in the configuration.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "common/effects/effect_catalogue.h"
#include "common/fs/data_folders.h"
#include "common/fs/digest.h"
#include "common/text/text_convert.h"
#include "host/basic/config.h"
#include "host/basic/effect_dl_manager.h"
#include "host/basic/effect_offer_record.h"
#include "tests/host/basic/effect_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_env.h"

namespace aro::test {
namespace {

using mev::svc::basic::Config;
using mev::svc::basic::Effect_DL_Manager;
using mev::svc::basic::Effect_Offer_Record;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Offers : public Effects {
 protected:
  void SetUp() override {
    Effects::SetUp();
    host_.set_modules(
        {{"Aro", "Aro", Version(2, 0, 1, 1200)}, {"gui", "mev_gui", Version(2, 0, 1, 1200)}});
    // Large enough that a cut half carries some bytes in every transfer.
    pack_ =
        make_zip({{"effects/theme.cfg", kCatalogue}, {"effects/sound/a.mp3", random_text(200000)}});
    sim().set_value("effect.pack", pack_);
  }
  // Bytes that do not deflate.
  static std::string random_text(std::size_t n) {
    std::string out(n, '\0');
    std::uint32_t x = 2463534242u;
    for (char& c : out) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    return out;
  }
  static Effect_Offer_Record record() {
    return Effect_Offer_Record::load(Effect_DL_Manager::offer_record_path());
  }
  static std::string failure() {
    return bo::common::to_utf8_string(Config::instance().effect_pack_failure());
  }
  static std::string retry_at() {
    return bo::common::to_utf8_string(Config::instance().effect_pack_retry_at());
  }
  // The results the window plug-in was sent that say a bound holds the
  // packs off.
  std::size_t holds_told() {
    std::size_t n = 0;
    for (const auto& m : host_.messages("service-name.gui.download_effect_result"))
      n += m.p3 == Effect_DL_Manager::HELD;
    return n;
  }
  // One start of the component that asks until it is answered.
  void ask_once() {
    host_.clear();
    Effect_DL_Manager::instance().start();
    ASSERT_EQ(Effect_DL_Manager::instance().download_effect(true), 0);
    ASSERT_TRUE(host_.wait_for("service-name.gui.download_effect_result", 1, 60s));
    Effect_DL_Manager::instance().stop(0);
  }
  std::int64_t sent() { return std::stoll(sim().value("effect.sent", "0")); }
  // One start that asks until the log shows line, or the server sent more
  // than most bytes.
  void start_until(Log_Capture& log, const std::string& line, std::size_t times,
                   std::int64_t most) {
    host_.clear();
    Effect_DL_Manager::instance().start();
    ASSERT_EQ(Effect_DL_Manager::instance().download_effect(true), 0);
    EXPECT_TRUE(eventually([&] { return log.lines_with(line) >= times || sent() > most; }, 60s));
    Effect_DL_Manager::instance().stop(0);
  }
  std::string md5_of(const std::string& bytes) const {
    return bo::utils::digest_hex(bo::utils::Digest_Kind::md5, bytes.data(), bytes.size());
  }
};

TEST_F(Offers, AMisbehavingPackServerCostsAtMostTheBudgetAndNothingAtTheNextStart) {
  const std::int64_t size = static_cast<std::int64_t>(pack_.size());
  const struct {
    const char* label;
    std::map<std::string, std::string> values;
    std::map<std::string, std::string> settings;
    std::int64_t budget;    // bytes the offer may fetch
    std::size_t transfers;  // at most
    const char* reason;     // the configuration's word
    std::string log;        // a line that names it
  } cases[] = {
      {"a pack whose bytes do not match its MD5",
       {{"effect.md5", std::string(32, 'A')}},
       {},
       2 * size,
       2,
       "digest",
       "does not match the offered " + std::string(32, 'A')},
      {"an answer without Content-Length that never ends",
       {{"effect.mode", "endless"}},
       {{"effect_pack_max_bytes", "1048576"}},
       1048576,
       1,
       "too_large",
       "over effect_pack_max_bytes (1048576)"},
      {"every answer cut half-way by a server that always starts over",
       {{"effect.mode", "cut_whole"}},
       {},
       2 * size,
       5,
       "network",
       "ended (connection cut) at "},
      {"a small budget of its own",
       {{"effect.mode", "cut_whole"}, {"effect.cut_bytes", "1000"}},
       {{"effect_pack_offer_max_bytes", "2500"}},
       2500,
       3,
       "network",
       "reach effect_pack_offer_max_bytes (2500)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    sim().reset();
    fs::remove_all(temp_folder());
    write_basic_settings(c.settings);
    sim().set_value("effect.pack", pack_);
    for (const auto& [k, v] : c.values) sim().set_value(k, v);
    Log_Capture log;
    ask_once();
    EXPECT_EQ(result().first, Effect_DL_Manager::REFUSED);
    EXPECT_EQ(result().second, "") << "the MD5 the window plug-in keeps is not overwritten";
    EXPECT_LE(pack_downloads(), c.transfers);
    const Effect_Offer_Record given_up = record();
    EXPECT_TRUE(given_up.given_up);
    EXPECT_LE(given_up.fetched, c.budget);
    EXPECT_GT(given_up.fetched, 0);
    EXPECT_EQ(failure(), c.reason);
    EXPECT_GE(log.lines_with(c.log), 1u) << log.text();
    EXPECT_EQ(log.lines_with("is given up after"), 1u) << log.text();
    EXPECT_FALSE(fs::exists(staged()));
    EXPECT_FALSE(fs::exists(Effect_DL_Manager::partial_pack_path()));

    // The next start: the same offer costs nothing, and still says why.
    const std::size_t before = pack_downloads();
    ask_once();
    EXPECT_EQ(result().first, Effect_DL_Manager::REFUSED);
    EXPECT_EQ(pack_downloads(), before);
    EXPECT_EQ(record().fetched, given_up.fetched);
    EXPECT_EQ(failure(), c.reason);
  }

  // Another offer is tried afresh.
  write_basic_settings();
  sim().reset();
  sim().set_value("effect.pack", pack_);
  ask_once();
  EXPECT_EQ(result().first, Effect_DL_Manager::DOWNLOADED);
  EXPECT_TRUE(read_file(staged()) == pack_) << "the staged pack is not the offered one";
  EXPECT_EQ(failure(), "");
}

TEST_F(Offers, AnOfferThatChangesAtEveryQueryFetchesWithinTheBoundsOfAStartAndADay) {
  const std::int64_t size = static_cast<std::int64_t>(pack_.size());
  const struct {
    const char* label;
    std::map<std::string, std::string> values;
  } cases[] = {
      {"a new address at every query, every answer cut half-way",
       {{"effect.vary", "address"}, {"effect.mode", "cut"}}},
      {"a new address and MD5 at every query, the whole pack never matching",
       {{"effect.vary", "both"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    sim().reset();
    fs::remove_all(temp_folder());
    // A start may fetch three packs' worth and a day five, far less than
    // the budgets of two packs each of the offers would add up to.
    const std::string in_start = std::to_string(3 * size);
    const std::string in_day = std::to_string(5 * size);
    write_basic_settings(
        {{"effect_pack_start_max_bytes", in_start}, {"effect_pack_day_max_bytes", in_day}});
    sim().set_value("effect.pack", pack_);
    for (const auto& [k, v] : c.values) sim().set_value(k, v);
    Log_Capture log;
    const std::string start_line = "reach effect_pack_start_max_bytes (" + in_start + ")";
    const std::string day_line = "reach effect_pack_day_max_bytes (" + in_day + ")";

    // The program's connection may hold up to a pack's worth the server
    // sent before the program ended the transfer.
    start_until(log, start_line, 1, 4 * size);
    EXPECT_EQ(log.lines_with(start_line), 1u) << log.text();
    EXPECT_LE(record().day_fetched, 3 * size);
    EXPECT_GT(record().day_fetched, 2 * size);
    EXPECT_LE(sent(), 4 * size);
    // The window plug-in hears once that nothing comes in this start.
    EXPECT_TRUE(eventually([&] { return holds_told() >= 1; }, 10s));
    EXPECT_EQ(holds_told(), 1u);
    EXPECT_EQ(result().first, Effect_DL_Manager::HELD);
    EXPECT_EQ(failure(), "start_bound");
    EXPECT_EQ(retry_at(), "");

    // The next start fetches again, up to what is left of the day.
    start_until(log, day_line, 1, 6 * size);
    EXPECT_EQ(log.lines_with(day_line), 1u) << log.text();
    EXPECT_LE(record().day_fetched, 5 * size);
    EXPECT_GT(record().day_fetched, 4 * size);
    EXPECT_LE(sent(), 6 * size);
    // It is told again, with the end of the day's hold.
    EXPECT_TRUE(eventually([&] { return holds_told() >= 1; }, 10s));
    EXPECT_EQ(holds_told(), 1u);
    EXPECT_EQ(failure(), "day_bound");
    const std::int64_t day_end = record().day_began_ms + Effect_DL_Manager::k_day_ms;
    EXPECT_EQ(retry_at(), std::to_string(day_end));

    // And a third on the same day nothing, told at once.
    const std::int64_t before = sent();
    start_until(log, day_line, 2, before);
    EXPECT_EQ(log.lines_with(day_line), 2u) << log.text();
    EXPECT_EQ(sent(), before);
    EXPECT_TRUE(eventually([&] { return holds_told() >= 1; }, 10s));
    EXPECT_EQ(result().first, Effect_DL_Manager::HELD) << "nothing was fetched whole";
    EXPECT_EQ(failure(), "day_bound");
    EXPECT_EQ(retry_at(), std::to_string(day_end));
  }
}

// The bytes of the start and of the day spent at once: the next start
// fetches nothing either, and the hold says so.
TEST_F(Offers, AStartThatSpendsTheDaysBytesTooSaysTheDaysHold) {
  const std::int64_t size = static_cast<std::int64_t>(pack_.size());
  const std::string bound = std::to_string(3 * size);
  write_basic_settings(
      {{"effect_pack_start_max_bytes", bound}, {"effect_pack_day_max_bytes", bound}});
  sim().set_value("effect.vary", "address");
  sim().set_value("effect.mode", "cut");
  Log_Capture log;
  const std::string day_line = "reach effect_pack_day_max_bytes (" + bound + ")";
  start_until(log, day_line, 1, 4 * size);
  EXPECT_EQ(log.lines_with(day_line), 1u) << log.text();
  EXPECT_EQ(log.lines_with("reach effect_pack_start_max_bytes"), 0u) << log.text();
  EXPECT_EQ(failure(), "day_bound");
  EXPECT_FALSE(retry_at().empty());
}

TEST_F(Offers, AHoldThatIsOverIsNoLongerSaid) {
  const std::int64_t size = static_cast<std::int64_t>(pack_.size());
  write_basic_settings({{"effect_pack_day_max_bytes", std::to_string(size / 2)}});
  Log_Capture log;
  EXPECT_EQ(Effect_DL_Manager::instance().download_effect(false), -1);
  ASSERT_EQ(failure(), "day_bound") << log.text();
  EXPECT_EQ(result().first, Effect_DL_Manager::HELD);
  EXPECT_EQ(log.lines_with("reach effect_pack_day_max_bytes"), 1u) << log.text();

  // A day later the pack is fetched again: the hold is no longer said.
  Effect_Offer_Record old = record();
  old.day_began_ms -= Effect_DL_Manager::k_day_ms;
  ASSERT_TRUE(old.save(Effect_DL_Manager::offer_record_path()));
  write_basic_settings();
  ASSERT_EQ(Effect_DL_Manager::instance().download_effect(false), 0) << log.text();
  EXPECT_EQ(result().first, Effect_DL_Manager::DOWNLOADED);
  EXPECT_EQ(failure(), "");
  EXPECT_EQ(retry_at(), "");

  // The start bound of one start is not said in the next.
  Config::instance().set_effect_pack_failure(L"start_bound");
  Effect_DL_Manager::instance().start();
  EXPECT_EQ(failure(), "");
  Effect_DL_Manager::instance().stop(0);
}

TEST_F(Offers, ACutDownloadGoesOnWhereItStopped) {
  const std::size_t third = pack_.size() / 3 + 1;
  sim().set_value("effect.mode", "cut");
  sim().set_value("effect.cut_bytes", std::to_string(third));
  Log_Capture log;
  ask_once();
  EXPECT_EQ(result().first, Effect_DL_Manager::DOWNLOADED) << log.text();
  EXPECT_TRUE(read_file(staged()) == pack_) << "the staged pack is not the offered one";
  // Three parts, each asked for from where the last one ended, with the
  // server's tag of the bytes already there.
  const auto asked = journal().find(sitesim::Peer::product, "/onlineconfig/effects.zip");
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].header("Range"), "");
  EXPECT_EQ(asked[1].header("Range"), "bytes=" + std::to_string(third) + "-");
  EXPECT_EQ(asked[2].header("Range"), "bytes=" + std::to_string(2 * third) + "-");
  EXPECT_EQ(asked[2].header("If-Range"), "\"" + md5_of(pack_) + "\"");
  EXPECT_EQ(sim().value("effect.sent"), std::to_string(pack_.size()));
  EXPECT_EQ(record().fetched, static_cast<std::int64_t>(pack_.size()));
}

TEST_F(Offers, APartialDownloadIsKeptForTheNextStart) {
  sim().set_value("effect.mode", "cut");
  const std::size_t half = pack_.size() / 2;
  EXPECT_EQ(Effect_DL_Manager::instance().download_effect(false), -1);
  EXPECT_EQ(fs::file_size(Effect_DL_Manager::partial_pack_path()), half);
  // The next start, and a server that no longer cuts its answers: only
  // the rest comes.
  Effect_DL_Manager::instance().stop(0);
  sim().set_value("effect.cut_bytes", std::to_string(pack_.size()));
  ASSERT_EQ(Effect_DL_Manager::instance().download_effect(false), 0);
  EXPECT_EQ(result().first, Effect_DL_Manager::DOWNLOADED);
  EXPECT_TRUE(read_file(staged()) == pack_) << "the staged pack is not the offered one";
  const auto asked = journal().find(sitesim::Peer::product, "/onlineconfig/effects.zip");
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].header("Range"), "bytes=" + std::to_string(half) + "-");
  EXPECT_EQ(sim().value("effect.sent"), std::to_string(pack_.size()));
}

TEST_F(Offers, ThePauseAfterAFailedPackLastsAcrossStarts) {
  Effect_DL_Manager::Timings timings;
  timings.backoff_first_ms = 3600000;
  Effect_DL_Manager::instance().set_timings(timings);
  sim().set_value("effect.md5", std::string(32, 'A'));
  Log_Capture log;
  EXPECT_EQ(Effect_DL_Manager::instance().download_effect(false), -1);
  EXPECT_EQ(pack_downloads(), 1u);
  EXPECT_EQ(log.lines_with("download 1 of 5 failed (digest); the next in 3600000 ms"), 1u)
      << log.text();
  // A new start within the hour asks the server what it offers, and waits.
  Effect_DL_Manager::instance().start();
  ASSERT_EQ(Effect_DL_Manager::instance().download_effect(true), 0);
  ASSERT_TRUE(eventually([&] { return log.lines_with("the next try in") >= 1; }));
  Effect_DL_Manager::instance().stop(0);
  EXPECT_EQ(pack_downloads(), 1u);
  EXPECT_EQ(result().first, -1);
  EXPECT_FALSE(record().given_up);
}

TEST_F(Offers, AFullDiskIsNamedAndTriedAgainOnceThereIsRoom) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  write_basic_settings({{"effect_pack_attempts", "2"}});
  // A first try that the server refuses makes the offer known; then every
  // write of the partial file is answered as a full disk's is.
  set_fault(sitesim::Peer::product, "/onlineconfig/effects.zip",
            {0, 503, sitesim::Fault_Kind::none, 1});
  EXPECT_EQ(Effect_DL_Manager::instance().download_effect(false), -1);
  fs::create_symlink("/dev/full", Effect_DL_Manager::partial_pack_path());
  Log_Capture log;
  // The disk stays full for longer than the offer's failures allow: it is
  // the program's fault, not the offer's.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Effect_DL_Manager::instance().download_effect(false), -1);
  EXPECT_EQ(log.lines_with("effects: the disk is full: "), 3u) << log.text();
  EXPECT_EQ(log.lines_with("No space left on device"), 3u) << log.text();
  EXPECT_EQ(log.lines_with("which does not count against the offer"), 3u) << log.text();
  EXPECT_EQ(record().failure, "disk_full");
  EXPECT_EQ(record().failures, 1);
  EXPECT_FALSE(record().given_up);
  EXPECT_FALSE(fs::exists(staged()));

  // Room again: the pack comes.
  fs::remove(Effect_DL_Manager::partial_pack_path());
  ASSERT_EQ(Effect_DL_Manager::instance().download_effect(false), 0) << log.text();
  EXPECT_EQ(result().first, Effect_DL_Manager::DOWNLOADED);
  EXPECT_TRUE(read_file(staged()) == pack_) << "the staged pack is not the offered one";
}

TEST_F(Offers, ACutDownloadThatGetsFurtherEachTimeIsNotGivenUp) {
  // Six parts: more cut answers than the offer's failures allow.
  write_basic_settings({{"effect_pack_attempts", "2"}});
  sim().set_value("effect.mode", "cut");
  sim().set_value("effect.cut_bytes", std::to_string(pack_.size() / 6 + 1));
  Log_Capture log;
  ask_once();
  EXPECT_EQ(result().first, Effect_DL_Manager::DOWNLOADED) << log.text();
  EXPECT_TRUE(read_file(staged()) == pack_) << "the staged pack is not the offered one";
  EXPECT_EQ(pack_downloads(), 6u);
  EXPECT_EQ(log.lines_with("the download got further"), 5u) << log.text();
  EXPECT_EQ(record().failures, 0);
  EXPECT_EQ(sim().value("effect.sent"), std::to_string(pack_.size()));
}

TEST_F(Offers, AWrongContentRangeStartsTheDownloadAgainFromTheFirstByte) {
  sim().set_value("effect.mode", "cut");
  const std::size_t half = pack_.size() / 2;
  EXPECT_EQ(Effect_DL_Manager::instance().download_effect(false), -1);
  ASSERT_EQ(fs::file_size(Effect_DL_Manager::partial_pack_path()), half);
  // The rest is answered from a byte before the one asked for.
  sim().set_value("effect.wrong_range", "1");
  sim().set_value("effect.cut_bytes", std::to_string(pack_.size()));
  Log_Capture log;
  EXPECT_EQ(Effect_DL_Manager::instance().download_effect(false), -1);
  EXPECT_EQ(log.lines_with("bytes " + std::to_string(half - 1) + "-"), 1u) << log.text();
  EXPECT_EQ(log.lines_with("starts again from the first byte"), 1u) << log.text();
  EXPECT_FALSE(fs::exists(Effect_DL_Manager::partial_pack_path()));
  ASSERT_EQ(Effect_DL_Manager::instance().download_effect(false), 0) << log.text();
  EXPECT_EQ(result().first, Effect_DL_Manager::DOWNLOADED);
  EXPECT_TRUE(read_file(staged()) == pack_) << "the staged pack is not the offered one";
  const auto asked = journal().find(sitesim::Peer::product, "/onlineconfig/effects.zip");
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[1].header("Range"), "bytes=" + std::to_string(half) + "-");
  EXPECT_EQ(asked[2].header("Range"), "") << "the whole pack is asked for";
}

TEST_F(Offers, APauseReadFromDiskLastsNoLongerThanTheLongestThisProgramSets) {
  // A failed try makes the offer known; its record then says to wait
  // until 2099.
  set_fault(sitesim::Peer::product, "/onlineconfig/effects.zip",
            {0, 503, sitesim::Fault_Kind::none, 1});
  EXPECT_EQ(Effect_DL_Manager::instance().download_effect(false), -1);
  Effect_Offer_Record far = record();
  ASSERT_FALSE(far.url.empty());
  far.retry_at_ms = 4070908800000;  // 2099-01-01
  ASSERT_TRUE(far.save(Effect_DL_Manager::offer_record_path()));
  Effect_DL_Manager::Timings timings;
  timings.attempt_pause_ms = 0;
  timings.backoff_first_ms = 0;
  timings.backoff_max_ms = 500;
  Effect_DL_Manager::instance().set_timings(timings);
  Log_Capture log;
  ask_once();
  EXPECT_EQ(result().first, Effect_DL_Manager::DOWNLOADED) << log.text();
  EXPECT_EQ(log.lines_with("longer than any this program sets: it ends in 500 ms"), 1u)
      << log.text();
  EXPECT_TRUE(read_file(staged()) == pack_) << "the staged pack is not the offered one";
}

TEST_F(Offers, APackMissingCataloguesNeverGoesLiveNorIsUnpackedAgain) {
  std::vector<std::pair<std::string, std::string>> whole = catalogues();
  whole.emplace_back("effects/sound/a.mp3", "whole");
  const std::string partial = make_zip({{"effects/theme.cfg", kCatalogue},
                                        {"effects/border.cfg", catalogues()[6].second},
                                        {"effects/sound/a.mp3", "partial"}});
  const struct {
    const char* label;
    bool live_first;  // a whole pack is live before
    const char* why;
  } cases[] = {
      {"over a whole pack", true, "which the current effects have"},
      {"as the first pack", false, "which a first pack must hold"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    sim().reset();
    fs::remove_all(temp_folder());
    fs::remove_all(live());
    if (c.live_first) {
      write_file(staged(), make_zip(whole));
      ASSERT_EQ(Effect_DL_Manager::instance().unzip_effect(false), 0);
      ASSERT_EQ(read_file(live() / "sound" / "a.mp3"), "whole");
    }
    host_.clear();
    write_file(staged(), partial);
    int steps = 0;
    Effect_DL_Manager::instance().set_step_hook([&steps](const char*) { ++steps; });
    Log_Capture log;
    EXPECT_EQ(Effect_DL_Manager::instance().unzip_effect(false), 0);
    EXPECT_EQ(result().first, Effect_DL_Manager::UNPACK_RAN);
    EXPECT_EQ(steps, 0) << "refused from the archive's directory, nothing unpacked";
    EXPECT_EQ(log.lines_with("it lacks music.cfg, subtitle.cfg, animation.cfg, sound.cfg, "
                             "decoration.cfg, color.cfg, transitions.cfg, " +
                             std::string(c.why)),
              1u)
        << log.text();
    EXPECT_FALSE(fs::exists(staged()));
    EXPECT_EQ(failure(), "incomplete");
    if (c.live_first) {
      EXPECT_EQ(read_file(live() / "sound" / "a.mp3"), "whole");
      EXPECT_EQ(bo::effects::catalogue_files(live().string()).size(), 9u);
    } else {
      EXPECT_FALSE(fs::exists(live()));
    }

    // The same bytes again: never unpacked, never fetched.
    write_file(staged(), partial);
    EXPECT_EQ(Effect_DL_Manager::instance().unzip_effect(false), 0);
    EXPECT_EQ(log.lines_with("was refused before (incomplete): it is not unpacked again"), 1u);
    EXPECT_FALSE(fs::exists(staged()));
    sim().set_value("effect.pack", partial);
    EXPECT_EQ(Effect_DL_Manager::instance().download_effect(false), 0);
    EXPECT_EQ(result().first, Effect_DL_Manager::REFUSED);
    EXPECT_EQ(pack_downloads(), 0u);
    EXPECT_EQ(steps, 0);
    Effect_DL_Manager::instance().set_step_hook(nullptr);
  }
  // A whole pack goes live and the reason goes.
  write_file(staged(), make_zip(whole));
  ASSERT_EQ(Effect_DL_Manager::instance().unzip_effect(false), 0);
  EXPECT_EQ(read_file(live() / "sound" / "a.mp3"), "whole");
  EXPECT_EQ(failure(), "");
}

}  // namespace
}  // namespace aro::test
