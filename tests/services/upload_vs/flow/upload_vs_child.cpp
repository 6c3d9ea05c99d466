// A process that runs the upload plug-in on its own, for the tests that
// kill it mid-upload or need a plug-in that has never read the upload
// rules. It inherits the test's home, deployment settings and timing.
//
//   upload_vs_child <plug-in> upload <user id> <file>... adds the files and keeps
//                                                       pulsing until killed; on
//                                                       SIGTERM it stops the plug-in
//                                                       as the host does, and ends;
//                                                       the files after a "+" are
//                                                       added on SIGUSR1 (then the
//                                                       file ARO_UPLOAD_CHILD_ADDED
//                                                       names is made)
//   upload_vs_child <plug-in> resume <user id> -         logs in, asks for the list as
//                                                       the window does, and pulses
//                                                       until SIGTERM
//   upload_vs_child <plug-in> add-code <user id> <file>  prints the add's error code

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "common/io/memory_buffer.h"
#include "common/user/login_info.h"
#include "common/xml/command_packet.h"
#include "tests/support/plugin_harness.h"

namespace {

volatile sig_atomic_t g_terminated = 0;
volatile sig_atomic_t g_add_more = 0;

void on_terminate(int) { g_terminated = 1; }
void on_add_more(int) { g_add_more = 1; }

// Pulses as the host does until SIGTERM, then stops and finishes the
// plug-in as the host's stop does. On SIGUSR1 it calls add_more once. After
// a hundred pulses it makes the file ARO_UPLOAD_CHILD_PULSED names, so that
// a test can let its tasks run a while.
template <typename Add_More>
int pulse_until_terminated(aro::test::Plugin_Harness& h, Add_More add_more) {
  const char* pulsed = std::getenv("ARO_UPLOAD_CHILD_PULSED");
  for (int pulses = 1; !g_terminated; ++pulses) {
    if (g_add_more == 1) {
      g_add_more = 2;
      add_more();
    }
    h.send("internal.pulse");
    if (pulses == 100 && pulsed) {
      if (FILE* told = std::fopen(pulsed, "w")) std::fclose(told);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  h.send("internal.stop");
  h.send("internal.fini");
  return 0;
}

std::string send_packet(aro::test::Plugin_Harness& h, const std::string& text) {
  Memory_Buffer reply;
  h.send("internal.xml", 0, reinterpret_cast<std::intptr_t>(&reply), 0,
         reinterpret_cast<std::intptr_t>(text.c_str()));
  return reply.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  const std::string mode = argv[2];
  struct sigaction action {};
  action.sa_handler = on_terminate;
  ::sigaction(SIGTERM, &action, nullptr);
  struct sigaction more {};
  more.sa_handler = on_add_more;
  ::sigaction(SIGUSR1, &more, nullptr);
  aro::test::Plugin_Harness h;
  if (h.load(argv[1]) != 0) return 3;
  h.send("internal.init");
  Login_Info info;
  info.login_state = 1;
  info.user_id = argv[3];
  info.access_token = "sim-access-token";
  h.send("internal.login-state", 0, 0, 0, reinterpret_cast<std::intptr_t>(&info));
  const std::string link = "<p><k>1</k><s>upload.init-check</s><d><a>a</a></d></p>";
  send_packet(h, link);
  if (mode == "resume") {
    send_packet(h, "<p><k>2</k><s>upload.getuploadlist</s><d><a>a</a></d></p>");
    return pulse_until_terminated(h, [] {});
  }
  // Every file named, each its own item; those after a "+" later.
  std::string items;
  std::string later;
  bool now = true;
  for (int i = 4; i < argc; ++i) {
    if (std::string(argv[i]) == "+") {
      now = false;
      continue;
    }
    (now ? items : later) +=
        std::string("<item file='") + argv[i] + "' title='child' description='d'/>";
  }
  auto add_items = [&h](const std::string& listed) {
    return send_packet(
        h, "<p><k>2</k><s>upload.addupload</s><d><videos>" + listed + "</videos></d></p>");
  };
  const std::string add = add_items(items);
  Command_Packet reply;
  Command_Packet::parse_text(add, reply);
  const auto& entries = reply.lists["videos"].entries;
  std::string code = entries.empty() ? "none" : entries[0].value("errorcode");
  for (const auto& e : entries) {
    if (e.value("errorcode") != "100") code = e.value("errorcode");
  }
  if (mode == "add-code") {
    std::printf("%s", code.c_str());
    std::fflush(stdout);
    h.send("internal.stop");
    h.send("internal.fini");
    return 0;
  }
  if (code != "100") return 4;
  return pulse_until_terminated(h, [&] {
    if (later.empty()) return;
    add_items(later);
    // The test waits for this file to know the add was answered.
    const char* added = std::getenv("ARO_UPLOAD_CHILD_ADDED");
    if (FILE* told = added ? std::fopen(added, "w") : nullptr) std::fclose(told);
  });
}
