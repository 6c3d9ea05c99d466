#pragma once
// The executable as its own installer tool, and the link commands of a
// normal start.
//
// Started with "--utils" it runs one utility during the basic module's
// initialisation ("--install", "--uninstall", "--report-install",
// "--report-uninstall") and then makes the start-up fail so the process
// ends. Otherwise it keeps the command text, and once the basic module has
// started sends the message a link command "ebo://|command|<name>" names,
// when the deployment allows that name.

#include <ctime>
#include <functional>
#include <string>

#include "common/module/module.h"
#include "common/module/singleton.h"
#include "host/basic/host_link.h"

namespace mev::svc::basic {

// The values of "--arg" ("pver=..|partner=..|update=1|rm=1|clearuserdata=1").
struct Install_Args {
  std::string pver;
  std::string partner;
  bool update = false;
  bool rm = false;
  bool clearuserdata = false;
};

// The text after "--arg" up to the next "--", its surrounding quotes
// removed, split at "|" into key=value pieces.
Install_Args read_install_args(const std::string& command_text);

// Peer id (40 hex digits) and version text of the install, kept for the
// process's reports.
struct Install_Record {
  std::string peer_id;
  std::string version;
};
Install_Record& install_record();

// The report's line: peer id, product, version, system, "SilentInstall",
// time, bits and partner joined by tabs; empty fields read "unknown", an
// empty partner "no_partner".
std::string install_report_line(const Install_Record& record, const std::string& product,
                                const std::string& version, const std::string& partner, bool silent,
                                time_t now);

// Posts one "install" or "uninstall" statistics record to the statistics
// address; 0, or -1 for another operation or a failed post.
int report_install(const std::string& product, Install_Record& record, const std::string& operation,
                   const std::string& version, const std::string& partner, bool silent);

class CommandLine : public bo::common::Module, public bo::common::Singleton<CommandLine> {
 public:
  static constexpr const char* link_prefix = "ebo://|command|";

  CommandLine();
  ~CommandLine() override;

  // 0 in a normal start (the text is kept); -1 in utility mode, after
  // running the utility argv[2] names.
  virtual int init(int argc, char** argv, const char* text);
  // Sends the message a link command in text names (p3 = 1, p4 = 2000),
  // when the name is on the deployment's allow-list; 1.
  virtual int dispatch(const std::string& text);

  const std::string& kept_text() const { return text_; }
  // Whether an uninstall deleted the data folder (nothing may write there
  // afterwards).
  bool data_cleared() const { return data_cleared_; }
  void set_sender(Sender sender) { sender_ = std::move(sender); }

  // The utilities; 0 or -1.
  int install(const std::string& text);
  int uninstall(const std::string& text);

  // The clock of the reports (tests fix it).
  static void set_clock(std::function<time_t()> clock);
  static time_t now();

 private:
  std::string text_;
  Sender sender_;
  bool data_cleared_ = false;
};

}  // namespace mev::svc::basic
