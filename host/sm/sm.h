#pragma once
// The host state machine: loads every module into the module table,
// drives them through one life cycle, gives the main thread to the module
// that owns the user interface, and routes every message between modules.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/io/memory_buffer.h"
#include "common/module/module.h"
#include "common/module/module_descriptor.h"
#include "common/module/singleton.h"
#include "common/pump/mpm.h"

namespace bo::utils {
class Arg_List;
}

namespace mev::sm {

// Resets a descriptor before each startup call.
void prefill_descriptor(Module_Descriptor* descriptor, int flags, uint64_t handle,
                        Host_Entry host_entry, int first_of_file);
bool descriptor_order_less(const Module_Descriptor& a, const Module_Descriptor& b);
// The host's entry, handed to every module in its descriptor.
int host_entry(const char* message, std::intptr_t p1, std::intptr_t p2, std::intptr_t p3,
               std::intptr_t p4);

class SM : public bo::common::Module, public bo::common::Singleton<SM> {
 public:
  static constexpr int PULSE_PERIOD_MS = 1500;
  static constexpr int INIT_ORDER_LIMIT = 100000000;  // forward walks end at such an entry

  enum Init_Outcome : int {
    INIT_NOT_RUN = 0,
    INIT_DONE = 1,
    INIT_FAILED = 2,         // a module refused, no module, or no pump
    INIT_HANDED_OVER = 3,    // another instance runs and took the command text
    INIT_HAND_OVER_LOST = 4  // another instance holds the lock but did not answer
  };

  // The process's state machine is instance(); other instances serve
  // embedding and tests. The host entry routes to the machine that ran
  // init last (instance() until then).
  SM();
  ~SM() override;

  int fini() override;
  int start() override;
  int stop(int flag) override;
  int run() override;
  using bo::common::Module::init;
  virtual int init(int argc, char** argv, const char* command_text);
  virtual int pulse(int64_t now_us);
  // error is 0, or an errno value (ECANCELED when the wait was cancelled).
  virtual int on_pulse_timer(int error);
  virtual int restart_pulse_timer(int reserved, bool post);

  // Module table.
  int load_modules();
  int scan_folder(const std::string& folder, int option);
  int register_startup(const std::string& path, Module_Startup startup, uint64_t handle,
                       int option);
  int add_dll_ref(uint64_t handle, int delta);
  int find_module(const char* name, Module_Descriptor** out);
  int next_module(int* index, Module_Descriptor** out, bool forward);

  int route(const char* message, std::intptr_t p1, std::intptr_t p2, std::intptr_t p3,
            std::intptr_t p4);

  // Replaces the executable and upgrade folders that init would take from
  // the system (embedding and tests).
  void set_folders(const std::string& exe_folder, const std::string& upgrade_folder);
  // Replaces the built-in modules registered before the plug-ins
  // (embedding and tests; builtin_startups() otherwise).
  void set_builtin_startups(std::vector<Module_Startup> startups);
  Init_Outcome init_outcome() const { return init_outcome_.load(); }
  // Why init failed (empty when it did not).
  const std::string& init_failure() const { return init_failure_; }
  // A copy of the table and of the run module's descriptor.
  std::vector<Module_Descriptor> table_copy();
  bool has_run_module() const { return run_module_.callback != nullptr; }
  Module_Descriptor run_module() const { return run_module_; }

  // The machine the host entry routes to; init makes its machine the
  // router, and so does become_router().
  static SM* router();
  void become_router();

 private:
  // Takes the table lock only while the host options ask for it.
  class Table_Guard {
   public:
    explicit Table_Guard(SM& sm) : lock_(sm.table_lock_, std::defer_lock) {
      if (table_locking()) lock_.lock();
    }

   private:
    std::unique_lock<std::recursive_mutex> lock_;
  };
  static bool table_locking();

  struct Pulse_Timer;

  int scan_folder_checked(const std::string& folder, int option, bool upgrade);
  // Logs the plug-in files that did not load; the scan runs before the
  // detector has set the log up, where its lines would be lost.
  void report_load_failures();
  // Why the window module is missing from a run that needs it; empty when
  // it is there or not needed.
  std::string missing_window_module();
  int call_module(const Module_Descriptor& module, const char* message, std::intptr_t p1,
                  std::intptr_t p2, std::intptr_t p3, std::intptr_t p4);
  void send_forward(const char* message, std::intptr_t p1, std::intptr_t p2, std::intptr_t p3,
                    std::intptr_t p4);
  void send_backward(const char* message, const char* skip_name);
  int route_service_name(const char* message, std::intptr_t p1, std::intptr_t p2, std::intptr_t p3,
                         std::intptr_t p4);
  int route_service_find(const char* module, bool xml_for_upload, std::intptr_t p2,
                         std::intptr_t p3, std::intptr_t p4);
  int route_host_request(const char* message, std::intptr_t p1, std::intptr_t p2, std::intptr_t p3,
                         std::intptr_t p4);
  int list_modules(Memory_Buffer* out, int format, int min_flags);
  void arm_pulse_timer_locked();
  void cancel_pulse_timer();

  std::vector<Module_Descriptor> table_;
  std::recursive_mutex table_lock_;
  Module_Descriptor run_module_{};
  std::map<uint64_t, int> handle_refs_;

  bo::common::Mpm pump_;
  std::mutex timer_lock_;
  std::unique_ptr<Pulse_Timer> timer_;  // declared after the pump: destroyed before it

  // What init hands to the modules stays valid for the life of the process.
  int argc_ = 0;
  char** argv_ = nullptr;
  std::unique_ptr<bo::utils::Arg_List> owned_args_;
  Memory_Buffer command_;

  std::string exe_folder_override_;
  std::string upgrade_folder_override_;
  bool folders_overridden_ = false;
  std::vector<Module_Startup> builtin_override_;
  bool builtins_overridden_ = false;
  std::atomic<Init_Outcome> init_outcome_{INIT_NOT_RUN};
  std::string init_failure_;
  // Each plug-in file of the last scan that gave no module, and why
  // ("does not load: <the loader's reason>", ...).
  std::vector<std::pair<std::string, std::string>> load_failures_;
  // The scan met the window module's file: the run cannot work without it.
  bool window_file_seen_ = false;
  std::atomic<bool> ran_{false};

  // A stop requested from a module thread and the final stop on the main
  // thread run each step once.
  std::recursive_mutex stop_lock_;
  bool pre_stop_sent_ = false;
  bool run_module_stopped_ = false;
  bool pump_stopped_ = false;
  bool others_stopped_ = false;
};

}  // namespace mev::sm
