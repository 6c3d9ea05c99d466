/*
 * Turns one command packet into one action: on_message() matches the packet's "s" against the
 * known method names and calls the handler for it. A handler reads its input from the packet's
 * items and lists, works through the controller, and either returns the text of a reply tree or
 * nothing. Handlers that change the running uploads mostly ask the controller's task files for a
 * save, and adding or editing also updates the remembered form in Config. The file check used for
 * adding is also offered as a method of its own.
 */
#include "services/upload_vs/commands/command_dispatch.h"

#include <charconv>
#include <cstdint>
#include <vector>

#include "common/io/memory_buffer.h"
#include "common/log/log_manager.h"
#include "common/text/text_helpers.h"
#include "common/xml/command_packet.h"
#include "common/xml/xml_node.h"
#include "services/upload_vs/config/upload_config.h"
#include "services/upload_vs/config/upload_stat.h"
#include "services/upload_vs/controller/vesto_upload_ctrl.h"
#include "services/upload_vs/flow/task_flow.h"
#include "services/upload_vs/notify/notifications.h"
#include "services/upload_vs/requests/control_requests.h"
#include "services/upload_vs/tasks/task_file.h"

namespace bo::svc::upload {
namespace {

using Fields = Command_Packet::Fields;

// A missing item and an empty one look the same to callers. The static empty string keeps the
// returned reference valid for a missing name; for a found one it points into the packet and must
// not outlive it.
const std::string& value_of(const Command_Packet& p, const std::string& name) {
  static const std::string empty;
  auto it = p.items.find(name);
  return it == p.items.end() ? empty : it->second.text;
}

std::vector<std::string> list_texts(const Command_Packet& p, const std::string& name) {
  std::vector<std::string> out;
  auto it = p.lists.find(name);
  if (it == p.lists.end()) return out;
  for (const Command_Packet_Entry& e : it->second.entries) out.push_back(e.text);
  return out;
}

// Returns the entries with their attributes, where list_texts() copies just the texts. As in
// value_of(), the result refers either to the packet or to a static empty vector, so a loop over a
// missing list simply does nothing.
const std::vector<Command_Packet_Entry>& list_entries(const Command_Packet& p,
                                                      const std::string& name) {
  static const std::vector<Command_Packet_Entry> none;
  auto it = p.lists.find(name);
  return it == p.lists.end() ? none : it->second.entries;
}

// A reply: root "p" with the request's "k" and no "s".
Command_Packet_Tree reply_tree(const std::string& k) {
  Command_Packet_Tree tree = Command_Packet::build(k, "");
  // When build() gives no root, a bare "p" node with a "k" child takes its place, so that the
  // handlers have something to add their values to.
  if (!tree.root) {
    tree.root = TARN::xml_new_node_attrs("p", nullptr);
    if (tree.root) tree.root->make_child("k", "", false);
  }
  return tree;
}

// "/a/b.mp4" gives "b.mp4", a path without a slash comes back whole, and a path ending in a slash
// gives an empty text.
std::string file_name_part(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Sends the remembered form values the way the service has always sent
// them; the configuration store takes only its own JSON form.
void send_config(Vesto_Upload_Ctrl& ctrl, Memory_Buffer& buffer) {
  // Without a host entry the values stay in Config alone. Otherwise only the buffer's address is
  // passed on, as an integer; both callers hold the buffer on their stack until this returns.
  if (!ctrl.host_entry()) return;
  ctrl.send("service-name.basic.put-config", reinterpret_cast<std::intptr_t>(&buffer), 0, 0, 0);
}

void append_config(Memory_Buffer& buffer) {
  Config::instance().write_to_buffer(&buffer, bo::common::Config_Manager::FORMAT_XML,
                                     bo::common::Config_Manager::WRITE_NAME_VALUE_ONLY, "");
}

// Has the same "errorcode" attribute as an accepted entry, but the id is "0" because no task was
// made.
Fields refused_item(const std::string& file, const std::string& title, int code,
                    const std::string& share) {
  return {{"file", file},
          {"title", title},
          {"id", "0"},
          {"interaction", "0"},
          {"errorcode", std::to_string(code)},
          {"share", share}};
}

// Handles the entries one by one, so a refused file gets its own error item and the next file is
// still tried. Accepted tasks are listed at once but started only after the loop.
std::string add_upload(Vesto_Upload_Ctrl& ctrl, const Command_Packet& p) {
  Command_Packet_Tree reply = reply_tree(p.k);
  Command_Packet::add_list("videos", reply);
  Memory_Buffer config_buffer;
  std::vector<Task_Ptr> added;
  for (const Command_Packet_Entry& e : list_entries(p, "videos")) {
    const std::string file = e.value("file");
    std::string title = e.value("title");
    if (title.empty()) title = file_name_part(file);
    const std::string share = e.value("share");
    // The first check that fails decides the code, so the order matters to the window: without an
    // access token even a file that does not exist is reported as 139, not 114.
    if (ctrl.access_token().empty()) {
      Command_Packet::add_item_attrs("videos",
                                     refused_item(file, title, CHECK_NOT_LOGGED_IN, share), reply);
      continue;
    }
    if (ctrl.task_files().folder_in_use()) {
      Command_Packet::add_item_attrs("videos",
                                     refused_item(file, title, CHECK_FOLDER_IN_USE, share), reply);
      continue;
    }
    const int check = file_check(ctrl, file);
    if (check != CHECK_ACCEPTED) {
      Command_Packet::add_item_attrs("videos", refused_item(file, title, check, share), reply);
      continue;
    }
    // Comes after the file check, so a listed file that has since vanished from disk is reported
    // as 114 rather than 140.
    if (ctrl.lists().has_file(file)) {
      Command_Packet::add_item_attrs("videos",
                                     refused_item(file, title, CHECK_ALREADY_LISTED, share), reply);
      continue;
    }
    // Drawn only once all checks have passed, so refused files use up no id. The same text serves
    // as the task's "id" and "timeid".
    const std::string id = ctrl.lists().new_task_id();
    int64_t size = 0;
    int64_t mtime = 0;
    file_size_and_mtime(file, size, mtime);
    Task_Record r;
    r.state_code = TASK_NEW;
    r.state = "7";
    r.errorcode = "100";
    r.id = id;
    r.timeid = id;
    r.filename = file;
    r.title = title;
    r.description = e.value("description");
    r.tags = e.value("tags");
    r.albums = e.value("album");
    r.category = e.value("category");
    r.copyright = e.value("copyright");
    r.publictype = e.value("public");
    r.pwd = e.value("pwd");
    r.share = share;
    r.sync_pallo = e.value("sync_pallo");
    r.plugindata = e.value("plugindata");
    r.filesize = std::to_string(size);
    r.file_bytes = size;
    // Left empty: the file is probed on the task's thread, not here.
    r.hd.clear();
    r.thread_count = 3;
    r.port = gateway_port();
    // Both this flag and the form are taken from the record before it is moved into the task
    // below; after the move its texts can no longer be relied on.
    const bool remember = r.description != PLACEHOLDER_DESCRIPTION;
    Remembered_Form form;
    form.title = r.title;
    form.tags = r.tags;
    form.album = r.albums;
    form.brief = r.description;
    form.category = r.category;
    form.copyright = bo::utils::lexical_cast_to_int(r.copyright);
    auto task = std::make_shared<UploadingTask>(std::move(r));
    if (remember) {
      // Each remembered task replaces the whole form, so of three files added in one packet the
      // last one's values remain. The settings are written to the buffer here but sent once, after
      // the loop.
      Config::instance().set_remembered(form);
      append_config(config_buffer);
    }
    add_new_task(ctrl, task);
    // The start time has to be set before the task is recorded: the statistics keep a copy, which
    // would otherwise miss it.
    task->set_starttime(bo::utils::minute_time_text(static_cast<time_t>(now_seconds())));
    CStat::instance().record_task(*task, true);
    added.push_back(task);
    Command_Packet::add_item_attrs("videos",
                                   {{"file", file},
                                    {"title", title},
                                    {"id", id},
                                    {"size", std::to_string(size)},
                                    {"interaction", "0"},
                                    {"errorcode", "100"},
                                    {"timeid", id},
                                    {"share", share}},
                                   reply);
  }
  // On disk soon, whether it starts now or waits for its turn: a kill
  // loses no task the window shows.
  if (!added.empty()) ctrl.task_files().save_uploading();
  // By now every accepted file of the packet is listed and the save has been asked for, so no task
  // starts ahead of either.
  for (const Task_Ptr& t : added) ctrl.try_start(t);
  send_config(ctrl, config_buffer);
  return Command_Packet::to_text(reply);
}

// The tasks a pause names: every task with "all" = "1", else those of
// list "taskid".
std::vector<Task_Ptr> chosen_tasks(Vesto_Upload_Ctrl& ctrl, const Command_Packet& p) {
  // With "all" set, the "taskid" list is not looked at.
  if (value_of(p, "all") == "1") return ctrl.lists().uploading();
  std::vector<Task_Ptr> tasks;
  for (const std::string& id : list_texts(p, "taskid")) {
    // An id that is not in the lists is passed over, so a packet naming a task that has just gone
    // still pauses the others.
    if (Task_Ptr t = ctrl.lists().find(id)) tasks.push_back(t);
  }
  return tasks;
}

// A pause and a start change what a restart does with the task (stays
// paused, or goes on): the file is asked for either way.
void pause_upload(Vesto_Upload_Ctrl& ctrl, const Command_Packet& p) {
  // All pauses are set before the sleepers are woken, so a task that wakes finds its pause already
  // in place.
  for (const Task_Ptr& t : chosen_tasks(ctrl, p)) t->pause();
  ctrl.wake_sleepers();
  ctrl.task_files().save_uploading();
}

void start_upload(Vesto_Upload_Ctrl& ctrl, const Command_Packet& p) {
  if (value_of(p, "all") == "1") {
    ctrl.schedule(true);
  } else {
    ctrl.start_listed(list_texts(p, "taskid"));
  }
  ctrl.task_files().save_uploading();
}

void remove_upload(Vesto_Upload_Ctrl& ctrl, const Command_Packet& p) {
  if (value_of(p, "all") == "1") {
    clear_tasks(ctrl, true);
    return;
  }
  remove_tasks(ctrl, list_texts(p, "taskid"));
}

void delete_video(Vesto_Upload_Ctrl& ctrl, const Command_Packet& p) {
  const std::vector<std::string> ids = list_texts(p, "videoid");
  // Only the first id of the list is used; further ones are ignored. The test for an empty list
  // must come first, since front() needs an element.
  if (ids.empty() || ids.front().empty()) return;
  const std::string& video_id = ids.front();
  // The site's copy goes first. If that fails, the finished task stays in the list and the request
  // can be repeated.
  if (!destroy_video(ctrl, video_id)) return;
  Task_Ptr task = ctrl.lists().take_finished(video_id);
  if (task) task->mark_deleted();
}

// Accepts only a text that is a decimal number from end to end: "12a" fails because parsing stops
// before the end, "-1" and " 5" because no digit comes first, and a number beyond 64 bits because
// from_chars reports it as out of range.
bool parse_u64(const std::string& text, uint64_t& out) {
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && ptr == text.data() + text.size() && !text.empty();
}

void sort_upload(Vesto_Upload_Ctrl& ctrl, const Command_Packet& p) {
  std::vector<uint64_t> ids;
  for (const std::string& text : list_texts(p, "taskid")) {
    uint64_t wanted = 0;
    // A text that is no number is dropped, and the remaining ids keep the order in which the
    // packet gave them.
    if (parse_u64(text, wanted)) ids.push_back(wanted);
  }
  ctrl.lists().move_to_end(ids);
  ctrl.task_files().flush_uploading();
}

std::string get_task_info(Vesto_Upload_Ctrl& ctrl, const Command_Packet& p) {
  // An unknown id gives no reply at all, not a reply with empty values.
  Task_Ptr t = ctrl.lists().find(value_of(p, "id"));
  if (!t) return {};
  Command_Packet_Tree reply = reply_tree(p.k);
  // All values below come from this one copy of the task's record. The record's "pwd" is not among
  // the values sent back.
  const Task_Record r = t->record();
  for (const auto& [name, value] :
       std::vector<std::pair<std::string, std::string>>{{"id", r.id},
                                                        {"file", r.filename},
                                                        {"title", r.title},
                                                        {"brief", r.description},
                                                        {"tags", r.tags},
                                                        {"album", r.albums},
                                                        {"category", r.category},
                                                        {"copyright", r.copyright},
                                                        {"public", r.publictype},
                                                        {"share", r.share},
                                                        {"plugindata", r.plugindata}}) {
    Command_Packet::add_param(name, value, reply);
  }
  return Command_Packet::to_text(reply);
}

std::string get_title_info(const Command_Packet& p) {
  const Remembered_Form f = Config::instance().remembered();
  Command_Packet_Tree reply = reply_tree(p.k);
  Command_Packet::add_param("title", f.title, reply);
  Command_Packet::add_param("tags", f.tags, reply);
  Command_Packet::add_param("brief", f.brief, reply);
  Command_Packet::add_param("category", f.category, reply);
  Command_Packet::add_param("copyright", std::to_string(f.copyright), reply);
  Command_Packet::add_param("album", f.album, reply);
  return Command_Packet::to_text(reply);
}

std::string modify_task_info(Vesto_Upload_Ctrl& ctrl, const Command_Packet& p) {
  Remembered_Form form;
  form.title = value_of(p, "title");
  form.tags = value_of(p, "tags");
  form.brief = value_of(p, "brief");
  form.album = value_of(p, "album");
  form.category = value_of(p, "category");
  form.copyright = bo::utils::lexical_cast_to_int(value_of(p, "copyright"));
  // Happens before the task is looked up, so the new form values are remembered and sent even when
  // the id turns out to be unknown.
  Config::instance().set_remembered(form);
  Memory_Buffer config_buffer;
  append_config(config_buffer);
  send_config(ctrl, config_buffer);

  const std::string id = value_of(p, "id");
  Task_Change changed;
  changed.filename = value_of(p, "file");
  changed.title = form.title;
  changed.description = form.brief;
  changed.tags = form.tags;
  changed.albums = form.album;
  changed.category = form.category;
  changed.copyright = value_of(p, "copyright");
  changed.publictype = value_of(p, "public");
  changed.pwd = value_of(p, "pwd");
  changed.share = value_of(p, "share");
  Task_Ptr task = resubmit_task(ctrl, id, changed);
  // With no task there is nothing to save or start, and the caller gets an empty text. The "id" in
  // the reply below therefore also tells that the change went through.
  if (!task) return {};
  ctrl.task_files().save_uploading();
  ctrl.try_start(task);
  Command_Packet_Tree reply = reply_tree(p.k);
  Command_Packet::add_param("id", id, reply);
  return Command_Packet::to_text(reply);
}

std::string get_file_size(Vesto_Upload_Ctrl& ctrl, const Command_Packet& p) {
  Command_Packet_Tree reply = reply_tree(p.k);
  // The check's code is the answer itself, so a missing file also gets a full reply, with "result"
  // 114.
  Command_Packet::add_param("result", std::to_string(file_check(ctrl, value_of(p, "file"))), reply);
  return Command_Packet::to_text(reply);
}

void get_upload_list(Vesto_Upload_Ctrl& ctrl) {
  // The order counts: the saved tasks must be loaded before the window can be given the list, and
  // scheduling comes last so that it works on the loaded tasks.
  ctrl.task_files().load_uploading();
  ctrl.notifier().sync_upload_list();
  // Waiting tasks: those a stop cut short, and with automatic uploads on,
  // every task that was not paused or failed.
  ctrl.schedule(false);
}

void finished_upload_list(Vesto_Upload_Ctrl& ctrl) {
  const std::string text = ctrl.task_files().load_uploaded();
  if (!text.empty()) ctrl.notifier().send_finished_list(text);
}

void update_save_info(Vesto_Upload_Ctrl& ctrl, const Command_Packet& p) {
  for (const Command_Packet_Entry& e : list_entries(p, "update_save_info")) {
    const std::string vid = e.value("video_id");
    // Entries without an id, or with one that no finished task has, are skipped without a word;
    // the rest are still applied.
    if (vid.empty()) continue;
    const Task_Ptr task = ctrl.lists().finished(vid);
    if (!task) continue;
    task->confirm_finished(e.value("video_thumbnail"), e.value("video_duration"),
                           e.value("video_publish"), e.value("video_url"));
  }
}

}  // namespace

int file_check(Vesto_Upload_Ctrl& ctrl, const std::string& path) {
  int64_t size = 0;
  int64_t mtime = 0;
  // An empty file counts as missing, so it is refused with 114 even when the site has set no size
  // limit.
  if (!file_size_and_mtime(path, size, mtime) || size == 0) return CHECK_MISSING;
  // Rules the site did not give at the log-in (it was away) do not keep a
  // file out: the task waits for the site as any other, and the site
  // checks the size when the upload is made.
  const std::string max_text = ctrl.max_file_size();
  if (max_text.empty()) return CHECK_ACCEPTED;
  uint64_t max = 0;
  if (!parse_u64(max_text, max)) return CHECK_SIZE_UNKNOWN;
  // The limit itself is already too large: with a limit of 1000 bytes, a file of 999 gets 100 and
  // one of 1000 gets 113.
  return static_cast<uint64_t>(size) < max ? CHECK_ACCEPTED : CHECK_TOO_LARGE;
}

std::string on_message(Vesto_Upload_Ctrl& ctrl, const Command_Packet& p) {
  const std::string& s = p.s;
  // Packets for other services end here. Names beginning with "interaction" pass this test but
  // match no branch below, so they too get an empty reply. An empty result therefore does not tell
  // an unknown method from one that ran without an answer.
  if (s.rfind("upload", 0) != 0 && s.rfind("interaction", 0) != 0) return {};
  if (s == "upload.init-check") {
    if (ctrl.host_entry()) prepare_session(ctrl);
    return {};
  }
  if (s == "upload.addupload") return add_upload(ctrl, p);
  if (s == "upload.pauseupload") {
    pause_upload(ctrl, p);
    return {};
  }
  if (s == "upload.startupload") {
    start_upload(ctrl, p);
    return {};
  }
  if (s == "upload.removeupload") {
    remove_upload(ctrl, p);
    return {};
  }
  if (s == "upload.delete") {
    delete_video(ctrl, p);
    return {};
  }
  if (s == "upload.sort") {
    sort_upload(ctrl, p);
    return {};
  }
  if (s == "upload.get-taskinfo") return get_task_info(ctrl, p);
  if (s == "upload.get-titleinfo") return get_title_info(p);
  if (s == "upload.modify-taskinfo") return modify_task_info(ctrl, p);
  if (s == "upload.getfilesize") return get_file_size(ctrl, p);
  if (s == "upload.getuploadlist") {
    get_upload_list(ctrl);
    return {};
  }
  if (s == "upload.finisheduploadlist") {
    finished_upload_list(ctrl);
    return {};
  }
  if (s == "upload.getcategory") {
    // The list is fetched only while none is held; if it is still empty afterwards, the next
    // request tries again. The reply is the held JSON text, not a command packet.
    if (ctrl.category_json().empty()) fetch_category_list(ctrl);
    return ctrl.category_json();
  }
  if (s == "upload.updatesaveinfo") {
    update_save_info(ctrl, p);
    return {};
  }
  if (s == "upload.save") {
    ctrl.task_files().save_uploaded();
    return {};
  }
  return {};
}

}  // namespace bo::svc::upload
