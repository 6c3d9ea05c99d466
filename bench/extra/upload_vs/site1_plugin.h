#pragma once
// The first-site upload plug-in as the benchmarks drive it in their child
// processes: loaded under the test harness and logged in, commands sent as
// the window's XML packets, and the status of its latest state report.

#include <cstdint>
#include <string>

#include "common/io/memory_buffer.h"
#include "common/user/login_info.h"
#include "common/xml/command_packet.h"
#include "tests/support/plugin_harness.h"

namespace upload_bench {

// Loads the plug-in, initialises it and logs user in; false when it does
// not load.
inline bool start_site1(aro::test::Plugin_Harness& h, const char* plugin, const std::string& user,
                        const std::string& access_token) {
  if (h.load(plugin) != 0) return false;
  h.send("internal.init");
  Login_Info info;
  info.login_state = 1;
  info.user_id = user;
  info.access_token = access_token;
  h.send("internal.login-state", 0, 0, 0, reinterpret_cast<std::intptr_t>(&info));
  return true;
}

// One command packet ("<p><k>..</k><s>upload.*</s><d>..</d></p>").
inline void site1_command(aro::test::Plugin_Harness& h, const std::string& packet) {
  Memory_Buffer reply;
  h.send("internal.xml", 0, reinterpret_cast<std::intptr_t>(&reply), 0,
         reinterpret_cast<std::intptr_t>(packet.c_str()));
}

// Keeps the status of the plug-in's latest state report in *status.
inline void watch_site1_status(aro::test::Plugin_Harness& h, std::string* status) {
  h.set_reader("service-name.gui.upload-vs", [status](aro::test::Recorded_Message* m) {
    const auto* b = reinterpret_cast<const Memory_Buffer*>(m->p1);
    Command_Packet p;
    if (!b || !Command_Packet::parse_text(b->str(), p)) return;
    for (const auto& e : p.lists["states"].entries) *status = e.value("status");
  });
}

}  // namespace upload_bench
