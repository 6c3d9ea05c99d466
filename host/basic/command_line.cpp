/*
 * Handles the text the program was started with. init() either keeps an ordinary command text for
 * later or runs one utility: install, uninstall or a bare report. dispatch() takes a link out of
 * such a text and sends its message only after a chain of checks. The utilities share one
 * process-wide Install_Record, whose peer id must be filled before a report line is built;
 * report_install() does that when its caller has not.
 */
#include "host/basic/command_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "common/config/settings_catalogue.h"
#include "common/fs/data_folders.h"
#include "common/fs/dir_tree.h"
#include "common/io/memory_buffer.h"
#include "common/log/log_manager.h"
#include "common/net/http_client.h"
#include "common/peer/peer_identity.h"
#include "common/stat/stat_record.h"
#include "common/system/system_info.h"
#include "common/text/text_convert.h"
#include "common/text/text_helpers.h"
#include "host/basic/config.h"
#include "host/basic/shell_integration.h"

namespace mev::svc::basic {
namespace {

const char* const k_product = "Aro";
// Used for each of the three time-outs of the report's HTTP client.
constexpr int k_report_timeout_ms = 5000;

// Guards g_clock, which set_clock() may replace while another thread asks for the time.
std::mutex g_clock_lock;
std::function<time_t()> g_clock;

// Removes blanks and tabs at both ends only, so an allow-list written as "a, b" yields "a" and
// "b".
std::string trim_blanks(const std::string& text) {
  const std::size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return std::string();
  const std::size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

// Taking the array by reference fixes its length at 20; a pointer or an array of another size does
// not compile.
bool is_zero(const uint8_t (&id)[20]) {
  for (uint8_t b : id) {
    if (b != 0) return false;
  }
  return true;
}

// The peer id of the install information, a new one made (and written)
// when there is none yet.
void fill_record(Install_Record& record) {
  bo::utils::Install_Info info;
  bo::utils::read_install_info(info);
  if (is_zero(info.peer_id)) {
    bo::utils::generate_peer_id(info.peer_id);
    bo::utils::write_install_info(info);
  }
  record.peer_id = bo::utils::hex_encode(info.peer_id, 20);
}

// Deletes the product's data folder, but only a real folder of this user
// named "Aro": never a link, never somewhere a setting pointed elsewhere.
bool clear_user_data() {
  const std::string folder = bo::utils::app_data_folder_utf8();
  struct stat st {};
  // The last path component must match exactly. A path that ends in "/" gives an empty name, so
  // the folder is kept.
  const std::size_t slash = folder.rfind('/');
  const std::string name = slash == std::string::npos ? folder : folder.substr(slash + 1);
  if (name != "Aro" || ::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
      st.st_uid != ::geteuid()) {
    bo_log(bo::common::LM_WARNING, "Utils::uninstall: %s is not this user's data folder, kept\n",
           folder.c_str());
    return false;
  }
  return bo::utils::dir_remove_tree(folder);
}

// Compares whole names, case included. dispatch() has already turned away an empty name, so an
// empty entry between two commas cannot match anything.
bool name_allowed(const std::string& name) {
  std::vector<std::string> allowed;
  bo::utils::split(bo::config::setting(bo::config::settings::link_command_allow), &allowed, ",");
  for (const std::string& entry : allowed) {
    if (trim_blanks(entry) == name) return true;
  }
  return false;
}

bool ends_with(const std::string& text, const char* suffix) {
  const std::size_t n = std::strlen(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// A link sends its message with p3 = 1 and p4 = 2000, and most receivers
// read a text, a record or a reply buffer at those words. Only messages whose
// receivers read no address there may come from a link, whatever the
// deployment's allow-list names.
bool takes_no_address(const std::string& name) {
  // A message belongs here only if its receiver reads neither p3 nor p4 as an address; the value 1
  // used as a pointer would crash the process.
  static const char* const names[] = {
      "service-name.basic.download-effect",
      "service-name.basic.unzip-effect",
      "service-name.basic.save-config-file",
      "service-name.basic.upgrade-command",
  };
  for (const char* known : names) {
    if (name == known) return true;
  }
  return false;
}

}  // namespace

// The value "pver=1.2|partner=a=b|update=1|rm=yes" gives pver "1.2", partner "a=b" because only
// the first "=" splits, update true, and rm false because only "1" switches a flag on. Pieces
// without "=" and unknown keys are skipped, and a repeated key keeps its last value. Without the
// option the defaults are returned.
Install_Args read_install_args(const std::string& command_text) {
  Install_Args args;
  std::string value;
  if (!bo::utils::get_option_before_link(command_text.c_str(), "--arg", &value)) return args;
  value = bo::utils::trim_char(value.c_str(), '"');
  std::vector<std::string> pieces;
  bo::utils::split(value, &pieces, "|");
  for (const std::string& piece : pieces) {
    const std::size_t eq = piece.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = piece.substr(0, eq);
    const std::string v = piece.substr(eq + 1);
    if (key == "pver") {
      args.pver = v;
    } else if (key == "partner") {
      args.partner = v;
    } else if (key == "update") {
      args.update = v == "1";
    } else if (key == "rm") {
      args.rm = v == "1";
    } else if (key == "clearuserdata") {
      args.clearuserdata = v == "1";
    }
  }
  return args;
}

// Created at the first call and kept until the process ends. An empty peer_id marks a record that
// is not filled yet. The reference is handed out without a lock.
Install_Record& install_record() {
  static Install_Record record;
  return record;
}

// Writes seven fields, each followed by a tab, then the partner without one, so there are always
// eight columns. An empty field becomes "unknown" to keep its column: an install that is not
// silent has "unknown" in the fifth.
std::string install_report_line(const Install_Record& record, const std::string& product,
                                const std::string& version, const std::string& partner, bool silent,
                                time_t now) {
  const std::string fields[] = {
      record.peer_id,
      product,
      version,
      bo::utils::os_text(true),
      silent ? "SilentInstall" : "",
      bo::utils::minute_time_text(now),
      bo::utils::platform_bits(),
  };
  std::string line;
  for (const std::string& field : fields) {
    line += field.empty() ? "unknown" : field;
    line += '\t';
  }
  line += partner.empty() ? "no_partner" : partner;
  return line;
}

// Posts one record and waits for the answer. Returns 0 only when post_xml gives 1, and -1 for a
// failed post or for an operation other than the two known ones. The record is filled before the
// line is built, which may create and store a new peer id.
int report_install(const std::string& product, Install_Record& record, const std::string& operation,
                   const std::string& version, const std::string& partner, bool silent) {
  if (operation != "install" && operation != "uninstall") return -1;
  if (record.peer_id.empty()) fill_record(record);
  const std::string line =
      install_report_line(record, product, version, partner, silent, CommandLine::now());
  Memory_Buffer body;
  bool posted = bo::common::append_stat_record(&body, operation, line);
  if (posted) {
    bo::common::WinInet_Http client;
    client.set_timeouts(k_report_timeout_ms, k_report_timeout_ms, k_report_timeout_ms);
    posted = client.post_xml(bo::common::to_wide(Config::statistics_address()), body.begin,
                             static_cast<int>(body.length())) == 1;
  }
  if (!posted) {
    bo_log(bo::common::LM_ERROR, "Utils::Report %s: failed.\n", operation.c_str());
    return -1;
  }
  bo_log(bo::common::LM_INFO, "Utils::Report install: [op = %s, product-id = %s, partnerid = %s]\n",
         operation.c_str(), product.c_str(), partner.c_str());
  return 0;
}

CommandLine::CommandLine() : sender_(Host_Link::instance().sender()) { set_name("command-line"); }
CommandLine::~CommandLine() = default;

void CommandLine::set_clock(std::function<time_t()> clock) {
  std::lock_guard<std::mutex> guard(g_clock_lock);
  g_clock = std::move(clock);
}

// The replacement clock runs while the lock is held, so it must not call now() or set_clock()
// itself; the mutex is not recursive and the call would deadlock.
time_t CommandLine::now() {
  std::lock_guard<std::mutex> guard(g_clock_lock);
  return g_clock ? g_clock() : ::time(nullptr);
}

// Returns 0 only for an ordinary start, whose text is kept in text_. A utility start returns -1
// whether the utility worked or not, so the result says nothing about its success.
int CommandLine::init(int argc, char** argv, const char* text) {
  const std::string command = text ? text : "";
  data_cleared_ = false;
  // Read as the host reads its own "--utils": a link argument cannot
  // switch the start into utility mode.
  if (!bo::utils::get_option_before_link(command.c_str(), "--utils", nullptr)) {
    text_ = command;
    return 0;
  }
  // The utility's name is taken from argv[2], as in "program --utils --install"; product and
  // partner follow at argv[3] and argv[4] for the two report utilities.
  if (argc < 3 || !argv || !argv[2]) return -1;
  bo_log(bo::common::LM_INFO, "install parameters Utils::util: %s\n\n\n", command.c_str());
  const std::string utility = argv[2];
  if (utility == "--install") {
    install(command);
  } else if (utility == "--uninstall") {
    uninstall(command);
  } else if (utility == "--report-install" || utility == "--report-uninstall") {
    // Missing arguments become empty texts, which the report line writes as "unknown" for the
    // product and "no_partner" for the partner.
    const std::string product = argc >= 4 && argv[3] ? argv[3] : "";
    const std::string partner = argc >= 5 && argv[4] ? argv[4] : "";
    report_install(product, install_record(),
                   utility == "--report-install" ? "install" : "uninstall", "", partner, false);
  }
  return -1;
}

// Returns 1 on each path, sent or refused, so only the log shows a refusal. The prefix may stand
// anywhere in the text, and everything after it up to the end is the name; one trailing character
// is enough to make the exact matches below fail.
int CommandLine::dispatch(const std::string& text) {
  bo_log(bo::common::LM_INFO, "CommandLine::dispatch ==> %s\r\n", text.c_str());
  const std::size_t at = text.find(link_prefix);
  if (at == std::string::npos) return 1;
  const std::string name = text.substr(at + std::strlen(link_prefix));
  if (name.empty()) return 1;
  // Tested before the allow-list, so no setting can let this message through.
  if (ends_with(name, "machine-shutdown")) {
    bo_log(bo::common::LM_WARNING,
           "CommandLine::dispatch: %s refused, a link never shuts the machine down\n",
           name.c_str());
    return 1;
  }
  if (!name_allowed(name)) {
    bo_log(bo::common::LM_WARNING,
           "CommandLine::dispatch: %s is not on the link command allow-list, not sent\n",
           name.c_str());
    return 1;
  }
  if (!takes_no_address(name)) {
    bo_log(bo::common::LM_WARNING,
           "CommandLine::dispatch: %s takes parameters a link cannot give, not sent\n",
           name.c_str());
    return 1;
  }
  if (sender_) sender_(name.c_str(), 0, 0, 1, 2000);
  return 1;
}

// Stores the install information first, then sets up the desktop integration, and reports last. If
// the executable's path is unknown it returns -1 before anything is written. The results of the
// later steps are not checked, so a failed report still gives 0.
int CommandLine::install(const std::string& text) {
  const Install_Args args = read_install_args(text);
  const std::string executable = executable_path();
  if (executable.empty()) return -1;

  bo::utils::Install_Info info;
  bo::utils::read_install_info(info);
  // An id that already exists is kept, so installing again leaves the machine's identity
  // unchanged.
  if (is_zero(info.peer_id)) bo::utils::generate_peer_id(info.peer_id);
  // Without a pver argument the version read from the stored information stays.
  if (!args.pver.empty()) info.version.parse(args.pver);
  info.install_time = static_cast<int64_t>(now());
  Install_Record& record = install_record();
  // Filling the record from the same info that is written below keeps both in step and spares
  // report_install() a second read.
  record.peer_id = bo::utils::hex_encode(info.peer_id, 20);
  record.version = info.version.to_string();
  bo::utils::write_install_info(info);

  // Plug-ins of earlier upgrades do not survive an install.
  bo::utils::dir_remove_tree(bo::utils::upgrade_folder_utf8());

  if (args.rm) {
    bo_log(bo::common::LM_INFO, "install procedure Utils::install: install system menu\n\n\n");
    attach_system_menu(executable);
  }
  register_elevation_policy(executable);
  register_url_scheme(executable);
  Config::instance().set_first_run_markers();
  report_install(k_product, record, "install", args.pver, args.partner, args.update);
  return 0;
}

// Undoes the integration and reports last. The user's data goes only when the argument asks for
// it, and data_cleared_ tells whether it was really removed.
int CommandLine::uninstall(const std::string& text) {
  const Install_Args args = read_install_args(text);
  // The report's peer id is read before the data folder may go, so the
  // report neither recreates the folder nor carries a new id.
  Install_Record& record = install_record();
  if (record.peer_id.empty()) fill_record(record);
  if (args.clearuserdata) data_cleared_ = clear_user_data();
  const std::string executable = executable_path();
  // Reached after the data step: without an executable path the data may already be gone, while
  // menu, scheme and autorun are left as they are and no report is sent.
  if (executable.empty()) return -1;
  detach_system_menu();
  unregister_url_scheme();
  set_autorun(false);
  report_install(k_product, record, "uninstall", args.pver, args.partner, false);
  return 0;
}

}  // namespace mev::svc::basic
