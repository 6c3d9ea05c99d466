#pragma once
// The crash handler. When a thread of the program (the host's or a
// plug-in's) faults, or an exception that nobody catches ends it, the
// handler leaves the crash text and a crash record in the data folder's
// "feedback" folder, starts this executable again as
// "--utils --crash-report --pid=<product id> --crashinfo=<crash information>"
// (that child asks the product's feedback server whether it wants the
// record and uploads it), and then lets the process end by its signal.
//
// Everything the handler needs is prepared beforehand: paths, the child's
// argument vector and environment, the buffers, the table of loaded files
// and the host's run state and module list (both taken again on every
// pulse), and the unwinder is loaded at install. The handler itself makes
// only async-signal-safe calls (no allocation, no lock, no log object: its
// log lines go by write(2) to a duplicate of the log file's descriptor), so
// a crash inside the allocator, or while other threads hold the log's or
// the host's locks, still gives the files and the child.
//
// Files (plain text despite their names):
//   crash_log.zip       the call stack and the crash text
//   crash_minidump.zip  the crash record (see crash_record.h)
// Each is written under a temporary name and renamed over the previous
// one, so the newest crash always wins.

#include <string>

#include "common/module/module_descriptor.h"
#include "common/module/singleton.h"

namespace bo::common {
class Log_Manager;
}

namespace mev::svc::detector {

class CCatchException : public bo::common::Singleton<CCatchException> {
 public:
  static constexpr const char* log_file_name = "crash_log.zip";
  static constexpr const char* dump_file_name = "crash_minidump.zip";
  // How long the crashed process waits for the reporting child.
  static constexpr int child_wait_ms = 1000;

  CCatchException();
  virtual ~CCatchException();

  // Set before install(): the product id handed to the child ("--pid="),
  // the host entry asked for the run state and the module list, and the
  // log whose file the handler's lines go to.
  void set_product_id(const std::string& product_id);
  void set_host_entry(Host_Entry host_entry);
  void set_log(bo::common::Log_Manager* log);
  // The program the child runs (this executable unless set) and the
  // folder of the files (the data folder's "feedback" unless set).
  void set_child_program(const std::string& path);
  void set_crash_folder(const std::string& folder);

  // Prepares everything, takes the first snapshot and installs the
  // handlers (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, on an
  // alternate stack) and the terminate handler. 0, or -1 when installed
  // already or the handlers cannot be set.
  int install();
  // Puts the previous handlers back; 0 (also when not installed).
  int uninstall();
  bool installed() const;
  // Takes the host's run state and module list, the table of loaded files
  // and the log file's descriptor again (on every pulse).
  void refresh();
};

}  // namespace mev::svc::detector
