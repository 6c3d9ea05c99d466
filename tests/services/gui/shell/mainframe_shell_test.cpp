// The main frame as the program: command links, the close and quit paths,
// and what its first show starts (effects, upgrade check, automatic login).
// The host is a Plugin_Harness entry; the basic and user services are its
// answers.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QTimer>
#include <QUrl>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/config/settings_catalogue.h"
#include "common/json/json_document.h"
#include "common/platform/secret_store.h"
#include "common/text/text_convert.h"
#include "common/user/login_info.h"
#include "services/gui/core/config.h"
#include "services/gui/core/gui_service.h"
#include "services/gui/core/work_changes.h"
#include "services/gui/main/gui_framework.h"
#include "services/gui/main/mainframe/mainframe.h"
#include "services/gui/core/ui_to_do.h"
#include "services/gui/core/app_folders.h"
#include "services/gui/shell/qnavigation_wnd.h"
#include "services/gui/works/works_client.h"
#include "tests/services/gui/shell/shell_test_util.h"
#include "tests/services/gui/shell/url_recorder.h"
#include "tests/support/log_capture.h"
#include "tests/support/plugin_harness.h"
#include "tests/support/scoped_settings.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

using shell_test::Modal_Script;
using shell_test::on_worker;
using shell_test::pump_until;

// Drives MainFrame by direct calls, host messages and link texts, then checks what it sent,
// opened, logged or asked. Answers and settings are mostly placed before makeFrame, because the
// first show already sends the upgrade check and the automatic login. Modal_Script answers the
// dialogs and records their texts, with kDropEdits as the expected entry for the question about
// dropping edits. Results that arrive through timers or other threads are awaited with pump_until,
// while quits that must end the program are mostly started inside runEventLoop. gui::Config and
// KGloble::ui_exited outlive a frame, so their values carry over unless set again.
const char* const kDropEdits = "WarningWnd::QWarningWnd: 是否放弃本次编辑操作？";

using MainFrameShell = shell_test::Frame_Test;

TEST_F(MainFrameShell, GopageOpensOnlyWebPagesWithAHost) {
  makeFrame();
  // The refused schemes are registered too, so a file or javascript link that was opened after all
  // would be recorded and fail its row.
  shell_test::Url_Recorder urls({"http", "https", "file", "javascript", "ftp"});
  const struct {
    const char* text;
    const char* opened;  // "" for nothing
  } cases[] = {
      {"aro://|interface|gopage|https://example.org/page?a=1|", "https://example.org/page?a=1"},
      {"aro://|interface|gopage|http://example.org/|", "http://example.org/"},
      {"aro://||interface|||gopage||https://example.org/x|", "https://example.org/x"},
      {"open aro://now|interface|gopage|https://example.org/y|", "https://example.org/y"},
      {"aro://|interface|gopage|HTTPS://example.org/z|", "https://example.org/z"},
      {"aro://|interface|gopage|file:///etc/passwd|", ""},
      {"aro://|interface|gopage|javascript:alert(1)|", ""},
      {"aro://|interface|gopage|ftp://example.org/f|", ""},
      {"aro://|interface|gopage|https:///nohost|", ""},
      {"aro://|interface|gopage|example.org|", ""},
      {"aro://|interface|gopage|", ""},
      {"aro://|interface|other|https://example.org/|", ""},
      {"Aro://|interface|gopage|https://example.org/|", ""},
      {"aro://", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    urls.clear();
    // Hidden again for each row, otherwise the visibility check would pass on the show left over
    // from the row before.
    frame_->hide();
    frame_->execLinkCommand(c.text);
    EXPECT_TRUE(frame_->isVisible()) << c.text << ": every text brings the window forward";
    // An empty string becomes an empty list, so the comparison also fails when a refused link
    // opens something or an accepted one opens twice.
    const std::vector<std::string> expected =
        *c.opened ? std::vector<std::string>{c.opened} : std::vector<std::string>{};
    EXPECT_EQ(urls.opened(), expected) << c.text;
  }
}

TEST_F(MainFrameShell, EditvideoChoosesTheFeatureByExtensionForExistingFilesOnly) {
  makeFrame();
  const fs::path dir = aro::test::make_temp_subdir("links");
  // All files hold the same single byte, so the expected feature can depend on the name alone and
  // not on the contents. The mixed-case extensions check that case is ignored, and "h i.mov" that
  // a space survives the link.
  for (const char* name : {"a.png", "b.PNG", "c.jpeg", "d.JpG", "e.bmp", "f.mp4", "g", "h i.mov"})
    aro::test::write_file(dir / name, "x");
  // A directory with a picture's name exists but is not a file; its row expects no change.
  fs::create_directory(dir / "folder.png");
  const std::string prefix = "aro://|editvideo|explorer|files|systemmenu|";
  // The path has to be the fifth field after the scheme. In the last two rows fields are left out,
  // so the path slides to second or fourth place and is not opened even though a.png exists. A
  // missing closing bar does no harm.
  const struct {
    std::string text;
    int client;  // the client afterwards; -1 unchanged
  } cases[] = {
      {prefix + (dir / "a.png").string() + "|", FeaturePhotoMv},
      {prefix + (dir / "b.PNG").string() + "|", FeaturePhotoMv},
      {prefix + (dir / "c.jpeg").string() + "|", FeaturePhotoMv},
      {prefix + (dir / "d.JpG").string() + "|", FeaturePhotoMv},
      {prefix + (dir / "e.bmp").string() + "|", FeaturePhotoMv},
      {prefix + (dir / "f.mp4").string() + "|", FeatureEmbellish},
      {prefix + (dir / "g").string() + "|", FeatureEmbellish},
      {prefix + (dir / "h i.mov").string() + "|", FeatureEmbellish},
      {"aro://|editvideo||explorer||files|systemmenu|" + (dir / "a.png").string(), FeaturePhotoMv},
      {prefix + (dir / "missing.png").string() + "|", -1},
      {prefix + (dir / "folder.png").string() + "|", -1},
      {"aro://|editvideo|" + (dir / "a.png").string() + "|", -1},
      {"aro://|editvideo|explorer|files|" + (dir / "a.png").string() + "|", -1},
  };
  for (const auto& c : cases) {
    // No successful row ends in FeatureCutJoin, so starting from it tells a refused link from an
    // accepted one; -1 is compared as this value.
    frame_->responseFeatureTypeChanged(FeatureCutJoin, nullptr);
    frame_->showMinimized();
    frame_->execLinkCommand(c.text);
    EXPECT_EQ(frame_->currentClient(), c.client < 0 ? FeatureCutJoin : c.client) << c.text;
  }
  // The same rule without the link parser: the four words alone are refused, and adding the path
  // as the fifth field makes the call succeed.
  std::vector<std::string> fields = {"editvideo", "explorer", "files", "systemmenu"};
  EXPECT_FALSE(frame_->openFileCommand(fields));
  fields.push_back((dir / "a.png").string());
  EXPECT_TRUE(frame_->openFileCommand(fields));
  EXPECT_FALSE(frame_->isMinimized());
}

TEST_F(MainFrameShell, CopyDataRunsTheLinkAndAnswersFalse) {
  makeFrame();
  aro::test::Log_Capture log;
  shell_test::Url_Recorder urls({"https"});
  // False is the answer even though the link was carried out, so a caller cannot read it as a
  // failure.
  EXPECT_FALSE(frame_->onCopyData("aro://|interface|gopage|https://example.org/c|"));
  EXPECT_EQ(urls.opened(), std::vector<std::string>{"https://example.org/c"});
  EXPECT_EQ(log.lines_with("AroMainWnd::OnCopyData: aro://|interface|gopage|"), 1u);
}

// What was true when the configuration was saved.
struct At_Save {
  bool visible = true;
  bool ui_exited = false;
  // Questions shown by the time of the save; 1 proves the answer came first.
  std::size_t prompts = 0;
  std::size_t before_exit_lines = 0;
};

TEST_F(MainFrameShell, QuitAsksOnceThenHidesShutsSavesJoinsAndEndsTheLoop) {
  makeFrame();
  // With the probe reporting material there is something to lose, which is what makes the quit
  // ask; the test without material sees no question.
  frame_->setMaterialProbe([] { return true; });
  aro::test::Log_Capture log;
  std::vector<At_Save> saves;
  Modal_Script script;
  // The state is taken inside the save's answer, in the middle of the quit. Looked at after the
  // loop has ended, the flags would have their final values and the order of the steps would not
  // show.
  host_.answer("service-name.basic.save-config-file", [&](const aro::test::Recorded_Message&) {
    saves.push_back({frame_->isVisible(), KGloble::ui_exited.load(), script.seen().size(),
                     log.lines_with("MainFrame::on_before_exit()")});
    return 0;
  });
  // A second quit while the question is open asks nothing more.
  script.add([&](QDialog* d) {
    frame_->quitActionMainFrame();
    d->accept();
  });
  // The question brings a hidden window back, as the declining test shows. If the window is hidden
  // at the save, the quit must have hidden it again after the answer.
  frame_->hide();
  const int code = runEventLoop([&] { frame_->quitActionMainFrame(); });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(script.seen(), std::vector<std::string>{kDropEdits});
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_FALSE(saves[0].visible);
  EXPECT_TRUE(saves[0].ui_exited);
  EXPECT_EQ(saves[0].prompts, 1u);
  EXPECT_EQ(saves[0].before_exit_lines, 0u) << "loaders are joined after the save";
  EXPECT_EQ(log.lines_with("MainFrame::on_before_exit()"), 1u);
  EXPECT_TRUE(frame_->quitting());
}

TEST_F(MainFrameShell, DecliningTheQuestionKeepsTheProgramAndALaterQuitAsksAgain) {
  makeFrame();
  frame_->setMaterialProbe([] { return true; });
  Modal_Script script({Modal_Script::reject()});
  frame_->hide();
  frame_->quitActionMainFrame();
  EXPECT_EQ(script.seen(), std::vector<std::string>{kDropEdits});
  EXPECT_TRUE(frame_->isVisible()) << "shown for the question, and it stays";
  EXPECT_FALSE(frame_->quitting());
  EXPECT_FALSE(KGloble::ui_exited.load());
  // A declined question must end the way out before the save and before ui_exited is set, since
  // the program goes on running with both.
  EXPECT_EQ(sent("service-name.basic.save-config-file"), 0u);

  // The first rejection was used up by the first dialog, so the second quit needs its own scripted
  // answer.
  script.add(Modal_Script::reject());
  frame_->quitActionMainFrame();
  EXPECT_EQ(script.seen().size(), 2u);
  EXPECT_EQ(sent("service-name.basic.save-config-file"), 0u);
}

// Right after the whole work was saved nothing can be lost: the quit asks
// nothing. A request that changes the work asks again; a look, a preview or
// another module's request does not.
TEST_F(MainFrameShell, AfterASaveOnlyAChangeOfTheWorkMakesTheQuitAsk) {
  makeFrame();
  frame_->setMaterialProbe([] { return true; });
  // "multimedia.some_new_edit" stands for a request nobody listed. Unknown requests of this module
  // count as changes, so a forgotten entry costs a needless question and not lost work.
  const struct {
    const char* request;
    bool changes;
  } cases[] = {
      {"multimedia.play_start", false}, {"multimedia.get_volume", false},
      {"multimedia.clip_seek", false},  {"multimedia.set_available_transitions", false},
      {"user_pl.login", false},         {"multimedia.split_clip", true},
      {"multimedia.set_volume", true},  {"multimedia.some_new_edit", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    // Marks the present state as saved before each request; otherwise a row expecting no change
    // would still see the change of an earlier one.
    work_changes::mark_saved(work_changes::current());
    // The request goes through the ordinary send path, with its name in the third parameter and
    // its JSON text in the fourth, so the test covers the noting done there and not just a direct
    // call to note_request.
    gui_service::host_send("service-find.mev-json", 0, 0,
                           reinterpret_cast<std::intptr_t>(c.request),
                           reinterpret_cast<std::intptr_t>(L"{}"));
    EXPECT_EQ(work_changes::work_changed_since_save(), c.changes);
  }
  // The last row left the work changed, so this quit has to ask. Rejecting keeps the frame alive
  // for the second half.
  Modal_Script script({Modal_Script::reject()});
  frame_->quitActionMainFrame();
  EXPECT_EQ(script.seen(), std::vector<std::string>{kDropEdits});
  // Now the work is saved and unchanged. The next quit goes through to the save, and the number of
  // questions stays at the one from before.
  work_changes::mark_saved(work_changes::current());
  const int code = runEventLoop([&] { frame_->quitActionMainFrame(); });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(script.seen().size(), 1u);
  EXPECT_EQ(sent("service-name.basic.save-config-file"), 1u);
  // The tests after this one start with a changed work again.
  work_changes::note_request("multimedia.some_new_edit");
}

TEST_F(MainFrameShell, WithoutMaterialQuitAsksNothingAndTheExitLinkQuitsToo) {
  makeFrame();
  Modal_Script script;
  int code = runEventLoop([&] { frame_->execLinkCommand("x-aro://y|exit|"); });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(script.seen().empty());
  EXPECT_EQ(sent("service-name.basic.save-config-file"), 1u);
  EXPECT_FALSE(frame_->isVisible());
  // Nothing runs the way out twice.
  frame_->quitActionMainFrame();
  frame_->closeMainFrame();
  EXPECT_EQ(sent("service-name.basic.save-config-file"), 1u);
}

TEST_F(MainFrameShell, AnExitLinkGivenAtStartUpEndsTheLoopOnceItRuns) {
  // The first show comes before the event loop, as in the module's run.
  makeFrame("aro://|exit|");
  // makeFrame has returned, so the link given to the constructor was already run during the first
  // show, including the save.
  EXPECT_FALSE(frame_->isVisible());
  EXPECT_EQ(sent("service-name.basic.save-config-file"), 1u);
  // Qt ignores a quit that is asked for before the event loop runs. The frame therefore has to end
  // the loop once it starts; without that this call would not return, as the action passed in does
  // nothing.
  EXPECT_EQ(runEventLoop([] {}), 0);
}

TEST_F(MainFrameShell, CloseButtonHidesOrQuitsByTrayAndSetting) {
  // The window ends hidden in all rows, so saved is what separates a quit from a mere hide.
  // Without a tray the button quits even though close_for_exit is false.
  const struct {
    const char* label;
    bool tray;
    bool close_for_exit;
    bool hidden;
    bool minimised;
    bool saved;
  } cases[] = {
      {"tray, hide", true, false, true, false, false},
      // Nothing could bring a hidden window back, and a desktop without a
      // tray may have nowhere to minimise to.
      {"no tray, quit", false, false, true, false, true},
      {"quit", true, true, true, false, true},
  };
  for (const auto& c : cases) {
    // Both the tray and the setting must be in place before makeFrame, because the frame decides
    // on its tray icon while it is made.
    tray_ = c.tray;
    // A quit in an earlier row sets this process-wide flag, and nothing in the loop would clear it
    // for the next frame.
    KGloble::ui_exited.store(false);
    gui::Config::instance().put(
        c.close_for_exit ? L"{\"close_for_exit\":\"true\"}" : L"{\"close_for_exit\":\"false\"}",
        false);
    makeFrame();
    EXPECT_EQ(frame_->trayIcon() != nullptr, c.tray) << c.label;
    // Drops the messages of the start, so that the counts below belong to the click.
    host_.clear();
    // Quitting ends the event loop, so it runs in one.
    if (c.saved) {
      EXPECT_EQ(runEventLoop([&] { frame_->navigation()->closeButton()->click(); }), 0);
    } else {
      frame_->navigation()->closeButton()->click();
    }
    EXPECT_EQ(frame_->isHidden(), c.hidden) << c.label;
    EXPECT_EQ(frame_->isMinimized(), c.minimised) << c.label;
    EXPECT_EQ(sent("service-name.basic.save-config-file"), c.saved ? 1u : 0u) << c.label;
    if (c.tray) {
      EXPECT_TRUE(frame_->trayIcon()->isVisible()) << c.label;
    }
    // The old frame goes before the next row changes the tray and setting that it was built with.
    frame_.reset();
  }
}

TEST_F(MainFrameShell, TrayShowHideTogglesAndTheMenuHasItsEntries) {
  makeFrame();
  ASSERT_NE(frame_->trayMenu(), nullptr);
  std::vector<std::string> entries;
  // Separators are written as "-" so that one comparison covers the grouping as well as the texts
  // and their order.
  for (QAction* a : frame_->trayMenu()->actions())
    entries.push_back(a->isSeparator() ? "-" : a->text().toStdString());
  EXPECT_EQ(entries, (std::vector<std::string>{"显示/隐藏", "-", "使用帮助", "用户反馈", "在线升级",
                                               "关于", "-", "退出"}));
  frame_->hide();
  frame_->iconActivated(QSystemTrayIcon::DoubleClick);
  EXPECT_TRUE(frame_->isVisible());
  frame_->iconActivated(QSystemTrayIcon::Trigger);
  EXPECT_FALSE(frame_->isVisible());
  // The context click belongs to the menu and must not toggle: the window was just hidden and has
  // to stay so. The next plain click shows it again.
  frame_->iconActivated(QSystemTrayIcon::Context);
  EXPECT_FALSE(frame_->isVisible());
  frame_->iconActivated(QSystemTrayIcon::Trigger);
  EXPECT_TRUE(frame_->isVisible());
}

TEST_F(MainFrameShell, HelpOpensTheFirstSitesHelpPageFromTheTrayAndTheMenu) {
  aro::test::Scoped_Settings settings({{"site1_help_base", "https://help.example.org/"}});
  makeFrame();
  shell_test::Url_Recorder urls({"http", "https"});
  // Hidden first, so the check below proves that the tray's help action shows the window.
  frame_->hide();
  frame_->on_help_action();
  EXPECT_TRUE(frame_->isVisible());
  frame_->navigation()->clickHelp();
  EXPECT_EQ(urls.opened(), (std::vector<std::string>{"https://help.example.org/help/view/fid/24",
                                                     "https://help.example.org/help/view/fid/24"}));
}

TEST_F(MainFrameShell, EffectPackIsPendingOnlyWithStatusFourAndAMatchingDigest) {
  const fs::path pack =
      fs::path(bo::common::to_utf8_string(AppFolders::root_dir())) / "effect_temp/effects.zip";
  // The bytes are no real archive. The pending check compares their digest with the configured one
  // and does not need to open the pack.
  const std::string bytes = "PK pretend effect pack";
  const std::string md5 = string_md5_hex(bytes);
  std::string lower = md5;
  // std::tolower is undefined for negative values other than EOF, hence the cast to unsigned char.
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  const struct {
    const char* label;
    std::string status;
    std::string md5;
    bool file;
    bool pending;
  } cases[] = {
      {"status 4, equal", "4", md5, true, true},
      {"status 4, other case", "4", lower, true, true},
      {"status 4, different", "4", string_md5_hex("other"), true, false},
      {"status 4, no file", "4", md5, false, false},
      {"status 1", "1", md5, true, false},
      {"no status", "", md5, true, false},
      {"no digest", "4", "", true, false},
  };
  for (const auto& c : cases) {
    // Removes the pack of the row before, without which the "no file" row would find one with the
    // right digest.
    fs::remove_all(pack.parent_path());
    if (c.file) aro::test::write_file(pack, bytes);
    answerConfig(bo::common::to_wide("{\"effect_download_status\":\"" + c.status +
                                     "\",\"effect_file_md5\":\"" + c.md5 + "\"}"));
    // A static call that needs no frame: it asks for the configuration and looks at the file on
    // disk, so changing both is enough for a new row.
    EXPECT_EQ(MainFrame::effectsArchivePending(), c.pending) << c.label;
  }
  fs::remove_all(pack.parent_path());
}

TEST_F(MainFrameShell, FirstShowUnpacksAPendingPackChecksForUpgradesOnceAndAsksForEffectsLater) {
  const fs::path pack =
      fs::path(bo::common::to_utf8_string(AppFolders::root_dir())) / "effect_temp/effects.zip";
  aro::test::write_file(pack, "pack");
  answerConfig(bo::common::to_wide("{\"effect_download_status\":\"4\",\"effect_file_md5\":\"" +
                                   string_md5_hex("pack") + "\"}"));
  // Set before the frame exists because the first show starts this delay; 30 ms keeps the wait
  // short.
  MainFrame::setEffectDownloadDelayMs(30);
  aro::test::Log_Capture log;
  makeFrame();
  EXPECT_EQ(frame_->currentClient(), FeatureCutJoin);
  EXPECT_EQ(frame_->navigation()->currentClient(), FeatureCutJoin);
  const auto upgrade = host_.messages();
  std::vector<aro::test::Recorded_Message> checks;
  for (const auto& m : upgrade)
    if (m.name == "service-name.basic.upgrade-command") checks.push_back(m);
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_EQ(checks[0].p1 | checks[0].p2, 0);
  EXPECT_EQ(checks[0].p3, 1);
  EXPECT_EQ(checks[0].p4, 1);

  // The digest in the configuration matches the staged file and the status is 4, so the pack is
  // pending and gets unpacked. The request for newer effects is separate and follows after the
  // delay.
  EXPECT_TRUE(pump_until([&] { return sent("service-name.basic.unzip-effect") == 1; }));
  EXPECT_TRUE(pump_until([&] { return sent("service-name.basic.download-effect") == 1; }));
  EXPECT_EQ(log.lines_with("effects:download cmd"), 1u);
  // The first show's work ends first: the pages built after its paint, and
  // the works list's import of older catalogues that they start, which asks
  // for the configuration from its own thread and again as it ends.
  ASSERT_TRUE(pump_until(
      [&] { return frame_->hiddenPagesBuilt() && !frame_->worksClient()->importRunning(); }));

  // Later shows start nothing.
  frame_->hide();
  // Cleared only after the start's work has ended, since a late message from it would be taken for
  // one caused by the second show.
  host_.clear();
  frame_->show();
  QCoreApplication::processEvents();
  // The messages are gathered into one text so that a failure names the requests that were sent.
  std::string later;
  for (const auto& m : host_.messages())
    later += "  " + m.name + (m.target.empty() ? "" : " " + m.target) + "\n";
  EXPECT_TRUE(later.empty()) << "sent after a later show:\n" << later;
  fs::remove_all(pack.parent_path());
}

// The host's stop can come while the window starts; on a busy machine the
// rest of the start (the services' requests, the hidden pages with the
// web page, the effects' loading) took seconds of the stop. Once the stop
// began none of it starts, before the first show or after it.
TEST_F(MainFrameShell, AStopDuringTheStartLeavesTheRestOfTheStartUndone) {
  const fs::path pack =
      fs::path(bo::common::to_utf8_string(AppFolders::root_dir())) / "effect_temp/effects.zip";
  aro::test::write_file(pack, "pack");
  answerConfig(bo::common::to_wide("{\"effect_download_status\":\"4\",\"effect_file_md5\":\"" +
                                   string_md5_hex("pack") + "\"}"));
  MainFrame::setEffectDownloadDelayMs(30);
  // Message code 4 is the host's stop and needs no further arguments here.
  const auto stop = [this] { frame_->routeHostMessage(nullptr, 4, nullptr, nullptr, nullptr); };

  // Before the first show: the pages would be built at the latest a second
  // after it.
  frame_ = std::make_unique<MainFrame>("");
  stop();
  frame_->show();
  // The condition is never true, so this simply runs events for the whole time. 1500 ms lies
  // beyond the second within which the pages would be built.
  pump_until([] { return false; }, std::chrono::milliseconds(1500));
  EXPECT_FALSE(frame_->hiddenPagesBuilt());
  EXPECT_EQ(sent("service-name.basic.upgrade-command"), 0u);
  EXPECT_EQ(sent("service-name.basic.download-effect"), 0u);
  EXPECT_EQ(sent("service-name.basic.unzip-effect"), 0u);
  frame_.reset();

  // After it: the pending pack's check answers and the effect request's
  // delay ends while the window goes away.
  host_.clear();
  // This frame has been shown before the stop, so its upgrade check has already gone out. That is
  // why only the two effect requests are checked below.
  makeFrame();
  stop();
  // Ten times the 30 ms delay, enough for a request that was not cancelled to show up.
  pump_until([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(sent("service-name.basic.download-effect"), 0u);
  EXPECT_EQ(sent("service-name.basic.unzip-effect"), 0u);
  fs::remove_all(pack.parent_path());
}

TEST_F(MainFrameShell, AFirstRunUnpacksItsFirstPackAtOnceAndAnyLaterPackAtTheNextStart) {
  const fs::path effects = bo::common::to_utf8_string(AppFolders::effects_dir());
  const struct {
    const char* label;
    bool catalogue;  // a type's catalogue is unpacked already
    // Sent one after another as message 5. Statuses 4 and 2 start the unpacking and 0 and 3 do
    // not; for {4, 4, 2} the first message unpacks and the other two must be ignored.
    std::vector<std::intptr_t> statuses;
    std::size_t unzips;
  } cases[] = {
      {"first run, a downloaded pack", false, {4}, 1},
      {"first run, the pack staged already", false, {2}, 1},
      {"first run, only once", false, {4, 4, 2}, 1},
      {"first run, a reply that did not parse", false, {0, 3}, 0},
      {"catalogue present", true, {4}, 0},
  };
  for (const auto& c : cases) {
    fs::remove_all(effects);
    if (c.catalogue) aro::test::write_file(effects / "border.cfg", "{}");
    host_.clear();
    // An empty configuration has neither status nor digest, so the start's own pending check
    // unpacks nothing and any unzip counted here comes from message 5.
    answerConfig(L"{}");
    aro::test::Log_Capture log;
    makeFrame();
    // The missing catalogue must have been noticed before the statuses arrive, so the log line is
    // awaited. With a catalogue the expected count is 0 and the wait ends at once.
    ASSERT_TRUE(pump_until([&] {
      return log.lines_with("effects: no catalogue yet") == (c.catalogue ? 0u : 1u);
    })) << c.label;
    // A writable array, because the parameter is a plain pointer that a string literal does not
    // convert to.
    char md5[] = "0CC175B9C0F1B6A831C399E269772661";
    for (std::intptr_t status : c.statuses)
      frame_->routeHostMessage(nullptr, 5, nullptr, reinterpret_cast<void*>(status), md5);
    if (c.unzips > 0) {
      EXPECT_TRUE(pump_until([&] { return sent("service-name.basic.unzip-effect") == c.unzips; }))
          << c.label;
    }
    // Runs events a little longer before the exact count, to catch a second unzip. For rows
    // expecting none, this is the only wait that could reveal one.
    pump_until([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(sent("service-name.basic.unzip-effect"), c.unzips) << c.label;
    frame_.reset();
  }
  fs::remove_all(effects);
}

TEST_F(MainFrameShell, AutomaticLoginNeedsBothFlagsANameAndAStoredPassword) {
  // Keeps the passwords in the process, so the test does not depend on the desktop's own store.
  aro::test::Scoped_Settings settings({{"secret_store", "memory"}});
  std::string why;
  // The quote would break a JSON text put together without escaping, and the Chinese characters a
  // wrong conversion. Both must come back unchanged from the parsed login request.
  bo::platform::memory_secret_store().store("alice", "pa\"ss 密码", &why);
  // The row for bob carries a user_pwd in the configuration and still sends nothing: the password
  // has to come from the secret store. It is also the one row that logs the invalid condition,
  // since with a flag off or an unreadable configuration the login is not attempted at all.
  const struct {
    const char* label;
    std::wstring config;
    bool sent;
    std::size_t invalid_lines;
  } cases[] = {
      {"auto without save",
       LR"({"user_name":"alice","user_save_pwd":"false","user_auto_login":"true"})", false, 0},
      {"save without auto",
       LR"({"user_name":"alice","user_save_pwd":"true","user_auto_login":"false"})", false, 0},
      {"no stored password",
       LR"({"user_name":"bob","user_save_pwd":"true","user_auto_login":"true","user_pwd":"cHc="})",
       false, 1},
      {"both flags", LR"({"user_name":"alice","user_save_pwd":"true","user_auto_login":"true"})",
       true, 0},
      {"not JSON", L"{", false, 0},
  };
  for (const auto& c : cases) {
    // The login is sent while makeFrame runs, so the messages of the previous frame must be gone
    // before it.
    host_.clear();
    answerConfig(c.config);
    aro::test::Log_Capture log;
    makeFrame();
    aro::test::Recorded_Message login;
    // The editing client tells the engine its mode on the same channel;
    // only the user service's calls count here.
    bool got = false;
    for (const auto& m : host_.messages())
      if (m.name == "service-find.mev-json" && m.target.rfind("user_pl.", 0) == 0) {
        got = true;
        login = m;
      }
    EXPECT_EQ(got, c.sent) << c.label;
    EXPECT_EQ(log.lines_with("Auto Login: login condition invalidate"), c.invalid_lines) << c.label;
    if (got) {
      EXPECT_EQ(login.target, "user_pl.login");
      bo::common::Json_Document doc;
      ASSERT_TRUE(doc.parse(login.payload)) << c.label;
      EXPECT_EQ(doc.get_string(L"user_id"), L"alice");
      EXPECT_EQ(doc.get_string(L"password"), L"pa\"ss 密码");
      EXPECT_EQ(doc.get_string(L"user_save_pwd"), L"true");
      EXPECT_EQ(doc.get_string(L"user_auto_login"), L"true");
      EXPECT_EQ(doc.get_string(L"timeout"), L"100000");
      EXPECT_EQ(log.lines_with("Auto Login: login... "), 1u);
    }
    frame_.reset();
  }
}

TEST_F(MainFrameShell, AFailedAutomaticLoginIsRetriedOnceWithoutTellingAnybody) {
  aro::test::Scoped_Settings settings({{"secret_store", "memory"}});
  std::string why;
  bo::platform::memory_secret_store().store("alice", "pw", &why);
  answerConfig(LR"({"user_name":"alice","user_save_pwd":"true","user_auto_login":"true"})");
  makeFrame();
  // Only the user service's calls: the editing client shares the channel.
  const auto logins = [this] {
    std::size_t n = 0;
    for (const auto& m : host_.messages())
      if (m.name == "service-find.mev-json" && m.target == "user_pl.login") ++n;
    return n;
  };
  // This first attempt belongs to the start. The counts below include it, so 2 means one retry.
  ASSERT_EQ(logins(), 1u);
  std::vector<int> told;
  QObject::connect(frame_.get(), &MainFrame::notifyLoginWnd, frame_.get(),
                   [&](int code, void*) { told.push_back(code); });
  Login_Info failed;
  // Login state 0 is a failed login.
  failed.login_state = 0;
  // Delivered from a worker thread, as a service would do it. The reaction reaches the UI thread
  // through its event loop, which is why the result is awaited by pumping.
  on_worker([&] { frame_->routeHostMessage(nullptr, 0, nullptr, nullptr, &failed); });
  EXPECT_TRUE(pump_until([&] { return logins() == 2; }));
  // Checked after the retry has gone out, so the first failure was handled and deliberately not
  // announced.
  EXPECT_TRUE(told.empty());
  // The retry failed too: now the login dialog hears of it, and no third try.
  on_worker([&] { frame_->routeHostMessage(nullptr, 0, nullptr, nullptr, &failed); });
  EXPECT_TRUE(pump_until([&] { return !told.empty(); }));
  EXPECT_EQ(logins(), 2u);
}

// When the remembered account cannot log in by itself (a fresh profile, no
// remembered password), nothing is waited for: the person's own first
// failed login reaches the login dialog.
TEST_F(MainFrameShell, WithoutAnAutomaticLoginTheFirstFailedLoginIsTold) {
  aro::test::Scoped_Settings settings({{"secret_store", "memory"}});
  // Two ways to have no automatic login although both flags are set: no user name at all, and a
  // name without a stored password.
  const std::wstring configs[] = {
      LR"({"user_save_pwd":"true","user_auto_login":"true"})",
      LR"({"user_name":"nobody","user_save_pwd":"true","user_auto_login":"true"})",
  };
  for (const std::wstring& config : configs) {
    SCOPED_TRACE(bo::common::to_utf8_string(config));
    host_.clear();
    answerConfig(config);
    makeFrame();
    std::vector<int> told;
    QObject::connect(frame_.get(), &MainFrame::notifyLoginWnd, frame_.get(),
                     [&](int code, void*) { told.push_back(code); });
    Login_Info failed;
    failed.login_state = 0;
    failed.token_error = 101013001;
    on_worker([&] { frame_->routeHostMessage(nullptr, 0, nullptr, nullptr, &failed); });
    EXPECT_TRUE(pump_until([&] { return !told.empty(); }));
    // One entry with code 1: the first failure is told at once and once, and not swallowed for a
    // retry as it is after an automatic login.
    EXPECT_EQ(told, std::vector<int>{1});
    for (const auto& m : host_.messages())
      EXPECT_NE(m.target, "user_pl.login") << "an automatic login was sent";
    frame_.reset();
  }
}

}  // namespace
