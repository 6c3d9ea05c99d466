/*
 * Turns the host's messages into work on the upload tasks. A message may run a command, change the
 * configuration, log a user in or out, or stop the service; the scheduler methods then ask the
 * lists which tasks may run and start a thread for each one admitted. Login data, link, sleepers
 * and sockets each have their own lock, and values are copied out so that calls to the host hold
 * none of them. Stops follow one order: write the lists, empty them, then wake and join the
 * threads.
 */
#include "services/upload_vs/controller/vesto_upload_ctrl.h"

#include <pthread.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "common/config/deployment_settings.h"
#include "common/io/memory_buffer.h"
#include "common/log/log_manager.h"
#include "common/net/deadline_socket.h"
#include "common/user/login_info.h"
#include "common/webapi/vesto_api_caller.h"
#include "common/xml/command_packet.h"
#include "services/upload_vs/commands/command_dispatch.h"
#include "services/upload_vs/config/upload_config.h"
#include "services/upload_vs/config/upload_stat.h"
#include "services/upload_vs/flow/task_flow.h"
#include "services/upload_vs/notify/notifications.h"
#include "services/upload_vs/requests/control_requests.h"
#include "services/upload_vs/tasks/task_file.h"

namespace bo::svc::upload {
namespace {

bool is(const char* message, const char* name) { return std::strcmp(message, name) == 0; }

// The login states that count as logged in.
bool logged_in(int state) { return state == 1 || state == 2; }

}  // namespace

Vesto_Upload_Ctrl::Vesto_Upload_Ctrl()
    : probes_([this](std::function<void()> work) { return start_thread(std::move(work)); },
              [this] { return stopping(); },
              [this](UploadingTask& task) { probe_file(task, *this); }) {
  // Created first, so they outlive the controller and its threads.
  bo::common::current_log();
  Config::instance();
  CStat::instance();
  timing_ = Timing::from_environment();
  VesTo_Api_Caller::set_default_retry_pause_ms(timing_.api_retry_ms);
  // hardware_concurrency may return 0 when the number is unknown; the admission test is given this
  // count, so it is at least 1.
  const unsigned n = std::thread::hardware_concurrency();
  processor_count = n == 0 ? 1 : static_cast<int>(n);
}

// The threads are ended in the body, while the lists, sockets and locks they use still exist.
Vesto_Upload_Ctrl::~Vesto_Upload_Ctrl() { end_threads(); }

// --- host link ---

void Vesto_Upload_Ctrl::set_host_entry(Host_Entry entry) {
  std::lock_guard<std::mutex> guard(link_lock_);
  host_entry_ = entry;
}

Host_Entry Vesto_Upload_Ctrl::host_entry() {
  std::lock_guard<std::mutex> guard(link_lock_);
  return host_entry_;
}

std::intptr_t Vesto_Upload_Ctrl::connection() {
  std::lock_guard<std::mutex> guard(link_lock_);
  return connection_;
}

int Vesto_Upload_Ctrl::send(const char* message, std::intptr_t p1, std::intptr_t p2,
                            std::intptr_t p3, std::intptr_t p4) {
  // The entry is copied out first, so link_lock_ is free during the call: a host that answers with
  // a message of its own may need that lock, which is not recursive.
  const Host_Entry entry = host_entry();
  if (!entry) return -1;
  return entry(message, p1, p2, p3, p4);
}

// --- login data ---

int Vesto_Upload_Ctrl::login_state() {
  std::lock_guard<std::mutex> guard(login_lock_);
  return login_state_;
}

std::string Vesto_Upload_Ctrl::access_token() {
  std::lock_guard<std::mutex> guard(login_lock_);
  return access_token_;
}

std::string Vesto_Upload_Ctrl::user_id() {
  std::lock_guard<std::mutex> guard(login_lock_);
  return user_id_;
}

std::string Vesto_Upload_Ctrl::max_file_size() {
  std::lock_guard<std::mutex> guard(login_lock_);
  return max_file_size_;
}

void Vesto_Upload_Ctrl::set_max_file_size(const std::string& size) {
  std::lock_guard<std::mutex> guard(login_lock_);
  max_file_size_ = size;
}

std::string Vesto_Upload_Ctrl::category_json() {
  std::lock_guard<std::mutex> guard(login_lock_);
  return category_json_;
}

void Vesto_Upload_Ctrl::set_category_json(const std::string& text) {
  std::lock_guard<std::mutex> guard(login_lock_);
  category_json_ = text;
}

// --- module messages ---

int Vesto_Upload_Ctrl::on_module_message(const char* message, std::intptr_t p1, std::intptr_t p2,
                                         std::intptr_t p3, std::intptr_t p4) {
  int result = 0;
  // Several branches test their parameters along with the name. A message that lacks a pointer it
  // needs matches no branch and returns 0, like an unknown one.
  if (is(message, "internal.xml")) {
    {
      std::lock_guard<std::mutex> guard(link_lock_);
      connection_ = p4;
    }
    const char* text = reinterpret_cast<const char*>(p4);
    // A std::string must not be built from a null pointer, so a missing text becomes an empty
    // packet.
    result = on_internal_xml(text ? std::string(text) : std::string(), p2);
  } else if (is(message, "internal.pulse")) {
    notifier_.push_progress();
  } else if (is(message, "internal.interaction") && p2 != 0) {
    const auto* buffer = reinterpret_cast<const Memory_Buffer*>(p1);
    std::string text;
    if (buffer && buffer->begin) text = buffer->begin;
    result = on_internal_xml(text, p2);
  } else if (is(message, "internal.init")) {
    // The deployment's settings as they are now: the plug-in keeps its own
    // copy of them.
    bo::config::reload_deployment_settings();
    Config::instance().apply();
  } else if (is(message, "internal.pre-stop")) {
    // A stop is coming: a log-in's request still waiting on the site (or
    // on its name) gives up now, so the stop does not wait for it.
    ++stops_;
  } else if (is(message, "internal.stop") || is(message, "internal.desktop-close")) {
    stop_sequence();
  } else if (is(message, "internal.connection-close") && p4 == connection()) {
    // The closing of a connection other than the one last noted does not stop the uploads.
    stop_sequence();
  } else if (is(message, "internal.get-config") && p2 != 0) {
    // Without p3 just names and values are written; a non-zero p3 passes no such limit.
    result = Config::instance().write_to_buffer(
        reinterpret_cast<Memory_Buffer*>(p2), bo::common::Config_Manager::FORMAT_XML,
        p3 != 0 ? 0 : bo::common::Config_Manager::WRITE_NAME_VALUE_ONLY, "");
  } else if (is(message, "internal.put-config") && (p1 != 0 || p4 != 0)) {
    on_put_config(p1, p4);
  } else if (is(message, "internal.collect-stat") && p2 != 0) {
    result = CStat::instance().write_records(reinterpret_cast<Memory_Buffer*>(p2));
  } else if (is(message, "internal.login-state") && p4 != 0) {
    on_login(reinterpret_cast<const void*>(p4));
  } else if (is(message, "internal.logm") && p3 != 0) {
    bo::common::install_log(reinterpret_cast<bo::common::Log_Manager*>(p3), false);
  } else if (is(message, "internal.fini")) {
    // Nothing may run inside the plug-in once its module is finished.
    end_threads();
  }
  notifier_.flush_progress();
  return result;
}

// Returns -1 when the packet does not parse, and 0 once the command has run. With no reply buffer
// the command still runs and its answer is dropped.
int Vesto_Upload_Ctrl::on_internal_xml(const std::string& packet, std::intptr_t reply) {
  Command_Packet parsed;
  if (!Command_Packet::parse_text(packet, parsed)) return -1;
  const std::string answer = on_message(*this, parsed);
  auto* buffer = reinterpret_cast<Memory_Buffer*>(reply);
  if (!answer.empty() && buffer)
    buffer->append(answer.data(), static_cast<uint32_t>(answer.size()));
  return 0;
}

void Vesto_Upload_Ctrl::on_put_config(std::intptr_t p1, std::intptr_t p4) {
  Config& config = Config::instance();
  const auto* buffer = reinterpret_cast<const Memory_Buffer*>(p1);
  // A filled buffer wins over p4. If the buffer is null or empty and p4 is 0, nothing has changed
  // and the tasks are left as they are.
  if (buffer && buffer->length() > 0) {
    config.read_buffer(buffer, bo::common::Config_Manager::FORMAT_XML,
                       bo::common::Config_Manager::READ_SET_READ_ONLY);
  } else if (p4 != 0) {
    // The basic service broadcasts its configuration as wide JSON.
    config.put_json(reinterpret_cast<const wchar_t*>(p4));
  } else {
    return;
  }
  // The new limit is put on the running tasks first; schedule then fills whatever places are free.
  // After a lower limit there may be none, after a higher one waiting tasks can start at once.
  apply_max_count();
  schedule(false);
  wake_sleepers();
}

void Vesto_Upload_Ctrl::on_login(const void* login_info) {
  const auto& info = *static_cast<const Login_Info*>(login_info);
  const bool in = logged_in(info.login_state);
  // Another account without a log-out between: the first one's lists are
  // written and let go of before the second's are read.
  const std::string owner = task_files_.owner();
  // login_state() still gives the state before this message, as login_state_ is set further down.
  // A log-in of user B while A's lists are loaded gives them up; a repeated log-in of A does not.
  if (in && logged_in(login_state()) && !owner.empty() && owner != info.user_id) {
    give_up_lists();
  }
  {
    std::lock_guard<std::mutex> guard(login_lock_);
    user_name_ = info.user_name;
    login_state_ = info.login_state;
    // A log-out changes the name and state here but leaves the token, which is cleared at the end,
    // after the threads have been joined.
    if (in) {
      access_token_ = info.access_token;
      user_id_ = info.user_id;
    }
  }
  if (in) {
    // A session's line is taken to hold until it cuts a slice.
    slice_window_.reset();
    // A site that does not answer the upload rules (away, or its name
    // unanswered) is not asked for the categories in the same log-in: the
    // window asks for them again when it needs them.
    bool site_away = false;
    if (host_entry()) prepare_session(*this, &site_away);
    // The user's tasks come back with the log-in: those a stop or a kill
    // cut short go on without waiting for the window to ask for the list.
    if (task_files_.owner() != info.user_id) {
      task_files_.load_uploading();
      notifier_.sync_upload_list();
      schedule(false);
    }
    if (category_json().empty() && !site_away) fetch_category_list(*this);
    return;
  }
  bo_log(bo::common::LM_INFO, "Vesto_Upload_Ctrl::on_login: logged out (state %d)\n",
         info.login_state);
  {
    // With the connection forgotten, a late close message for it no longer matches and does not
    // stop the service again.
    std::lock_guard<std::mutex> guard(link_lock_);
    connection_ = 0;
  }
  give_up_lists();
  {
    std::lock_guard<std::mutex> guard(login_lock_);
    access_token_.clear();
  }
}

// The order matters. The unfinished list is written before stop_all empties it. The finished list
// is written after the join, so that uploads which finish while the threads end are in it, and is
// cleared once written.
void Vesto_Upload_Ctrl::give_up_lists() {
  task_files_.flush_uploading();
  stop_all();
  end_threads();
  forget_session();
  task_files_.save_uploaded();
  lists_.clear_finished();
}

// Unlike a log-out, this keeps the login state, the token and the session's flags. Both lists are
// written before stop_all empties the task list.
void Vesto_Upload_Ctrl::stop_sequence() {
  {
    std::lock_guard<std::mutex> guard(link_lock_);
    connection_ = 0;
  }
  task_files_.flush_uploading();
  task_files_.save_uploaded();
  stop_all();
  end_threads();
}

// --- threads ---

bool Vesto_Upload_Ctrl::start_thread(std::function<void()> work, const UploadingTask* task) {
  // The task's address marks the thread as one of that task's, which is what join_task_threads
  // asks for. Without a task, as for the probes, the thread belongs to no task's group.
  return threads_.start(
      [work = std::move(work)] {
        ::pthread_setname_np(::pthread_self(), "upload_vs");
        work();
      },
      task);
}

void Vesto_Upload_Ctrl::join_task_threads(const UploadingTask& task) { threads_.join_group(&task); }

bool Vesto_Upload_Ctrl::sleep_for(const UploadingTask& task, int ms, bool until_finished) {
  std::unique_lock<std::mutex> guard(sleep_lock_);
  // The condition is tested before the first wait, so a task that is already paused returns at
  // once. wait_for gives true when the condition holds, hence the negation: a 30000 ms sleep whose
  // task is paused and woken after 2000 ms returns false then, and an undisturbed one returns
  // true.
  return !sleep_wake_.wait_for(guard, std::chrono::milliseconds(ms), [&] {
    return stopping_.load() || !task.keeps_going() || (until_finished && task.upload_finished());
  });
}

// A task's state changes without sleep_lock_. Taking the lock for a moment waits out a sleeper
// that has tested its condition but not yet begun to wait; otherwise the notify could fall in that
// gap and be lost.
void Vesto_Upload_Ctrl::wake_sleepers() {
  { std::lock_guard<std::mutex> guard(sleep_lock_); }
  sleep_wake_.notify_all();
  slice_window_.wake_all();
}

void Vesto_Upload_Ctrl::note_slice_arrived() {
  // Kept as a plain count in an atomic, so slice workers can store it without a lock;
  // last_slice_arrival turns it back into a time point.
  slice_arrived_ns_ = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
}

std::chrono::steady_clock::time_point Vesto_Upload_Ctrl::last_slice_arrival() const {
  return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(slice_arrived_ns_.load()));
}

void Vesto_Upload_Ctrl::add_socket(bo::net::Deadline_Socket* socket) {
  std::lock_guard<std::mutex> guard(socket_lock_);
  sockets_.insert(socket);
  // end_threads raises the flag before it walks sockets_ under this same lock. A socket added
  // before the walk is shut down by it, and one added later sees the flag here, so none is missed.
  if (stopping_) socket->shut_down();
}

// Must be called before the socket is destroyed, since end_threads uses the stored pointers; the
// lock makes the removal wait until such a walk is over.
void Vesto_Upload_Ctrl::remove_socket(bo::net::Deadline_Socket* socket) {
  std::lock_guard<std::mutex> guard(socket_lock_);
  sockets_.erase(socket);
}

void Vesto_Upload_Ctrl::end_threads() {
  // This count is not set back, unlike stopping_. A request outside the upload threads can
  // therefore still tell that a stop took place after the flag has been cleared.
  ++stops_;
  {
    std::lock_guard<std::mutex> guard(sleep_lock_);
    // Set under sleep_lock_, so a sleeper cannot test the flag, miss the change and then wait
    // through the notify.
    stopping_ = true;
  }
  sleep_wake_.notify_all();
  slice_window_.wake_all();
  {
    std::lock_guard<std::mutex> guard(socket_lock_);
    for (auto* socket : sockets_) socket->shut_down();
  }
  prober_.cut_all();
  // Every wait of an upload thread ends on the flag: sleeps, sockets, name
  // look-ups, web requests, the digest's blocks and the probes. So the join
  // is short, and no thread of a stopped task outlives the stop.
  const auto started = std::chrono::steady_clock::now();
  threads_.join_all();
  // The writer is stopped after the join, because threads on their way out still ask for the list
  // to be saved.
  task_files_.stop_writer();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - started)
                        .count();
  if (took > 1000) {
    bo_log(bo::common::LM_WARNING,
           "Vesto_Upload_Ctrl::end_threads: the upload threads took %lld ms to end\n",
           static_cast<long long>(took));
  }
  // Both are undone after the join: cleared earlier, a thread that had not yet looked would go on
  // working and hold up the join. From here new threads can run again, for instance after the next
  // log-in.
  prober_.allow();
  stopping_ = false;
}

// --- session ---

Vesto_Upload_Ctrl::Session_Step Vesto_Upload_Ctrl::begin_session() {
  std::lock_guard<std::mutex> guard(login_lock_);
  // The test and the claim are made under one lock, so of two callers at once one gets prepare and
  // the other busy. The one that got prepare must call end_session, or later callers stay at busy.
  if (spec_loaded_) return Session_Step::prepared;
  if (session_busy_) return Session_Step::busy;
  session_busy_ = true;
  return Session_Step::prepare;
}

void Vesto_Upload_Ctrl::end_session(bool spec_loaded) {
  std::lock_guard<std::mutex> guard(login_lock_);
  // When the rules could not be read, false is stored and the next begin_session hands out prepare
  // again.
  spec_loaded_ = spec_loaded;
  session_busy_ = false;
}

void Vesto_Upload_Ctrl::forget_session() {
  std::lock_guard<std::mutex> guard(login_lock_);
  spec_loaded_ = false;
}

// --- scheduler ---

bool Vesto_Upload_Ctrl::try_start(const Task_Ptr& task) {
  if (!task) return false;
  const Task_Lists::Admission admission =
      lists_.admit(task, Config::instance().max_count(), processor_count);
  if (admission == Task_Lists::Admission::refused) return false;
  // Any other admission is accepted without a thread for now and also returns true, so true does
  // not mean that the task runs.
  if (admission == Task_Lists::Admission::started) start_task(*this, task);
  return true;
}

void Vesto_Upload_Ctrl::schedule(bool all) {
  // The lists choose the tasks in one call, and the threads are made from the returned copies
  // afterwards, because start_task saves the list and sends notices itself.
  const std::vector<Task_Ptr> started =
      lists_.admit_listed(all, Config::instance().max_count(), processor_count);
  for (const Task_Ptr& t : started) start_task(*this, t);
}

void Vesto_Upload_Ctrl::start_listed(const std::vector<std::string>& ids) {
  for (const std::string& id : ids) {
    Task_Ptr t = lists_.find(id);
    if (!t) continue;
    const int code = t->state_code();
    // This is a look at the state at one moment; the admission in try_start decides. Ids that are
    // not in the list are skipped.
    if (code != TASK_RUNNING && code != TASK_WAITING) try_start(t);
  }
}

void Vesto_Upload_Ctrl::apply_max_count() {
  const int sent_back = lists_.limit_running(Config::instance().max_count());
  wake_sleepers();
  // The list is saved when at least one running task was sent back. Nothing is started here;
  // on_put_config calls schedule for that.
  if (sent_back > 0) task_files_.save_uploading();
}

// Neither writes the lists nor joins threads: callers write first, as the tasks are gone
// afterwards, and call end_threads next.
void Vesto_Upload_Ctrl::stop_all() {
  lists_.stop_all();
  // The lists are empty now: the next log-in reads the file again.
  task_files_.forget_owner();
  wake_sleepers();
}

}  // namespace bo::svc::upload
