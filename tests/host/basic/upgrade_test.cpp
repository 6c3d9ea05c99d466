// Upgrades: what each reply level does for each kind of check, which
// packages are accepted (MD5, signature, names), the background job that
// resumes a broken download, and cancelling from another thread.

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <random>
#include <thread>

#include "common/fs/data_folders.h"
#include "common/fs/digest.h"
#include "common/text/text_convert.h"
#include "host/basic/bits_downloader.h"
#include "host/basic/config.h"
#include "host/basic/steady_ms.h"
#include "host/basic/upgrade_manager.h"
#include "host/basic/upgrade_manifest.h"
#include "tests/host/basic/basic_test_support.h"
#include "tests/support/name_lookups.h"
#include "tests/support/test_env.h"

namespace aro::test {
namespace {

using mev::svc::basic::Bits_Downloader;
using mev::svc::basic::Config;
using mev::svc::basic::Upgrade_Manager;
namespace fs = std::filesystem;

// Path of the package on the simulated product server. The tests count requests to it in the
// journal, and the background job tests append it to the server's base address.
constexpr const char* k_package = "/mev/update/aro_upgrade.zip";

// Bytes that do not compress, so a package is as large as its content.
std::string noise(std::size_t size) {
  // The fixed seed yields the same bytes in every run, so a failure with such a package can be
  // repeated.
  std::mt19937 random(7);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// Runs the real upgrade manager against the simulated product server. A test sets the server's
// reply and package with serve(), calls check() and, where the reply only makes an offer,
// upgrade(). It then reads the outcome from three places: the messages the fake host recorded, the
// requests in the journal, and the files in the upgrade folder. The manager and the configuration
// are singletons, so SetUp and TearDown have to start and stop the manager around each test.
class Upgrades : public Basic_Fixture {
 protected:
  void SetUp() override {
    Basic_Fixture::SetUp();
    // Each test gets a new key pair. The public half goes into the settings the manager reads, the
    // private half to the simulator through serve(), so by default packages carry a signature that
    // verifies.
    key_ = make_test_key();
    write_basic_settings({{"upgrade_signing_key", key_.public_hex}});
    // Files left by an earlier test would make the checks for placed files pass or fail for the
    // wrong reason.
    fs::remove_all(bo::utils::upgrade_folder_utf8());
    Config::instance().open();
    Upgrade_Manager::Timings timings;
    // An hour, far longer than any test here, so no automatic check mixes its query and messages
    // with those the test asks for.
    timings.first_check_delay_ms = 3600000;
    timings.startup_announce_delay_ms = 0;
    timings.staged_style1_pause_ms = 0;
    timings.staged_other_pause_ms = 0;
    timings.installer_wait_ms = 0;
    // Short polls and retries let a broken download resume within milliseconds, while the
    // ten-second stall limit leaves room for the deliberately throttled transfers.
    timings.job.poll_ms = 10;
    timings.job.retry_delay_ms = 10;
    timings.job.stall_timeout_ms = 10000;
    // The timings go in before start(). A test that needs others stops the manager, sets them and
    // starts it again.
    Upgrade_Manager::instance().set_timings(timings);
    Upgrade_Manager::instance().start();
    // The default package holds a plug-in, a folder entry and a file inside that folder, so
    // unpacking has to cope with all three.
    plugins_ = make_zip({{"mev_fresh.so", "plug-in bytes"}, {"res/", ""}, {"res/new.txt", "text"}});
    serve(plugins_);
  }
  void TearDown() override {
    Upgrade_Manager::instance().stop(0);
    Basic_Fixture::TearDown();
  }

  // Sets the package and the signing key first and the given values last, so a case can override
  // either. Values stay in the simulator until sim().reset(), which is why the table-driven tests
  // reset it before each case.
  void serve(const std::string& package, const std::map<std::string, std::string>& values = {}) {
    sim().set_value("upgrade.package", package);
    sim().set_value("upgrade.signing_key", key_.private_pem);
    for (const auto& [k, v] : values) sim().set_value(k, v);
  }
  // Collects the bytes of every upgrade feedback the host has recorded since its last clear(), in
  // the order of its message list.
  std::vector<std::string> feedback() {
    std::vector<std::string> texts;
    for (const auto& m : host_.messages("service-name.detector.upgrade-feedback"))
      texts.push_back(m.bytes);
    return texts;
  }
  // Returns the event numbers, carried in p3, that the GUI was sent. A silent upgrade is expected
  // to leave this list empty.
  std::vector<int> events() {
    std::vector<int> list;
    for (const auto& m : host_.messages("service-name.gui.upgrade-event"))
      list.push_back(static_cast<int>(m.p3));
    return list;
  }
  std::size_t package_requests() { return journal().count(sitesim::Peer::product, k_package); }
  static fs::path upgrade_folder() { return bo::utils::upgrade_folder_utf8(); }
  // The feedback's text without the package address.
  static std::string code_of(const std::string& feedback) {
    // If there is no address in the text, find() gives npos and substr() returns the whole
    // feedback.
    return feedback.substr(0, feedback.find("&url="));
  }

  Test_Key key_;
  std::string plugins_;
};

// Runs one check per row and compares four effects: the return value, the offer shown, the "none
// available" event and the feedback of an upgrade. The same level can act differently by kind:
// level 2 upgrades silently when automatic, visibly at start, and is merely offered, as level 5,
// when the user asks.
TEST_F(Upgrades, EachLevelDoesWhatItsKindOfCheckAsks) {
  const int AUTO = Upgrade_Manager::AUTO, STARTUP = Upgrade_Manager::STARTUP,
            MANUAL = Upgrade_Manager::MANUAL;
  const struct {
    const char* label;
    // Simulator values for this row, laid over the default package and key.
    std::map<std::string, std::string> values;
    int kind;
    // What check() returns: 0 for a usable reply, even if nothing is shown, and -1 for a reply
    // that is rejected.
    int result;
    std::string announced_level;  // "": no offer shown
    bool none_available;          // event 2
    std::string feedback;         // "": no upgrade attempt
  } cases[] = {
      {"level 1, automatic", {{"upgrade.level", "1"}}, AUTO, 0, "1", false, ""},
      {"level 1, at start", {{"upgrade.level", "1"}}, STARTUP, 0, "1", false, ""},
      {"level 1, asked", {{"upgrade.level", "1"}}, MANUAL, 0, "1", false, ""},
      {"level 2, automatic: silent upgrade",
       {{"upgrade.level", "2"}},
       AUTO,
       0,
       "",
       false,
       "result=1&auto=1&level=2&style=2&step=4"},
      {"level 2, at start: visible upgrade",
       {{"upgrade.level", "2"}},
       STARTUP,
       0,
       "",
       false,
       "result=1&auto=0&level=2&style=2&step=4"},
      {"level 2, asked: offered as level 5", {{"upgrade.level", "2"}}, MANUAL, 0, "5", false, ""},
      {"level 4, automatic", {{"upgrade.level", "4"}}, AUTO, 0, "", false, ""},
      {"level 4, asked", {{"upgrade.level", "4"}}, MANUAL, 0, "4", false, ""},
      {"level 5 alone, at start",
       {{"upgrade.reply", "<upgrade><level>5</level></upgrade>"}},
       STARTUP,
       0,
       "",
       false,
       ""},
      {"level 5 alone, asked",
       {{"upgrade.reply", "<upgrade><level>5</level></upgrade>"}},
       MANUAL,
       0,
       "5",
       false,
       ""},
      {"level 1 without MD5, asked", {{"upgrade.md5", ""}}, MANUAL, -1, "", true, ""},
      {"level 1 without MD5, automatic", {{"upgrade.md5", ""}}, AUTO, -1, "", false, ""},
      {"a size with a trailing blank",
       {{"upgrade.reply",
         "<upgrade><level>1</level><version>2</version><desc>d</desc><url>http://h/p.zip</url>"
         "<md5>00</md5><size>12 </size><style>2</style></upgrade>"}},
       MANUAL,
       -1,
       "",
       true,
       ""},
      {"another root element",
       {{"upgrade.reply", "<update><level>1</level></update>"}},
       MANUAL,
       -1,
       "",
       true,
       ""},
      {"a zipped reply",
       {{"upgrade.level", "1"}, {"upgrade.zipped", "1"}},
       MANUAL,
       0,
       "1",
       false,
       ""},
  };
  for (const auto& c : cases) {
    // Without the reset a value such as upgrade.md5 or upgrade.reply from one row would still
    // shape the replies of the next.
    sim().reset();
    host_.clear();
    // A failed check shows the last offer again; each case starts without one.
    Upgrade_Manager::instance().stop(0);
    Upgrade_Manager::instance().start();
    serve(plugins_, c.values);
    // The messages are read straight after this call, which works because false makes check()
    // finish its work before it returns. Tests that pass true have to wait for the outcome.
    EXPECT_EQ(Upgrade_Manager::instance().check(c.kind, false), c.result) << c.label;
    const auto offers = host_.messages("service-name.gui.upgrade-query-result");
    if (c.announced_level.empty()) {
      EXPECT_TRUE(offers.empty()) << c.label;
    } else {
      ASSERT_EQ(offers.size(), 1u) << c.label;
      // Looks for the level as a quoted JSON string, so "1" cannot match the start of a longer
      // number.
      EXPECT_NE(
          offers[0].payload.find(L"\"level\":\"" + bo::common::to_wide(c.announced_level) + L"\""),
          std::wstring::npos)
          << c.label;
    }
    const auto list = events();
    // Counts only event 2, because a row that upgrades at start may send other events as well.
    EXPECT_EQ(std::count(list.begin(), list.end(), 2), c.none_available ? 1 : 0) << c.label;
    const auto sent = feedback();
    if (c.feedback.empty()) {
      EXPECT_TRUE(sent.empty()) << c.label;
    } else {
      // Exactly one feedback per attempt; a second would mean that the upgrade ran or reported
      // twice.
      ASSERT_EQ(sent.size(), 1u) << c.label;
      EXPECT_EQ(code_of(sent[0]), c.feedback) << c.label;
    }
  }
}

// The GUI gets every value as a JSON string, numbers included. The description mixes Chinese text
// and quotes to cover both kinds of escape.
TEST_F(Upgrades, AnOfferShowsItsInformationAsTexts) {
  serve(
      plugins_,
      {{"upgrade.level", "1"}, {"upgrade.version", "2.0.2.0"}, {"upgrade.desc", "修复 \"问题\""}});
  ASSERT_EQ(Upgrade_Manager::instance().check(Upgrade_Manager::MANUAL, false), 0);
  const auto offers = host_.messages("service-name.gui.upgrade-query-result");
  ASSERT_EQ(offers.size(), 1u);
  EXPECT_EQ(offers[0].payload,
            L"{\"style\":\"2\",\"version\":\"2.0.2.0\",\"size\":\"" +
                std::to_wstring(plugins_.size()) +
                L"\",\"desc\":\"\\u4FEE\\u590D \\\"\\u95EE\\u9898\\\"\",\"level\":\"1\"}");
}

TEST_F(Upgrades, ALevel3OfferIsShownOncePerWeekOnTheWallClock) {
  serve(plugins_, {{"upgrade.level", "3"}});
  // Taken before any check, so a time written by a shown offer can be equal or later but not
  // earlier.
  const uint64_t now = static_cast<uint64_t>(std::time(nullptr));
  // A week is 604800 seconds. An hour ago (3600) lies within it and hides the offer; eight days
  // ago (691200) lies beyond it and shows it again; 0 stands for an offer that was never shown.
  const struct {
    const char* label;
    uint64_t last_check;
    bool shown;
  } cases[] = {
      {"never shown", 0, true},
      {"shown an hour ago", now - 3600, false},
      {"shown eight days ago", now - 8 * 86400, true},
  };
  for (const auto& c : cases) {
    host_.clear();
    // Stores the time directly, so the test need not wait or move the clock.
    Config::instance().set_upgrade_recommend_last_check(c.last_check);
    Upgrade_Manager::instance().check(Upgrade_Manager::MANUAL, false);
    EXPECT_EQ(host_.count("service-name.gui.upgrade-query-result"), c.shown ? 1u : 0u) << c.label;
    const uint64_t written = Config::instance().upgrade_recommend_last_check();
    if (c.shown) {
      EXPECT_GE(written, now) << c.label;
    } else {
      // A hidden offer must leave the stored time alone. If each check renewed it, frequent checks
      // would push the next showing back for ever.
      EXPECT_EQ(written, c.last_check) << c.label;
    }
  }
}

// Two delays are checked: after a failed query the next check is due within an hour (3600000 ms),
// after a good one within twelve hours (43200000 ms).
TEST_F(Upgrades, AutomaticChecksComeSoonerAfterAFailure) {
  Upgrade_Manager::Timings timings;
  // Makes the first check due at once, so a pulse can post it without delay.
  timings.first_check_delay_ms = 0;
  timings.retry_period_ms = 3600000;
  timings.check_period_ms = 43200000;
  Upgrade_Manager::instance().stop(0);
  Upgrade_Manager::instance().set_timings(timings);
  Upgrade_Manager::instance().start();

  // The first query is answered with status 500. The later check in this test succeeds without the
  // fault being lifted, so it must not outlast that query.
  set_fault(sitesim::Peer::product, "/mev/update/upgrade.php",
            {0, 500, sitesim::Fault_Kind::none, 1});
  // The count is read before the first pulse; the loop below then ends as soon as one more check
  // is counted.
  const int checks = Upgrade_Manager::instance().checks();
  // The first pulse after the due time posts the check.
  ASSERT_TRUE(wait_for([&] {
    Upgrade_Manager::instance().pulse();
    return Upgrade_Manager::instance().checks() > checks;
  }));
  const int64_t after_failure =
      Upgrade_Manager::instance().next_check_ms() - mev::svc::basic::steady_ms();
  // The lower bound allows ten minutes (3600000 - 3000000 ms) to pass on a slow machine, yet still
  // tells the retry period from the check period.
  EXPECT_GT(after_failure, 3000000);
  EXPECT_LE(after_failure, 3600000);

  serve(plugins_, {{"upgrade.level", "4"}});
  // Calling check() directly also sets the time of the next check, so no pulse is needed for the
  // second half.
  EXPECT_EQ(Upgrade_Manager::instance().check(Upgrade_Manager::AUTO, false), 0);
  const int64_t after_success =
      Upgrade_Manager::instance().next_check_ms() - mev::svc::basic::steady_ms();
  // Only the longer period can exceed this; 200 seconds of slack remain below 43200000.
  EXPECT_GT(after_success, 43000000);
  const auto queries = journal().find(sitesim::Peer::product, "/mev/update/upgrade.php");
  // One query failed and one succeeded. A third would mean that a check ran on its own.
  ASSERT_EQ(queries.size(), 2u);
  EXPECT_EQ(queries[0].query_param("type"), "auto");
  EXPECT_NE(queries[0].query.find("&Aro=2.0.1.1200&basic=2.0.1.1200&mev_gui=2.0.1.1200&type=auto"),
            std::string::npos)
      << queries[0].query;
}

// Each row changes the configured key, the signature or the MD5, and expects either a placed
// package (result=1) or a refusal (result=4) that leaves no plug-in behind.
TEST_F(Upgrades, OnlyASignedPackageIsPlaced) {
  const Test_Key other = make_test_key();
  const struct {
    const char* label;
    std::map<std::string, std::string> settings;
    std::map<std::string, std::string> values;
    std::string result;
    // Requests for the package during the upgrade. It is 0 where the configured key is empty or
    // unreadable: the attempt then ends before anything is fetched. A bad signature or MD5 shows
    // only once the package is there, hence 1.
    std::size_t downloads;
  } cases[] = {
      {"signed by the deployment's key", {}, {}, "result=1", 1},
      {"the key as PEM", {{"upgrade_signing_key", key_.public_pem}}, {}, "result=1", 1},
      {"no signature", {}, {{"upgrade.signature", "none"}}, "result=4", 1},
      {"signed by another key", {}, {{"upgrade.signature", "other_key"}}, "result=4", 1},
      {"a truncated signature", {}, {{"upgrade.signature", "truncated"}}, "result=4", 1},
      {"a key that is not ours", {{"upgrade_signing_key", other.public_hex}}, {}, "result=4", 1},
      {"no key configured", {{"upgrade_signing_key", ""}}, {}, "result=4", 0},
      {"a key setting that is no key", {{"upgrade_signing_key", "not a key"}}, {}, "result=4", 0},
      {"a wrong MD5", {}, {{"upgrade.md5", std::string(32, '0')}}, "result=4", 1},
  };
  for (const auto& c : cases) {
    sim().reset();
    host_.clear();
    fs::remove_all(upgrade_folder());
    std::map<std::string, std::string> settings = {{"upgrade_signing_key", key_.public_hex}};
    // Assigning by index replaces the default key with the row's own; insert() would keep the
    // default.
    for (const auto& [k, v] : c.settings) settings[k] = v;
    write_basic_settings(settings);
    serve(plugins_, c.values);
    // The check succeeds in every row, even with a bad key or MD5. Those are judged only when the
    // upgrade runs.
    ASSERT_EQ(Upgrade_Manager::instance().check(Upgrade_Manager::MANUAL, false), 0) << c.label;
    // Drops the messages of the check, so the feedback and events below belong to the upgrade
    // alone.
    host_.clear();
    const std::size_t before = package_requests();
    Upgrade_Manager::instance().upgrade(false, false);
    const auto sent = feedback();
    ASSERT_EQ(sent.size(), 1u) << c.label;
    // Keeps the text before the first '&', so "result=4&auto=0..." is compared as "result=4".
    EXPECT_EQ(sent[0].substr(0, sent[0].find('&')), c.result) << c.label;
    EXPECT_EQ(package_requests() - before, c.downloads) << c.label;
    const fs::path placed = upgrade_folder() / "mev_fresh.so";
    if (c.result == "result=1") {
      EXPECT_EQ(read_file(placed), "plug-in bytes") << c.label;
      EXPECT_EQ(read_file(upgrade_folder() / "res" / "new.txt"), "text") << c.label;
      // Placing a package must also record its files in the manifest, or the plug-in would count
      // as unverified.
      EXPECT_TRUE(mev::svc::basic::file_matches_manifest(placed.string())) << c.label;
      EXPECT_EQ(events().back(), Upgrade_Manager::DONE) << c.label;
    } else {
      EXPECT_FALSE(fs::exists(placed)) << c.label;
      EXPECT_EQ(events().back(), Upgrade_Manager::FAILED) << c.label;
    }
  }
}

TEST_F(Upgrades, ADamagedManifestOnlyMakesItsFilesUnverified) {
  // A manifest nested too deep once threw out of the start-up, every start.
  const fs::path folder = aro::test::make_temp_subdir("manifest");
  const fs::path plugin = folder / "mev_fresh.so";
  aro::test::write_file(plugin, "plug-in bytes");
  // First proves that the file matches with an intact manifest, so that the failures below come
  // from the damaged text.
  ASSERT_EQ(mev::svc::basic::record_verified_files(folder.string(), {"mev_fresh.so"}), 0);
  EXPECT_TRUE(mev::svc::basic::file_matches_manifest(plugin.string()));
  // Three kinds of damage: balanced brackets nested 1100 deep, 200000 braces that are never
  // closed, and a text that breaks off in the middle of an entry. Each must give a plain false and
  // not an exception.
  for (const std::string& text :
       {"{\"files\": " + std::string(1100, '[') + std::string(1100, ']') + "}",
        std::string(200000, '{'), std::string("{\"files\": {\"mev_fresh.so\": ")}) {
    aro::test::write_file(folder / mev::svc::basic::k_manifest_file, text);
    // Gives the manifest the same owner-only mode each time, so the cases differ in their text
    // alone.
    fs::permissions(folder / mev::svc::basic::k_manifest_file, fs::perms(0600));
    EXPECT_FALSE(mev::svc::basic::file_matches_manifest(plugin.string())) << text.substr(0, 20);
  }
}

// The reply is accepted in every row and the attempt fails later: result=5 for an archive that
// cannot be unpacked, result=2 for an address from which no file name can be taken.
TEST_F(Upgrades, PackagesThatCannotBeUsedEndWithTheirCode) {
  const struct {
    const char* label;
    std::string package;
    std::string reply;  // "": made by the simulator
    std::string result;
  } cases[] = {
      {"an entry leaving the folder", make_zip({{"mev_a.so", "a"}, {"../../mev_evil.so", "evil"}}),
       "", "result=5"},
      {"an archive without files", make_zip({{"only/", ""}}), "", "result=5"},
      {"not an archive", std::string(100, 'z'), "", "result=5"},
      {"an address without a slash", plugins_,
       "<upgrade><level>1</level><version>2</version><desc>d</desc><url>aro_upgrade.zip</url>"
       "<md5>00</md5><size>5</size><style>2</style></upgrade>",
       "result=2"},
  };
  for (const auto& c : cases) {
    sim().reset();
    host_.clear();
    fs::remove_all(upgrade_folder());
    serve(c.package, {{"upgrade.reply", c.reply}});
    ASSERT_EQ(Upgrade_Manager::instance().check(Upgrade_Manager::MANUAL, false), 0) << c.label;
    Upgrade_Manager::instance().upgrade(false, false);
    const auto sent = feedback();
    ASSERT_EQ(sent.size(), 1u) << c.label;
    EXPECT_EQ(sent[0].substr(0, sent[0].find('&')), c.result) << c.label;
    EXPECT_FALSE(fs::exists(upgrade_folder().parent_path() / "mev_evil.so")) << c.label;
    // mev_a.so is a valid entry that comes before the one leaving the folder. Its absence shows
    // that one bad entry rejects the whole archive, not just itself.
    EXPECT_FALSE(fs::exists(upgrade_folder() / "mev_a.so")) << c.label;
    // The address is refused before any request goes out, whereas the other rows must download the
    // package to find it unusable.
    if (c.result == "result=2") {
      EXPECT_EQ(package_requests(), 0u) << c.label;
    }
  }
}

TEST_F(Upgrades, AnInstallerRunsFromTheTempFolderOnceVerified) {
  const fs::path marker = temp_dir() / "installer-ran";
  // The marker must not exist beforehand, or the wait below would end before the script has run.
  fs::remove(marker);
  // The package is a shell script that writes its own path ($0) into the marker. That proves both
  // that it ran and from which folder.
  serve(make_zip({{"setup.sh", "#!/bin/sh\necho \"$0\" > \"" + marker.string() + "\"\n"}}),
        {{"upgrade.style", "1"}});
  ASSERT_EQ(Upgrade_Manager::instance().check(Upgrade_Manager::MANUAL, false), 0);
  Upgrade_Manager::instance().upgrade(false, false);
  ASSERT_EQ(feedback().size(), 1u);
  EXPECT_EQ(code_of(feedback()[0]), "result=1&auto=0&level=1&style=1&step=4");
  // The shell creates the marker before echo fills it, so waiting for its existence alone could
  // read an empty file. With installer_wait_ms at 0, upgrade() may return before the script is
  // done.
  ASSERT_TRUE(wait_for([&] { return fs::exists(marker) && !read_file(marker).empty(); }));
  EXPECT_EQ(read_file(marker), bo::utils::temp_folder_utf8() + "/setup.sh\n");
}

TEST_F(Upgrades, ASilentDownloadResumesWhereTheBrokenOneStopped) {
  const std::string big = make_zip({{"mev_big.so", std::string(600000, 'b') + "end"}});
  // Half of the archive's size, not of the 600003 bytes inside it, which pack much smaller.
  serve(big, {{"upgrade.level", "2"}, {"upgrade.drop_at", std::to_string(big.size() / 2)}});
  EXPECT_EQ(Upgrade_Manager::instance().check(Upgrade_Manager::AUTO, false), 0);
  ASSERT_EQ(feedback().size(), 1u);
  EXPECT_EQ(code_of(feedback()[0]), "result=1&auto=1&level=2&style=2&step=4");
  EXPECT_TRUE(events().empty()) << "a silent upgrade shows nothing";
  EXPECT_EQ(host_.count("service-name.gui.upgrade-progress"), 0u);
  const auto requests = journal().find(sitesim::Peer::product, k_package);
  // One request for the start and one for the rest; the retry must neither repeat more often nor
  // start a new attempt.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("Range"), "");
  // The range begins at the first missing byte. After a drop at 500 bytes, for instance, bytes 0
  // to 499 are held and the header is "bytes=500-".
  EXPECT_EQ(requests[1].header("Range"), "bytes=" + std::to_string(big.size() / 2) + "-");
  EXPECT_EQ(requests[1].status, 206);
  // The "end" at the tail lies beyond the repeated letters, so a body joined at the wrong place or
  // cut short would not unpack to this text.
  EXPECT_EQ(read_file(upgrade_folder() / "mev_big.so"), std::string(600000, 'b') + "end");
}

// Covers a silent upgrade started by an automatic check and a visible one the user accepted. Both
// must end with code 8, place nothing and leave the manager ready for the next attempt.
TEST_F(Upgrades, CancellingFromAnotherThreadEndsTheAttemptWithCode8) {
  // Two million bytes that do not compress, sent slowly by the throttle, keep the download going
  // long enough to be cancelled halfway.
  const std::string big = make_zip({{"mev_big.so", noise(2000000)}});
  for (const bool silent : {false, true}) {
    sim().reset();
    host_.clear();
    serve(big, {{"upgrade.level", silent ? "2" : "1"}, {"upgrade.throttle_ms", "5"}});
    if (silent) {
      ASSERT_EQ(Upgrade_Manager::instance().check(Upgrade_Manager::AUTO, true), 0);
    } else {
      ASSERT_EQ(Upgrade_Manager::instance().check(Upgrade_Manager::MANUAL, false), 0);
      // The second true runs the upgrade in the background, so this thread is free to watch the
      // step and cancel.
      ASSERT_EQ(Upgrade_Manager::instance().upgrade(false, true), 0);
    }
    ASSERT_TRUE(wait_for(
        [] { return Upgrade_Manager::instance().step() == Upgrade_Manager::DOWNLOADING; }));
    // The step alone does not show that the request has reached the server; the journal does, so
    // the cancel meets a running transfer.
    ASSERT_TRUE(journal().wait_count(sitesim::Peer::product, k_package, 1));
    std::thread([] { Upgrade_Manager::instance().cancel(); }).join();
    ASSERT_TRUE(host_.wait_for("service-name.detector.upgrade-feedback"));
    // Sixteen characters are exactly "result=8&auto=1&". The level, style and step after them are
    // not part of this test.
    EXPECT_EQ(code_of(feedback()[0]).substr(0, 16),
              silent ? "result=8&auto=1&" : "result=8&auto=0&");
    EXPECT_FALSE(fs::exists(upgrade_folder() / "mev_big.so"));
    if (!silent) {
      EXPECT_EQ(events().back(), Upgrade_Manager::FAILED);
    }
    // The task is reset right after its feedback went out.
    EXPECT_TRUE(wait_for([] { return !Upgrade_Manager::instance().busy(); }));
  }
}

// Joining a running attempt is allowed only to a visible request. It returns 0 and the same
// download goes on, now with progress, an event and auto=0; silent requests get -2 and change
// nothing.
TEST_F(Upgrades, AUserRequestDuringASilentUpgradeOnlyMakesItVisible) {
  const std::string big = make_zip({{"mev_big.so", noise(400000)}});
  serve(big, {{"upgrade.level", "2"}, {"upgrade.throttle_ms", "10"}});
  ASSERT_EQ(Upgrade_Manager::instance().check(Upgrade_Manager::AUTO, true), 0);
  ASSERT_TRUE(
      wait_for([] { return Upgrade_Manager::instance().step() == Upgrade_Manager::DOWNLOADING; }));
  EXPECT_EQ(Upgrade_Manager::instance().upgrade(true, true), -2) << "a silent request is refused";
  EXPECT_EQ(Upgrade_Manager::instance().check(Upgrade_Manager::AUTO, true), -2);
  EXPECT_EQ(Upgrade_Manager::instance().upgrade(false, true), 0);
  ASSERT_TRUE(host_.wait_for("service-name.detector.upgrade-feedback"));
  // The feedback says auto=0 although an automatic check began the attempt; the level stays 2,
  // from the original reply.
  EXPECT_EQ(code_of(feedback()[0]), "result=1&auto=0&level=2&style=2&step=4");
  EXPECT_GE(host_.count("service-name.gui.upgrade-progress"), 1u);
  EXPECT_EQ(events(), std::vector<int>{Upgrade_Manager::DONE});
  // Nothing was queued behind it.
  Upgrade_Manager::instance().stop(0);
  // Counted after stop(), so a second upgrade that had been queued would have had its chance to
  // add a feedback or another request.
  EXPECT_EQ(feedback().size(), 1u);
  EXPECT_EQ(journal().count(sitesim::Peer::product, k_package), 1u);
}

// Drives Bits_Downloader on its own, without a check or an upgrade. Most tests let the server send
// a body of pattern_size bytes and judge the job by its state, the bytes it fetched and the files
// it leaves.
class BackgroundJob : public Upgrades {
 protected:
  std::string url() const { return base(sitesim::Peer::product) + k_package; }
  // Only the retry delay varies: 10 ms where the job should resume quickly, a minute where it
  // should stay in its error state.
  static Bits_Downloader::Options options(int retry_delay_ms) {
    Bits_Downloader::Options o;
    o.poll_ms = 10;
    o.retry_delay_ms = retry_delay_ms;
    o.stall_timeout_ms = 10000;
    return o;
  }
};

TEST_F(BackgroundJob, ADropAtHalfFetchesOnlyTheRest) {
  const fs::path dir = make_temp_subdir("job");
  sim().set_value("upgrade.pattern_size", "1000000");
  sim().set_value("upgrade.drop_at", "500000");
  Bits_Downloader job(options(10));
  job.set_target((dir / "package.zip").string());
  // The partial file holds the body until it is complete, and the key says which download the
  // bytes belong to.
  job.set_partial((dir / "package.zip.part").string(), "key");
  std::vector<int> percents;
  job.set_progress_callback([&](int kind, int value) {
    if (kind == 1) percents.push_back(value);
  });
  ASSERT_EQ(job.download(url()), 0);
  // 500000 bytes before the drop and 500000 after it. A retry from the beginning would have
  // fetched 1500000.
  EXPECT_EQ(job.bytes_fetched(), 1000000u);
  EXPECT_EQ(fs::file_size(dir / "package.zip"), 1000000u);
  // The partial file must be gone once the target is complete, or a later job with the same key
  // would find old bytes.
  EXPECT_FALSE(fs::exists(dir / "package.zip.part"));
  EXPECT_EQ(job.state(), Bits_Downloader::State::acknowledged);
  for (int p : percents) EXPECT_LE(p, 100);
}

TEST_F(BackgroundJob, APartialBodyIsKeptForTheSameAddressAndDigestOnly) {
  const fs::path dir = make_temp_subdir("job");
  sim().set_value("upgrade.pattern_size", "800000");
  const std::string target = (dir / "package.zip").string();
  const std::string partial = (dir / "package.zip.part").string();
  {
    // The first attempt breaks at 300000 and is given up (cancelled).
    sim().set_value("upgrade.drop_at", "300000");
    // The one-minute delay holds the job in transient_error after the break, so the canceller
    // meets it there and no retry adds to the 300000 bytes.
    Bits_Downloader job(options(60000));
    job.set_target(target);
    job.set_partial(partial, "address\nmd5");
    // download() blocks until the job ends, so the cancel has to come from a second thread.
    std::thread canceller([&] {
      wait_for([&] { return job.state() == Bits_Downloader::State::transient_error; });
      job.cancel();
    });
    EXPECT_EQ(job.download(url()), -1);
    canceller.join();
    EXPECT_EQ(job.state(), Bits_Downloader::State::cancelled);
    // Cancelling keeps the partial body; the first case below builds on it.
    EXPECT_EQ(fs::file_size(partial), 300000u);
  }
  const struct {
    const char* label;
    std::string key;
    uint64_t fetched;
  } cases[] = {
      {"the same address and digest", "address\nmd5", 500000},
      {"another digest", "address\nother", 800000},
  };
  // The order matters: the first case continues the cancelled job and fetches 800000 - 300000 =
  // 500000 bytes. The second finds a partial body with another key and must fetch all 800000.
  for (const auto& c : cases) {
    Bits_Downloader job(options(10));
    job.set_target(target);
    job.set_partial(partial, c.key);
    ASSERT_EQ(job.download(url()), 0) << c.label;
    EXPECT_EQ(job.bytes_fetched(), c.fetched) << c.label;
    EXPECT_EQ(fs::file_size(target), 800000u) << c.label;
    if (c.fetched == 500000) {
      // Keep a partial body of this key for the next case.
      fs::copy_file(target, partial, fs::copy_options::overwrite_existing);
      // The finished job used up its partial file. Cutting a copy of the target to 300000 bytes,
      // with the old key beside it, restores the state the second case needs.
      fs::resize_file(partial, 300000);
      write_file(partial + ".key", "address\nmd5");
    }
  }
}

TEST_F(BackgroundJob, ANameServerThatNeverAnswersHoldsTheJobNoLongerThanItsConnectTime) {
  const fs::path dir = make_temp_subdir("job");
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled" : "out of time");
    Bits_Downloader::Options o = options(10);
    // In the cancelled case the limit is a minute, so only the cancel can end the job within the
    // three seconds allowed below. In the other case 300 ms must be enough to end it.
    o.connect_timeout_ms = cancel ? 60000 : 300;
    Bits_Downloader job(o);
    job.set_target((dir / "never.zip").string());
    // A cancel while the look-up waits.
    const int waiting = unanswered_lookups();
    // Waits until one more look-up hangs than before, since earlier ones may still be counted.
    // Without a cancel the condition fails at once and the thread ends.
    std::thread canceller([&] {
      if (cancel && wait_for([&] { return unanswered_lookups() > waiting; })) job.cancel();
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(job.download("http://" + never_answered_name("upgrade") + ":8080" + k_package), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    canceller.join();
    EXPECT_EQ(job.state(),
              cancel ? Bits_Downloader::State::cancelled : Bits_Downloader::State::transient_error);
  }
}

// An HTTP error with no data held ends the job with -1 instead of a retry, while held bytes that
// the server cannot continue are dropped and the body is fetched anew.
TEST_F(BackgroundJob, ServerAnswersEndTheJobAsThePollingRuleSays) {
  const fs::path dir = make_temp_subdir("job");
  const struct {
    const char* label;
    sitesim::Fault fault;
    std::string partial;  // bytes already held
    int result;
  } cases[] = {
      {"not found: an error", {0, 404, sitesim::Fault_Kind::none, -1}, "", -1},
      {"unavailable before any data: failed", {0, 503, sitesim::Fault_Kind::none, -1}, "", -1},
      {"a range beyond the body: begun again", {}, std::string(900000, 'x'), 0},
  };
  for (const auto& c : cases) {
    sim().reset();
    sim().set_value("upgrade.pattern_size", "400000");
    // The last row names no status, so the server answers normally and only the oversized partial
    // body is tested.
    if (c.fault.status) set_fault(sitesim::Peer::product, k_package, c.fault);
    const std::string target = (dir / "p.zip").string();
    // A target from an earlier row could otherwise pass the size check.
    fs::remove(target);
    write_file(target + ".part", c.partial);
    // The key matches the job's, so the held bytes count as part of this package and a range
    // request is tried.
    write_file(target + ".part.key", "k");
    Bits_Downloader job(options(10));
    job.set_target(target);
    job.set_partial(target + ".part", "k");
    EXPECT_EQ(job.download(url()), c.result) << c.label;
    if (c.result == 0) {
      // The size must be that of the served body, 400000; bytes kept from the 900000 held would
      // make the file larger.
      EXPECT_EQ(fs::file_size(target), 400000u) << c.label;
    }
  }
}

}  // namespace
}  // namespace aro::test
