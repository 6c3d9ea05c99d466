/*
 * Takes the modules through init, start, run, stop(0) and fini; start, run and fini each check the
 * state left by the step before. Start-up messages walk the table forward and shutdown messages
 * walk it backward. The first module to answer "internal.run-test" with a positive number gets the
 * thread that calls run, and without one the pump runs there. While the state is RUNNING, a timer
 * on the pump sends the modules a regular pulse. Stops may arrive from several threads, so a lock
 * and a flag for each step keep a step from running twice.
 */
#include "host/sm/sm.h"

#include <errno.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "common/config/settings_catalogue.h"
#include "common/log/log_manager.h"
#include "common/text/arg_list.h"
#include "host/sm/host_options.h"
#include "host/sm/single_instance.h"

namespace mev::sm {
namespace {

// Null until a machine calls become_router; atomic because messages arrive on their senders'
// threads.
std::atomic<SM*> g_router{nullptr};

const char* const HOST_PUMP_NAME = "mpm_main ";
const char* const INSTANCE_LOCK_NAME = "Local\\Aro";
const char* const INSTANCE_WINDOW = "Aro";
const char* const EMPTY_COMMAND = "Aro://|user|";
constexpr int HAND_OVER_CODE = 100;

int64_t now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Defined here so that sm.h needs no Asio header; code that destroys the timer must therefore see
// this definition.
struct SM::Pulse_Timer {
  explicit Pulse_Timer(boost::asio::io_context& io) : timer(io) {}
  boost::asio::steady_timer timer;
};

SM::SM() { set_name("sm"); }

SM::~SM() {
  {
    std::lock_guard<std::mutex> guard(timer_lock_);
    timer_.reset();
  }
  SM* self = this;
  // Clears the router only if it is still this machine; one that took over later stays in place.
  g_router.compare_exchange_strong(self, nullptr);
}

SM* SM::router() {
  // Loaded once, so a machine destroyed between the test and the return cannot turn the result
  // into null.
  SM* sm = g_router.load();
  return sm ? sm : &SM::instance();
}

void SM::become_router() { g_router.store(this); }

int host_entry(const char* message, std::intptr_t p1, std::intptr_t p2, std::intptr_t p3,
               std::intptr_t p4) {
  return SM::router()->route(message, p1, p2, p3, p4);
}

// Must come before init, which applies the folders after parsing the options, so they win over the
// command text.
void SM::set_folders(const std::string& exe_folder, const std::string& upgrade_folder) {
  exe_folder_override_ = exe_folder;
  upgrade_folder_override_ = upgrade_folder;
  folders_overridden_ = true;
}

void SM::set_builtin_startups(std::vector<Module_Startup> startups) {
  builtin_override_ = std::move(startups);
  builtins_overridden_ = true;
}

// A throw and a missing callback both give -1, which init takes as a refusal when the message is
// "internal.init".
int SM::call_module(const Module_Descriptor& module, const char* message, std::intptr_t p1,
                    std::intptr_t p2, std::intptr_t p3, std::intptr_t p4) {
  if (!module.callback) return -1;
  // Nothing a module throws may unwind into its sender.
  try {
    return module.callback(message, p1, p2, p3, p4);
  } catch (const std::exception& e) {
    bo_log(bo::common::LM_ERROR, "SM::route: module %s failed on %s: %s\n", module.name, message,
           e.what());
  } catch (...) {
    bo_log(bo::common::LM_ERROR, "SM::route: module %s failed on %s\n", module.name, message);
  }
  return -1;
}

// Walks by index and asks next_module afresh at each step, so no iterator into the table is held
// while a module runs. The answers are dropped.
void SM::send_forward(const char* message, std::intptr_t p1, std::intptr_t p2, std::intptr_t p3,
                      std::intptr_t p4) {
  Module_Descriptor* module = nullptr;
  for (int i = 0; next_module(&i, &module, true) == 1; ++i)
    call_module(*module, message, p1, p2, p3, p4);
}

// The skipped module is matched by name; stop uses this for the run module, which has had its
// "internal.stop" already.
void SM::send_backward(const char* message, const char* skip_name) {
  Module_Descriptor* module = nullptr;
  int last;
  {
    std::lock_guard<std::recursive_mutex> guard(table_lock_);
    // An empty table gives -1, and the walk then relies on next_module to turn that index down.
    last = static_cast<int>(table_.size()) - 1;
  }
  for (int i = last; next_module(&i, &module, false) == 1; --i) {
    if (skip_name && std::strcmp(module->name, skip_name) == 0) continue;
    call_module(*module, message, 0, 0, 0, 0);
  }
}

int SM::init(int argc, char** argv, const char* command_text) {
  set_state(INITIALIZING);
  // Set to failure first, so an early return needs to change it only where another outcome
  // applies.
  init_outcome_ = INIT_FAILED;
  init_failure_.clear();
  become_router();
  Host_Options& options = Host_Options::instance();

  // The added "Aro " stands in for the program name, so the real arguments start at index 1 as
  // they do in main's vector.
  if (argc == 0 && command_text) {
    // Split from the text; kept with the machine, since modules may hold
    // on to the vector they were given.
    owned_args_ =
        std::make_unique<bo::utils::Arg_List>((std::string("Aro ") + command_text).c_str());
    argc_ = owned_args_->count;
    argv_ = owned_args_->arguments;
  } else {
    argc_ = argc;
    argv_ = argv;
  }

  command_.release();
  if (command_text && *command_text)
    command_.append(command_text, static_cast<uint32_t>(std::strlen(command_text)));
  // An empty text is rebuilt from the arguments, each followed by a space: "a" and "b" give "a b
  // ". A program name alone gives the empty command.
  if (command_.length() == 0 && argc_ > 0) {
    if (argc_ < 2) {
      command_.append(EMPTY_COMMAND, static_cast<uint32_t>(std::strlen(EMPTY_COMMAND)));
    } else {
      std::string joined;
      for (int i = 1; i < argc_; ++i) {
        joined += argv_[i] ? argv_[i] : "";
        joined += ' ';
      }
      command_.append(joined.data(), static_cast<uint32_t>(joined.size()));
    }
  }
  const std::string text = command_.str();

  // The order decides who wins: defaults, then the command text, then the folders set by
  // set_folders.
  options.set_defaults();
  options.parse(text.c_str());
  if (folders_overridden_) {
    options.exe_folder = exe_folder_override_;
    options.upgrade_folder = upgrade_folder_override_;
  }
  // A folder that cannot be entered is only logged; the start goes on in the current one.
  if (!options.exe_folder.empty() && chdir(options.exe_folder.c_str()) != 0) {
    bo_log(bo::common::LM_WARNING, "SM::init: cannot enter %s\n", options.exe_folder.c_str());
  }

  // Comes before load_modules, so a second start ends without loading a plug-in.
  if (options.single_instance != 0) {
    Single_Instance& guard = Single_Instance::instance();
    if (guard.lock(INSTANCE_LOCK_NAME) != 0) {
      const int timeout_ms = static_cast<int>(
          bo::config::setting_int(bo::config::settings::hand_over_timeout_ms, 5000));
      int sent = guard.notify_running(INSTANCE_WINDOW, text.data(), static_cast<int>(text.size()),
                                      HAND_OVER_CODE, 0, timeout_ms);
      bo_log(bo::common::LM_INFO, "SM::init: another instance runs, command %s\n",
             sent == 0 ? "handed over" : "not delivered");
      command_.release();
      init_outcome_ = sent == 0 ? INIT_HANDED_OVER : INIT_HAND_OVER_LOST;
      if (sent != 0)
        init_failure_ = "another instance runs but did not take the command within " +
                        std::to_string(timeout_ms) + " ms; it was not delivered";
      return -1;
    }
  }

  load_modules();
  // Forgets the choice of an earlier init, since the loop below picks a run module only while the
  // callback is null.
  run_module_ = Module_Descriptor{};

  Module_Descriptor* module = nullptr;
  int initialised = 0;
  for (int i = 0; next_module(&i, &module, true) == 1; ++i) {
    ++initialised;
    // p3 is the address of the count, while p4 is the argument vector itself.
    const int result = call_module(
        *module, "internal.init", reinterpret_cast<std::intptr_t>(&command_), 0,
        reinterpret_cast<std::intptr_t>(&argc_), reinterpret_cast<std::intptr_t>(argv_));
    // Modules initialised before the refusal are not wound down here; the stop(0) and fini that
    // run_life_cycle still calls do that.
    if (result < 0) {
      report_load_failures();
      bo_log(bo::common::LM_ERROR, "SM::init: module %s refused to start\n", module->name);
      init_failure_ = std::string("module ") + module->name + " refused to start";
      return -1;
    }
    // Once a run module is chosen the later ones are not asked. It is kept as a copy, apart from
    // the table.
    if (!run_module_.callback && call_module(*module, "internal.run-test", 0, 0, 0, 0) > 0)
      run_module_ = *module;
  }
  // The modules have set the log up by now.
  report_load_failures();
  // Without its window the program shows nothing and would only linger.
  if (const std::string why = missing_window_module(); !why.empty()) {
    bo_log(bo::common::LM_ERROR, "SM::init: the window cannot be shown: %s\n", why.c_str());
    std::fprintf(stderr, "Aro: the window cannot be shown: %s\n", why.c_str());
    init_failure_ = "the window module is not loaded";
    return -1;
  }
  if (initialised == 0) {
    bo_log(bo::common::LM_ERROR, "SM::init: no module to run\n");
    init_failure_ = "no module to run";
    return -1;
  }

  // A module (the developer console, say) asked to exit while the modules
  // were starting: the run ends the normal way, without a pump.
  if (state() == STOPPING) {
    // The state stays STOPPING, so start and run return at once, and stop(0) and fini finish the
    // run.
    init_outcome_ = INIT_DONE;
    return 0;
  }
  // A run module keeps the main thread to itself, so the pump needs a thread of its own; otherwise
  // run lends it the main thread.
  const int threads = run_module_.callback ? 1 : 0;
  if (pump_.prepare(threads, threads, 1, HOST_PUMP_NAME) != 0) {
    bo_log(bo::common::LM_ERROR, "SM::init: the host pump cannot be prepared\n");
    init_failure_ = "the host pump cannot be prepared";
    return -1;
  }
  set_state(INITIALIZED);
  init_outcome_ = INIT_DONE;
  return 0;
}

int SM::start() {
  if (state() != INITIALIZED) return 0;
  set_state(STARTING);
  send_forward("internal.start", 0, 0, 0, 0);
  // A module may have asked to exit while starting.
  if (state() == STARTING) set_state(STARTED);
  return 0;
}

int SM::run() {
  if (state() != STARTED) return -1;
  // Set before the timer is armed, because on_pulse_timer drops a pulse in other states.
  set_state(RUNNING);
  ran_ = true;
  pump_.start();
  {
    std::lock_guard<std::mutex> guard(timer_lock_);
    timer_.reset();
    if (boost::asio::io_context* io = pump_.next_io_service()) {
      timer_ = std::make_unique<Pulse_Timer>(*io);
      arm_pulse_timer_locked();
    }
  }
  // Returns when the module's own loop ends, with the module's answer as the result.
  if (run_module_.callback) return call_module(run_module_, "internal.run", 0, 0, 0, 0);
  pump_.run();
  return 0;
}

// The caller holds timer_lock_. Each call arms a single wait, and on_pulse_timer arms the next
// after the modules are done: if they take 200 ms, pulses come about 1700 ms apart.
void SM::arm_pulse_timer_locked() {
  if (!timer_) return;
  timer_->timer.expires_after(std::chrono::milliseconds(PULSE_PERIOD_MS));
  timer_->timer.async_wait([this](const boost::system::error_code& error) {
    int code = 0;
    if (error == boost::asio::error::operation_aborted) {
      code = ECANCELED;
    } else if (error) {
      code = error.value();
    }
    on_pulse_timer(code);
  });
}

// An expiry already queued can still arrive without an error; the state test in on_pulse_timer
// drops it, since stop leaves RUNNING first.
void SM::cancel_pulse_timer() {
  std::lock_guard<std::mutex> guard(timer_lock_);
  if (timer_) timer_->timer.cancel();
}

int SM::on_pulse_timer(int error) {
  if (state() != RUNNING || error == ECANCELED) return -1;
  // Sent without timer_lock_: a module that asks for exit during its pulse reaches
  // cancel_pulse_timer on this thread, and the mutex is not recursive.
  pulse(now_us());
  std::lock_guard<std::mutex> guard(timer_lock_);
  // A stop may have begun while the modules had their pulse.
  if (state() == RUNNING) arm_pulse_timer_locked();
  return 0;
}

int SM::pulse(int64_t) {
  send_forward("internal.pulse", 0, 0, 0, 0);
  return 0;
}

// With post the result is that of the dispatch, not of the restart. The cancelled wait reports
// ECANCELED and does not arm itself again, so one chain of pulses remains.
int SM::restart_pulse_timer(int reserved, bool post) {
  if (post) return pump_.dispatch([this, reserved] { restart_pulse_timer(reserved, false); });
  std::lock_guard<std::mutex> guard(timer_lock_);
  if (!timer_) return -1;
  timer_->timer.cancel();
  if (state() == RUNNING) arm_pulse_timer_locked();
  return 0;
}

int SM::stop(int flag) {
  // A stop asked from a module thread while another thread stops has
  // nothing left to do; the final stop on the main thread waits for it.
  std::unique_lock<std::recursive_mutex> serial(stop_lock_, std::defer_lock);
  if (flag >= 1) {
    // The lock is recursive, so only another thread's stop makes this fail. A module that asks for
    // exit from within a stop gets through, and the flags below keep it from repeating a step.
    if (!serial.try_lock()) return 0;
    // Asked for (a signal, the console) once the machine has stopped: the
    // final stop has run, and fini must still find the machine stopped.
    if (state() >= STOPPED) return 0;
  } else {
    serial.lock();
  }
  set_state(STOPPING);
  // Released before the modules wind down, so a new start can take the lock instead of handing its
  // command to a closing host.
  Single_Instance::instance().unlock();
  if (!pre_stop_sent_) {
    // Set before sending, because a module may ask for exit while it handles the message.
    pre_stop_sent_ = true;
    send_backward("internal.pre-stop", nullptr);
  }
  cancel_pulse_timer();
  if (run_module_.callback && !run_module_stopped_) {
    run_module_stopped_ = true;
    call_module(run_module_, "internal.stop", 0, 0, 0, 0);
  }
  if (!pump_stopped_) {
    pump_stopped_ = true;
    pump_.stop(1);
    // The timer goes only after the pump, whose io_context it uses, has been stopped.
    std::lock_guard<std::mutex> guard(timer_lock_);
    timer_.reset();
  }
  if (flag < 1) {
    set_state(STOPPING);
    if (!others_stopped_) {
      others_stopped_ = true;
      send_backward("internal.stop", run_module_.callback ? run_module_.name : nullptr);
    }
    set_state(STOPPED);
  }
  return 0;
}

// Needs the STOPPED state that only stop(0) sets, so a second call gives -1 and sends nothing.
int SM::fini() {
  if (state() != STOPPED) return -1;
  set_state(FINISHING);
  send_backward("internal.fini", nullptr);
  set_state(FINISHED);
  return 0;
}

}  // namespace mev::sm
