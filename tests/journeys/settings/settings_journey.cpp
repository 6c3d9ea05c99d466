// The settings dialog as a person meets it: the basic tab's start and close
// choices (kept by 保存, not by 退出; on a desktop without a tray, as here,
// closing ends the program and the page says why), the picture of the hot
// keys, and the folders the three kinds of work are saved to, each opening
// in the desktop's file manager.

#include <gtest/gtest.h>

#include <string>

#include "tests/journeys/driver/journey.h"

namespace aro::journey {
namespace {

class SettingsJourney : public Journey {
 protected:
  Program_Options options() override { return recording_opener(folder(), opened()); }
  fs::path opened() { return folder() / "opened.txt"; }

  void open_settings() {
    app().click("set_lable");
    app().wait_shown("CustomMenu");
    app().key("Down", "CustomMenu");
    app().key("Return", "CustomMenu");
    app().wait_shown("class=settingWnd");
  }
};

TEST_F(SettingsJourney, EveryTabShowsWhatItLists) {
  open_settings();

  // Basic: start with the desktop, and what closing the window does.
  const struct {
    const char* name;
    const char* text;
  } basic[] = {
      {"label_auto_run_settingWnd", "启动设置"},
      {"check_auto_run_settingWnd", "开机自动启动程序"},
      {"label_close_action_settingWnd", "关闭应用程序"},
      {"radio_close_to_panel_settingWnd", "最小化到托盘"},
      {"radio_close_to_exit_settingWnd", "退出应用程序"},
  };
  for (const auto& b : basic) EXPECT_EQ(app().text(b.name), b.text) << b.name;
  // No tray here: the window cannot go there, so closing it ends the
  // program, and the page says so.
  EXPECT_FALSE(app().widget("radio_close_to_panel_settingWnd").enabled);
  EXPECT_TRUE(app().widget("radio_close_to_exit_settingWnd").checked);
  EXPECT_EQ(app().text("label_no_tray_settingWnd"), "桌面没有系统托盘，关闭窗口时将退出程序");

  // Hot keys: one picture, whole and not blank.
  app().click("hotkey_tab_btn_settingWnd");
  const Widget keys = app().widget("label_hotkey_settingWnd");
  EXPECT_TRUE(keys.picture);
  EXPECT_EQ(keys.shown_width, keys.width);
  EXPECT_EQ(keys.shown_height, keys.height);
  EXPECT_GT(app().colours("label_hotkey_settingWnd"), 20);

  // Folders: the three kinds, each with its folder and a button opening it.
  app().click("path_tab_btn_settingWnd");
  const struct {
    const char* kind;
    const char* kind_text;
    const char* folder;
    const char* button;
  } rows[] = {
      {"label_subtitle_mv_settingWnd", "图片MV", "label_path_mv_settingWnd", "btn_mv_settingWnd"},
      {"label_subtitle_embelish_settingWnd", "美化视频", "label_path_embelish_settingWnd",
       "btn_embelish_settingWnd"},
      {"label_subtitle_clip_settingWnd", "剪辑视频", "label_path_clip_settingWnd",
       "btn_clip_settingWnd"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.kind_text);
    EXPECT_EQ(app().text(r.kind), r.kind_text);
    // The whole folder is the tip: the kind's folder in the work root. The
    // label shows its beginning and its last folders, joined by "..." where
    // it does not fit.
    const Widget folder = app().widget(r.folder);
    EXPECT_EQ(fs::path(folder.tip), app().work_root() / r.kind_text);
    const std::size_t cut = folder.text.find("...");
    if (cut == std::string::npos) {
      EXPECT_EQ(folder.text, folder.tip);
    } else {
      const std::string head = folder.text.substr(0, cut);
      const std::string tail = folder.text.substr(cut + 3);
      EXPECT_GE(head.size(), std::string("/tmp/").size()) << folder.text;
      EXPECT_EQ(folder.tip.rfind(head, 0), 0u) << folder.text;
      // Whole folders from the end, the kind's own last.
      EXPECT_EQ(tail.rfind('/' + std::string(r.kind_text)),
                tail.size() - std::string(r.kind_text).size() - 1)
          << folder.text;
      EXPECT_EQ(folder.tip.substr(folder.tip.size() - tail.size()), tail) << folder.text;
      EXPECT_EQ(tail.front(), '/') << folder.text;
    }
    EXPECT_EQ(app().text(r.button), "打开文件夹");
    fs::remove(opened());
    app().click(r.button);
    app().wait_until("the folder is opened", [&] { return fs::exists(opened()); });
    EXPECT_EQ(opened_paths(opened()), folder.tip + "\n");
  }
  // The joined videos' row is not offered.
  EXPECT_FALSE(app().shown("label_subtitle_join_settingWnd"));
  EXPECT_FALSE(app().shown("btn_join_settingWnd"));
}

TEST_F(SettingsJourney, SaveKeepsTheChoicesAndExitDropsThem) {
  open_settings();
  EXPECT_FALSE(app().widget("check_auto_run_settingWnd").checked);
  app().click("check_auto_run_settingWnd");
  app().click("btn_cancel_settingWnd");
  app().wait_gone("class=settingWnd");
  open_settings();
  EXPECT_FALSE(app().widget("check_auto_run_settingWnd").checked);

  app().click("check_auto_run_settingWnd");
  app().click("btn_ok_settingWnd");
  app().wait_gone("class=settingWnd");
  open_settings();
  EXPECT_TRUE(app().widget("check_auto_run_settingWnd").checked);
  app().click("btn_cancel_settingWnd");
}

}  // namespace
}  // namespace aro::journey
