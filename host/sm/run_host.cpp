#include "host/sm/run_host.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>

#include "common/config/settings_catalogue.h"
#include "common/peer/peer_share_block.h"
#include "host/sm/host_options.h"
#include "host/sm/sm.h"
#include "host/sm/stop_signals.h"

namespace mev::sm {

int run_life_cycle(SM& sm, int argc, char** argv, const std::string& command_text) {
  int exit_code = 0;
  Stop_Signals signals;
  // A stop cut off at the deadline ends the process here too: the shared
  // block this run made goes with it as on an orderly end.
  signals.start([&sm](int) { sm.route("internal.exit", 0, 0, 0, 0); },
                static_cast<int>(
                    bo::config::setting_int(bo::config::settings::signal_stop_deadline_ms, 5000)),
                [] { bo::common::PeerShareBlock::remove_if_made_here(); });
  try {
    sm.init(argc, argv, command_text.c_str());
    sm.start();
    sm.run();
    sm.stop(0);
    sm.fini();
    switch (sm.init_outcome()) {
      case SM::INIT_FAILED:
        // Utility and crash-report runs end through a refused init.
        exit_code = Host_Options::instance().service_id != 0 ? 0 : 1;
        break;
      case SM::INIT_HAND_OVER_LOST: exit_code = 1; break;
      default: exit_code = 0;
    }
    if (exit_code != 0) std::cerr << "Aro: start-up failed: " << sm.init_failure() << std::endl;
  } catch (const std::exception& e) {
    std::cerr << "sm exited,Error: " << e.what() << std::endl;
    exit_code = 1;
  } catch (...) {
    std::cerr << "sm exited,Exception of unknown type!\n";
    exit_code = 1;
  }
  signals.end();
  return exit_code;
}

void run_host(int argc, char** argv, const std::string& command_text) {
  const int exit_code = run_life_cycle(SM::instance(), argc, argv, command_text);
  // The modules' copies of the shared block are never closed (the process
  // ends without its destructors): the block this run made goes here.
  bo::common::PeerShareBlock::remove_if_made_here();
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(exit_code);
}

}  // namespace mev::sm
