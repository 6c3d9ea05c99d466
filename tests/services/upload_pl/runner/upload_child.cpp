// A program that uploads files through the plug-in until it is killed:
// the process the resume tests kill in the middle of an upload. SIGTERM
// ends it as the host ends on one, with the orderly stop. It takes the
// environment (data folder, deployment settings) of the test that starts
// it. Without files it uploads the tasks its log-in loads.
//
//   upl_child <plug-in> <user id> [<file>...]

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "common/io/memory_buffer.h"
#include "common/text/text_convert.h"
#include "common/user/login_info.h"
#include "tests/services/upload_pl/support/upl_fixture.h"
#include "tests/support/plugin_harness.h"

namespace {

std::atomic<bool> g_terminated{false};

void on_term(int) { g_terminated = true; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  ::signal(SIGTERM, on_term);
  const std::string uid = argv[2];
  aro::test::Plugin_Harness h;
  if (h.load(argv[1]) != 0) return 3;
  h.answer("user_pl.get-userid", [&uid](const aro::test::Recorded_Message& m) {
    aro::test::upl::answer_user_id(reinterpret_cast<Memory_Buffer*>(m.p2), uid);
    return 0;
  });
  h.send("internal.init");
  Login_Info login;
  login.login_state = 1;
  login.user_name = "child";
  login.password = "secret";
  login.plid = uid;
  h.send("internal.login-state", 0, 0, 0, reinterpret_cast<std::intptr_t>(&login));
  std::wstring tasks;
  for (int i = 3; i < argc; ++i) {
    tasks += std::wstring(i > 3 ? L"," : L"") + L"{\"file_name\":\"" +
             bo::common::to_wide(argv[i]) + L"\",\"sort_id\":\"" + std::to_wstring(i - 2) +
             L"\",\"works_file_id\":\"" + std::to_wstring(74 + i) +
             L"\",\"info_title\":\"resumed\"}";
  }
  if (!tasks.empty()) {
    const std::wstring payload = L"{\"tasks\":[" + tasks + L"]}";
    Memory_Buffer reply(nullptr, 1024, 1);
    h.send("internal.json", 0, reinterpret_cast<std::intptr_t>(&reply),
           reinterpret_cast<std::intptr_t>("upload_pl.add"),
           reinterpret_cast<std::intptr_t>(payload.c_str()));
  }
  std::puts("adding");
  std::fflush(stdout);
  // The host's pulse, until the test kills or stops the process; every
  // fiftieth is told, so that a test can let its tasks run a while.
  for (int pulses = 1; !g_terminated.load(); ++pulses) {
    h.send("internal.pulse");
    if (pulses % 50 == 0) {
      std::printf("pulsed %d\n", pulses);
      std::fflush(stdout);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  h.send("internal.stop");
  h.send("internal.fini");
  std::puts("stopped");
  return 0;
}
