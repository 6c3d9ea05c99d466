#pragma once
// The real program under a journey: a copy of Aro with its five plug-ins,
// res/ and skin/ in a folder of its own, a private home, the simulator's
// addresses, on the journey's X display, worked through its widgets only.
// A module that only journeys copy beside it (the journey agent) takes the
// commands below and sends input through the window system, as a person's
// mouse and keyboard would.
//
// Every step waits (bounded) for what a person would wait for and throws
// Journey_Error with what went wrong; the fixture (journey.h) then saves a
// screenshot and the shown widgets.
//
// Selectors (the full grammar is in agent/widget_finder.h):
//   "QNavigationWnd_btnDynamicPhoto"          an object name
//   "text=添加"                               the text a widget shows
//   "class=QFileDialog/fileNameEdit"          a path: a widget inside another
//   "class=QPushButton&text=保存&nth=1"       terms joined by '&'
// Only shown widgets match.
//
//   app.click("QNavigationWnd_btnDynamicPhoto");
//   app.wait_shown("photoMvWidget");
//   app.click("text=添加");
//   app.choose_files({photo1, photo2});        // the open-file dialog
//   app.drop("stripArea", {clip});             // files from a file manager
//   app.type_into("nameEdit", "我的作品");
//   app.key("Delete");
//   EXPECT_EQ(app.text("timeLabel"), "00:00:02");

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class QJsonObject;

namespace aro::journey {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// A step that could not be done; the message says what the screen lacked.
class Journey_Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The bound of every wait for the screen: long enough for a loaded machine,
// never waited out when things go right.
constexpr milliseconds kScreenWait{20000};

// What a person sees of one widget.
struct Widget {
  std::string class_name;
  std::string name;  // the object name
  std::string text;  // what it shows (button, label, field, window title)
  std::string tip;
  bool visible = false;
  bool enabled = false;
  bool focus = false;
  bool checked = false;
  bool picture = false;                     // a label's picture or a button's icon
  int x = 0, y = 0, width = 0, height = 0;  // on the screen
  int shown_width = 0, shown_height = 0;    // the part not cut away by parents
  std::vector<std::string> items;           // a list's or a box's entries
  // A list's or a table's rows: the text of each shown column.
  std::vector<std::vector<std::string>> rows;
  // The tip a pointer resting on each of those cells brings up.
  std::vector<std::vector<std::string>> row_tips;
};

// What a person sees wrong on the shown windows: buttons that show neither
// words nor a picture, and words that do not fit their control; one line
// each naming the widget (empty when all is well).
struct Look {
  std::vector<std::string> blank;
  std::vector<std::string> clipped;
};

struct Click {
  std::string button = "left";         // "left", "right", "middle"
  int clicks = 1;                      // 2: a double click
  std::optional<int> x, y;             // in the widget; default: its middle
  std::vector<std::string> modifiers;  // "ctrl", "shift", "alt"
};

struct Program_Options {
  std::vector<std::string> arguments;  // after the program name
  // Added to deployment.json, over the simulator's addresses and the
  // journey's own places: "work_root" (home()/Documents/Aro, where a person
  // with only a home folder gets it) and "peer_block_name" (a block of this
  // program's own).
  std::map<std::string, std::string> settings;
  std::map<std::string, std::string> environment;  // added to the program's
  // Folders the program finds empty and on a read-only disk, folders whose
  // disk is full, and folders on a small empty disk that a save fills
  // (read_only_mount.h; read_only_mounts_possible() says whether it can).
  std::vector<fs::path> read_only_folders;
  std::vector<fs::path> full_folders;
  std::vector<fs::path> small_folders;
};

class Agent_Connection;

class Program {
 public:
  // folder: the journey's own folder (the program, its home and its
  // files go there); display: the X display to show on.
  Program(fs::path folder, std::string display);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Copies the program, starts it and waits until its main window shows.
  void start(const Program_Options& options = {});
  // Ends the process as a desktop's logout does (SIGTERM), then SIGKILL
  // after a bound. Idempotent.
  void stop();
  bool running();
  // What was wrong with the way the program ended, empty when nothing was:
  // it must end by itself, or at stop() within the bound, with status 0,
  // and take the shared block it made with it. Every run since the
  // Program was made (or since take_ending_fault()) is judged, each fault
  // naming its run ("run 1: it ended by signal 6 (Aborted)"). Read after
  // stop().
  std::string ending_fault() const { return ending_fault_; }
  // ending_fault(), which is then forgotten: for a journey that makes a
  // run end badly on purpose.
  std::string take_ending_fault();

  // --- Reading the screen (never waits) ---
  std::vector<Widget> find_all(const std::string& selector);
  bool shown(const std::string& selector);  // exactly one match is shown
  // Every shown widget of every shown window, one indented line each.
  std::string screen_text();
  // The shown windows, the modal one and the one with the keyboard.
  std::string windows_text();
  // Every visible control of every shown window, walked as a person looks.
  Look look();

  // --- Waiting (bounded; throws on time-out) ---
  Widget widget(const std::string& selector, milliseconds timeout = kScreenWait);
  std::string text(const std::string& selector, milliseconds timeout = kScreenWait);
  void wait_shown(const std::string& selector, milliseconds timeout = kScreenWait);
  void wait_gone(const std::string& selector, milliseconds timeout = kScreenWait);
  void wait_text(const std::string& selector, const std::string& text,
                 milliseconds timeout = kScreenWait);
  // what: said in the error ("the strip shows 3 photos").
  void wait_until(const std::string& what, const std::function<bool()>& condition,
                  milliseconds timeout = kScreenWait);

  // --- Acting (each waits until its widget is shown and enabled) ---
  void click(const std::string& selector, const Click& how = {});
  void double_click(const std::string& selector);
  void right_click(const std::string& selector);
  void hover(const std::string& selector);
  // Hovers a point of the widget (x, y in it): a row of a table.
  void hover(const std::string& selector, int x, int y);
  // Presses the left button on `from`, moves with it held onto `to` (its
  // middle, or the point `at` gives in it) and releases there.
  void drag(const std::string& from, const std::string& to, const Click& at = {});
  // Keys as Qt writes them: "Return", "Delete", "Ctrl+A", "Esc". To the
  // window with the keyboard, or to the window of `selector`.
  void key(const std::string& keys, const std::string& selector = "");
  // Characters typed on the keyboard (any script) into the focused widget.
  void type(const std::string& text, const std::string& selector = "");
  // Clicks a field, waits for the caret, selects what is in it and types.
  void type_into(const std::string& selector, const std::string& text);
  // Drops files from a file manager onto the widget; throws when the
  // program refuses the drag there.
  void drop(const std::string& selector, const std::vector<fs::path>& files);
  // Answers the open-file dialog that is showing (or about to): types the
  // files into its name field and presses Enter, then waits until it goes.
  void choose_files(const std::vector<fs::path>& files, milliseconds timeout = kScreenWait);
  void cancel_file_dialog(milliseconds timeout = kScreenWait);

  // --- The preview of an editing screen ---
  // Pauses the preview (when it plays) and moves it to `seconds` of its
  // `total_seconds` with a click on its progress bar, as a person does
  // before placing a caption or an effect there; returns once the preview
  // is paused and its position shows that second.
  void pause_preview_at(double seconds, double total_seconds);

  // --- Pictures (PNG files in the journey's folder) ---
  fs::path screenshot(const std::string& name);
  fs::path grab(const std::string& selector, const std::string& name);
  // The number of colours in a widget's picture (up to 1000): 1 is blank.
  int colours(const std::string& selector);

  // --- Places ---
  const fs::path& folder() const { return folder_; }
  fs::path app_folder() const { return folder_ / "app"; }
  fs::path home() const { return folder_ / "home"; }
  fs::path data_folder() const { return folder_ / "data"; }  // XDG_DATA_HOME
  fs::path log_file() const { return app_folder() / "Aro.log"; }
  fs::path output_file() const { return folder_ / "aro.out"; }  // stdout and stderr
  fs::path work_root() const { return home() / "Documents" / "Aro"; }
  // The name of the program's shared block (peer_block_name).
  const std::string& block_name() const { return block_name_; }
  pid_t pid() const { return pid_; }

  // The last lines of the program's log and of its output.
  std::string log_tail(int lines = 40);

 private:
  // One command to the agent and its answer; throws when the program
  // does not answer.
  QJsonObject command(const QJsonObject& request);
  // An input command, repeated (bounded) while the agent refuses it (the
  // widget covered, a modal window in front); throws with the last refusal.
  QJsonObject act(const QJsonObject& request, milliseconds timeout);
  std::vector<Widget> find_now(const std::string& selector, std::string* error);
  void wait_for_input(const std::string& selector, milliseconds timeout);
  void copy_program();
  void spawn(const Program_Options& options);
  std::string died_text();
  // Called once the process is gone: judges how it ended.
  void judge_ending(bool killed);

  fs::path folder_;
  std::string display_;
  std::string block_name_;
  pid_t pid_ = -1;
  int exit_status_ = 0;
  bool started_ = false;
  bool judged_ = false;
  int runs_ = 0;
  // How long stop() waits after SIGTERM before it calls the run a hang.
  milliseconds stop_wait_{0};
  std::string ending_fault_;
  int listener_ = -1;
  std::unique_ptr<Agent_Connection> agent_;
};

}  // namespace aro::journey
