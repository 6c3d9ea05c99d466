#pragma once
// The developer console: with "--enable-shell" at level 1 or more the
// detector registers "exit" and "sm" with a command shell; from level 2
// the shell is made ready on the terminal, and from level 3 its read loop
// runs on the pump "mpm_shell". "exit" stops the program, "sm list" prints
// the module table, "sm <module> ..." sends that module "handle-command".

#include <cstdint>
#include <ostream>

#include "common/console/command_interpretor.h"
#include "common/module/module.h"
#include "common/module/module_descriptor.h"
#include "common/module/singleton.h"
#include "common/pump/mpm.h"

namespace mev::svc::detector {

class Config;

class Console : public bo::common::Module, public bo::common::Singleton<Console> {
 public:
  Console();
  ~Console() override;

  // The configuration (Config::instance() unless replaced) and the entry
  // the commands send through.
  void attach(Config* config);
  void set_host_entry(Host_Entry host_entry) { host_entry_ = host_entry; }

  using bo::common::Module::init;
  virtual int init(int argc, char** argv);
  int start() override;
  // Ends the read loop (a waiting read is woken) and joins its thread;
  // STOPPED. Nothing when the console never started.
  int stop(int flag) override;
  int fini() override;

  // The handler of "exit" and "sm".
  int command(int argc, char** argv, std::ostream& stream);

  bo::common::Command_Interpretor& shell() { return shell_; }

 private:
  Config* config_;
  std::atomic<Host_Entry> host_entry_{nullptr};
  bo::common::Mpm pump_;
  bo::common::Command_Interpretor shell_;
};

}  // namespace mev::svc::detector
