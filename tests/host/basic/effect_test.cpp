// Effect packs: the statuses a query ends with, the version range read by
// version parts, the staged pack and its MD5, the query asked again until
// it is answered, the unpack on a worker of its own that a stop cuts short,
// the catalogues loaded before a pack may replace the live one, the pack's
// limits, and the swap that never loses the live "effects" folder.

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <tuple>
#include <vector>

#include "common/config/settings_catalogue.h"
#include "common/fs/data_folders.h"
#include "common/fs/digest.h"
#include "common/fs/dir_tree.h"
#include "host/basic/effect_dl_manager.h"
#include "host/basic/effect_offer_record.h"
#include "tests/host/basic/effect_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_env.h"
#include "tools/sitesim/starter_effect_pack.h"

namespace aro::test {
namespace {

using mev::svc::basic::Effect_DL_Manager;
using mev::svc::basic::Effect_Offer_Record;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each row runs one query in the calling thread and checks four things: the return value, the
// status sent, the MD5 sent with it and the number of transfers. The row with the lower-case MD5
// shows that the staged pack does not match it and is fetched once more, while the fetched pack is
// still accepted with status 4.
TEST_F(Effects, QueryStatusesFollowTheStrategyAndTheStagedPack) {
  const std::string md5 =
      bo::utils::digest_hex(bo::utils::Digest_Kind::md5, pack_.data(), pack_.size());
  std::string lower = md5;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const struct {
    const char* label;
    std::map<std::string, std::string> values;
    bool stage_first;  // the right pack is already in effect_temp
    bool gui_listed;   // the module list names mev_gui (2.0.1.1200)
    int status;        // -1: no result sent
    std::size_t downloads;
  } cases[] = {
      {"not JSON", {{"effect.reply", "<html>"}}, false, true, 0, 0},
      {"no strategies", {{"effect.reply", "{\"other\":1}"}}, false, true, 0, 0},
      {"staged with its MD5", {}, true, true, 2, 0},
      {"staged, but the reply's MD5 in lower case", {{"effect.md5", lower}}, true, true, 4, 1},
      {"minimum 2.0.1.200 is below 2.0.1.1200", {{"effect.min", "2.0.1.200"}}, false, true, 4, 1},
      {"maximum 2.0.1.999 is below 2.0.1.1200", {{"effect.max", "2.0.1.999"}}, false, true, 3, 0},
      {"minimum above", {{"effect.min", "2.0.2.0"}}, false, true, 3, 0},
      {"no window plug-in listed", {{"effect.min", "9.0.0.0"}}, false, false, 4, 1},
      // A pack that could never be verified is not fetched.
      {"an empty MD5 never checks", {{"effect.md5", ""}}, false, true, 101, 0},
      {"a pack whose MD5 is wrong", {{"effect.md5", std::string(32, 'A')}}, false, true, -1, 1},
  };
  for (const auto& c : cases) {
    // Without this clearing, a pack that an earlier row left in effect_temp would count as staged,
    // and the next row could end with status 2 instead of a download.
    sim().reset();
    host_.clear();
    fs::remove_all(bo::utils::app_data_folder_utf8() + "/effect_temp");
    sim().set_value("effect.pack", pack_);
    for (const auto& [k, v] : c.values) sim().set_value(k, v);
    if (c.stage_first) write_file(staged(), pack_);
    if (c.gui_listed) {
      host_.set_modules(
          {{"Aro", "Aro", Version(2, 0, 1, 1200)}, {"gui", "mev_gui", Version(2, 0, 1, 1200)}});
    } else {
      host_.set_modules({{"Aro", "Aro", Version(2, 0, 1, 1200)}});
    }
    const int query = Effect_DL_Manager::instance().download_effect(false);
    // A query returns 0 once it is settled, even when the status says the pack is unusable or does
    // not fit. Only the pack that arrives with a wrong MD5 gives -1, and then no result is sent.
    EXPECT_EQ(query, c.status < 0 ? -1 : 0) << c.label;
    const auto [status, sent_md5] = result();
    EXPECT_EQ(status, c.status) << c.label;
    // Statuses 2, 3 and 4 carry the MD5 just as the reply wrote it, so the lower-case row expects
    // it back in lower case.
    if (c.status > 0 && c.status != 101) {
      EXPECT_EQ(sent_md5, c.values.count("effect.md5") ? c.values.at("effect.md5") : md5)
          << c.label;
    }
    // Zero transfers means that the pack was reused or ruled out from the reply alone. A wrong MD5
    // shows only after the transfer, hence one download in the row that sends no result.
    EXPECT_EQ(pack_downloads(), c.downloads) << c.label;
    if (c.status == 4) {
      EXPECT_EQ(read_file(staged()), pack_) << c.label;
    }
  }
}

// Follows one pack along the whole path: query, transfer, MD5 check, staging, unpack, live folder.
// The damaged transfer comes first, while nothing is staged that could answer the query in its
// place.
TEST_F(Effects, TheSimulatorsStarterPackIsDownloadedCheckedAndUnpackedAndADamagedOneRefused) {
  host_.set_modules(
      {{"Aro", "Aro", Version(2, 0, 1, 1200)}, {"gui", "mev_gui", Version(2, 0, 1, 1200)}});
  // A damaged transfer never checks: no result, nothing to unpack.
  set_fault(sitesim::Peer::product, "/onlineconfig/effects.zip",
            {0, 0, sitesim::Fault_Kind::truncate_body, -1});
  EXPECT_EQ(Effect_DL_Manager::instance().download_effect(false), -1);
  EXPECT_EQ(result().first, -1);
  sim().clear_faults();

  ASSERT_TRUE(sitesim::load_starter_effect_pack()) << "the build staged no starter pack";
  Log_Capture log;
  ASSERT_EQ(Effect_DL_Manager::instance().download_effect(false), 0) << log.text();
  const auto [status, md5] = result();
  EXPECT_EQ(status, 4);
  const std::string pack = read_file(staged());
  EXPECT_EQ(md5, bo::utils::digest_hex(bo::utils::Digest_Kind::md5, pack.data(), pack.size()));
  // Takes no path or name: the unpack works on whatever archive the query before it left staged,
  // so the order of the two calls matters.
  EXPECT_EQ(Effect_DL_Manager::instance().unzip_effect(false), 0);
  // The return value of the unpack proves little, since a refused pack returns 0 too. Only the
  // catalogues in the live folder show that the swap took place.
  for (const char* type : {"theme", "music", "subtitle", "animation", "sound", "decoration",
                           "border", "color", "transitions"})
    EXPECT_TRUE(
        fs::exists(fs::path(Effect_DL_Manager::live_folder()) / (std::string(type) + ".cfg")))
        << type;
}

// A server error and a reply cut off in transfer both count as no answer: the query returns -1 and
// sends nothing. A complete reply that is not JSON is different; it is an answer, and it ends with
// status 0.
TEST_F(Effects, AFailedQueryTellsNobody) {
  set_fault(sitesim::Peer::product, "/onlineconfig/aroeffect",
            {0, 500, sitesim::Fault_Kind::none, -1});
  EXPECT_EQ(Effect_DL_Manager::instance().download_effect(false), -1);
  sim().clear_faults();
  sim().set_value("effect.reply", " ");
  set_fault(sitesim::Peer::product, "/onlineconfig/aroeffect",
            {0, 0, sitesim::Fault_Kind::truncate_body, -1});
  EXPECT_EQ(Effect_DL_Manager::instance().download_effect(false), -1);
  // The messages are not cleared between the two queries, so this one check covers both.
  EXPECT_EQ(result().first, -1);
}

// The new tree replaces the whole live folder and is not merged over it. stale.txt is in the old
// tree only, so it would survive a merge and must be gone after a swap.
TEST_F(Effects, UnpackSwapsTheNewTreeIn) {
  make_live();
  write_file(live() / "stale.txt", "old");
  write_file(staged(), pack_);
  EXPECT_EQ(Effect_DL_Manager::instance().unzip_effect(false), 0);
  EXPECT_EQ(result().first, 100);
  EXPECT_EQ(host_.messages("service-name.gui.download_effect_result").back().p4, 0);
  EXPECT_EQ(read_file(live() / "theme.cfg"), kCatalogue);
  EXPECT_FALSE(fs::exists(live() / "stale.txt"));
  // "effects_" holds the previous tree between the two renames, and "effects.new" is the other
  // side name of the swap. Neither may outlast a finished swap, because the next run takes them
  // for the remains of an interrupted one.
  EXPECT_FALSE(fs::exists(live().string() + "_"));
  EXPECT_FALSE(fs::exists(live().string() + ".new"));
  EXPECT_FALSE(fs::exists(temp_folder() / "effects"));
  EXPECT_FALSE(fs::exists(temp_folder() / "unpacked"));
  EXPECT_TRUE(fs::exists(staged())) << "the staged archive stays";
}

TEST_F(Effects, UnpacksAndQueriesAtOnceAreTakenOneAtATime) {
  // The window plug-in may ask for an unpack while the worker's query
  // downloads into the same staging folder; without the work lock they
  // would copy, remove and rename the same trees at once.
  sim().set_value("effect.pack", pack_);
  // Below the installed 2.0.1.1200 when the parts are read as numbers, so the version range does
  // not end the query early.
  sim().set_value("effect.min", "2.0.1.200");
  host_.set_modules(
      {{"Aro", "Aro", Version(2, 0, 1, 1200)}, {"gui", "mev_gui", Version(2, 0, 1, 1200)}});
  write_file(staged(), pack_);
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 3; ++i) EXPECT_EQ(Effect_DL_Manager::instance().unzip_effect(false), 0);
    });
  }
  threads.emplace_back([] { Effect_DL_Manager::instance().download_effect(false); });
  for (auto& thread : threads) thread.join();
  // The threads may take their turns in any order, so only the end state is checked: one complete
  // live tree, an intact archive and no side folders.
  const fs::path live = Effect_DL_Manager::live_folder();
  EXPECT_EQ(read_file(live / "theme.cfg"), kCatalogue);
  EXPECT_EQ(read_file(live / "sound" / "a.mp3"), std::string(3000, 's'));
  EXPECT_FALSE(fs::exists(live.string() + "_"));
  EXPECT_FALSE(fs::exists(live.string() + ".new"));
  EXPECT_FALSE(fs::exists(bo::utils::app_data_folder_utf8() + "/effect_temp/effects"));
  // Compared inside EXPECT_TRUE so that a mismatch does not print the bytes of the archive.
  EXPECT_TRUE(read_file(staged()) == pack_);
  // Three threads with three unpacks each make 9 results, and the query adds one: 10. A smaller
  // number would mean that a call was dropped instead of waiting for its turn.
  EXPECT_EQ(host_.messages("service-name.gui.download_effect_result").size(), 10u);
}

// One bad catalogue is enough to refuse a pack: the row with the broken border.cfg has a good
// theme.cfg beside it. The file name decides which list is needed, so a theme.cfg that holds only
// "borders" is refused as well.
TEST_F(Effects, WhateverFailsTheLiveEffectsStay) {
  // A reader that recursed once per bracket without a bound could run out of stack on this text.
  const std::string deep = "{\"themes\":" + std::string(10000, '[') + "}";
  const struct {
    const char* label;
    std::string archive;
    bool move_fails;
  } cases[] = {
      {"the move fails half-way", pack_, true},
      {"an archive without entries", make_zip({}), false},
      {"an entry leaving the folder",
       make_zip({{"effects/theme.cfg", kCatalogue}, {"../../escape.txt", "x"}}), false},
      {"no archive at all", "", false},
      // A catalogue the window plug-in cannot load would leave its panel
      // empty: such a pack never replaces the good one.
      {"a catalogue nested 10,000 deep",
       make_zip({{"effects/theme.cfg", deep}, {"effects/border.cfg", kCatalogue}}), false},
      {"a catalogue that is not JSON",
       make_zip({{"effects/border.cfg", "{\"borders\":[1,"}, {"effects/theme.cfg", kCatalogue}}),
       false},
      {"a catalogue without its list",
       make_zip({{"effects/theme.cfg", R"({"uuid":"3","borders":[{"category_id":"a"}]})"}}), false},
      {"no catalogue at all", make_zip({{"effects/sound/a.mp3", "x"}}), false},
      {"no effects folder", make_zip({{"theme.cfg", kCatalogue}}), false},
  };
  for (const auto& c : cases) {
    host_.clear();
    make_live();
    fs::remove(staged());
    // An empty string stands for no staged file at all. The file is removed first so that the row
    // does not unpack the archive of the row before.
    if (!c.archive.empty()) write_file(staged(), c.archive);
    // Set anew in each round, because the function refers to that round's row.
    Effect_DL_Manager::instance().set_tree_mover(
        [&c](const std::string& from, const std::string& to) {
          // The comma runs the rename and then yields 0 for success. The other branch imitates a
          // move that breaks off: it leaves one file in the target and reports -1, so the caller
          // has to clear a half-filled folder.
          if (!c.move_fails) return fs::rename(from, to), 0;
          write_file(fs::path(to) / "partial.json", "half");
          return -1;
        });
    EXPECT_EQ(Effect_DL_Manager::instance().unzip_effect(false), 0) << c.label;
    // Status 100 says only that the step ran, not that the new pack went live. The checks on the
    // files below tell the two apart.
    EXPECT_EQ(result().first, 100) << c.label << ": the unpack step ran";
    EXPECT_EQ(read_file(live() / "theme.cfg"), "old") << c.label;
    EXPECT_FALSE(fs::exists(live() / "partial.json")) << c.label;
    EXPECT_FALSE(fs::exists(live().string() + ".new")) << c.label;
    EXPECT_FALSE(fs::exists(temp_folder() / "unpacked")) << c.label;
    // The entry before this one is a good theme.cfg, yet the pack is refused as a whole and
    // nothing is written outside the staging folder.
    EXPECT_FALSE(fs::exists(temp_dir() / "escape.txt")) << c.label;
  }
}

// Starts with no live folder, only the previous tree under "effects_" and a leftover
// "effects.new". The unpack has to put the previous tree back before it tries a swap of its own.
TEST_F(Effects, AnInterruptedSwapIsRecoveredFirst) {
  // A crash between the two renames left only "effects_".
  write_file(fs::path(live().string() + "_") / "theme.cfg", "old");
  write_file(fs::path(live().string() + ".new") / "junk", "x");
  // This mover fails every time, so the new pack cannot become live. The "old" catalogue found
  // afterwards can therefore come only from the recovery.
  Effect_DL_Manager::instance().set_tree_mover(
      [](const std::string&, const std::string&) { return -1; });
  write_file(staged(), pack_);
  Effect_DL_Manager::instance().unzip_effect(false);
  EXPECT_EQ(read_file(live() / "theme.cfg"), "old");
  EXPECT_FALSE(fs::exists(live().string() + "_"));
  EXPECT_FALSE(fs::exists(live().string() + ".new"));
}

TEST_F(Effects, ADownloadLogsItsProgressAtMostEveryTenth) {
  // 4 MiB that do not deflate: the transfer reports many percentages.
  std::string noise(4 << 20, '\0');
  std::uint32_t x = 12345;
  // A linear congruential generator with a fixed seed gives the same bytes on each run. Unsigned
  // arithmetic wraps by definition, and the top byte is taken because the low bits of such a
  // generator repeat after short periods.
  for (char& c : noise) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  // The noise follows a complete archive. This test only downloads the pack and never unpacks it,
  // so the MD5 is all that has to fit.
  sim().set_value("effect.pack", make_zip({{"effects/theme.cfg", kCatalogue}}) + noise);
  Log_Capture log;
  ASSERT_EQ(Effect_DL_Manager::instance().download_effect(false), 0);
  EXPECT_EQ(result().first, 4);
  const std::size_t lines = log.lines_with("effects:downloading...[");
  EXPECT_GE(lines, 1u);
  // One line for each tenth, from 0 and 10 up to 100 percent, makes 11 at most. The lower bound is
  // loose because the number of reports depends on how the transfer is split.
  EXPECT_LE(lines, 11u) << log.text();
}

TEST_F(Effects, AQueryWithoutAnAnswerIsAskedAgainUntilThePackIsIn) {
  // The first answer is slower than the time-out, the next two fail; the
  // fourth brings the pack.
  Effect_DL_Manager::Timings timings;
  // The first answer is held back for 5000 ms, ten times this limit, so the attempt times out and
  // has to be repeated. The pauses below are a few milliseconds so that the repeats fit into the
  // 60 s wait.
  timings.timeout_ms = 500;
  timings.attempt_pause_ms = 1;
  timings.retry_first_ms = 20;
  timings.retry_max_ms = 80;
  Effect_DL_Manager::instance().set_timings(timings);
  sim().set_value("effect.pack", pack_);
  set_fault(sitesim::Peer::product, "/onlineconfig/aroeffect",
            {5000, 0, sitesim::Fault_Kind::none, 1});
  Log_Capture log;
  // With the argument true a query is handed to the worker and returns 0 before there is an
  // answer, so the outcome has to be awaited as a message.
  Effect_DL_Manager::instance().start();
  ASSERT_EQ(Effect_DL_Manager::instance().download_effect(true), 0);
  ASSERT_TRUE(host_.wait_for("service-name.gui.download_effect_result", 1, 60s)) << log.text();
  EXPECT_EQ(result().first, 4) << "the pack came after a slow first answer";
  set_fault(sitesim::Peer::product, "/onlineconfig/aroeffect",
            {0, 503, sitesim::Fault_Kind::none, 2});
  // Both removals are needed before the second query. The old result would satisfy wait_for at
  // once, and the pack still staged would end the query with status 2 without a download.
  host_.clear();
  fs::remove(staged());
  ASSERT_EQ(Effect_DL_Manager::instance().download_effect(true), 0);
  ASSERT_TRUE(host_.wait_for("service-name.gui.download_effect_result", 1, 60s));
  EXPECT_EQ(result().first, 4);
  // A slow answer and its repeat; two failures and the answer.
  EXPECT_EQ(journal().count(sitesim::Peer::product, "/onlineconfig/aroeffect"), 5u);
  // Answered: nobody asks again.
  Effect_DL_Manager::instance().stop(0);
  EXPECT_EQ(journal().count(sitesim::Peer::product, "/onlineconfig/aroeffect"), 5u);
}

// The pause before the next query is one hour. A stop that waited for it to pass would hold the
// test for that hour.
TEST_F(Effects, AStopEndsTheQueriesThatWaitForAServerAway) {
  Effect_DL_Manager::Timings timings;
  timings.retry_first_ms = 3600000;
  Effect_DL_Manager::instance().set_timings(timings);
  set_fault(sitesim::Peer::product, "/onlineconfig/aroeffect",
            {0, 500, sitesim::Fault_Kind::none, -1});
  Log_Capture log;
  Effect_DL_Manager::instance().start();
  ASSERT_EQ(Effect_DL_Manager::instance().download_effect(true), 0);
  // Waits until the pause is logged, so that the stop meets a query that is waiting and not one
  // still talking to the server.
  ASSERT_TRUE(eventually([&] { return log.lines_with("asking again in 3600000 ms") == 1; }));
  Effect_DL_Manager::instance().stop(0);
  EXPECT_EQ(result().first, -1);
}

TEST_F(Effects, TheUnpackRunsOnItsOwnWorkerAndMovesTheTreeIntoPlace) {
  // Large entries: unpacking them takes long, and the window plug-in asks
  // from its window's thread, which must go on answering meanwhile.
  make_live();
  write_big_zip(staged(), {{"effects/theme.cfg", kCatalogue},
                           {"effects/prevideo/a.mp4", "", 48u << 20, 'a'},
                           {"effects/prevideo/b.mp4", "", 48u << 20, 'b'}});
  // Holds the worker between the finished unpack and the swap, so the test can look at the
  // unpacked files and see that no result is out yet.
  Step_Gate gate("unpacked");
  Effect_DL_Manager::instance().start();
  // Called from a thread of its own: should the call wait for the unpack, the test can notice it
  // after 20 s instead of hanging along with it.
  auto asked = std::async(std::launch::async,
                          [] { return Effect_DL_Manager::instance().unzip_effect(true); });
  const bool returned = asked.wait_for(20s) == std::future_status::ready;
  // Released either way: a caller held by the gate would never return.
  ASSERT_TRUE(gate.wait_reached(60s));
  const fs::path unpacked = temp_folder() / "unpacked" / "effects" / "prevideo" / "a.mp4";
  // A rename within one file system keeps the inode, while a copy makes a new one. The number
  // noted here is compared with that of the live file after the swap.
  const ino_t inode = inode_of(unpacked);
  EXPECT_EQ(result().first, -1) << "nothing is reported before the swap";
  gate.release();
  // Asserted only after the release. The future of std::async waits for its task when it is
  // destroyed, so leaving the test earlier with the gate closed could block for good.
  ASSERT_TRUE(returned) << "the caller waited for the unpack";
  EXPECT_EQ(asked.get(), 0);
  ASSERT_TRUE(host_.wait_for("service-name.gui.download_effect_result", 1, 60s));
  EXPECT_EQ(result().first, 100);
  EXPECT_EQ(read_file(live() / "theme.cfg"), kCatalogue);
  EXPECT_EQ(fs::file_size(live() / "prevideo" / "b.mp4"), 48u << 20);
  // Moved, not copied: the file written while unpacking is the live one.
  EXPECT_NE(inode, 0u);
  EXPECT_EQ(inode_of(live() / "prevideo" / "a.mp4"), inode);
}

TEST_F(Effects, AStopCutsAnUnpackShortAndTheNextStartRemovesWhatItLeft) {
  // 100,000 small entries take long to write; the stop must not wait for
  // them.
  write_basic_settings({{"effect_pack_max_entries", "200000"}});
  std::vector<Entry> entries = {{"effects/theme.cfg", kCatalogue}};
  // Dividing by 1000 spreads the files over 100 folders: entry 0 becomes many/0/0 and entry 99999
  // becomes many/99/99999. Folder "0" comes first in the archive, so its presence shows that
  // writing has begun.
  for (int i = 0; i < 100000; ++i)
    entries.push_back(
        {"effects/many/" + std::to_string(i / 1000) + "/" + std::to_string(i), "", 16, 'm'});
  write_big_zip(staged(), entries);
  make_live();
  Log_Capture log;
  Effect_DL_Manager::instance().start();
  ASSERT_EQ(Effect_DL_Manager::instance().unzip_effect(true), 0);
  // Under way: the first entries are written.
  ASSERT_TRUE(eventually([&] {
    std::error_code ec;
    // The worker creates and fills this folder while it is being read. With the error code a
    // missing or changing folder ends the round with false and no exception, and eventually()
    // tries again.
    for (fs::directory_iterator it(temp_folder() / "unpacked", ec), end; !ec && it != end;
         it.increment(ec)) {
      // Searching backwards from position 0 can match only at the start of the name, so this is a
      // test for the prefix. What follows the prefix differs from run to run.
      if (it->path().filename().string().rfind(".unzip-", 0) == 0 &&
          fs::exists(it->path() / "effects" / "many" / "0", ec))
        return true;
    }
    return false;
  })) << log.text();
  Effect_DL_Manager::instance().stop(0);
  EXPECT_EQ(log.lines_with("effects:unpack stopped"), 1u) << log.text();
  EXPECT_EQ(result().first, -1) << "no unpack is reported to a program that ends";
  EXPECT_EQ(read_file(live() / "theme.cfg"), "old");
  // The second half needs a half-written tree. Without one, the check that the next start removes
  // it would pass with nothing done.
  ASSERT_TRUE(fs::exists(temp_folder() / "unpacked")) << "left for the next start";

  // The next start: the half-written tree goes, the live one stays.
  write_file(fs::path(live().string() + ".new") / "junk", "x");
  Effect_DL_Manager::instance().start();
  // The removal may go on after start() has returned, so it is polled. The longer limit allows for
  // the many thousand small files that may have been written.
  EXPECT_TRUE(eventually(
      [&] {
        return !fs::exists(temp_folder() / "unpacked") && !fs::exists(live().string() + ".new");
      },
      120s));
  EXPECT_EQ(read_file(live() / "theme.cfg"), "old");
  EXPECT_TRUE(fs::exists(staged()));
}

// No pack is staged and no query is made: start() alone restores the tree. The ".unzip-" folder
// lies directly in the staging folder here, not under "unpacked" as in the test before, and has to
// go as well.
TEST_F(Effects, TheNextStartPutsBackAPreviousTreeThatIsTheOnlyOne) {
  write_file(fs::path(live().string() + "_") / "theme.cfg", "old");
  write_file(temp_folder() / ".unzip-x1Y2z3" / "effects" / "a", "x");
  Effect_DL_Manager::instance().start();
  EXPECT_TRUE(eventually([&] { return fs::exists(live() / "theme.cfg"); }));
  EXPECT_TRUE(eventually([&] { return !fs::exists(temp_folder() / ".unzip-x1Y2z3"); }));
  EXPECT_EQ(read_file(live() / "theme.cfg"), "old");
  EXPECT_FALSE(fs::exists(live().string() + "_"));
}

TEST_F(Effects, APackOverItsLimitsIsRefusedAndTheLiveEffectsStay) {
  // Each row names the limit expected to refuse it. An entry of 200 MiB is 209,715,200 bytes, over
  // 134,217,728, and that limit is logged although the total is exceeded too. Two entries of
  // 600,000 bytes make 1,200,000, over 1,000,000, though neither is large alone. Four entries
  // exceed a count of three.
  const struct {
    const char* label;
    std::map<std::string, std::string> settings;  // none: the defaults
    std::vector<Entry> entries;
    const char* limit;  // the setting the log names
  } cases[] = {
      // 1 GB in five entries of 200 MiB: over the default limits of a
      // file (128 MiB) and of the whole (512 MiB).
      {"five entries of 200 MiB",
       {},
       {{"effects/theme.cfg", kCatalogue},
        {"effects/a", "", 200u << 20, 'a'},
        {"effects/b", "", 200u << 20, 'b'},
        {"effects/c", "", 200u << 20, 'c'},
        {"effects/d", "", 200u << 20, 'd'},
        {"effects/e", "", 200u << 20, 'e'}},
       "effect_pack_max_entry_bytes (134217728) refuses it"},
      {"over the total",
       {{"effect_pack_max_total_bytes", "1000000"}},
       {{"effects/theme.cfg", kCatalogue},
        {"effects/a", "", 600000, 'a'},
        {"effects/b", "", 600000, 'b'}},
       "effect_pack_max_total_bytes (1000000) refuses it"},
      {"over the entry count",
       {{"effect_pack_max_entries", "3"}},
       {{"effects/theme.cfg", kCatalogue},
        {"effects/a", "x"},
        {"effects/b", "x"},
        {"effects/c", "x"}},
       "effect_pack_max_entries (3) refuses it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    host_.clear();
    write_basic_settings(c.settings);
    make_live();
    fs::remove(staged());
    write_big_zip(staged(), c.entries);
    Log_Capture log;
    EXPECT_EQ(Effect_DL_Manager::instance().unzip_effect(false), 0);
    EXPECT_EQ(result().first, 100);
    // Exactly one failure line, and the next check requires that it begins with the setting's name
    // and value. Together they rule out a second failure logged for another reason.
    EXPECT_EQ(log.lines_with("effects:upzip failed"), 1u);
    EXPECT_EQ(log.lines_with(std::string("effects:upzip failed: ") + c.limit), 1u) << log.text();
    EXPECT_EQ(read_file(live() / "theme.cfg"), "old");
    EXPECT_FALSE(fs::exists(temp_folder() / "unpacked"));
    // Unlike an unpack that succeeds, a refusal removes the archive. If it stayed, a later query
    // could find it by its MD5 and report it as staged.
    EXPECT_FALSE(fs::exists(staged())) << "a refused pack goes";
  }
  // The defaults are settings of their own, apart from other archives'.
  EXPECT_EQ(std::string(bo::config::settings::effect_pack_max_total_bytes.default_value),
            "536870912");
}

TEST_F(Effects, APackLargerThanItsDownloadLimitIsNotKept) {
  write_basic_settings({{"effect_pack_max_bytes", "1000"}});
  // The 2000 added bytes alone exceed the limit of 1000, whatever the size of the pack itself.
  sim().set_value("effect.pack", pack_ + std::string(2000, 'p'));
  Log_Capture log;
  // Announced larger than the limit: given up before a byte is written,
  // and never asked for again.
  EXPECT_EQ(Effect_DL_Manager::instance().download_effect(false), 0);
  EXPECT_EQ(result().first, Effect_DL_Manager::REFUSED);
  EXPECT_EQ(log.lines_with("effects: the pack is over effect_pack_max_bytes (1000)"), 1u)
      << log.text();
  EXPECT_EQ(Effect_Offer_Record::load(Effect_DL_Manager::offer_record_path()).fetched, 0);
  EXPECT_FALSE(fs::exists(staged()));
  EXPECT_FALSE(fs::exists(Effect_DL_Manager::partial_pack_path()));
  EXPECT_EQ(Effect_DL_Manager::instance().download_effect(false), 0);
  // Counted after both queries: the first asked for the pack once and gave up, and the second did
  // not ask again.
  EXPECT_EQ(pack_downloads(), 1u);
}

}  // namespace
}  // namespace aro::test
