/*
 * Runs the developer shell through the module's states: init(), start(), stop() and fini() test
 * the state an earlier step left before they act, and the configured level decides how much of the
 * shell is made ready. Commands typed there travel the other way, through command() to the host
 * entry, and the host's reply is printed on the shell's stream.
 */
#include "host/detector/console.h"

#include <string>

#include "common/io/memory_buffer.h"
#include "common/log/log_manager.h"
#include "host/detector/detector_config.h"

namespace mev::svc::detector {

Console::Console() : config_(&Config::instance()) {}

Console::~Console() = default;

void Console::attach(Config* config) {
  if (config) config_ = config;
}

int Console::init(int argc, char** argv) {
  if (state() != FINISHED) return -1;
  set_state(INITIALIZING);
  set_name("console");
  const int level = config_->shell_level;
  // Level 0 returns success with the state still INITIALIZING, so start() and stop() pass over
  // this console and fini() sets it back to FINISHED.
  if (level <= 0) return 0;
  if (level >= 2 && shell_.init(argc, reinterpret_cast<std::intptr_t>(argv)) < 0) {
    bo_log(bo::common::LM_ERROR, "Console::init: initialize shell error\n");
    return -1;
  }
  using namespace std::placeholders;
  shell_.add_command("exit", std::bind(&Console::command, this, _1, _2, _3));
  shell_.add_command("sm", std::bind(&Console::command, this, _1, _2, _3));
  shell_.set_prompt("[desktop]");
  shell_.set_name("shell");
  set_state(INITIALIZED);
  return 0;
}

int Console::start() {
  if (state() != INITIALIZED) return 0;
  set_state(STARTING);
  shell_.start();
  if (config_->shell_level >= 3) {
    pump_.prepare(1, 1, 1, "mpm_shell");
    pump_.start();
    if (pump_.dispatch([this] { shell_.run(); }) != 0)
      bo_log(bo::common::LM_ERROR, "Mpm::dispatch:too many handler pending in io service\n");
  }
  set_state(STARTED);
  return 0;
}

int Console::stop(int) {
  if (state() != STARTED) return 0;
  set_state(STOPPING);
  // Wakes the read, so the loop ends and its thread can be joined.
  shell_.stop();
  if (pump_.state() != FINISHED) pump_.stop(1);
  set_state(STOPPED);
  return 0;
}

int Console::fini() {
  if (state() != STOPPED) {
    // A console that never started (level 0, or a failed init) only goes
    // back to where it began.
    if (state() != STARTED) set_state(FINISHED);
    return 0;
  }
  set_state(FINISHING);
  shell_.stop();
  shell_.fini();
  if (pump_.state() != FINISHED) {
    pump_.stop(1);
    pump_.fini();
  }
  set_state(FINISHED);
  return 0;
}

int Console::command(int argc, char** argv, std::ostream& stream) {
  if (argc < 1 || !argv || !argv[0]) return -1;
  const std::string word = argv[0];
  std::string message;
  if (word == "exit") {
    message = "internal.exit";
  } else if (word == "sm") {
    if (argc < 2) return -1;
    const std::string target = argv[1];
    message = target == "list" ? "internal.svc-list" : "service-name." + target + ".handle-command";
  } else {
    return -1;
  }
  std::string rest;
  // For "sm foo a b" the message is "service-name.foo.handle-command" and rest becomes "a b " with
  // a trailing space; argv[1] is left out because the message already names it.
  for (int i = 2; i < argc; ++i) rest += std::string(argv[i]) + " ";
  Memory_Buffer reply;
  if (Host_Entry host = host_entry_.load()) {
    // The reply lives in this stack frame, so the host has to fill it before the call returns.
    // Without a host entry the command prints nothing and still returns 0.
    host(message.c_str(), 0, reinterpret_cast<std::intptr_t>(&reply),
         argc >= 3 ? reinterpret_cast<std::intptr_t>(rest.c_str()) : 0, 0);
  }
  if (reply.length() > 0) stream << reply.str() << "\n";
  return 0;
}

}  // namespace mev::svc::detector
