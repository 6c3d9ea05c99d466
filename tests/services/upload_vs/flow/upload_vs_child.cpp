// A process that runs the upload plug-in on its own, for the tests that
// kill it mid-upload or need a plug-in that has never read the upload
// rules. It inherits the test's home, deployment settings and timing.
//
//   upload_vs_child <plug-in> upload <user id> <file>    adds the file and keeps
//                                                       pulsing until killed
//   upload_vs_child <plug-in> add-code <user id> <file>  prints the add's error code

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "common/io/memory_buffer.h"
#include "common/user/login_info.h"
#include "common/xml/command_packet.h"
#include "tests/support/plugin_harness.h"

namespace {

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
  const std::string add =
      send_packet(h, std::string("<p><k>2</k><s>upload.addupload</s><d><videos><item file='") +
                         argv[4] + "' title='child' description='d'/></videos></d></p>");
  Command_Packet reply;
  Command_Packet::parse_text(add, reply);
  const auto& items = reply.lists["videos"].entries;
  const std::string code = items.empty() ? "none" : items[0].value("errorcode");
  if (mode == "add-code") {
    std::printf("%s", code.c_str());
    std::fflush(stdout);
    h.send("internal.stop");
    h.send("internal.fini");
    return 0;
  }
  if (code != "100") return 4;
  for (;;) {
    h.send("internal.pulse");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}
