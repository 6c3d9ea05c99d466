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

// One stopped task of the plug-in's uploading file, its ids made from i.
inline std::string site1_task_item(int i) {
  const std::string id = std::to_string(100000 + i);
  return "<item albums='' category='TV' copyright='original' description='a video about " + id +
         "' errorcode='100' fileid='' filename='/home/user/videos/clip " + id +
         ".mp4' filesize='123456789' hash='0123456789ABCDEF0123456789ABCDEF' hd='mp4' id='" + id +
         "' inter='0' mtime='1700000000' pid='' progress='65536' publictype='all' "
         "sever='127.0.0.1' share='1' sid='' starttime='2026-01-01 10:00' state='5' tags='a,b' "
         "thread='3' timeid='" +
         id + "' timespent='12' title='clip " + id + "' token='" + std::string(148, 'T') +
         "' vid='V" + id + "'/>\n";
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
