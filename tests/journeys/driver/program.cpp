/*
 * Runs the program as a child process in a journey's folder and drives it over a Unix socket.
 * Starting it copies the program, writes its settings, listens, forks, and returns once the agent
 * has connected and answered and the main frame shows. Input such as clicks goes through act,
 * which repeats a refused request until its time is over; questions about widgets go through
 * find_now, which asks once, and wait_until polls on top of that. The process id, the connection
 * and the exit status are shared state, and running is where a program that ended by itself is
 * noticed. The end of each run is judged once, and its faults gather until take_ending_fault hands
 * them out.
 */
#include "tests/journeys/driver/program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "tests/journeys/driver/last_words.h"
#include "tests/journeys/driver/read_only_mount.h"
#include "tests/journeys/driver/sweeper.h"
#include "tests/journeys/driver/time_limit.h"
#include "tests/support/guarded_environment.h"
#include "tests/support/sitesim_fixture.h"
#include "tests/support/test_env.h"

namespace aro::journey {
namespace {

// Used for three waits of start in turn, each with the full time: the connection, the first
// answered ping and the main frame.
constexpr milliseconds kConnectWait{30000};
// Longer than the agent's own bound on the window thread.
constexpr milliseconds kAnswerWait{40000};
// The program's own bound on its orderly stop after SIGTERM (the default
// of "signal_stop_deadline_ms"), past which it ends itself; a stop that
// outlasts it by the margin (room for a loaded machine) is a hang.
constexpr milliseconds kProgramStopBound{5000};
// With the default bound a stop may take 5000 + 7000 ms, so 12 s, before the program is killed.
constexpr milliseconds kStopMargin{7000};
// The pause between two tries of a wait. While start waits for the agent it sleeps four times as
// long, 100 ms, but in a poll that a connection cuts short.
constexpr milliseconds kPoll{25};

QString q(const std::string& s) { return QString::fromStdString(s); }

// A missing key, or a value that is not a string, gives an empty string; numbers are not turned
// into text.
std::string s(const QJsonValue& v) { return v.toString().toStdString(); }

// Drops empty parts, so "a::b:" gives just "a" and "b".
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, separator)) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

// Feeds error messages, so a file that cannot be opened gives a note in its place and not an
// exception that would hide the real failure.
std::string tail_of(const fs::path& file, int lines) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return "(no " + file.filename().string() + ")\n";
  std::vector<std::string> all;
  std::string line;
  while (std::getline(in, line)) all.push_back(line);
  std::string out;
  // The comparison comes before the subtraction because the sizes are unsigned: 3 lines with 60
  // asked for would wrap round to a huge start. With 10 lines and 4 asked for, it starts at index
  // 6.
  const std::size_t from = all.size() > static_cast<std::size_t>(lines) ? all.size() - lines : 0;
  for (std::size_t i = from; i < all.size(); ++i) out += all[i] + "\n";
  return out;
}

// Reads one widget of an agent's answer. Keys that are missing become empty text, false, 0 or an
// empty list, so answers that carry fewer fields can use it too.
Widget widget_of(const QJsonObject& o) {
  Widget w;
  w.class_name = s(o["class"]);
  w.name = s(o["name"]);
  w.text = s(o["text"]);
  w.tip = s(o["tip"]);
  w.visible = o["visible"].toBool();
  w.enabled = o["enabled"].toBool();
  w.focus = o["focus"].toBool();
  w.checked = o["checked"].toBool();
  w.picture = o["picture"].toBool();
  w.x = o["x"].toInt();
  w.y = o["y"].toInt();
  w.width = o["width"].toInt();
  w.height = o["height"].toInt();
  w.shown_width = o["shown_width"].toInt();
  w.shown_height = o["shown_height"].toInt();
  for (const QJsonValue& item : o["items"].toArray()) w.items.push_back(s(item));
  // A row without cells is kept as an empty row, so that the row numbers still match those of the
  // answer.
  auto table = [](const QJsonValue& rows) {
    std::vector<std::vector<std::string>> out;
    for (const QJsonValue& row : rows.toArray()) {
      out.emplace_back();
      for (const QJsonValue& cell : row.toArray()) out.back().push_back(s(cell));
    }
    return out;
  };
  w.rows = table(o["rows"]);
  w.row_tips = table(o["row_tips"]);
  return w;
}

std::string brief(const Widget& w) {
  std::string text = w.class_name;
  if (!w.name.empty()) text += " #" + w.name;
  if (!w.text.empty()) text += " \"" + w.text + "\"";
  return text;
}

// An empty selector is left out of the request and not sent as an empty string; key and type count
// on this when they are called without a widget.
QJsonObject with_selector(const char* command, const std::string& selector) {
  QJsonObject request{{"command", command}};
  if (!selector.empty()) request["selector"] = q(selector);
  return request;
}

std::string seconds_of(milliseconds timeout) {
  return std::to_string(timeout.count() / 1000.0).substr(0, 4) + " s";
}

// Copies beside the target and renames over it: a run before this one may
// still execute or map the old file (the crash report a crashed run
// starts from the program's own file), which a copy onto it would fail at
// (text file busy) or change under it.
void replace_file(const fs::path& from, const fs::path& to) {
  // The fresh copy lies in the target's own folder because a rename works only within one file
  // system. Overwriting clears away a ".new" that an interrupted copy left.
  const fs::path fresh = to.string() + ".new";
  fs::copy_file(from, fresh, fs::copy_options::overwrite_existing);
  fs::rename(fresh, to);
}

}  // namespace

// The test's end of the agent's socket: one JSON object per line each way.
class Agent_Connection {
 public:
  // Takes over the descriptor and closes it when destroyed; resetting agent_ is therefore how the
  // driver hangs up.
  explicit Agent_Connection(int fd) : fd_(fd) {}
  ~Agent_Connection() { ::close(fd_); }

  // Empty when the program did not answer in time or closed the socket.
  std::string exchange(const std::string& line, milliseconds timeout) {
    // The newline marks the end of the request. Compact JSON has none inside it, as a newline in a
    // string is written as an escape.
    const std::string out = line + "\n";
    std::size_t done = 0;
    while (done < out.size()) {
      // A send may take only part of the line, so the loop goes on from what is done. MSG_NOSIGNAL
      // turns a write to a closed socket into an error; otherwise SIGPIPE would end the whole
      // test.
      const ssize_t n = ::send(fd_, out.data() + done, out.size() - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return {};
      done += static_cast<std::size_t>(n);
    }
    // One deadline covers the whole answer, so an answer that trickles in piece by piece cannot
    // stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      // Looks at the bytes in hand before waiting for more: an earlier read may have brought a
      // complete line already, and then poll might wait for data that does not come.
      const std::size_t end = pending_.find('\n');
      if (end != std::string::npos) {
        std::string answer = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return answer;
      }
      // The cast drops fractions, so less than a millisecond left counts as time over. That also
      // keeps a negative number from poll, which would take it as a wait without end.
      const auto left =
          std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return {};
      pollfd p{fd_, POLLIN, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return {};
      char buffer[65536];
      const ssize_t n = ::read(fd_, buffer, sizeof(buffer));
      if (n < 0 && errno == EINTR) continue;
      // Zero bytes mean the other side closed the socket. A half line received by then is not
      // handed out as an answer.
      if (n <= 0) return {};
      pending_.append(buffer, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
  // Bytes read but not yet handed out, kept from one exchange to the next.
  std::string pending_;
};

Program::Program(fs::path folder, std::string display)
    : folder_(std::move(folder)), display_(std::move(display)) {
  // Numbers the Program objects of this test process. In process 4711 the first two get the blocks
  // "/aroJourney-4711-0" and "/aroJourney-4711-1".
  static std::atomic<int> count{0};
  // The program's own shared block: journeys running side by side, and a
  // person's own program, each keep theirs.
  block_name_ = "/aroJourney-" + std::to_string(::getpid()) + "-" + std::to_string(count++);
  stop_wait_ = kProgramStopBound + kStopMargin;
}

// A fault found by this last stop goes away with the object. A journey that wants to know calls
// stop itself and then take_ending_fault.
Program::~Program() { stop(); }

void Program::copy_program() {
  // Copies, not links: the program finds its plug-ins and pictures beside
  // its own file (/proc/self/exe).
  const fs::path app = app_folder();
  fs::create_directories(app);
  replace_file(JOURNEY_ARO, app / "Aro");
  // JOURNEY_PLUGINS is a list with colons between the paths. Only the file names are kept, so the
  // plug-ins end up side by side in one folder and need names that differ.
  for (const std::string& plugin : split(JOURNEY_PLUGINS, ':')) {
    replace_file(plugin, app / fs::path(plugin).filename());
  }
  replace_file(JOURNEY_AGENT, app / fs::path(JOURNEY_AGENT).filename());
  const fs::path bin = fs::path(JOURNEY_ARO).parent_path();
  // The program decodes outside pictures with the decoder beside it.
  replace_file(bin / "aro_picture_decoder", app / "aro_picture_decoder");
  // The folders are merged over what an earlier start copied: files of the same name are replaced,
  // others stay.
  for (const char* sub : {"res", "skin"}) {
    fs::copy(bin / sub, app / sub,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }
}

// Builds the environment, the arguments and the folder lists before the fork, so the child has
// little left to do before it becomes the program. In a process with several threads, another one
// may hold a lock, such as the allocator's, at the moment of the fork, and the child would wait
// for it forever.
void Program::spawn(const Program_Options& options) {
  std::map<std::string, std::string> env = aro::test::environment_of_this_process();
  // A desktop's file-dialog and theme plug-ins stay out: the program shows
  // its own widgets, the same on every machine.
  for (const char* name : {"QT_QPA_PLATFORMTHEME", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",
                           "QT_STYLE_OVERRIDE", "SESSION_MANAGER", "WAYLAND_DISPLAY"}) {
    env.erase(name);
  }
  // The tests' own programs find the picture decoder through this; the
  // program finds its own copy beside it, as installed.
  env.erase("ARO_PICTURE_DECODER");
  env["DISPLAY"] = display_;
  env["QT_QPA_PLATFORM"] = "xcb";
  env["HOME"] = home().string();
  env["XDG_DATA_HOME"] = data_folder().string();
  env["XDG_CONFIG_HOME"] = (folder_ / "config").string();
  env["XDG_CACHE_HOME"] = (folder_ / "cache").string();
  env["XDG_RUNTIME_DIR"] = (folder_ / "run").string();
  env["TMPDIR"] = (folder_ / "tmp").string();
  env["SDL_AUDIODRIVER"] = "dummy";
  // No desktop's message bus (a bus at a place where none listens, so that
  // none is started either): the program finds no tray, portal or
  // notification service of the machine it runs on.
  env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (folder_ / "no-session-bus").string();
  // The tests' name guard is loaded before everything else the program
  // loads: a name outside this machine is refused and fails the journey.
  aro::test::add_name_guard(env);
  env["ARO_JOURNEY_SOCKET"] = (folder_ / "agent.sock").string();
  // Comes last, so a journey can replace any value set above, the display and the socket included.
  for (const auto& [k, v] : options.environment) env[k] = v;

  aro::test::Exec_Environment environment(env);
  char** const child_envp = environment.envp();
  const std::string exe = (app_folder() / "Aro").string();
  std::vector<std::string> args = {exe};
  args.insert(args.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of args, so args must not grow or change from here until
  // the exec. The null added after them is how execve finds the end of the list.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string out = output_file().string();
  Read_Only_Mounts read_only{{}, ::getuid(), ::getgid()};
  // A mount needs a folder to lie on, so missing ones are made here in the parent, where a failure
  // can still be thrown as an exception.
  for (const fs::path& folder : options.read_only_folders) {
    fs::create_directories(folder);
    read_only.folders.push_back(folder.string());
  }
  for (const fs::path& folder : options.full_folders) {
    fs::create_directories(folder);
    read_only.full_folders.push_back(folder.string());
  }
  for (const fs::path& folder : options.small_folders) {
    fs::create_directories(folder);
    read_only.small_folders.push_back(folder.string());
  }

  // Taken before the fork, because the child compares it with its parent's id.
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) throw Journey_Error(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    // The program ends with the test, whatever ends the test.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the test ended between the fork and the prctl, the death signal was missed and will not
    // come. The child then has another parent, sees a different id here and ends itself.
    if (::getppid() != parent) ::_exit(127);
    // Emptied for each run, so the output shown with a failure belongs to the latest one. If the
    // file cannot be opened, the program writes to the test's own output.
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    // Reading standard input gives an end of file at once, so the program cannot take or wait for
    // the test's input.
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, 0);
    // Follows the redirection, so its message lands in the output file that log_tail shows. Status
    // 126 tells a failed mount from 127, a failed exec or a lost parent. _exit is used because
    // exit would run the test's own exit handlers and flush its buffers a second time.
    if (const int error = mount_read_only(read_only)) {
      const char* text = std::strerror(error);
      const char what[] = "journey: cannot mount the read-only or full folders: ";
      [[maybe_unused]] ssize_t n = ::write(2, what, sizeof(what) - 1);
      n = ::write(2, text, std::strlen(text));
      ::_exit(126);
    }
    ::execve(exe.c_str(), argv.data(), child_envp);
    ::_exit(127);
  }
  pid_ = pid;
  // The counterpart, program_ended, is called where the process is reaped, in running or in stop.
  Last_Words::program_started(pid);
  sweep_after_process(pid);
}

// Can be called again once the earlier run has ended; the folders and their contents are kept. If
// it throws after the fork, the child may still be alive, and stop or the destructor ends it.
void Program::start(const Program_Options& options) {
  if (running()) throw Journey_Error("the program is already running");
  // A run that ended by itself is judged before the next one starts.
  if (started_ && !judged_) stop();
  for (const char* sub : {"home", "data", "config", "cache", "run", "tmp"}) {
    fs::create_directories(folder_ / sub);
    // Set each time, because create_directories leaves the mode of an existing folder alone and a
    // new one follows the umask. A runtime folder (XDG_RUNTIME_DIR) has to be open to its owner
    // only.
    fs::permissions(folder_ / sub, fs::perms::owner_all, fs::perm_options::replace);
  }
  copy_program();
  // Where the program reads its deployment settings: the configuration
  // folder under the data folder. The works stay in the journey's folder,
  // whatever disk holds it.
  std::map<std::string, std::string> settings = {{"work_root", work_root().string()},
                                                 {"peer_block_name", block_name_}};
  for (const auto& [k, v] : options.settings) settings[k] = v;
  // Read back because the journey's settings may have replaced the name: the sweep and
  // judge_ending must look at the block this run really uses. A name given this way also stays for
  // later starts.
  block_name_ = settings["peer_block_name"];
  sweep_block(block_name_);
  const auto bound = settings.find("signal_stop_deadline_ms");
  // The wait follows the setting when the journey gives one: "1000" makes it 1000 + 7000 ms, so 8
  // s.
  stop_wait_ =
      (bound != settings.end() ? milliseconds(std::stol(bound->second)) : kProgramStopBound) +
      kStopMargin;
  aro::test::write_file(data_folder() / "Aro" / "config" / "deployment.json",
                        aro::test::sitesim_settings_text(settings));

  const fs::path socket_path = folder_ / "agent.sock";
  sockaddr_un address{};
  // A path of exactly the field's size is refused too, since strcpy below also writes the closing
  // zero.
  if (socket_path.string().size() >= sizeof(address.sun_path)) {
    throw Journey_Error("the journey folder's path is too long for a socket: " +
                        socket_path.string());
  }
  // Listens before the program is started, so the agent finds the socket however early it
  // connects. SOCK_CLOEXEC keeps the listener out of the program.
  listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socket_path.c_str());
  // The socket file of an earlier run outlives its socket, and bind fails on a name that exists.
  fs::remove(socket_path);
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) ||
      ::listen(listener_, 1)) {
    throw Journey_Error(std::string("cannot listen for the agent: ") + std::strerror(errno));
  }

  spawn(options);
  // Whatever was wrong with an earlier run's end stays in ending_fault_.
  started_ = true;
  // Reached only when the fork succeeded; a start that failed before it leaves no new run to
  // judge.
  judged_ = false;
  ++runs_;

  int connection = -1;
  const auto deadline = std::chrono::steady_clock::now() + kConnectWait;
  // Each round looks at the process before it waits up to 100 ms for a connection. A crash at the
  // start is therefore reported at once with its log, not after the full 30 s as an agent that did
  // not connect.
  while (connection < 0) {
    if (!running()) throw Journey_Error("the program ended while starting\n" + died_text());
    if (std::chrono::steady_clock::now() >= deadline) {
      throw Journey_Error("the program's journey agent did not connect within " +
                          seconds_of(kConnectWait) + "\n" + log_tail());
    }
    Time_Limit::check("the program's journey agent connects");
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(kPoll.count() * 4)) > 0) {
      connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    }
  }
  agent_ = std::make_unique<Agent_Connection>(connection);

  // A connection shows only that the agent is there. The ping is repeated until it is answered
  // with ok, and only then is the main frame looked for.
  wait_until(
      "the window system starts",
      [this] {
        return command(QJsonObject{{"command", "ping"}})["ok"].toBool();
      },
      kConnectWait);
  wait_shown("MainFrame", kConnectWait);
}

// More than a question: the call that finds the process ended also reaps it and keeps its exit
// status for died_text and judge_ending. WNOHANG makes waitpid return 0 at once while the program
// lives.
bool Program::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  const pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == 0) return true;
  if (r == pid_) {
    Last_Words::program_ended(pid_, status);
    exit_status_ = status;
    // Once reaped, the number may be given to another process, so it must not be waited for or
    // signalled again.
    pid_ = -1;
  }
  return false;
}

// Describes the status that running has stored, so it is to be called only after running returned
// false.
std::string Program::died_text() {
  std::string how = "the program ended";
  if (WIFSIGNALED(exit_status_)) {
    how += " by signal " + std::to_string(WTERMSIG(exit_status_)) + " (" +
           ::strsignal(WTERMSIG(exit_status_)) + ")";
  }
  if (WIFEXITED(exit_status_)) how += " with status " + std::to_string(WEXITSTATUS(exit_status_));
  return how + "\n" + log_tail();
}

// Hangs up, asks with SIGTERM, and kills when stop_wait_ is over. It may be called without a run
// or several times, since judge_ending passes over a run already judged.
void Program::stop() {
  agent_.reset();
  if (listener_ >= 0) ::close(listener_);
  listener_ = -1;
  if (running()) {
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + stop_wait_;
    while (running()) {
      if (std::chrono::steady_clock::now() >= deadline) {
        ::kill(pid_, SIGKILL);
        // This wait has no WNOHANG: SIGKILL cannot be caught, and the process has to be reaped
        // here. The status goes to Last_Words only, as judge_ending words a killed run without it.
        int status = 0;
        ::waitpid(pid_, &status, 0);
        Last_Words::program_ended(pid_, status);
        pid_ = -1;
        judge_ending(true);
        return;
      }
      std::this_thread::sleep_for(kPoll);
    }
  }
  // Also reached when the program had ended before stop was called; a crash nobody had noticed is
  // judged here by its stored status.
  judge_ending(false);
}

// Names one fault per run, the first that fits: killed, ended by a signal, a status other than 0,
// a block left behind. A crash that also leaves its block is reported as the crash.
void Program::judge_ending(bool killed) {
  if (!started_ || judged_) return;
  judged_ = true;
  std::string fault;
  if (killed) {
    fault = "it did not end within " + seconds_of(stop_wait_) + " of SIGTERM (killed)";
  } else if (WIFSIGNALED(exit_status_)) {
    fault = "it ended by signal " + std::to_string(WTERMSIG(exit_status_)) + " (" +
            ::strsignal(WTERMSIG(exit_status_)) + ")";
  } else if (WIFEXITED(exit_status_) && WEXITSTATUS(exit_status_) != 0) {
    fault = "it ended with status " + std::to_string(WEXITSTATUS(exit_status_));
  }
  // A program that ended well takes the shared block it made with it; the
  // block goes in any case, so nothing of the journey stays behind.
  const std::string object = "/dev/shm" + block_name_;
  if (fs::exists(object)) {
    if (fault.empty()) fault = "it left its shared block " + object + " behind";
    ::shm_unlink(block_name_.c_str());
  }
  // Every run is judged: a journey that starts the program again keeps
  // what was wrong with the end of each run before.
  if (!fault.empty()) {
    // Two bad runs read "run 1: it ended with status 3; run 2: it left its shared block ...
    // behind".
    if (!ending_fault_.empty()) ending_fault_ += "; ";
    ending_fault_ += "run " + std::to_string(runs_) + ": " + fault;
  }
}

// Empties the store as it hands it out, so a second call gives an empty string unless another run
// has ended badly since.
std::string Program::take_ending_fault() {
  std::string fault;
  fault.swap(ending_fault_);
  return fault;
}

// The program's output gets half as many lines as its log: 40 asked for gives 40 and 20.
std::string Program::log_tail(int lines) {
  return "--- the end of Aro.log ---\n" + tail_of(log_file(), lines) +
         "--- the end of the program's output ---\n" + tail_of(output_file(), lines / 2);
}

// Sends one request and waits for its answer. An answer whose "ok" is false is returned like any
// other, and the caller has to look at it; exceptions are for a program that is gone, silent or
// answers something other than an object.
QJsonObject Program::command(const QJsonObject& request) {
  if (!agent_) throw Journey_Error("the program is not running");
  const std::string line = QJsonDocument(request).toJson(QJsonDocument::Compact).toStdString();
  const std::string answer = agent_->exchange(line, kAnswerWait);
  if (answer.empty()) {
    // After a missed answer the connection cannot be used again: the late answer would be taken
    // for that of the next request. Later commands fail at once until the program is started anew.
    agent_.reset();
    if (!running()) throw Journey_Error(died_text());
    throw Journey_Error("the program did not answer " + line + " within " +
                        seconds_of(kAnswerWait));
  }
  const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(answer));
  if (!document.isObject()) throw Journey_Error("the agent answered nonsense: " + answer);
  return document.object();
}

// Sends the whole request again after each refusal, so a widget that is not ready yet gets more
// time. The first try is made even with a timeout of 0, and when time runs out the last refusal's
// reason is thrown.
QJsonObject Program::act(const QJsonObject& request, milliseconds timeout) {
  QJsonObject answer;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    answer = command(request);
    if (answer["ok"].toBool()) return answer;
    if (std::chrono::steady_clock::now() >= deadline) break;
    Time_Limit::check(s(request["command"]) + " " + s(request["selector"]) + " is done");
    std::this_thread::sleep_for(kPoll);
  }
  throw Journey_Error(s(request["command"]) + " " + s(request["selector"]) + ": " +
                      s(answer["error"]));
}

// Asks once, without waiting. A refused request gives an empty list and fills error; on success
// error is left as it was, so a caller that uses it again must clear it first.
std::vector<Widget> Program::find_now(const std::string& selector, std::string* error) {
  const QJsonObject answer = command(with_selector("find", selector));
  std::vector<Widget> widgets;
  if (!answer["ok"].toBool()) {
    *error = s(answer["error"]);
    return widgets;
  }
  for (const QJsonValue& w : answer["widgets"].toArray())
    widgets.push_back(widget_of(w.toObject()));
  return widgets;
}

std::vector<Widget> Program::find_all(const std::string& selector) {
  std::string error;
  std::vector<Widget> widgets = find_now(selector, &error);
  if (!error.empty()) throw Journey_Error(selector + ": " + error);
  return widgets;
}

// True for exactly one match. Two matches, none and a selector the agent refuses all give false,
// and the reason is dropped.
bool Program::shown(const std::string& selector) {
  std::string error;
  return find_now(selector, &error).size() == 1;
}

std::string Program::screen_text() {
  return s(command(QJsonObject{{"command", "screen"}})["text"]);
}

Look Program::look() {
  const QJsonObject answer = command(QJsonObject{{"command", "look"}});
  if (!answer["ok"].toBool()) throw Journey_Error("the program could not be looked at");
  Look look;
  for (const QJsonValue& line : answer["blank"].toArray()) look.blank.push_back(s(line));
  for (const QJsonValue& line : answer["clipped"].toArray()) look.clipped.push_back(s(line));
  return look;
}

std::string Program::windows_text() {
  const QJsonObject answer = command(QJsonObject{{"command", "windows"}});
  std::string text;
  for (const QJsonValue& w : answer["windows"].toArray()) {
    const QJsonObject o = w.toObject();
    text += "window: " + brief(widget_of(o)) + (o["modal"].toBool() ? " modal" : "") +
            (o["active"].toBool() ? " active" : "") + "\n";
  }
  // These keys are optional in the answer; without the check a missing one would add a line with
  // an empty widget.
  for (const char* key : {"modal", "popup", "focus"}) {
    if (answer.contains(key))
      text += std::string(key) + ": " + brief(widget_of(answer[key].toObject())) + "\n";
  }
  return text;
}

// Tries the condition before looking at the clock, so one that already holds succeeds even with a
// timeout of 0. The deadline is checked only between tries: a condition that asks the program can
// hold up the wait for as long as its command takes. An exception from the condition ends the wait
// at once.
void Program::wait_until(const std::string& what, const std::function<bool()>& condition,
                         milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return;
    if (!running()) throw Journey_Error("while waiting until " + what + ": " + died_text());
    Time_Limit::check(what);
    if (std::chrono::steady_clock::now() >= deadline) {
      throw Journey_Error("waited " + seconds_of(timeout) + " in vain until " + what);
    }
    std::this_thread::sleep_for(kPoll);
  }
}

// Waits until exactly one widget matches and returns it as it was at that moment; the copy does
// not follow later changes.
Widget Program::widget(const std::string& selector, milliseconds timeout) {
  std::vector<Widget> found;
  std::string error;
  const auto one = [&] {
    // Cleared on each try, so the message tells what the last try met and not a refusal that has
    // since passed.
    error.clear();
    found = find_now(selector, &error);
    return found.size() == 1;
  };
  // Caught only to add why nothing fitted: the agent's reason, no match, or the list of the
  // widgets that compete for the selector.
  try {
    wait_until(selector + " shows", one, timeout);
  } catch (const Journey_Error& e) {
    std::string why = e.what();
    if (!error.empty()) why += " (" + error + ")";
    if (error.empty() && found.empty()) why += " (nothing shown matches it)";
    if (found.size() > 1) {
      why += " (" + std::to_string(found.size()) + " match:";
      for (const Widget& w : found) why += " " + brief(w) + ";";
      why += " add nth=N or a longer path)";
    }
    throw Journey_Error(why);
  }
  return found.front();
}

std::string Program::text(const std::string& selector, milliseconds timeout) {
  return widget(selector, timeout).text;
}

void Program::wait_shown(const std::string& selector, milliseconds timeout) {
  widget(selector, timeout);
}

void Program::wait_gone(const std::string& selector, milliseconds timeout) {
  // Uses find_all because it throws when the agent refuses the selector. With find_now a refused
  // selector would give an empty list and pass for a widget that is gone.
  wait_until(
      selector + " is gone", [&] { return find_all(selector).empty(); }, timeout);
}

void Program::wait_text(const std::string& selector, const std::string& expected,
                        milliseconds timeout) {
  // Outlives the tries so the error can quote the text seen last. It stays empty when no try found
  // exactly one widget.
  std::string last;
  try {
    wait_until(
        selector + " shows \"" + expected + "\"",
        [&] {
          std::string error;
          const std::vector<Widget> found = find_now(selector, &error);
          if (found.size() != 1) return false;
          last = found.front().text;
          return last == expected;
        },
        timeout);
  } catch (const Journey_Error& e) {
    throw Journey_Error(std::string(e.what()) + " (it shows \"" + last + "\")");
  }
}

// Waits first for the widget and then for it to be enabled, each with the full timeout, so the
// whole may take twice as long.
void Program::wait_for_input(const std::string& selector, milliseconds timeout) {
  const Widget w = widget(selector, timeout);
  if (w.enabled) return;
  wait_until(
      selector + " is enabled",
      [&] {
        std::string error;
        const std::vector<Widget> found = find_now(selector, &error);
        return found.size() == 1 && found.front().enabled;
      },
      timeout);
}

void Program::click(const std::string& selector, const Click& how) {
  wait_for_input(selector, kScreenWait);
  QJsonObject request = with_selector("click", selector);
  request["button"] = q(how.button);
  request["clicks"] = how.clicks;
  // A place counts only when both x and y are given; one alone is ignored, and the request then
  // carries no place.
  if (how.x && how.y) {
    request["x"] = *how.x;
    request["y"] = *how.y;
  }
  QJsonArray modifiers;
  for (const std::string& m : how.modifiers) modifiers.append(q(m));
  request["modifiers"] = modifiers;
  act(request, kScreenWait);
}

void Program::double_click(const std::string& selector) {
  Click how;
  how.clicks = 2;
  click(selector, how);
}

void Program::right_click(const std::string& selector) {
  Click how;
  how.button = "right";
  click(selector, how);
}

void Program::hover(const std::string& selector) {
  wait_shown(selector);
  act(with_selector("hover", selector), kScreenWait);
}

void Program::hover(const std::string& selector, int x, int y) {
  wait_shown(selector);
  QJsonObject request = with_selector("hover", selector);
  request["x"] = x;
  request["y"] = y;
  act(request, kScreenWait);
}

// The source must be enabled, the target only shown. The place in "at" belongs to the target, and
// the other fields of the Click are not used.
void Program::drag(const std::string& from, const std::string& to, const Click& at) {
  wait_for_input(from, kScreenWait);
  wait_shown(to);
  QJsonObject request = with_selector("drag", from);
  request["to"] = q(to);
  if (at.x && at.y) {
    request["to_x"] = *at.x;
    request["to_y"] = *at.y;
  }
  act(request, kScreenWait);
}

void Program::key(const std::string& keys, const std::string& selector) {
  if (!selector.empty()) wait_shown(selector);
  QJsonObject request = with_selector("key", selector);
  request["keys"] = q(keys);
  act(request, kScreenWait);
}

void Program::type(const std::string& text, const std::string& selector) {
  if (!selector.empty()) wait_shown(selector);
  QJsonObject request = with_selector("type", selector);
  request["text"] = q(text);
  act(request, kScreenWait);
}

void Program::type_into(const std::string& selector, const std::string& text) {
  click(selector);
  // The focus may arrive later than the click, and keys sent before it would miss the field.
  // Ctrl+A then selects the old text, so that typing replaces it.
  wait_until(selector + " has the keyboard", [&] { return widget(selector).focus; });
  key("Ctrl+A", selector);
  type(text, selector);
}

void Program::drop(const std::string& selector, const std::vector<fs::path>& files) {
  wait_shown(selector);
  QJsonObject request = with_selector("drop", selector);
  QJsonArray list;
  // Made absolute, so the path does not depend on the folder the program is working in.
  for (const fs::path& f : files) list.append(q(fs::absolute(f).string()));
  request["files"] = list;
  act(request, kScreenWait);
}

void Program::choose_files(const std::vector<fs::path>& files, milliseconds timeout) {
  const std::string dialog = "class=QFileDialog";
  const std::string field = dialog + "/fileNameEdit";
  wait_shown(dialog, timeout);
  // Quoted names: the dialog's own form for one or several files.
  std::string names;
  // Two files give "/a/x.png" "/a/y.png", quotes included and one space between them.
  for (const fs::path& f : files)
    names += (names.empty() ? "\"" : " \"") + fs::absolute(f).string() + "\"";
  type_into(field, names);
  key("Return", field);
  wait_gone(dialog, timeout);
}

void Program::cancel_file_dialog(milliseconds timeout) {
  const std::string dialog = "class=QFileDialog";
  wait_shown(dialog, timeout);
  key("Esc", dialog);
  wait_gone(dialog, timeout);
}

// Leaves the preview paused at the given second and proves it by the position text and the play
// button. It expects total_seconds to be the length the bar stands for.
void Program::pause_preview_at(double seconds, double total_seconds) {
  const std::string bar = "class=QPlayWndFeaturePanel";
  const std::string play = bar + "/play_QPlayWndFeaturePanel";
  const std::string pause = bar + "/pause_QPlayWndFeaturePanel";
  const std::string position = bar + "/position_QPlayWndFeaturePanel";
  wait_until("the preview shows its play or pause button",
             [&] { return shown(play) || shown(pause); });
  // A running preview is paused first, or the position would move on before it could be compared.
  if (shown(pause)) {
    click(pause);
    wait_shown(play);
  }
  const Widget progress = widget(bar + "/class=QPlayProgressBar");
  // The panel's first label, empty, lies over the bar's left end.
  const Widget cover = widget(bar + "/class=QCustomizeLabel&nth=0");
  // The first x of the bar that the label does not cover: a label at x 10, 20 wide, over a bar
  // that also starts at 10 gives 10 + 20 - 10 + 1 = 21. A label that begins further right than the
  // bar gives 0.
  const int uncovered = cover.x <= progress.x ? cover.x + cover.width - progress.x + 1 : 0;
  // A total of 0 or less gives the start of the bar and avoids the division.
  const double share = total_seconds > 0 ? std::clamp(seconds / total_seconds, 0.0, 1.0) : 0.0;
  // For second 3 of 6 on a bar 400 wide the share is 0.5 and x is 200 + 1 = 201. Second 0 would
  // give 1, which is raised to the uncovered 21, and second 6 would give 401, which is lowered to
  // the last pixel, 399.
  Click at;
  // Just past the place: the bar rounds down to its thousandths.
  at.x = std::clamp(static_cast<int>(std::ceil(share * progress.width)) + 1,
                    std::clamp(uncovered, 0, progress.width - 1), progress.width - 1);
  // Along its top edge: the play button reaches up over the bar's lower
  // half.
  at.y = std::min(3, progress.height - 1);
  click(bar + "/class=QPlayProgressBar", at);
  char shown_text[16];
  // Fractions are cut off, not rounded: 75.9 s is expected as "01:15".
  const int whole = static_cast<int>(seconds);
  std::snprintf(shown_text, sizeof shown_text, "%02d:%02d", whole / 60, whole % 60);
  wait_text(position, shown_text);
  if (!shown(play)) throw Journey_Error("the preview plays again after the click on its bar");
}

// Asks only once, unlike grab, which repeats a refused request until kScreenWait is over.
fs::path Program::screenshot(const std::string& name) {
  const fs::path file = folder_ / (name + ".png");
  QJsonObject request{{"command", "grab"}, {"file", q(file.string())}};
  const QJsonObject answer = command(request);
  if (!answer["ok"].toBool()) throw Journey_Error("screenshot: " + s(answer["error"]));
  return file;
}

fs::path Program::grab(const std::string& selector, const std::string& name) {
  wait_shown(selector);
  const fs::path file = folder_ / (name + ".png");
  QJsonObject request = with_selector("grab", selector);
  request["file"] = q(file.string());
  act(request, kScreenWait);
  return file;
}

int Program::colours(const std::string& selector) {
  wait_shown(selector);
  QJsonObject request = with_selector("grab", selector);
  // The same file name is used on each call. The number returned is the agent's own count from the
  // answer; the picture is not read back here.
  request["file"] = q((folder_ / "colours.png").string());
  return act(request, kScreenWait)["colours"].toInt();
}

}  // namespace aro::journey
