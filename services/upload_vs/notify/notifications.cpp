#include "services/upload_vs/notify/notifications.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

#include "common/io/memory_buffer.h"
#include "common/text/text_convert.h"
#include "common/xml/command_packet.h"
#include "common/xml/xml_node.h"
#include "services/upload_vs/config/upload_config.h"
#include "services/upload_vs/controller/vesto_upload_ctrl.h"

namespace bo::svc::upload {
namespace {

constexpr std::size_t LIST_PACKET_TASKS = 100;
constexpr uint32_t BUFFER_SPARE = 256;

std::atomic<bool> g_progress_wanted{false};

// Progress packets are built one at a time (under g_build_lock), wait here
// in the order they were built and leave in that order. Each packet is sent
// after its lock is released, so two threads that push at once (a pulse and
// the worker that finishes a task) could otherwise hand their packets over
// the wrong way round: the window layer would take the older state for the
// last one, and a task that has left the list is never reported again.
std::mutex g_build_lock;
std::mutex g_outgoing_lock;
std::deque<std::string> g_outgoing;
// Set while one thread sends what waits; the others leave their packets to
// it instead of waiting (a send may come back into the module on the same
// thread).
std::atomic<bool> g_sending{false};

void send_waiting_progress(Vesto_Upload_Ctrl& ctrl) {
  for (;;) {
    if (g_sending.exchange(true)) return;
    for (;;) {
      std::string text;
      {
        std::lock_guard<std::mutex> guard(g_outgoing_lock);
        if (g_outgoing.empty()) break;
        text = std::move(g_outgoing.front());
        g_outgoing.pop_front();
      }
      send_gui_message(ctrl, text);
    }
    g_sending = false;
    // A packet queued after the last look, by a thread that found this one
    // still sending, is sent here rather than left behind.
    std::lock_guard<std::mutex> guard(g_outgoing_lock);
    if (g_outgoing.empty()) return;
  }
}

Command_Packet_Tree notification(const std::string& name) {
  return Command_Packet::build("", name);
}

std::string hd_text(const UploadingTask& task, bool check_hd) { return check_hd ? task.hd : "0"; }

// Per mille of the file: of the digest while it is computed, else of the
// bytes the gateway holds.
std::string per_mille(const UploadingTask& task) {
  if (task.file_bytes <= 0) return "0";
  const int64_t done = task.state == "0" ? task.hashed_bytes.load() : task.transferred_bytes.load();
  const double value = static_cast<double>(done) * 1000.0 / static_cast<double>(task.file_bytes);
  return std::to_string(static_cast<int64_t>(value));
}

// Bytes per second the gateway acknowledged lately; a task that is not
// running moves nothing.
int64_t speed_of(const UploadingTask& task) {
  return task.state_code == TASK_RUNNING ? task.speed.bytes_per_second() : 0;
}

Command_Packet::Fields list_item(const UploadingTask& task, bool check_hd) {
  return {{"vid", task.vid},
          {"id", task.id},
          {"title", task.title},
          {"file", task.filename},
          {"size", task.filesize},
          {"state", task.state},
          {"errorcode", task.errorcode},
          {"interaction", std::to_string(task.interaction)},
          {"timeid", task.timeid},
          {"plugindata", task.plugindata},
          {"progress", std::to_string(task.transferred_bytes.load())},
          {"hd", hd_text(task, check_hd)},
          {"share", task.share}};
}

Command_Packet::Fields state_item(const UploadingTask& task, bool check_hd) {
  Command_Packet::Fields f{{"id", task.id},
                           {"vid", task.vid},
                           {"status", task.state},
                           {"speed", std::to_string(speed_of(task))},
                           {"size", task.filesize},
                           {"timespent", std::to_string(task.timespent)},
                           {"pwd", task.pwd},
                           {"interaction", std::to_string(task.interaction)},
                           {"progress", per_mille(task)},
                           {"date", task.date},
                           {"errorcode", task.errorcode},
                           {"share", task.share},
                           {"hd", hd_text(task, check_hd)}};
  if (task.state == "9") {
    f["videoid"] = task.vid;
    f["albumid"] = task.albums;
  }
  return f;
}

}  // namespace

void send_gui_message(Vesto_Upload_Ctrl& ctrl, const std::string& text) {
  if (text.empty() || ctrl.connection() == 0 || !ctrl.host_entry()) return;
  Memory_Buffer buffer;
  buffer.reserve(static_cast<uint32_t>(text.size()) + BUFFER_SPARE);
  buffer.append(text.data(), static_cast<uint32_t>(text.size()));
  const std::wstring wide = bo::common::to_wide(text);
  ctrl.send("service-name.gui.upload-vs", reinterpret_cast<std::intptr_t>(&buffer), 0,
            reinterpret_cast<std::intptr_t>("upload_vs_msg"),
            reinterpret_cast<std::intptr_t>(wide.c_str()));
}

void sync_upload_list(Vesto_Upload_Ctrl& ctrl) {
  const bool check_hd = Config::instance().check_hd_video();
  const std::vector<Task_Ptr> tasks = ctrl.lists().uploading();
  for (std::size_t first = 0, index = 0; first < tasks.size();
       first += LIST_PACKET_TASKS, ++index) {
    Command_Packet_Tree tree = notification("upload.syncuploadlist");
    Command_Packet::add_param("index", std::to_string(index), tree);
    Command_Packet::add_list("uploading", tree);
    for (std::size_t i = first; i < tasks.size() && i < first + LIST_PACKET_TASKS; ++i) {
      std::lock_guard<std::recursive_mutex> task_guard(tasks[i]->lock);
      Command_Packet::add_item_attrs("uploading", list_item(*tasks[i], check_hd), tree);
    }
    send_gui_message(ctrl, Command_Packet::to_text(tree));
  }
}

void push_progress(Vesto_Upload_Ctrl& ctrl) {
  if (ctrl.connection() == 0 || !ctrl.host_entry()) {
    g_progress_wanted = false;
    return;
  }
  {
    std::lock_guard<std::mutex> build_guard(g_build_lock);
    // The wish is taken here, so that this push reads every state it was
    // made for. Taken earlier, a finished task could leave the list before
    // this push reads it, and its last state would never be told (its own
    // flush finding the wish gone).
    g_progress_wanted = false;
    const Task_Lists::Progress_Round round = ctrl.lists().progress_round();
    if (round.skip) return;
    bool changed = round.changed;
    const bool check_hd = Config::instance().check_hd_video();
    Command_Packet_Tree tree = notification("upload.updateupload");
    Command_Packet::add_list("states", tree);
    int waiting = 0;
    for (const Task_Ptr& t : round.tasks) {
      std::lock_guard<std::recursive_mutex> task_guard(t->lock);
      const int code = t->state_code;
      if (code == TASK_WAITING) ++waiting;
      if (code != TASK_RUNNING && t->reported_state == t->state) continue;
      t->reported_state = t->state;
      changed = true;
      Command_Packet::add_item_attrs("states", state_item(*t, check_hd), tree);
    }
    if (!changed) return;
    Command_Packet::add_param("livecount", std::to_string(round.running + waiting), tree);
    std::lock_guard<std::mutex> queue_guard(g_outgoing_lock);
    g_outgoing.push_back(Command_Packet::to_text(tree));
  }
  send_waiting_progress(ctrl);
}

void request_progress(Vesto_Upload_Ctrl&) { g_progress_wanted = true; }

void flush_progress(Vesto_Upload_Ctrl& ctrl) {
  if (g_progress_wanted.exchange(false)) push_progress(ctrl);
}

std::string build_commit(const UploadingTask& task) {
  Command_Packet_Tree tree = notification("upload.commit");
  Command_Packet::add_list("states", tree);
  std::lock_guard<std::recursive_mutex> guard(task.lock);
  Command_Packet::add_item_attrs("states", {{"id", task.id}, {"vid", task.vid}, {"commit", "1"}},
                                 tree);
  return Command_Packet::to_text(tree);
}

void send_finished_list(Vesto_Upload_Ctrl& ctrl, const std::string& file_text) {
  if (!ctrl.host_entry()) return;
  Memory_Buffer buffer;
  buffer.reserve(static_cast<uint32_t>(file_text.size()) + 128);
  buffer.append(file_text.data(), static_cast<uint32_t>(file_text.size()));
  ctrl.send("service-name.gui.upload-vs", reinterpret_cast<std::intptr_t>(&buffer), 0,
            reinterpret_cast<std::intptr_t>("upload.syncfinishedlist"), 0);
}

}  // namespace bo::svc::upload
