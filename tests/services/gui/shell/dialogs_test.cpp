// The settings, upgrade and about dialogs over a real main frame, opened
// the ways the caption menu and the tray open them.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include <filesystem>
#include <string>
#include <vector>

#include "common/json/json_document.h"
#include "common/text/text_convert.h"
#include "common/codec/base64.h"
#include "services/gui/shell/about_wnd.h"
#include "services/gui/shell/qnavigation_wnd.h"
#include "services/gui/shell/setting_wnd.h"
#include "services/gui/shell/upgrade_wnd.h"
#include "services/gui/widgets/qcustomize_push_button.h"
#include "services/gui/widgets/skin_paths.h"
#include "tests/services/gui/shell/shell_test_util.h"
#include "tests/services/gui/shell/url_recorder.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

using shell_test::Modal_Script;
using shell_test::pump_until;

// Each test starts with a fresh main frame and an empty message record. The dialogs are modal: the
// call that opens one returns only when it closes, so a Modal_Script set up beforehand plays the
// user's part while that call waits.
class ShellDialogs : public shell_test::Frame_Test {
 protected:
  void SetUp() override {
    Frame_Test::SetUp();
    // The new configuration comes as a pointer in p4. Its text is copied into the payload when the
    // message arrives, so a test can parse it later without following the pointer.
    host_.set_reader("service-name.basic.put-config", [](aro::test::Recorded_Message* m) {
      if (m->p4) m->payload = reinterpret_cast<const wchar_t*>(m->p4);
    });
    makeFrame();
    // Drops what building the frame sent, so that the counts in the tests cover only their own
    // actions.
    host_.clear();
  }

  // The messages that change the configuration, in order.
  std::vector<aro::test::Recorded_Message> stores() const {
    // Puts and saves are kept in one list because their order matters: a save must come after the
    // puts it is meant to store.
    std::vector<aro::test::Recorded_Message> out;
    for (const auto& m : host_.messages())
      if (m.name == "service-name.basic.put-config" ||
          m.name == "service-name.basic.save-config-file")
        out.push_back(m);
    return out;
  }
  // In these messages p3 tells the command: 1 asks for a new version, 2 starts the download and 3
  // cancels it.
  std::vector<aro::test::Recorded_Message> upgradeCommands() const {
    std::vector<aro::test::Recorded_Message> out;
    for (const auto& m : host_.messages())
      if (m.name == "service-name.basic.upgrade-command") out.push_back(m);
    return out;
  }

  // Builds the service's answer to an upgrade query. The description is sent in base64, so quotes
  // and markup in it need no JSON escaping; the level is put in as given, so that a test can also
  // send one that is not a number.
  static std::wstring answer(const std::string& level, const std::string& desc = "更新说明") {
    return bo::common::to_wide(
        "{\"style\":\"1\",\"version\":\"2.0.2.1\",\"size\":\"100\",\"desc\":\"" +
        bo::utils::base64_encode(desc) + "\",\"level\":\"" + level + "\"}");
  }
};

// OK sends two puts, first the autorun choice and then the close choice, and one save after both.
// Cancel sends none of the three, even though the boxes were changed.
TEST_F(ShellDialogs, SettingsOkStoresBothValuesThenSavesAndCancelStoresNothing) {
  const struct {
    const char* label;
    bool ok;
    bool autorun;
    bool exit;
  } cases[] = {
      {"ok, both on", true, true, true},
      {"ok, both off", true, false, false},
      {"cancel", false, true, true},
  };
  for (const auto& c : cases) {
    host_.clear();
    // Runs while clickSet below is waiting in the dialog. A failed ASSERT leaves only this lambda,
    // not the test.
    Modal_Script script({[&](QDialog* d) {
      auto* dialog = qobject_cast<settingWnd*>(d);
      ASSERT_NE(dialog, nullptr);
      dialog->basicPage.autorunBox->setChecked(c.autorun);
      (c.exit ? dialog->basicPage.exitRadio : dialog->basicPage.trayRadio)->setChecked(true);
      (c.ok ? dialog->okButton : dialog->cancelButton)->click();
    }});
    frame_->navigation()->clickSet();
    EXPECT_EQ(script.seen(), std::vector<std::string>{"settingWnd"}) << c.label;
    // The flag that stops a second settings dialog must be down again once the first has closed,
    // or settings could not be opened any more.
    EXPECT_FALSE(g_settingWndOpen);
    const auto messages = stores();
    if (!c.ok) {
      EXPECT_TRUE(messages.empty()) << c.label;
      continue;
    }
    ASSERT_EQ(messages.size(), 3u) << c.label;
    EXPECT_EQ(messages[0].name, "service-name.basic.put-config");
    EXPECT_EQ(messages[1].name, "service-name.basic.put-config");
    EXPECT_EQ(messages[2].name, "service-name.basic.save-config-file");
    bo::common::Json_Document autorun, close;
    ASSERT_TRUE(autorun.parse(messages[0].payload));
    ASSERT_TRUE(close.parse(messages[1].payload));
    // The configuration holds these choices as the strings "true" and "false", not as JSON
    // booleans.
    EXPECT_EQ(autorun.get_string(L"autorun"), c.autorun ? L"true" : L"false") << c.label;
    EXPECT_EQ(close.get_string(L"close_for_exit"), c.exit ? L"true" : L"false") << c.label;
  }
}

// Without a tray the close button ends the program: the page shows that
// choice, cannot take the other, says why, and keeps what was stored for a
// desktop with a tray. With a tray the stored choice shows and no reason.
TEST_F(ShellDialogs, WithoutATrayTheSettingsSayWhyAndKeepTheStoredCloseChoice) {
  // Runs all four pairs of tray and stored choice. Without a tray, exit is shown whatever is
  // stored; with a tray the page shows the stored value.
  for (const bool tray : {false, true}) {
    for (const bool stored : {false, true}) {
      SCOPED_TRACE(std::string(tray ? "tray" : "no tray") + (stored ? ", exit" : ", hide"));
      // The old frame goes before the tray setting changes, since the new one is built with that
      // setting.
      frame_.reset();
      tray_ = tray;
      makeFrame();
      // Must be in place before the dialog opens, because the page takes its first state from the
      // configuration.
      gui::Config::instance().put(
          stored ? L"{\"close_for_exit\":\"true\"}" : L"{\"close_for_exit\":\"false\"}", false);
      host_.clear();
      Modal_Script script({[&](QDialog* d) {
        auto* dialog = qobject_cast<settingWnd*>(d);
        ASSERT_NE(dialog, nullptr);
        const BasicPage& page = dialog->basicPage;
        EXPECT_EQ(page.trayRadio->isEnabled(), tray);
        EXPECT_EQ(page.exitRadio->isChecked(), !tray || stored);
        EXPECT_EQ(page.noTrayLabel->isVisible(), !tray);
        // The hot keys promise what Esc does on this desktop.
        EXPECT_EQ(dialog->hotKeyPage.escAction->text().toStdString(),
                  tray ? "隐藏主窗口（程序留在托盘）" : "最小化主窗口");
        if (!tray) {
          EXPECT_EQ(page.noTrayLabel->text(),
                    QString::fromUtf8("桌面没有系统托盘，关闭窗口时将退出程序"));
          EXPECT_TRUE(page.rect().contains(page.noTrayLabel->geometry()));
          EXPECT_FALSE(page.noTrayLabel->geometry().intersects(page.exitRadio->geometry()));
          // A click on the disabled choice changes nothing.
          page.trayRadio->click();
          EXPECT_TRUE(page.exitRadio->isChecked());
        }
        dialog->okButton->click();
      }});
      frame_->navigation()->clickSet();
      EXPECT_EQ(script.seen(), std::vector<std::string>{"settingWnd"});
      const auto messages = stores();
      ASSERT_EQ(messages.size(), 3u);
      bo::common::Json_Document close;
      ASSERT_TRUE(close.parse(messages[1].payload));
      // The case that matters is no tray with "false" stored: the page shows exit as checked, yet
      // OK must write "false" back, or the user would lose the choice on a desktop that has a
      // tray.
      EXPECT_EQ(close.get_string(L"close_for_exit"), stored ? L"true" : L"false");
    }
  }
}

TEST_F(ShellDialogs, SettingsShowTheConfiguredChoicesAndOpenFoldersAsFileUrls) {
  // Blanks and both kinds of quotes in one name: they must pass unharmed through the JSON text,
  // the label and the file URL.
  const fs::path folder = aro::test::make_temp_subdir("set") / "my \"works\" 'mv'";
  fs::create_directories(folder);
  // The folder text as the configuration store holds it (JSON-escaped).
  std::string escaped;
  // Puts a backslash before each quote and backslash, so that \"works\" stands in the JSON where
  // the folder has \"works\" without them.
  for (char ch : folder.string()) {
    if (ch == '"' || ch == '\\') escaped += '\\';
    escaped += ch;
  }
  answerConfig(bo::common::to_wide("{\"path_user_data_save_mv\":\"" + escaped +
                                   "\",\"path_user_data_save_enhangce\":\"/no/such/folder\"}"));
  gui::Config::instance().put(L"{\"autorun\":\"true\",\"close_for_exit\":\"true\"}", false);
  // Takes the file URLs the page hands to the desktop, so the test can look at them and no file
  // manager opens.
  shell_test::Url_Recorder urls({"file"});
  settingWnd dialog(frame_.get());
  EXPECT_TRUE(dialog.basicPage.autorunBox->isChecked());
  EXPECT_TRUE(dialog.basicPage.exitRadio->isChecked());
  // The row keeps the whole path apart from its label, whose text may be shortened with dots.
  // Opening the folder has to use the whole path.
  EXPECT_EQ(dialog.pathPage.rows[0].folderText.toStdString(), folder.string());
  EXPECT_TRUE(dialog.pathPage.rows[0].folder->text().contains(QStringLiteral("...")) ||
              dialog.pathPage.rows[0].folder->text().toStdString() == folder.string());
  EXPECT_TRUE(dialog.pathPage.rows[3].button->isHidden());

  dialog.pathPage.rows[0].button->click();
  ASSERT_EQ(urls.urls().size(), 1u);
  EXPECT_EQ(urls.urls()[0], QUrl::fromLocalFile(QString::fromStdString(folder.string())));
  // Turning the URL back into a path must give the same name, which shows that its special
  // characters were escaped just once.
  EXPECT_EQ(urls.urls()[0].toLocalFile().toStdString(), folder.string());
  // A folder that does not exist, or a file, is not handed on.
  dialog.pathPage.rows[1].button->click();
  EXPECT_FALSE(PathPage::openFolder(QString::fromStdString((folder / "f").string())));
  // Still the one URL from the first click: neither the missing folder of row 1 nor the refused
  // path added another.
  EXPECT_EQ(urls.urls().size(), 1u);

  // Tabs show one page at a time.
  dialog.pathTab->click();
  // The dialog itself is never shown in this test, so isVisible() would be false for every page;
  // isVisibleTo() tells whether a page would show together with the dialog.
  EXPECT_TRUE(dialog.pathPage.isVisibleTo(&dialog));
  EXPECT_FALSE(dialog.basicPage.isVisibleTo(&dialog));
  dialog.hotKeyTab->click();
  EXPECT_TRUE(dialog.hotKeyPage.isVisibleTo(&dialog));
  EXPECT_FALSE(dialog.pathPage.isVisibleTo(&dialog));
}

// What each tab shows a person: the start and close choices, the picture
// of the hot keys (whole, inside the page) and the three save folders.
TEST_F(ShellDialogs, EverySettingsTabShowsWhatItLists) {
  // Gives the widgets the test skin, from which the hot-key picture comes. The root is shared by
  // the whole program, so it is set back to empty at the end of the test.
  setSkinRoot(QStringLiteral(ARO_TEST_SKIN_ROOT));
  answerConfig(
      L"{\"path_user_data_save_mv\":\"/data/mv\",\"path_user_data_save_enhangce\":"
      L"\"/data/embellish\",\"path_user_data_save_Clipsplit\":\"/data/cut\"}");
  settingWnd dialog(frame_.get());
  // Unlike the test before, this one asks isVisible(), which needs the dialog to be on screen.
  dialog.show();

  dialog.basicTab->click();
  for (QWidget* w : std::initializer_list<QWidget*>{
           dialog.basicPage.startupLabel, dialog.basicPage.autorunBox, dialog.basicPage.closeLabel,
           dialog.basicPage.trayRadio, dialog.basicPage.exitRadio})
    EXPECT_TRUE(w->isVisible()) << w->objectName().toStdString();

  dialog.hotKeyTab->click();
  const QLabel* keys = dialog.hotKeyPage.picture;
  // A picture that was not found leaves a null pixmap, and the label would then be there but
  // blank.
  ASSERT_FALSE(keys->pixmap(Qt::ReturnByValue).isNull());
  EXPECT_GT(keys->width(), 100);
  EXPECT_TRUE(dialog.hotKeyPage.rect().contains(keys->geometry()));
  EXPECT_TRUE(keys->isVisible());

  dialog.pathTab->click();
  const char* const kinds[3] = {"图片MV", "美化视频", "剪辑视频"};
  const char* const folders[3] = {"/data/mv", "/data/embellish", "/data/cut"};
  // Ties each row number to its kind and its configuration key: row 0 is the picture videos, row 1
  // the embellished ones and row 2 the cut ones. These paths are short enough to be shown whole.
  for (int i = 0; i < 3; ++i) {
    const PathPage::Row& row = dialog.pathPage.rows[i];
    EXPECT_TRUE(row.kind->isVisible() && row.folder->isVisible() && row.button->isVisible()) << i;
    EXPECT_EQ(row.kind->text(), QString::fromUtf8(kinds[i]));
    EXPECT_EQ(row.folder->text(), QString::fromUtf8(folders[i]));
    EXPECT_EQ(row.folder->toolTip(), QString::fromUtf8(folders[i]));
  }
  // The joined videos' row is not offered.
  EXPECT_FALSE(dialog.pathPage.rows[3].kind->isVisible());
  setSkinRoot(QString());
}

// A long save folder shows as much as its label holds, in the label's own
// font, with its last folder's name kept; the whole path is its tool tip.
TEST_F(ShellDialogs, ALongSaveFolderShowsWhatFitsAndItsEnd) {
  setSkinRoot(QStringLiteral(ARO_TEST_SKIN_ROOT));
  const QString longFolder =
      QStringLiteral("/home/someone/Videos/holidays/summer-2026-by-the-sea/edited/最后的作品");
  answerConfig(L"{\"path_user_data_save_mv\":\"" + longFolder.toStdWString() + L"\"}");
  settingWnd dialog(frame_.get());
  dialog.show();
  dialog.pathTab->click();
  const QLabel* label = dialog.pathPage.rows[0].folder;
  const QString shown = label->text();
  EXPECT_EQ(label->toolTip(), longFolder);
  // Measured with the label's own font, since a limit in characters would not fit a path that
  // mixes Latin and Chinese letters.
  EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->width());
  // The shortening takes out the middle: the start of the path and the slash with the last
  // folder's name both stay.
  EXPECT_TRUE(shown.endsWith(QStringLiteral("/最后的作品"))) << shown.toStdString();
  EXPECT_TRUE(shown.startsWith(QStringLiteral("/home/"))) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QStringLiteral("..."))) << shown.toStdString();
  setSkinRoot(QString());
}

// Only levels 1 to 4 offer an upgrade; anything else, also text that is not a number, counts as up
// to date. Level 1 is the forced one: it has no button for later.
TEST_F(ShellDialogs, UpgradeAnswerViewsByLevel) {
  const struct {
    std::string level;
    bool up_to_date;
    bool later_shown;
  } cases[] = {
      {"0", true, true},   {"5", true, true},  {"x", true, true},  {"-1", true, true},
      {"1", false, false}, {"2", false, true}, {"3", false, true}, {"4", false, true},
  };
  for (const auto& c : cases) {
    // Given an answer, the dialog builds its view at once and never runs its own loop, so the test
    // can read the widgets directly. The flag is up as long as the object lives.
    checkUpgradeWnd dialog(frame_.get(), answer(c.level));
    EXPECT_TRUE(g_checkUpgradeWndOpen);
    const std::string text = dialog.textLabel()->text().toStdString();
    if (c.up_to_date) {
      EXPECT_EQ(text, "您的Aro已经是最新版本，无需更新！") << c.level;
      EXPECT_TRUE(dialog.upgradeButton()->isHidden()) << c.level;
      EXPECT_EQ(dialog.laterButton()->text().toStdString(), "确定") << c.level;
      EXPECT_EQ(dialog.versionLabel()->text().toStdString(), "版本：2.0.1.1200") << c.level;
    } else {
      EXPECT_EQ(text, "更新说明") << c.level;
      EXPECT_FALSE(dialog.upgradeButton()->isHidden()) << c.level;
      EXPECT_EQ(dialog.laterButton()->text().toStdString(), "下次再说") << c.level;
    }
    EXPECT_EQ(!dialog.laterButton()->isHidden(), c.later_shown) << c.level;
  }
  // The last dialog of the loop is gone by now, so its destructor must have lowered the flag.
  EXPECT_FALSE(g_checkUpgradeWndOpen);
  // The answer was pushed: no query of its own.
  EXPECT_TRUE(upgradeCommands().empty());

  // The mark @@@###&&& in a description stands for the running version. It is replaced wherever it
  // occurs, and the markup around it stays.
  checkUpgradeWnd twice(frame_.get(), answer("2", "<b>@@@###&&&</b> then @@@###&&&"));
  EXPECT_EQ(twice.textLabel()->text().toStdString(), "<b>2.0.1.1200</b> then 2.0.1.1200");
}

// The search goes on behind the text just put in. So replacing "@" by "@@" ends after two hits
// instead of finding its own output again, and "xxx" with "xx" to "y" gives "yx" with one hit. An
// empty pattern matches nothing, as it could otherwise match for ever.
TEST_F(ShellDialogs, ReplaceAllSearchesOnAfterEachCopy) {
  const struct {
    std::string text, pattern, replacement, result;
    int count;
  } cases[] = {
      {"a@b@c", "@", "@@", "a@@b@@c", 2},
      {"xxx", "xx", "y", "yx", 1},
      {"none", "z", "q", "none", 0},
      {"abc", "", "q", "abc", 0},
  };
  // A copy, because replaceAll changes the text in place and the table is const.
  for (auto c : cases) {
    EXPECT_EQ(replaceAll(c.text, c.pattern, c.replacement), c.count) << c.result;
    EXPECT_EQ(c.text, c.result);
  }
}

// Follows the two ways a query can end: notice 200 brings the answer as a pointer to its text,
// while notice 202 brings an error number, of which 2 means that the query failed.
TEST_F(ShellDialogs, ManualCheckQueriesAndTakesThePushedAnswerOrTheError) {
  QNavigationWnd* bar = frame_->navigation();
  // The answer pushed while the dialog waits goes to it; no second dialog.
  int level = -100;
  Modal_Script script({[&](QDialog* d) {
    auto* dialog = qobject_cast<checkUpgradeWnd*>(d);
    ASSERT_NE(dialog, nullptr);
    const std::wstring pushed = answer("3");
    // The service reports from a thread of its own. The text is passed as a bare pointer, so it
    // has to stay alive while the notice is handled.
    shell_test::on_worker(
        [&] { bar->onUpgradeNotice(reinterpret_cast<std::intptr_t>(pushed.c_str()), 200); });
    // The notice comes from another thread, so the dialog changes only when the UI loop runs;
    // pumping here lets it take the answer.
    EXPECT_TRUE(pump_until([&] { return dialog->level() == 3; }));
    level = dialog->level();
    frame_->on_upgrade_action();  // open already: nothing more
    dialog->reject();
  }});
  bar->clickUpgrade();
  EXPECT_EQ(level, 3);
  // One dialog in all: the pushed answer went to the open one, and the second request while it was
  // open added none.
  EXPECT_EQ(script.seen(), std::vector<std::string>{"checkUpgradeWnd"});
  const auto commands = upgradeCommands();
  // Just one query was sent, by the manual check itself.
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].p3, 1);
  EXPECT_EQ(commands[0].p4, 3);

  // A query error shows the error view.
  std::string error_text;
  script.add([&](QDialog* d) {
    auto* dialog = qobject_cast<checkUpgradeWnd*>(d);
    shell_test::on_worker([&] { bar->onUpgradeNotice(2, 202); });
    EXPECT_TRUE(pump_until([&] { return !dialog->laterButton()->isHidden(); }));
    error_text = dialog->textLabel()->text().toStdString();
    EXPECT_EQ(dialog->laterButton()->text().toStdString(), "确定");
    dialog->laterButton()->click();
  });
  frame_->on_upgrade_action();
  EXPECT_EQ(error_text, "更新出错，可能网络访问有问题！");
  // Counts both halves of the test, since the script goes on recording after its first step.
  EXPECT_EQ(script.seen().size(), 2u);
}

// The basic service may fail a command at once, on its own thread, before
// the command's call returns: each upgrade dialog listens before it asks.
TEST_F(ShellDialogs, AFailureToldBeforeTheAskReturnsReachesTheUpgradeDialog) {
  QNavigationWnd* bar = frame_->navigation();
  // Reports the failure from inside the command's own call. A dialog that started to listen only
  // after this call had returned would never hear of it.
  host_.answer("service-name.basic.upgrade-command", [&](const aro::test::Recorded_Message& m) {
    const int event = m.p3 == 1 ? 2 : 4;  // the query, or the download, failed
    shell_test::on_worker([&] { bar->onUpgradeNotice(event, 202); });
    return 0;
  });

  std::string error_text;
  {
    // The script has its own scope, so that it is gone before the one for the download takes over.
    Modal_Script query({[&](QDialog* d) {
      auto* dialog = qobject_cast<checkUpgradeWnd*>(d);
      ASSERT_NE(dialog, nullptr);
      // The result is not checked here: if the error view never comes, the text compared below is
      // wrong and the test fails there, while the dialog is still closed.
      pump_until([&] { return !dialog->laterButton()->isHidden(); });
      error_text = dialog->textLabel()->text().toStdString();
      dialog->reject();
    }});
    bar->clickUpgrade();
  }
  EXPECT_EQ(error_text, "更新出错，可能网络访问有问题！");

  // The download's failure closes it with the error box (before a person
  // could see the dialog at all); a dialog that missed it would wait.
  Modal_Script download;
  // Only the first dialog gets a step. The download may fail before its dialog can be seen, so the
  // test can't count on a step for it.
  download.add([](QDialog* d) { qobject_cast<checkUpgradeWnd*>(d)->upgradeButton()->click(); });
  frame_->navigation()->onCheckUpgradeResult(new std::wstring(answer("2")));
  const std::vector<std::string> seen = download.seen();
  // Looks for the error box anywhere in the list instead of comparing the whole list, because
  // whether the download dialog was noted before it depends on timing.
  EXPECT_NE(
      std::find(seen.begin(), seen.end(), "WarningWnd::QWarningWnd: 升级出现错误，请稍后再试"),
      seen.end())
      << ::testing::PrintToString(seen);
}

// With no dialog waiting, the pushed answer opens one itself. Level 0 is up to date, so the only
// thing to press is the later button, which then reads OK.
TEST_F(ShellDialogs, PushedAnswerWithoutADialogOpensOneAndAnUpToDateAnswerOffersOk) {
  Modal_Script script({[](QDialog* d) {
    auto* dialog = qobject_cast<checkUpgradeWnd*>(d);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->level(), 0);
    dialog->laterButton()->click();
  }});
  const std::wstring pushed = answer("0");
  shell_test::on_worker([&] {
    frame_->navigation()->onUpgradeNotice(reinterpret_cast<std::intptr_t>(pushed.c_str()), 200);
  });
  // Both conditions are needed: the flag is also down before the dialog opens, so on its own it
  // would end the wait too early.
  EXPECT_TRUE(pump_until([&] { return !script.seen().empty() && !g_checkUpgradeWndOpen; }));
  EXPECT_EQ(script.seen(), std::vector<std::string>{"checkUpgradeWnd"});
}

// Refusing a forced upgrade, level 1, closes the whole program. The order is checked from within
// the save: the window must be hidden and the exit flag set before the configuration is written.
TEST_F(ShellDialogs, ClosingAForcedUpgradeEndsTheProgramInOrderWith773) {
  bool saved_while_hidden = false;
  host_.answer("service-name.basic.save-config-file", [&](const aro::test::Recorded_Message&) {
    saved_while_hidden = !frame_->isVisible() && KGloble::ui_exited.load();
    return 0;
  });
  Modal_Script script({[](QDialog* d) { qobject_cast<checkUpgradeWnd*>(d)->clickClose(); }});
  const std::wstring pushed = answer("1");
  // Closing ends the event loop, so the dialog is opened from inside a running one; its return
  // value is the exit code, which tells a refused upgrade from a normal end.
  const int code =
      runEventLoop([&] { frame_->navigation()->onCheckUpgradeResult(new std::wstring(pushed)); });
  EXPECT_EQ(code, kRefusedUpgradeExitCode);
  EXPECT_TRUE(saved_while_hidden);
  EXPECT_EQ(script.seen(), std::vector<std::string>{"checkUpgradeWnd"});
}

// The same click as in the test before, but with level 2: nothing is saved and the exit flag stays
// down.
TEST_F(ShellDialogs, ClosingAnOptionalUpgradeOnlyClosesTheDialog) {
  Modal_Script script({[](QDialog* d) { qobject_cast<checkUpgradeWnd*>(d)->clickClose(); }});
  frame_->navigation()->onCheckUpgradeResult(new std::wstring(answer("2")));
  EXPECT_EQ(script.seen().size(), 1u);
  EXPECT_EQ(host_.count("service-name.basic.save-config-file"), 0u);
  EXPECT_FALSE(KGloble::ui_exited.load());
}

// The steps run in the order in which the dialogs appear: the offer, the download, then the error
// box.
TEST_F(ShellDialogs, UpgradeNowOpensTheDownloadWhichFollowsProgressAndFailsWithABox) {
  int progress = -100;
  Modal_Script script;
  script.add([](QDialog* d) { qobject_cast<checkUpgradeWnd*>(d)->upgradeButton()->click(); });
  script.add([&](QDialog* d) {
    auto* download = qobject_cast<upgradeDownloadWnd*>(d);
    ASSERT_NE(download, nullptr);
    EXPECT_EQ(download->level(), 2);
    // Notice 201 carries the progress in percent as a plain number, not a pointer.
    shell_test::on_worker([&] { frame_->navigation()->onUpgradeNotice(40, 201); });
    EXPECT_TRUE(pump_until([&] { return download->progressBar()->value() == 40; }));
    progress = download->progressBar()->value();
    // Event 4 is a failed download: the error box, then the dialog closes.
    shell_test::on_worker([&] { frame_->navigation()->onUpgradeNotice(4, 202); });
  });
  // Closes the error box. Without this step the box would wait for a person.
  script.add(Modal_Script::accept());
  frame_->navigation()->onCheckUpgradeResult(new std::wstring(answer("2")));
  EXPECT_EQ(progress, 40);
  EXPECT_EQ(script.seen(),
            (std::vector<std::string>{"checkUpgradeWnd", "upgradeDownloadWnd",
                                      "WarningWnd::QWarningWnd: 升级出现错误，请稍后再试"}));
  const auto commands = upgradeCommands();
  // A download that fails sends no cancel after its start, as there is nothing left to stop.
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].p3, 2);
  EXPECT_EQ(commands[0].p4, 0);
  // A failed download leaves the program running; ending it is tied to cancelling, which the next
  // test covers.
  EXPECT_FALSE(KGloble::ui_exited.load());
}

// Cancelling ends the program for levels 1 and 2 but not for 3. Opening the download sends the
// first command and the cancel button the second, so there are two in each case.
TEST_F(ShellDialogs, CancellingTheDownloadOfAForcedUpgradeEndsTheProgram) {
  const struct {
    int level;
    bool ends;
  } cases[] = {{1, true}, {2, true}, {3, false}};
  for (const auto& c : cases) {
    // An earlier case that ended the program has left the flag set and its frame closed, so each
    // case starts with the flag down and a new frame.
    KGloble::ui_exited.store(false);
    makeFrame();
    host_.clear();
    Modal_Script script({[](QDialog* d) { qobject_cast<upgradeDownloadWnd*>(d)->clickCancel(); }});
    auto open = [&] { frame_->navigation()->onShowUpgradeDownloadWnd(c.level); };
    // A case that ends the program needs a loop to quit, and its exit code is the normal 0, not
    // the one for a refused upgrade. In the other case the call simply returns when the dialog
    // closes.
    if (c.ends) {
      EXPECT_EQ(runEventLoop(open), 0) << c.level;
    } else {
      open();
    }
    const auto commands = upgradeCommands();
    ASSERT_EQ(commands.size(), 2u) << c.level;
    EXPECT_EQ(commands[1].p3, 3) << c.level;
    EXPECT_EQ(host_.count("service-name.basic.save-config-file"), c.ends ? 1u : 0u) << c.level;
  }
}

TEST_F(ShellDialogs, UnsavedWorkTurnsUpgradeNowIntoAWarning) {
  // Makes the frame report unsaved work, which the dialog asks about when the upgrade button is
  // pressed.
  frame_->setMaterialProbe([] { return true; });
  Modal_Script script({[](QDialog* d) {
    auto* dialog = qobject_cast<checkUpgradeWnd*>(d);
    dialog->upgradeButton()->click();
    // The press must not close the dialog: it stays and swaps its upgrade button for the choices
    // to pause or to leave the project.
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->pauseButton()->isHidden());
    EXPECT_FALSE(dialog->quitProjectButton()->isHidden());
    EXPECT_TRUE(dialog->upgradeButton()->isHidden());
    EXPECT_NE(dialog->textLabel()->text().toStdString().find("您的作品尚未保存"),
              std::string::npos);
    dialog->pauseButton()->click();
  }});
  frame_->navigation()->onCheckUpgradeResult(new std::wstring(answer("2")));
  EXPECT_EQ(script.seen().size(), 1u);
  // Pausing closes the dialog without starting the download, so the unsaved work is left alone.
  EXPECT_TRUE(upgradeCommands().empty());
}

TEST_F(ShellDialogs, EachDialogOpensOnlyOnce) {
  Modal_Script script;
  // While the about dialog is open, both the tray's and the menu's way to it must do nothing. Were
  // a second one opened, it would take the next step of the script and appear in the list below.
  script.add([&](QDialog* d) {
    frame_->on_about_action();
    frame_->navigation()->clickAbout();
    d->reject();
  });
  script.add([&](QDialog* d) {
    frame_->navigation()->clickSet();
    d->reject();
  });
  // Returns only when the about dialog has closed, so the settings dialog opens after it and not
  // on top of it.
  frame_->on_about_action();
  frame_->navigation()->clickSet();
  EXPECT_EQ(script.seen(), (std::vector<std::string>{"aboutAroWnd", "settingWnd"}));
  EXPECT_FALSE(g_aboutWndOpen);
  EXPECT_FALSE(g_settingWndOpen);
}

}  // namespace
