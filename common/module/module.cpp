/*
 * Gives each life-cycle step a default that does nothing and returns 0, so a derived class
 * overrides just the steps it needs. State and type are stored as given, with no check that one
 * state may follow another.
 */
#include "common/module/module.h"

namespace bo::common {

int Module::init(std::intptr_t, std::intptr_t) { return 0; }
int Module::fini() { return 0; }
int Module::start() { return 0; }
int Module::stop(int) { return 0; }
int Module::run() { return 0; }
int Module::reserved() { return 0; }
// Null becomes an empty name, as a std::string must not be assigned a null pointer.
void Module::set_name(const char* name) { name_ = name ? name : ""; }
const char* Module::name() const { return name_.c_str(); }
int Module::state() const { return state_.load(); }
void Module::set_state(int state) { state_.store(state); }
int Module::type() const { return type_.load(); }
void Module::set_type(int type) { type_.store(type); }
std::size_t Module::size() const { return sizeof(Module); }

// The text comes from the virtual status_text, so overriding that alone changes what is printed.
std::ostream& Module::print(std::ostream& stream, int arg) {
  stream << status_text(arg);
  return stream;
}

std::string Module::status_text(int) { return std::string(); }

Module::~Module() = default;

const char* Module::state_name(int state) {
  switch (state) {
    case INITIALIZING: return "INITIALIZING";
    case INITIALIZED: return "INITIALIZED\t";
    case STARTING: return "STARTING\t";
    case STARTED: return "STARTED\t\t";
    case RUNNING: return "RUNNING\t\t";
    case STOPPING: return "STOPPING\t";
    case STOPPED: return "STOPPED\t\t";
    case FINISHING: return "FINISHING\t";
    case FINISHED: return "FINISHED\t";
    default: return "Unknown";
  }
}

}  // namespace bo::common
