// sitesim: runs the simulator for local use and prints its addresses, the
// settings a deployment.json needs to reach it and accounts a person can
// log in with. Its files go into the folder named as its argument, else
// into a folder of its own in the temporary folder, removed when it ends.
// Ends on SIGINT/SIGTERM. SIGUSR1 takes the first site down
// or brings it back, SIGUSR2 the second (a server that goes away for a
// while: `kill -USR1 <pid>`).
//
// SITESIM_VALUES sets the values routes read, as a test does: lines (or
// ";"-separated) "key=value", "key=@file" taking the file's bytes, e.g.
// SITESIM_VALUES='effect.mode=endless' for an effect pack that never ends.

#include <signal.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "tools/sitesim/routes/site1/site1_accounts.h"
#include "tools/sitesim/site_sim.h"

int main(int argc, char** argv) {
  std::string dir;
  // A folder made here is removed at the end; one given is its owner's.
  std::string own_dir;
  if (argc > 1) {
    dir = argv[1];
  } else {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/sitesim-XXXXXX";
    if (!mkdtemp(templ.data())) {
      std::perror("mkdtemp");
      return 1;
    }
    dir = own_dir = templ;
  }

  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGUSR1);
  sigaddset(&set, SIGUSR2);
  // Blocked before any thread starts, so only sigwait below sees them.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  // What the simulator left in it goes with it.
  struct Own_Dir {
    std::string path;
    ~Own_Dir() {
      std::error_code ignored;
      if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
  } own{own_dir};

  sitesim::Site_Sim sim({dir, true});
  if (!sim.start()) {
    std::fprintf(stderr, "sitesim: %s\n", sim.error().c_str());
    return 1;
  }
  if (const char* values = std::getenv("SITESIM_VALUES")) {
    std::string text = values;
    for (char& c : text)
      if (c == ';') c = '\n';
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      const std::size_t eq = line.find('=');
      if (eq == std::string::npos || eq == 0) continue;
      std::string value = line.substr(eq + 1);
      if (!value.empty() && value[0] == '@') {
        std::ifstream in(value.substr(1), std::ios::binary);
        value.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
      sim.set_value(line.substr(0, eq), value);
      std::printf("value %s set (%zu bytes)\n", line.substr(0, eq).c_str(), value.size());
    }
  }
  for (sitesim::Peer peer : sitesim::all_peers) {
    std::printf("%-8s %s  %s\n", sitesim::peer_name(peer), sim.base(peer).c_str(),
                sim.base_https(peer).c_str());
  }
  std::printf("\ndeployment.json:\n{\n");
  auto settings = sim.settings();
  std::size_t i = 0;
  for (const auto& [key, value] : settings) {
    std::printf("  \"%s\": \"%s\"%s\n", key.c_str(), value.c_str(),
                ++i < settings.size() ? "," : "");
  }
  std::printf("}\n");
  std::printf("\naccounts:\n");
  const char* const samples[][2] = {
      {"first site", "alice"}, {"second site", "grace"}, {"both sites", "carol"}};
  for (const auto& [site, name] : samples) {
    const sitesim::site1::Account* account = sitesim::site1::find_account(name);
    if (!account) continue;
    std::printf("  %-12s %s / %s", site, account->name, account->password);
    // After the login the program offers to bind the account to its
    // second-site twin, which asks for that account's password.
    if (account->band_type == 2 && account->pl_password[0] != '\0')
      std::printf("   (binding to the second site asks for its password there: %s)",
                  account->pl_password);
    std::printf("\n");
  }
  std::fflush(stdout);

  for (;;) {
    int sig = 0;
    if (sigwait(&set, &sig) != 0) break;
    if (sig != SIGUSR1 && sig != SIGUSR2) break;
    const sitesim::Peer peer = sig == SIGUSR1 ? sitesim::Peer::site1 : sitesim::Peer::site2;
    sim.set_down(peer, !sim.down(peer));
    std::printf("%s %s\n", sitesim::peer_name(peer), sim.down(peer) ? "down" : "up");
    std::fflush(stdout);
  }
  sim.stop();
  return 0;
}
