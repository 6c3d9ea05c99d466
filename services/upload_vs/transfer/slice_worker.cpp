#include "services/upload_vs/transfer/slice_worker.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "common/log/log_manager.h"
#include "services/upload_vs/config/upload_stat.h"
#include "services/upload_vs/controller/vesto_upload_ctrl.h"
#include "services/upload_vs/flow/task_flow.h"
#include "services/upload_vs/notify/notifications.h"
#include "services/upload_vs/requests/control_requests.h"
#include "services/upload_vs/tasks/task_file.h"
#include "services/upload_vs/transfer/gateway_connection.h"

namespace bo::svc::upload {
namespace {

constexpr int MAX_REFUSED_SLICES = 5;
constexpr int MAX_BAD_ANSWERS = 5;
constexpr int MAX_WAITS = 100;
// Answers of the slice before read in a row for one slice before its own.
constexpr int MAX_REPEATED_ANSWERS = 3;

std::string crc_text(const char* data, uint32_t length) {
  const uLong crc = ::crc32(::crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data), length);
  char text[16];
  std::snprintf(text, sizeof text, "%08lx", static_cast<unsigned long>(crc & 0xffffffffUL));
  return text;
}

// Takes the answer into the assignment.
Slice_Reply take_answer(UploadingTask& task, int64_t file_bytes, const std::string& answer,
                        Slice_Assignment& a) {
  std::string detail;
  int64_t transferred = -1;
  const Slice_Reply reply = parse_slice_reply(answer, file_bytes, a, &detail, &transferred);
  if (!detail.empty()) task.note_detail(detail);
  if (reply == Slice_Reply::usable && transferred >= 0) task.note_transferred(transferred);
  return reply;
}

// Whether answer hands out slice_task_id, the slice just sent.
bool hands_out_again(const std::string& answer, int64_t file_bytes, uint64_t slice_task_id) {
  Slice_Assignment next;
  return !answer.empty() &&
         parse_slice_reply(answer, file_bytes, next, nullptr, nullptr) == Slice_Reply::usable &&
         next.length > 0 && next.slice_task_id == slice_task_id;
}

// Whether a worker holds a slice the gateway handed out to it, for the
// task's count; let go at the latest when the worker ends.
class Held_Slice {
 public:
  explicit Held_Slice(UploadingTask& task) : task_(task) {}
  ~Held_Slice() { set(false); }
  Held_Slice(const Held_Slice&) = delete;
  Held_Slice& operator=(const Held_Slice&) = delete;
  void set(bool held) {
    if (held == held_) return;
    held_ = held;
    if (held) {
      task_.slice_held();
    } else {
      task_.slice_let_go();
    }
  }

 private:
  UploadingTask& task_;
  bool held_ = false;
};

}  // namespace

bool start_slice_threads(const Task_Ptr& task, Vesto_Upload_Ctrl& ctrl) {
  task->begin_slices();
  // While the upload server cannot be reached, the task waits for it.
  for (;;) {
    bool no_answer = false;
    bool announced = false;
    if (task->transferred_bytes() > 0) {
      int answer = CHECK_NOTHING;
      std::string server_ip;
      announced = check_upload(*task, ctrl, answer, server_ip, &no_answer) &&
                  (answer != CHECK_NOTHING || create_file(*task, ctrl, &no_answer));
    } else {
      announced = create_file(*task, ctrl, &no_answer);
    }
    if (announced) break;
    if (!no_answer || !wait_for_gateway(*task, ctrl, false)) return false;
  }
  task->gateway_wait().got_through();
  const unsigned workers = task->bound_workers(MAX_SLICE_WORKERS, DEFAULT_SLICE_WORKERS);
  ctrl.task_files().save_uploading();
  // The count stays at the plan while the threads are made, so that a
  // worker that ends at once does not take itself for the last.
  unsigned started = 0;
  for (; started < workers; ++started) {
    if (!ctrl.start_thread([task, &ctrl] { slice_thread(task, ctrl); }, task.get())) break;
  }
  if (started == workers || started == 0) return started > 0;
  // Fewer threads than planned: when they have all ended already, none of
  // them took itself for the last, and this thread ends the run instead.
  if (task->settle_workers(started)) conclude_run(task, ctrl);
  return true;
}

bool upload_slices(UploadingTask& task, Slice_Assignment& a, Vesto_Upload_Ctrl& ctrl) {
  const std::string path = task.filename();
  const int64_t file_bytes = task.file_bytes();
  if (!file_still_sent(task)) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    task.fail_transfer(FAILURE_REFUSED, "fopen_err", "114");
    return false;
  }
  Gateway_Connection connection(ctrl);
  bo::net::Send_Window& window = ctrl.slice_window();
  // A request in flight ends at once, its connection reset, when the task
  // no longer goes on: it failed on another worker, was paused, sent back
  // to waiting by a lower limit or removed, or all tasks stop. So a pause
  // stops within the slice under way, also one whose bytes all left this
  // machine: a line or a proxy that holds them carries them on while their
  // answer is awaited, and drops them once the connection goes. The
  // gateway hands a slice cut short out again when the task goes on.
  connection.set_interrupt([&task] { return !task.keeps_going(); });
  // After an unusable answer or "no slice now": the connection goes, a
  // pause, and at the counter's limit the task fails. True when the loop
  // must end.
  auto give_up = [&](int& counter, int limit, const char* detail) {
    connection.close();
    ctrl.sleep_for(task, ctrl.timing().retry_ms, true);
    if (++counter < limit) return false;
    task.fail_transfer(FAILURE_NETWORK, detail, "115");
    return true;
  };
  // A request that got no answer (the gateway away, the line cut): the
  // worker waits for it with the task's other threads, and the task fails
  // with the last failure's detail once the wait gives up. A slice the cut
  // took with it is handed out again by the gateway.
  auto unreachable = [&] {
    const bool cut = connection.cut_off();
    const bool made_progress = connection.cut_after_progress();
    connection.close();
    if (wait_for_gateway(task, ctrl, true, cut, made_progress)) return false;
    // Another worker saw the upload finished, or the task stopped: the
    // worker simply ends.
    if (!task.upload_finished()) task.fail_transfer(FAILURE_NETWORK, nullptr, "115");
    return true;
  };
  // An answer that cannot be right fails the task at once: no wait mends
  // it.
  auto untrue = [&] {
    connection.close();
    task.fail_transfer(FAILURE_BAD_REPLY, nullptr, "115");
    return true;
  };
  // A refusal fails the task at once too, with its reason.
  auto refused = [&] {
    connection.close();
    task.fail_transfer(FAILURE_REFUSED, nullptr, "115");
    return true;
  };
  // A request without an answer to read: true when the loop must end.
  auto no_answer = [&](int& counter, int limit) {
    switch (connection.failure()) {
      case Gateway_Connection::Failure::away: return unreachable();
      case Gateway_Connection::Failure::untrue: return untrue();
      case Gateway_Connection::Failure::refused: return refused();
      case Gateway_Connection::Failure::interrupted: return !task.keeps_going();
      case Gateway_Connection::Failure::none: break;
    }
    return give_up(counter, limit, nullptr);
  };
  // What a request's answer leaves the loop to do: use the assignment it
  // filled, ask again, or end.
  enum class Next { use, retry, end };
  auto answer_of = [&](const std::string& answer, int& counter, int limit) {
    if (answer.empty()) return no_answer(counter, limit) ? Next::end : Next::retry;
    // An answer clears the wait shown, though only an acknowledged slice
    // is progress.
    task.gateway_wait().answered();
    switch (take_answer(task, file_bytes, answer, a)) {
      case Slice_Reply::untrue: untrue(); return Next::end;
      case Slice_Reply::unusable: return give_up(counter, limit, nullptr) ? Next::end : Next::retry;
      case Slice_Reply::usable: break;
    }
    return Next::use;
  };
  bool assigned = false;
  bool finished = false;
  // Slices in a row that the gateway did not take: answers that refuse the
  // slice (a checksum it disputes, a range it does not know) or that
  // cannot be read. Only a slice taken resets it, so a gateway that hands
  // out slices but takes none fails the task, whatever its other answers
  // say; a slice the line cut off is not the gateway's refusal, and waits.
  int refused_slices = 0;
  int bad_answers = 0;
  int waits = 0;
  Held_Slice held(task);
  std::vector<char> slice;
  while (task.keeps_going()) {
    held.set(assigned && a.length > 0);
    // A server that asked to be left alone for a while is asked by no
    // worker before its time.
    if (const auto asked = task.gateway_wait().asked_left(); asked.count() > 0) {
      if (!ctrl.sleep_for(task, static_cast<int>(asked.count()), true)) break;
      continue;
    }
    if (!assigned) {
      const Next next =
          answer_of(connection.http_get_new_slice(task), bad_answers, MAX_BAD_ANSWERS);
      if (next == Next::end) break;
      if (next == Next::retry) continue;
      bad_answers = 0;
      assigned = true;
      held.set(a.length > 0);
    }
    if (a.length == 0) {
      if (a.marker == 0 && a.transferred >= static_cast<uint64_t>(file_bytes)) {
        finished = true;
        task.gateway_wait().got_through();
        task.set_upload_finished();
        ctrl.wake_sleepers();
        break;
      }
      assigned = false;
      // No slice now while another worker of the task holds one: the rest
      // is under way (on a slow line, for longer than a hundred waits), not
      // held back by a gateway that hands out none. Only waits with none
      // under way count.
      if (task.slices_held() > 0) waits = 0;
      if (give_up(waits, MAX_WAITS, "wait_err")) break;
      continue;
    }
    // A slice of a file changed or removed meanwhile would put parts of two
    // files together on the site.
    if (!file_still_sent(task)) break;
    const uint32_t n = static_cast<uint32_t>(
        std::min<uint64_t>(a.length, static_cast<uint64_t>(file_bytes) - a.offset));
    slice.resize(n);
    const ssize_t got = ::pread(fd, slice.data(), n, static_cast<off_t>(a.offset));
    if (got < 0) {
      task.fail_transfer(FAILURE_REFUSED, "fseek_err", "114");
      break;
    }
    if (static_cast<uint32_t>(got) != n) {
      task.fail_transfer(FAILURE_REFUSED, "fread_err", "114");
      break;
    }
    const std::string crc = crc_text(slice.data(), n);
    std::string answer;
    {
      // Every task's slices share the line: a slice goes when it has a
      // place (one at a time after the line cut one), and not at all when
      // the task ends meanwhile.
      const bo::net::Send_Window::Place place(
          window, [&] { return ctrl.stopping() || !task.keeps_going() || task.upload_finished(); });
      if (!place) break;
      answer =
          connection.http_post_upload_slice(crc, task, a.slice_task_id, a.offset, slice.data(), n);
      // The gateway never hands out the slice it has just taken: an answer
      // that does is the answer before it once more (a line or a relay that
      // repeats what it carries), and the slice's own answer follows. The
      // same answer counts once.
      for (int repeats = 0;
           repeats < MAX_REPEATED_ANSWERS && hands_out_again(answer, file_bytes, a.slice_task_id);
           ++repeats) {
        answer = connection.read_answer(task);
      }
      if (connection.cut_off()) window.cut();
    }
    const Next next = answer_of(answer, refused_slices, MAX_REFUSED_SLICES);
    if (next != Next::use) assigned = false;
    if (next == Next::end) break;
    if (next == Next::retry) continue;
    refused_slices = 0;
    waits = 0;
    // The slice arrived: progress, which ends any wait and its give-up
    // time; and only such a slice counts towards the speed.
    task.gateway_wait().got_through();
    task.acknowledged(n);
    window.arrived();
    ctrl.note_slice_arrived();
  }
  connection.close();
  ::close(fd);
  return finished;
}

namespace {

// The final check and commit of the last worker, with no lock held: the
// checks may take minutes, and every command and the pulse need the list.
void finish_upload(const Task_Ptr& task, Vesto_Upload_Ctrl& ctrl) {
  ctrl.notifier().flush_progress();
  std::string error;
  const Finish_Outcome outcome = wait_for_finish(task, ctrl, true, &error);
  if (outcome == Finish_Outcome::begin_anew) {
    complete_ending(task->end_to_begin_anew(failure_record()), task, ctrl);
    return;
  }
  const bool ok = outcome == Finish_Outcome::committed;
  int64_t average = -1;
  const Run_Ending ending = task->end_finish(ok, &average, failure_record(), error);
  if (average >= 0) {
    CStat::instance().add(average < CStat::SLOW_BELOW     ? CStat::SLOW
                          : average < CStat::MEDIUM_BELOW ? CStat::MEDIUM
                                                          : CStat::FAST);
  }
  complete_ending(ending, task, ctrl);
}

}  // namespace

void end_slice_worker(const Task_Ptr& task, Vesto_Upload_Ctrl& ctrl) {
  if (task->worker_ended()) {
    conclude_run(task, ctrl);
    return;
  }
  ctrl.notifier().flush_progress();
}

void conclude_run(const Task_Ptr& task, Vesto_Upload_Ctrl& ctrl) {
  // Every other thread of the run is done before its end is decided and
  // shown: nothing of the task runs on once the window layer sees it end.
  ctrl.join_task_threads(*task);
  const UploadingTask::Worker_End end = task->conclude_workers(failure_record());
  if (end.finish) {
    ctrl.notifier().request_progress();
    finish_upload(task, ctrl);
    return;
  }
  complete_ending(end.ending, task, ctrl);
}

void slice_thread(Task_Ptr task, Vesto_Upload_Ctrl& ctrl) {
  Slice_Assignment assignment;
  upload_slices(*task, assignment, ctrl);
  end_slice_worker(task, ctrl);
}

}  // namespace bo::svc::upload
