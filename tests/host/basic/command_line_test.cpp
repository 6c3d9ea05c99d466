// The executable as its own installer: the desktop entries of an install
// for a table of arguments, their removal, the exact report bytes, the
// start-with-the-session entry kept in step with "autorun", and the link
// commands a normal start may send.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>

#include "common/config/deployment_settings.h"
#include "common/fs/data_folders.h"
#include "common/peer/peer_identity.h"
#include "common/system/system_info.h"
#include "common/text/text_helpers.h"
#include "host/basic/command_line.h"
#include "host/basic/config.h"
#include "host/basic/host_link.h"
#include "host/basic/shell_integration.h"
#include "tests/host/basic/basic_test_support.h"
#include "tests/support/test_env.h"

namespace aro::test {
namespace {

using mev::svc::basic::CommandLine;
namespace fs = std::filesystem;
namespace basic = mev::svc::basic;

// An executable whose path needs the Desktop Entry quoting.
const std::string k_exe = "/opt/A ro\"q/Aro";
// A fixed clock makes the install time and the minute in a report exact values that can be
// compared.
const time_t k_now = 1700000000;

// The path is escaped twice, and the C++ literal adds a third layer. The file holds \\" where the
// path has a quote: reading the value as a desktop string turns that into \", and reading it as a
// quoted Exec argument turns it into the plain quote.
const char* const k_scheme_entry =
    "[Desktop Entry]\n"
    "Type=Application\n"
    "Name=Aro\n"
    "Exec=\"/opt/A ro\\\\\"q/Aro\" %u\n"
    "MimeType=x-scheme-handler/aro;\n"
    "Terminal=false\n";
const char* const k_video_entry =
    "[Desktop Entry]\n"
    "Type=Application\n"
    "Name=使用Aro美化视频\n"
    "Exec=sh -c \"exec \\\\\"\\\\$0\\\\\" "
    "\\\\\"aro://|editvideo|explorer|files|systemmenu|\\\\$1|\\\\\"\" \"/opt/A ro\\\\\"q/Aro\" %f\n"
    "MimeType=video/3gpp;video/x-msvideo;video/x-flv;video/x-matroska;video/quicktime;video/mp4;"
    "video/mpeg;video/mp2t;video/x-ms-wmv;application/vnd.rn-realmedia-vbr;\n"
    "NoDisplay=true\n"
    "Terminal=false\n";
const char* const k_autostart_entry =
    "[Desktop Entry]\n"
    "Type=Application\n"
    "Name=Aro\n"
    "Exec=\"/opt/A ro\\\\\"q/Aro\" \"Aro://|start|\"\n"
    "Terminal=false\n"
    "X-GNOME-Autostart-enabled=true\n";

// Most significant byte first: 7 becomes 00 00 00 07 and 258 becomes 00 00 01 02. The braces build
// the string from four characters, so zero bytes are kept.
std::string be32(uint32_t v) {
  return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 8), static_cast<char>(v)};
}

// The statistics record, spelled out byte by byte.
std::string record(const std::string& name, const std::string& line) {
  // Both texts are preceded by their length in bytes. For "install" the line starts after 2 + 4 +
  // 7 + 4 + 4 = 21 bytes.
  return std::string("KL") + be32(static_cast<uint32_t>(name.size())) + name + be32(1) +
         be32(static_cast<uint32_t>(line.size())) + line;
}

// A missing file reads as empty, so a test can state "no entry" as "" and a failed comparison
// shows the texts instead of a read error.
std::string read_or_empty(const std::string& path) {
  return fs::exists(path) ? read_file(path) : std::string();
}

// Runs the installer inside the test process: the executable's path, the helper programs and the
// clock are replaced by test values, while the desktop entries are really written and the reports
// really go to the simulator.
class Installer : public Basic_Fixture {
 protected:
  void SetUp() override {
    Basic_Fixture::SetUp();
    basic::set_executable_path(k_exe);
    // Records the command instead of starting it and reports success. It captures the fixture, so
    // TearDown has to take it out again.
    basic::set_program_runner([this](const std::vector<std::string>& argv) {
      helper_calls_.push_back(argv);
      return 0;
    });
    CommandLine::set_clock([] { return k_now; });
    // The record is shared by the whole process, so values parsed by an earlier run would
    // otherwise show up in the next report.
    basic::install_record() = basic::Install_Record();
    fs::remove(bo::utils::config_folder_utf8() + "/registry.json");
    for (const std::string& path :
         {basic::url_scheme_entry_path(), basic::video_verb_entry_path(),
          basic::picture_verb_entry_path(), basic::autostart_entry_path()})
      fs::remove(path);
    // Opening the store also brings the autostart entry in step with "autorun", so it comes after
    // the executable's path is set and old entries are removed.
    basic::Config::instance().open();
  }
  void TearDown() override {
    basic::set_executable_path("");
    basic::set_program_runner(nullptr);
    CommandLine::set_clock(nullptr);
    Basic_Fixture::TearDown();
  }

  // Runs "Aro --utils <utility> [--arg <value>]" as the basic module's init would.
  int run_utility(const std::string& utility, const std::string& arg = "") {
    // The list of words is completed before pointers into it are taken, because adding a word
    // could move the strings.
    std::vector<std::string> words = {"Aro", "--utils", utility};
    if (!arg.empty()) {
      words.push_back("--arg");
      words.push_back(arg);
    }
    std::string text;
    std::vector<char*> argv;
    for (std::string& w : words) {
      argv.push_back(w.data());
      // The first word is recognised by its address and left out, so the text is "--utils
      // --install --arg ..." without the program name.
      if (&w != &words.front()) text += (text.empty() ? "" : " ") + w;
    }
    return CommandLine::instance().init(static_cast<int>(words.size()), argv.data(), text.c_str());
  }
  // Reads the id back from the stored install information, not from the record in memory, so it
  // shows what was saved. Twenty bytes give 40 hex digits.
  std::string peer_id() {
    bo::utils::Install_Info info;
    bo::utils::read_install_info(info);
    return bo::utils::hex_encode(info.peer_id, 20);
  }
  // Returns the report bodies in the journal and checks on the way that the simulator accepted
  // them as text/xml.
  std::vector<std::string> reports() {
    std::vector<std::string> bodies;
    for (const auto& e : journal().find(sitesim::Peer::product, "/ebo/log/acc", "POST")) {
      EXPECT_EQ(e.status, 200) << e.body;
      EXPECT_EQ(e.header("Content-Type"), "text/xml");
      bodies.push_back(e.body);
    }
    return bodies;
  }

  std::vector<std::vector<std::string>> helper_calls_;
};

TEST_F(Installer, InstallWritesTheEntriesItsArgumentsAskFor) {
  const struct {
    const char* label;
    std::string arg;
    bool menu;
    std::string version;  // in the report
    std::string partner;
    std::string silent;
    std::string stored_version;
  } cases[] = {
      {"no arguments", "", false, "unknown", "no_partner", "unknown", "0.0.0.0"},
      {"version, partner and menu", "\"pver=2.0.1.1200|partner=p77|rm=1\"", true, "2.0.1.1200",
       "p77", "unknown", "2.0.1.1200"},
      {"a silent update without menu", "pver=2.0.1.1201||junk|update=1|rm=0", false, "2.0.1.1201",
       "no_partner", "SilentInstall", "2.0.1.1201"},
  };
  for (const auto& c : cases) {
    // The journal, the helper calls and the entries are cleared for each case, so that what is
    // found afterwards comes from this install alone.
    sim().reset();
    helper_calls_.clear();
    for (const std::string& path : {basic::url_scheme_entry_path(), basic::video_verb_entry_path(),
                                    basic::picture_verb_entry_path()})
      fs::remove(path);
    // Stands for a file left by an earlier upgrade, which the install is expected to delete.
    write_file(bo::utils::upgrade_folder_utf8() + "/mev_old.so", "old");

    EXPECT_EQ(run_utility("--install", c.arg), -1) << c.label << ": the start-up always ends";
    EXPECT_EQ(read_or_empty(basic::url_scheme_entry_path()), k_scheme_entry) << c.label;
    // The whole list is compared, so a second helper call would fail the test as well as a wrong
    // one.
    EXPECT_EQ(helper_calls_, (std::vector<std::vector<std::string>>{
                                 {"xdg-mime", "default", "Aro.desktop", "x-scheme-handler/aro"}}))
        << c.label;
    if (c.menu) {
      EXPECT_EQ(read_or_empty(basic::video_verb_entry_path()), k_video_entry) << c.label;
      EXPECT_NE(read_or_empty(basic::picture_verb_entry_path()).find("Name=使用Aro制作视频\n"),
                std::string::npos)
          << c.label;
      EXPECT_NE(read_or_empty(basic::picture_verb_entry_path())
                    .find("MimeType=image/jpeg;image/png;image/bmp;\n"),
                std::string::npos)
          << c.label;
    } else {
      EXPECT_FALSE(fs::exists(basic::video_verb_entry_path())) << c.label;
    }
    EXPECT_FALSE(fs::exists(bo::utils::upgrade_folder_utf8() + "/mev_old.so"))
        << c.label << ": earlier upgrades do not survive an install";

    bo::utils::Install_Info info;
    bo::utils::read_install_info(info);
    EXPECT_EQ(info.version.to_string(), c.stored_version) << c.label;
    EXPECT_EQ(info.install_time, k_now) << c.label;
    // Forty zeros would mean that no peer id had been stored.
    EXPECT_NE(peer_id(), std::string(40, '0')) << c.label;

    // Eight fields joined by tabs, with the peer first and the partner last. The peer id is made
    // during the install, so it is read back here and cannot be a constant.
    const std::string line = peer_id() + "\tAro\t" + c.version + "\t" + bo::utils::os_text(true) +
                             "\t" + c.silent + "\t" + bo::utils::minute_time_text(k_now) + "\t" +
                             bo::utils::platform_bits() + "\t" + c.partner;
    EXPECT_EQ(reports(), std::vector<std::string>{record("install", line)}) << c.label;
  }
  // The install also leaves a marker in the configuration store, read here through the open store
  // and not from its file.
  std::wstring marker;
  basic::Config::instance().item_text(L"first_time_run", marker);
  EXPECT_EQ(marker, L"true");
}

TEST_F(Installer, UninstallRemovesTheEntriesAndReportsWithTheSamePeer) {
  // The menu entries and the autostart entry are made first, so that the uninstall has something
  // of each kind to remove.
  ASSERT_EQ(run_utility("--install", "rm=1"), -1);
  ASSERT_EQ(basic::set_autorun(true), 0);
  // Taken before the uninstall, because the report sent by the uninstall has to carry the id the
  // install made.
  const std::string peer = peer_id();
  // Drops the install's report, so the one expected below is the uninstall's.
  sim().reset();
  EXPECT_EQ(run_utility("--uninstall", "pver=2.0.1.1200|partner=p1"), -1);
  for (const std::string& path : {basic::url_scheme_entry_path(), basic::video_verb_entry_path(),
                                  basic::picture_verb_entry_path(), basic::autostart_entry_path()})
    EXPECT_FALSE(fs::exists(path)) << path;
  const std::string line = peer + "\tAro\t2.0.1.1200\t" + bo::utils::os_text(true) + "\tunknown\t" +
                           bo::utils::minute_time_text(k_now) + "\t" + bo::utils::platform_bits() +
                           "\tp1";
  EXPECT_EQ(reports(), std::vector<std::string>{record("uninstall", line)});
}

TEST_F(Installer, ClearingUserDataRemovesOnlyTheUsersOwnFolder) {
  // Copied into a string because a later setenv may invalidate the pointer getenv returned.
  const std::string saved = getenv("XDG_DATA_HOME");
  const fs::path root = make_temp_subdir("clear");
  const fs::path elsewhere = root / "elsewhere";
  write_file(elsewhere / "keep.txt", "keep");
  const struct {
    const char* label;
    bool link;  // the data folder is a link to another folder
    bool removed;
  } cases[] = {{"a real folder", false, true}, {"a link", true, false}};
  for (const auto& c : cases) {
    const fs::path data = root / c.label;
    fs::create_directories(data);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    if (c.link) {
      // The user's folder is a link here; deleting through it would destroy files that live
      // elsewhere.
      fs::create_directory_symlink(elsewhere, data / "Aro");
    } else {
      write_file(data / "Aro" / "config" / "cf.dat", "{}");
    }
    // Both cases run in one test, so the shared record is started afresh to keep the first
    // uninstall from affecting the second.
    basic::install_record() = basic::Install_Record();
    basic::install_record().peer_id = std::string(40, 'A');
    run_utility("--uninstall", "clearuserdata=1");
    // exists() follows links, so in the link case this holds just when the link is still there and
    // its target is too.
    EXPECT_EQ(fs::exists(data / "Aro"), !c.removed) << c.label;
    EXPECT_EQ(CommandLine::instance().data_cleared(), c.removed) << c.label;
    EXPECT_EQ(read_file(elsewhere / "keep.txt"), "keep") << c.label;
  }
  // The checks in the loop are EXPECTs, which do not leave the test, so the variable is put back
  // after a failed check too.
  setenv("XDG_DATA_HOME", saved.c_str(), 1);
}

TEST_F(Installer, ReportsOfTheCommandLineNameTheirProductAndPartner) {
  EXPECT_EQ(run_utility("--report-install"), -1);
  // Here product and partner are plain words after the utility's name, not a "--arg" value; the
  // case above gives neither.
  std::vector<std::string> words = {"Aro", "--utils", "--report-uninstall", "Other", "p9"};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  EXPECT_EQ(CommandLine::instance().init(5, argv.data(), "--utils --report-uninstall Other p9"),
            -1);
  // The pointers are reused with a count of 2, so no utility is named. The call still returns -1,
  // and the two reports counted below show that it sent nothing.
  std::vector<char*> two = {words[0].data(), words[1].data()};
  EXPECT_EQ(CommandLine::instance().init(2, two.data(), "--utils"), -1) << "nothing to run";
  const auto sent = reports();
  ASSERT_EQ(sent.size(), 2u);
  // Eleven bytes are "KL", the four length bytes and the first five letters of "install".
  EXPECT_EQ(sent[0].substr(0, 11), std::string("KL") + be32(7) + "insta");
  EXPECT_NE(sent[0].find("\tunknown\tunknown\t"), std::string::npos) << "no product, no version";
  EXPECT_NE(sent[1].find("\tOther\tunknown\t"), std::string::npos);
  // The partner is the last field, so the record ends with its tab and text, three characters
  // here.
  EXPECT_EQ(sent[1].substr(sent[1].size() - 3), "\tp9");
}

TEST_F(Installer, AFailedReportIsAFailure) {
  // The fault is on the path the reports are posted to, so a request that is sent but refused has
  // to come back as -1.
  set_fault(sitesim::Peer::product, "/ebo/log/acc", {0, 500, sitesim::Fault_Kind::none, -1});
  EXPECT_EQ(basic::report_install("Aro", basic::install_record(), "install", "", "", false), -1);
  EXPECT_EQ(basic::report_install("Aro", basic::install_record(), "reinstall", "", "", false), -1);
}

TEST_F(Installer, TheAutostartEntryFollowsTheAutorunChoice) {
  const fs::path cf = fs::path(bo::utils::config_folder_utf8()) / "cf.dat";
  // The second case has an entry that starts a different executable: it counts as out of step and
  // is replaced by one naming this copy. The third shows that a choice of "false" removes even a
  // correct entry.
  const struct {
    const char* label;
    std::string autorun;
    std::string existing_entry;  // "": none
    std::string expected;        // "": no entry afterwards
  } cases[] = {
      {"chosen, missing", "true", "", k_autostart_entry},
      {"chosen, for another copy", "true",
       "[Desktop Entry]\nExec=/usr/local/bin/Aro \"Aro://|start|\"\n", k_autostart_entry},
      {"not chosen, present", "false", k_autostart_entry, ""},
      {"not chosen, absent", "false", "", ""},
  };
  for (const auto& c : cases) {
    fs::remove(basic::autostart_entry_path());
    if (!c.existing_entry.empty()) write_file(basic::autostart_entry_path(), c.existing_entry);
    // The old entry and the store's file must both be in place before open(), which is the call
    // that reads the choice and adjusts the entry.
    write_file(cf, "{\"autorun\": \"" + c.autorun + "\"}");
    basic::Config::instance().open();
    EXPECT_EQ(read_or_empty(basic::autostart_entry_path()), c.expected) << c.label;
    EXPECT_EQ(basic::is_autorun(), c.autorun == "true") << c.label;
  }
}

// Writes the arguments as an Exec value and reads them back. The list holds the characters that
// matter to the quoting, among them space, quote, dollar, backquote, backslash, percent and tab,
// and ends with an empty argument, which must not vanish.
TEST(DesktopEntry, ArgumentsSurviveQuotingAndReading) {
  const std::vector<std::string> arguments = {
      "/usr/bin/Aro",  "/home/u/My Videos/Aro",
      "/q\"uote/Aro",  "$HOME`x`\\y",
      "100%",          "tab\there",
      "Aro://|start|", "",
  };
  std::string line;
  for (const std::string& a : arguments)
    line += (line.empty() ? "" : " ") + basic::desktop_exec_argument(a);
  // The two escaping steps are applied separately, quoting per argument and then
  // desktop_string_value() over the whole line, while desktop_exec_arguments() undoes both. The
  // argument /q"uote/Aro becomes "/q\"uote/Aro" and then "/q\\"uote/Aro" in the file.
  EXPECT_EQ(basic::desktop_exec_arguments(basic::desktop_string_value(line)), arguments);
  EXPECT_EQ(basic::desktop_exec_argument("/usr/bin/Aro"), "/usr/bin/Aro");
  EXPECT_EQ(basic::desktop_exec_argument("a b"), "\"a b\"");
  // A quote that is never closed gives no arguments at all, not the part read so far.
  EXPECT_TRUE(basic::desktop_exec_arguments("\"unclosed").empty());
}

class LinkCommands : public Basic_Fixture {};

TEST_F(LinkCommands, OnlyAllowedNamesAreSent) {
  // Being on the list is needed but not enough: several names are refused even when listed. Names
  // are compared whole, so "unzip-effectx" does not pass for "unzip-effect", and a name without
  // the command link before it is not sent. The first case shows that the link need not open the
  // text.
  const struct {
    const char* label;
    std::map<std::string, std::string> settings;
    std::string text;
    std::string sent;  // "": nothing
  } cases[] = {
      {"allowed",
       {{"link_command_allow", "service-name.gui.show, service-name.basic.save-config-file"}},
       "Aro://|start| ebo://|command|service-name.basic.save-config-file",
       "service-name.basic.save-config-file"},
      {"nothing allowed by default", {}, "ebo://|command|service-name.basic.save-config-file", ""},
      {"not on the list",
       {{"link_command_allow", "service-name.basic.unzip-effect"}},
       "ebo://|command|service-name.basic.unzip-effectx",
       ""},
      {"no link command",
       {{"link_command_allow", "service-name.basic.unzip-effect"}},
       "Aro://|user| service-name.basic.unzip-effect",
       ""},
      // The receivers of these read a text at p3 or p4, where a link puts 1 and 2000.
      {"a config text, even when allowed",
       {{"link_command_allow", "service-name.basic.put-config"}},
       "ebo://|command|service-name.basic.put-config",
       ""},
      {"a detector command, even when allowed",
       {{"link_command_allow", "service-name.detector.json"}},
       "ebo://|command|service-name.detector.json",
       ""},
      {"a log hand-over, even when allowed",
       {{"link_command_allow", "service-name.gui.logm"}},
       "ebo://|command|service-name.gui.logm",
       ""},
      {"shutting down, not allowed",
       {{"link_command_allow", "service-name.basic.machine-shutdown"}},
       "ebo://|command|service-name.basic.machine-shutdown",
       ""},
      {"shutting down, even when the deployment allows it",
       {{"link_command_allow", "service-name.basic.machine-shutdown"},
        {"allow_machine_shutdown", "true"}},
       "ebo://|command|service-name.basic.machine-shutdown",
       ""},
  };
  for (const auto& c : cases) {
    write_basic_settings(c.settings);
    std::vector<Recorded_Message> sent;
    // Replaces the sender with one that notes the name and parameters, so a command is seen
    // without being carried out.
    CommandLine::instance().set_sender([&sent](const char* name, std::intptr_t p1, std::intptr_t p2,
                                               std::intptr_t p3, std::intptr_t p4) {
      Recorded_Message m;
      m.name = name;
      m.p1 = p1;
      m.p2 = p2;
      m.p3 = p3;
      m.p4 = p4;
      sent.push_back(m);
      return 0;
    });
    // The result is 1 whether the command is sent or refused, so it tells nothing about the
    // outcome; the recorded messages do.
    EXPECT_EQ(CommandLine::instance().dispatch(c.text), 1) << c.label;
    if (c.sent.empty()) {
      EXPECT_TRUE(sent.empty()) << c.label;
    } else {
      ASSERT_EQ(sent.size(), 1u) << c.label;
      EXPECT_EQ(sent[0].name, c.sent) << c.label;
      EXPECT_EQ(sent[0].p3, 1) << c.label;
      EXPECT_EQ(sent[0].p4, 2000) << c.label;
    }
  }
  // The recording sender refers to a vector that lives for one pass of the loop, so the usual
  // sender is put back before other code dispatches.
  CommandLine::instance().set_sender(basic::Host_Link::instance().sender());
}

// Init merely keeps the text: the count is still 0 after it and becomes 1 with start, so a link
// command is not sent before the module has been started.
TEST_F(LinkCommands, TheStartTextIsDispatchedWhenTheModuleStarts) {
  write_basic_settings({{"link_command_allow", "service-name.basic.unzip-effect"}});
  Basic_Module module(host_);
  ASSERT_EQ(module.init({"Aro", "ebo://|command|service-name.basic.unzip-effect"}), 0);
  EXPECT_EQ(host_.count("service-name.basic.unzip-effect"), 0u);
  ASSERT_EQ(module.start(), 0);
  EXPECT_EQ(host_.count("service-name.basic.unzip-effect"), 1u);
  // The machine is never shut down unless the deployment allows it.
  EXPECT_EQ(module.send("internal.machine-shutdown"), -1);
}

}  // namespace
}  // namespace aro::test
