/*
 * Writes, reads back and removes the desktop entry files that tie the program to the session: link
 * handler, autostart and two file verbs. Each Exec line gets two layers of escaping, first per
 * argument and then for the file's string value, and the reader undoes them in reverse order. The
 * executable override and the helper runner are shared by all callers under one lock. File paths
 * are worked out from the environment at each call, so an entry is found again only while those
 * variables stay the same.
 */
#include "host/basic/shell_integration.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>

#include "common/fs/atomic_file.h"
#include "common/fs/module_path.h"
#include "common/log/log_manager.h"
#include "common/platform/process.h"

namespace mev::svc::basic {
namespace {

constexpr int k_helper_wait_ms = 5000;

const char* const k_video_verb = "使用Aro美化视频";
const char* const k_picture_verb = "使用Aro制作视频";
// The file types of the two verbs (.3GP .AVI .FLV .MKV .MOV .MP4 .MPG .MTS
// .WMV .RMVB, and .jpg .png .bmp) by their media types.
const char* const k_video_types =
    "video/3gpp;video/x-msvideo;video/x-flv;video/x-matroska;video/quicktime;video/mp4;"
    "video/mpeg;video/mp2t;video/x-ms-wmv;application/vnd.rn-realmedia-vbr;";
const char* const k_picture_types = "image/jpeg;image/png;image/bmp;";
// The verb's command: the file reaches the link text as sh's $1, so no
// file name is ever parsed as part of a command.
const char* const k_verb_script = "exec \"$0\" \"aro://|editvideo|explorer|files|systemmenu|$1|\"";

std::mutex g_lock;
std::string g_executable;
Program_Runner g_runner;

std::string xdg_folder(const char* variable, const char* fallback) {
  // Only an absolute path is taken from the variable; a relative or empty one falls back to the
  // folder under HOME.
  if (const char* value = std::getenv(variable); value && value[0] == '/') return value;
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "") + fallback;
}

int run_program(const std::vector<std::string>& argv) {
  Program_Runner runner;
  {
    // The runner is copied and the lock released before the call, so a slow runner blocks nobody
    // and may itself use the setters here.
    std::lock_guard<std::mutex> guard(g_lock);
    runner = g_runner;
  }
  if (runner) return runner(argv);
  bo::platform::Child_Start start;
  start.argv = argv;
  int pid = 0;
  const int started = bo::platform::start_child(start, &pid);
  if (started != 0) return started;
  int status = 0;
  // Any result but 1 means no exit status was obtained within the wait; the child is released and
  // the call counts as failed.
  if (bo::platform::wait_child(pid, k_helper_wait_ms, &status) != 1) {
    bo::platform::release_child(pid);
    return -1;
  }
  return status;
}

// Characters that force an Exec argument into quotes. '%' is not among them because doubling, not
// quoting, makes it literal.
bool is_reserved(char c) {
  switch (c) {
    case ' ':
    case '\t':
    case '\n':
    case '"':
    case '\'':
    case '\\':
    case '>':
    case '<':
    case '~':
    case '|':
    case '&':
    case ';':
    case '$':
    case '*':
    case '?':
    case '#':
    case '(':
    case ')':
    case '`': return true;
    default: return false;
  }
}

int write_entry(const std::string& path, const std::string& text) {
  std::error_code error;
  // A failure here is not checked by itself: without the folder the write below fails and is
  // reported.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
  if (bo::utils::write_file_atomic(path, text.data(), text.size()) != 0) {
    bo_log(bo::common::LM_ERROR, "shell: %s cannot be written\n", path.c_str());
    return -1;
  }
  return 0;
}

void remove_entry(const std::string& path) {
  // The error_code overload keeps remove from throwing. An entry that is already gone is no error,
  // so removal can be repeated.
  std::error_code error;
  std::filesystem::remove(path, error);
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file and an empty one both give an empty string, which is_autorun() takes as no
  // entry.
  if (!in) return std::string();
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The value of key in the "[Desktop Entry]" group; empty when absent.
std::string entry_value(const std::string& text, const std::string& key) {
  bool in_group = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') {
      // Each group header switches the state, so a key of the same name in another group, such as
      // a desktop action, is passed over.
      in_group = line == "[Desktop Entry]";
      continue;
    }
    // Comparing with the "=" included keeps "Exec" from matching a longer key that starts with it.
    // The first match wins.
    if (!in_group || line.compare(0, key.size() + 1, key + "=") != 0) continue;
    return line.substr(key.size() + 1);
  }
  return std::string();
}

// Takes arguments that are already quoted. Quoting is left to the caller so that field codes such
// as %f and %u can go in bare; quoted here, their '%' would be doubled and the desktop would not
// replace them.
std::string exec_line(const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& argument : arguments) {
    if (!line.empty()) line += ' ';
    line += argument;
  }
  return desktop_string_value(line);
}

// The script passes through both layers: its $1 becomes \$1 as a quoted argument and \\$1 in the
// file. The types must end with a semicolon, as the constants do.
std::string verb_entry(const std::string& verb, const std::string& executable, const char* types) {
  return "[Desktop Entry]\nType=Application\nName=" + desktop_string_value(verb) + "\nExec=" +
         exec_line({"sh", "-c", desktop_exec_argument(k_verb_script),
                    desktop_exec_argument(executable), "%f"}) +
         "\nMimeType=" + types + "\nNoDisplay=true\nTerminal=false\n";
}

}  // namespace

std::string executable_path() {
  {
    // The lock covers only the look at the override; the process's own path is asked for after it
    // is released.
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_executable.empty()) return g_executable;
  }
  return bo::utils::module_file_name();
}

void set_executable_path(const std::string& path) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_executable = path;
}

// An empty runner brings back the starting of real programs in run_program().
void set_program_runner(Program_Runner runner) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_runner = std::move(runner);
}

std::string desktop_exec_argument(const std::string& argument) {
  // An empty argument needs quotes too, since a bare one would vanish from the line.
  bool quote = argument.empty();
  std::string body;
  for (char c : argument) {
    if (is_reserved(c)) quote = true;
    if (c == '%') {
      body += "%%";
      continue;
    }
    body += c;
  }
  if (!quote) return body;
  std::string quoted = "\"";
  // Quotes are added in a second pass, once the need for them is known from the whole argument.
  // For example, /opt/My App/100% becomes "/opt/My App/100%%".
  for (char c : body) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::string desktop_string_value(const std::string& value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

// Works in two passes that must keep this order: the first undoes the file's string escapes, the
// second splits at spaces and undoes the quoting. The file text "/opt/a\\$b" %u first becomes
// "/opt/a\$b" %u and then the two arguments /opt/a$b and %u.
std::vector<std::string> desktop_exec_arguments(const std::string& file_value) {
  std::string value;
  for (std::size_t i = 0; i < file_value.size(); ++i) {
    const char c = file_value[i];
    // A lone backslash at the very end has nothing to escape and is kept as it is.
    if (c != '\\' || i + 1 == file_value.size()) {
      value += c;
      continue;
    }
    const char e = file_value[++i];
    switch (e) {
      case 's': value += ' '; break;
      case 'n': value += '\n'; break;
      case 't': value += '\t'; break;
      case 'r': value += '\r'; break;
      case '\\': value += '\\'; break;
      // An unknown escape keeps both of its characters.
      default: value += '\\'; value += e;
    }
  }

  std::vector<std::string> arguments;
  std::string current;
  bool in_word = false;
  bool quoted = false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else if (c == '\\') {
        // A backslash with nothing after it means the quotes never close, so the whole value is
        // rejected.
        if (i + 1 == value.size()) return {};
        current += value[++i];
      } else if (c == '%' && i + 1 < value.size() && value[i + 1] == '%') {
        current += value[++i];
      } else {
        current += c;
      }
      continue;
    }
    if (c == ' ') {
      if (in_word) arguments.push_back(current);
      current.clear();
      in_word = false;
      continue;
    }
    // Set before the quote is looked at, so "" yields an empty argument instead of none.
    in_word = true;
    if (c == '"') {
      quoted = true;
    } else if (c == '%' && i + 1 < value.size() && value[i + 1] == '%') {
      current += value[++i];
    } else {
      current += c;
    }
  }
  if (quoted) return {};
  if (in_word) arguments.push_back(current);
  return arguments;
}

std::string applications_folder() {
  return xdg_folder("XDG_DATA_HOME", "/.local/share") + "/applications";
}
std::string autostart_folder() { return xdg_folder("XDG_CONFIG_HOME", "/.config") + "/autostart"; }
std::string url_scheme_entry_path() { return applications_folder() + "/Aro.desktop"; }
std::string autostart_entry_path() { return autostart_folder() + "/Aro.desktop"; }
std::string video_verb_entry_path() { return applications_folder() + "/Aro-video.desktop"; }
std::string picture_verb_entry_path() { return applications_folder() + "/Aro-picture.desktop"; }

// Switching off needs no executable, so it works even when the path is unknown. Switching on
// replaces the previous entry, as the file name is fixed.
int set_autorun(bool on) {
  if (!on) {
    remove_entry(autostart_entry_path());
    return 0;
  }
  const std::string executable = executable_path();
  if (executable.empty()) return -1;
  return write_entry(
      autostart_entry_path(),
      "[Desktop Entry]\nType=Application\nName=Aro\nExec=" +
          exec_line({desktop_exec_argument(executable), desktop_exec_argument("Aro://|start|")}) +
          "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
}

bool is_autorun() {
  const std::string text = read_text(autostart_entry_path());
  if (text.empty()) return false;
  const std::string executable = executable_path();
  const std::vector<std::string> arguments = desktop_exec_arguments(entry_value(text, "Exec"));
  // The path must match exactly after unquoting, so an entry that starts a copy in another folder
  // reads as off.
  return !executable.empty() && !arguments.empty() && arguments[0] == executable;
}

int attach_system_menu(const std::string& executable) {
  bo_log(bo::common::LM_INFO, "**********System Menu Attaching...*********\n");
  if (executable.empty()) return -1;
  int result = 0;
  // A failure of the first entry does not stop the second; the result is -1 if either one failed.
  if (write_entry(video_verb_entry_path(), verb_entry(k_video_verb, executable, k_video_types)) !=
      0)
    result = -1;
  if (write_entry(picture_verb_entry_path(),
                  verb_entry(k_picture_verb, executable, k_picture_types)) != 0)
    result = -1;
  return result;
}

int detach_system_menu() {
  bo_log(bo::common::LM_INFO, "**********System Menu Detaching...*********\n");
  remove_entry(video_verb_entry_path());
  remove_entry(picture_verb_entry_path());
  return 0;
}

int register_url_scheme(const std::string& executable) {
  if (executable.empty()) return -1;
  const std::string text = "[Desktop Entry]\nType=Application\nName=Aro\nExec=" +
                           exec_line({desktop_exec_argument(executable), "%u"}) +
                           "\nMimeType=x-scheme-handler/aro;\nTerminal=false\n";
  // The entry has to exist before xdg-mime runs, because the helper is given only its file name.
  if (write_entry(url_scheme_entry_path(), text) != 0) return -1;
  const int made_default =
      run_program({"xdg-mime", "default", "Aro.desktop", "x-scheme-handler/aro"});
  // Not being the default handler is only logged: the entry is in place, so the call still returns
  // 0.
  if (made_default != 0)
    bo_log(bo::common::LM_WARNING,
           "register_url_scheme: xdg-mime did not make Aro the aro:// handler (%d)\n",
           made_default);
  return 0;
}

int unregister_url_scheme() {
  remove_entry(url_scheme_entry_path());
  return 0;
}

int register_elevation_policy(const std::string&) { return 0; }

}  // namespace mev::svc::basic
