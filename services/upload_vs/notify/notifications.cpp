#include "services/upload_vs/notify/notifications.h"

#include <vector>

#include "common/io/memory_buffer.h"
#include "common/text/text_convert.h"
#include "common/xml/command_packet.h"
#include "common/xml/xml_node.h"
#include "services/upload_vs/config/upload_config.h"
#include "services/upload_vs/controller/vesto_upload_ctrl.h"
#include "services/upload_vs/util/short_reason.h"

namespace bo::svc::upload {
namespace {

constexpr std::size_t LIST_PACKET_TASKS = 100;
constexpr std::size_t PROGRESS_PACKET_TASKS = 100;
constexpr uint32_t BUFFER_SPARE = 256;

Command_Packet_Tree notification(const std::string& name) {
  return Command_Packet::build("", name);
}

std::string hd_text(const Task_Record& task, bool check_hd) { return check_hd ? task.hd : "0"; }

// Per mille of the file: of the digest while it is computed, else of the
// bytes the gateway holds (a task in the create step that has its digest
// and waits for its servers holds none there yet).
std::string per_mille(const Task_Record& task) {
  if (task.file_bytes <= 0) return "0";
  const bool digesting = task.state == "0" && task.hashed_bytes < task.file_bytes;
  const int64_t done = digesting ? task.hashed_bytes : task.transferred_bytes;
  const double value = static_cast<double>(done) * 1000.0 / static_cast<double>(task.file_bytes);
  return std::to_string(static_cast<int64_t>(value));
}

Command_Packet::Fields list_item(const Task_Record& task, bool check_hd) {
  Command_Packet::Fields f{{"vid", task.vid},
                           {"id", task.id},
                           {"title", task.title},
                           {"file", task.filename},
                           {"size", task.filesize},
                           {"state", task.state},
                           {"errorcode", task.errorcode},
                           {"interaction", std::to_string(task.interaction)},
                           {"timeid", task.timeid},
                           {"plugindata", task.plugindata},
                           {"progress", std::to_string(task.transferred_bytes)},
                           {"hd", hd_text(task, check_hd)},
                           {"share", task.share}};
  // A task that failed (in an earlier run of the program too) says why.
  if (task.state == "11") f["reason"] = short_reason(task.error_detail);
  return f;
}

Command_Packet::Fields state_item(const Task_Record& task, bool check_hd) {
  Command_Packet::Fields f{{"id", task.id},
                           {"vid", task.vid},
                           {"status", task.state},
                           {"speed", std::to_string(task.speed)},
                           {"size", task.filesize},
                           {"timespent", std::to_string(task.timespent)},
                           {"pwd", task.pwd},
                           {"interaction", std::to_string(task.interaction)},
                           {"progress", per_mille(task)},
                           {"date", task.date},
                           {"errorcode", task.errorcode},
                           {"share", task.share},
                           {"hd", hd_text(task, check_hd)}};
  // Whether the task waits for servers it cannot reach and tries again by
  // itself: in how many seconds, and the failure it waits out. Sent every
  // time, so that the end of a wait shows too.
  f["waiting"] = task.waiting ? "1" : "0";
  f["retry_in"] = task.waiting ? std::to_string((task.retry_in_ms + 999) / 1000) : "0";
  f["wait_error"] = task.waiting ? task.wait_error : "";
  // A failed task says why, a wait it gave up on included.
  if (task.state == "11") f["reason"] = short_reason(task.error_detail);
  if (task.state == "9") {
    f["videoid"] = task.vid;
    f["albumid"] = task.albums;
  }
  return f;
}

}  // namespace

void Notifier::send_gui_message(const std::string& text) {
  if (text.empty() || ctrl_.connection() == 0 || !ctrl_.host_entry()) return;
  Memory_Buffer buffer;
  buffer.reserve(static_cast<uint32_t>(text.size()) + BUFFER_SPARE);
  buffer.append(text.data(), static_cast<uint32_t>(text.size()));
  const std::wstring wide = bo::common::to_wide(text);
  ctrl_.send("service-name.gui.upload-vs", reinterpret_cast<std::intptr_t>(&buffer), 0,
             reinterpret_cast<std::intptr_t>("upload_vs_msg"),
             reinterpret_cast<std::intptr_t>(wide.c_str()));
}

void Notifier::sync_upload_list() {
  const bool check_hd = Config::instance().check_hd_video();
  const std::vector<Task_Ptr> tasks = ctrl_.lists().uploading();
  for (std::size_t first = 0, index = 0; first < tasks.size();
       first += LIST_PACKET_TASKS, ++index) {
    Command_Packet_Tree tree = notification("upload.syncuploadlist");
    Command_Packet::add_param("index", std::to_string(index), tree);
    Command_Packet::add_list("uploading", tree);
    for (std::size_t i = first; i < tasks.size() && i < first + LIST_PACKET_TASKS; ++i) {
      Command_Packet::add_item_attrs("uploading", list_item(tasks[i]->record(), check_hd), tree);
    }
    send_gui_message(Command_Packet::to_text(tree));
  }
}

void Notifier::send_waiting_progress() {
  for (;;) {
    if (sending_.exchange(true)) return;
    for (;;) {
      std::string text;
      {
        std::lock_guard<std::mutex> guard(outgoing_lock_);
        if (outgoing_.empty()) break;
        text = std::move(outgoing_.front());
        outgoing_.pop_front();
      }
      send_gui_message(text);
    }
    sending_ = false;
    // A packet queued after the last look, by a thread that found this one
    // still sending, is sent here rather than left behind.
    std::lock_guard<std::mutex> guard(outgoing_lock_);
    if (outgoing_.empty()) return;
  }
}

void Notifier::push_progress() {
  if (ctrl_.connection() == 0 || !ctrl_.host_entry()) {
    progress_wanted_ = false;
    return;
  }
  {
    std::lock_guard<std::mutex> build_guard(build_lock_);
    // The wish is taken here, so that this push reads every state it was
    // made for. Taken earlier, a finished task could leave the list before
    // this push reads it, and its last state would never be told (its own
    // flush finding the wish gone).
    progress_wanted_ = false;
    const Task_Lists::Progress_Round round = ctrl_.lists().progress_round();
    if (round.skip) return;
    const std::string livecount = std::to_string(round.running + round.waiting);
    const bool check_hd = Config::instance().check_hd_video();
    // A long list goes in packets of at most 100 tasks, each built and let
    // go of in turn, so that a report of thousands of tasks costs little.
    std::vector<std::string> texts;
    Command_Packet_Tree tree;
    std::size_t items = 0;
    auto close_packet = [&] {
      Command_Packet::add_param("livecount", livecount, tree);
      texts.push_back(Command_Packet::to_text(tree));
      items = 0;
    };
    for (const Task_Ptr& t : round.tasks) {
      if (items == 0) {
        tree = notification("upload.updateupload");
        Command_Packet::add_list("states", tree);
      }
      Command_Packet::add_item_attrs("states", state_item(t->record(), check_hd), tree);
      if (++items == PROGRESS_PACKET_TASKS) close_packet();
    }
    if (items > 0) close_packet();
    // An empty packet tells that the list emptied or the running count moved.
    if (texts.empty() && round.changed) {
      tree = notification("upload.updateupload");
      Command_Packet::add_list("states", tree);
      close_packet();
    }
    if (texts.empty()) return;
    std::lock_guard<std::mutex> queue_guard(outgoing_lock_);
    for (std::string& text : texts) outgoing_.push_back(std::move(text));
  }
  send_waiting_progress();
}

void Notifier::flush_progress() {
  if (progress_wanted_.exchange(false)) push_progress();
}

std::string build_commit(const UploadingTask& task) {
  Command_Packet_Tree tree = notification("upload.commit");
  Command_Packet::add_list("states", tree);
  const Task_Record r = task.record();
  Command_Packet::add_item_attrs("states", {{"id", r.id}, {"vid", r.vid}, {"commit", "1"}}, tree);
  return Command_Packet::to_text(tree);
}

void Notifier::send_finished_list(const std::string& file_text) {
  if (!ctrl_.host_entry()) return;
  Memory_Buffer buffer;
  buffer.reserve(static_cast<uint32_t>(file_text.size()) + 128);
  buffer.append(file_text.data(), static_cast<uint32_t>(file_text.size()));
  ctrl_.send("service-name.gui.upload-vs", reinterpret_cast<std::intptr_t>(&buffer), 0,
             reinterpret_cast<std::intptr_t>("upload.syncfinishedlist"), 0);
}

}  // namespace bo::svc::upload
