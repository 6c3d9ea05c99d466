/*
 * Reads the running process's environment into a map, edits the two variables that get the guard
 * loaded, and flattens the map into the pointer array that exec takes. guarded_environment chains
 * these steps for a caller about to start a program; runs_name_guard checks the outcome on a live
 * process.
 */
#include "tests/support/guarded_environment.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace aro::test {

std::map<std::string, std::string> environment_of_this_process() {
  std::map<std::string, std::string> environment;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::size_t eq = entry.find('=');
    // Splits at the first '=', so "A=b=c" gives A the value "b=c"; an entry without '=' is
    // dropped.
    if (eq != std::string::npos) environment[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  return environment;
}

void add_name_guard(std::map<std::string, std::string>& environment) {
  const auto preload = environment.find("LD_PRELOAD");
  // The guard goes first and a list already set follows after a space.
  environment["LD_PRELOAD"] =
      std::string(ARO_NAME_GUARD_LIBRARY) +
      (preload != environment.end() && !preload->second.empty() ? " " + preload->second
                                                                : std::string());
  const auto asan = environment.find("ASAN_OPTIONS");
  environment["ASAN_OPTIONS"] =
      (asan != environment.end() && !asan->second.empty() ? asan->second + ":" : "") +
      std::string("verify_asan_link_order=0");
}

Exec_Environment::Exec_Environment(const std::map<std::string, std::string>& environment) {
  for (const auto& [name, value] : environment) entries_.push_back(name + "=" + value);
}

char** Exec_Environment::envp() {
  pointers_.clear();
  for (std::string& entry : entries_) pointers_.push_back(entry.data());
  pointers_.push_back(nullptr);
  return pointers_.data();
}

Exec_Environment guarded_environment() {
  std::map<std::string, std::string> environment = environment_of_this_process();
  add_name_guard(environment);
  return Exec_Environment(environment);
}

bool runs_name_guard(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
  std::stringstream maps;
  maps << in.rdbuf();
  const std::string library = std::filesystem::path(ARO_NAME_GUARD_LIBRARY).filename().string();
  // The slash and the newline make the whole file name match at a line's end; an unreadable maps
  // file gives false.
  return maps.str().find("/" + library + "\n") != std::string::npos;
}

}  // namespace aro::test
