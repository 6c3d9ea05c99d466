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

constexpr int MAX_FAILED_REQUESTS = 5;
constexpr int MAX_BAD_ANSWERS = 5;
constexpr int MAX_WAITS = 100;

void fail_task(UploadingTask& task, int failure, const char* detail, const char* error) {
  std::lock_guard<std::recursive_mutex> guard(task.lock);
  task.state_code = TASK_FAILED;
  task.failure_class = failure;
  if (detail) task.error_detail = detail;
  task.errorcode = error;
  task.state = "11";
}

bool keeps_going(const UploadingTask& task) {
  return task.state_code == TASK_RUNNING && !task.stop_requested;
}

std::string crc_text(const char* data, uint32_t length) {
  const uLong crc = ::crc32(::crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data), length);
  char text[16];
  std::snprintf(text, sizeof text, "%08lx", static_cast<unsigned long>(crc & 0xffffffffUL));
  return text;
}

// Takes the answer into the assignment; false when it is not usable.
bool take_answer(UploadingTask& task, const std::string& answer, Slice_Assignment& a) {
  int64_t file_bytes;
  {
    std::lock_guard<std::recursive_mutex> guard(task.lock);
    file_bytes = task.file_bytes;
  }
  std::string detail;
  int64_t transferred = -1;
  const bool usable = parse_slice_reply(answer, file_bytes, a, &detail, &transferred);
  if (!detail.empty()) {
    std::lock_guard<std::recursive_mutex> guard(task.lock);
    // Once the task failed, its failure's detail stays.
    if (task.state_code == TASK_RUNNING) task.error_detail = detail;
  }
  if (usable && transferred >= 0) task.transferred_bytes = transferred;
  return usable;
}

}  // namespace

bool start_slice_threads(const Task_Ptr& task, Vesto_Upload_Ctrl& ctrl) {
  task->set_status("2", "100");
  {
    std::lock_guard<std::recursive_mutex> guard(task->lock);
    task->finished_workers = 0;
  }
  task->upload_finished = false;
  task->speed.reset();
  if (task->transferred_bytes > 0) {
    int answer = CHECK_NOTHING;
    std::string server_ip;
    if (!check_upload(*task, ctrl, answer, server_ip)) return false;
    if (answer == CHECK_NOTHING && !create_file(*task, ctrl)) return false;
  } else if (!create_file(*task, ctrl)) {
    return false;
  }
  {
    std::lock_guard<std::recursive_mutex> task_guard(task->lock);
    if (task->thread_count > MAX_SLICE_WORKERS) task->thread_count = MAX_SLICE_WORKERS;
    if (task->thread_count == 0) task->thread_count = DEFAULT_SLICE_WORKERS;
  }
  save_uploading_list(ctrl);
  // Under the task's lock, so that a worker that ends at once waits until
  // the count of workers is final.
  std::lock_guard<std::recursive_mutex> task_guard(task->lock);
  const unsigned workers = task->thread_count;
  unsigned started = 0;
  for (; started < workers; ++started) {
    if (!ctrl.start_thread([task, &ctrl] { slice_thread(task, ctrl); })) break;
  }
  // Fewer threads than planned: the last one that runs must see itself as
  // the last.
  task->thread_count = started;
  return started > 0;
}

bool upload_slices(UploadingTask& task, Slice_Assignment& a, Vesto_Upload_Ctrl& ctrl) {
  std::string path;
  int64_t file_bytes;
  {
    std::lock_guard<std::recursive_mutex> guard(task.lock);
    path = task.filename;
    file_bytes = task.file_bytes;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    fail_task(task, FAILURE_REFUSED, "fopen_err", "114");
    return false;
  }
  Gateway_Connection connection(ctrl);
  // After a failed request, an unusable answer or "no slice now": the
  // connection goes, a pause, and at the counter's limit the task fails.
  // True when the loop must end.
  auto give_up = [&](int& counter, int limit, const char* detail) {
    connection.close();
    ctrl.sleep_for(task, ctrl.timing().retry_ms, true);
    if (++counter < limit) return false;
    fail_task(task, FAILURE_NETWORK, detail, "115");
    return true;
  };
  bool assigned = false;
  bool finished = false;
  int failed_requests = 0;
  // Slices sent in a row that got no answer. New-slice answers reset the
  // failed-requests counter, so a gateway that hands out slices but drops
  // every one would otherwise keep the task going for ever.
  int unanswered_slices = 0;
  int bad_answers = 0;
  int waits = 0;
  std::vector<char> slice;
  while (keeps_going(task)) {
    if (!assigned) {
      const std::string answer = connection.http_get_new_slice(task);
      if (answer.empty()) {
        if (give_up(failed_requests, MAX_FAILED_REQUESTS, nullptr)) break;
        continue;
      }
      failed_requests = 0;
      if (!take_answer(task, answer, a)) {
        if (give_up(bad_answers, MAX_BAD_ANSWERS, nullptr)) break;
        continue;
      }
      bad_answers = 0;
      assigned = true;
    }
    if (a.length == 0) {
      if (a.marker == 0 && a.transferred >= static_cast<uint64_t>(file_bytes)) {
        finished = true;
        task.upload_finished = true;
        ctrl.wake_sleepers();
        break;
      }
      assigned = false;
      if (give_up(waits, MAX_WAITS, "wait_err")) break;
      continue;
    }
    const uint32_t n = static_cast<uint32_t>(
        std::min<uint64_t>(a.length, static_cast<uint64_t>(file_bytes) - a.offset));
    slice.resize(n);
    const ssize_t got = ::pread(fd, slice.data(), n, static_cast<off_t>(a.offset));
    if (got < 0) {
      fail_task(task, FAILURE_REFUSED, "fseek_err", "114");
      break;
    }
    if (static_cast<uint32_t>(got) != n) {
      fail_task(task, FAILURE_REFUSED, "fread_err", "114");
      break;
    }
    const std::string crc = crc_text(slice.data(), n);
    const std::string answer =
        connection.http_post_upload_slice(crc, task, a.slice_task_id, a.offset, slice.data(), n);
    if (answer.empty()) {
      assigned = false;
      failed_requests = std::max(failed_requests, unanswered_slices++);
      if (give_up(failed_requests, MAX_FAILED_REQUESTS, nullptr)) break;
      continue;
    }
    failed_requests = 0;
    unanswered_slices = 0;
    if (!take_answer(task, answer, a)) {
      assigned = false;
      if (give_up(bad_answers, MAX_BAD_ANSWERS, nullptr)) break;
      continue;
    }
    bad_answers = 0;
    waits = 0;
    // Only a slice the server answered for counts towards the speed.
    task.speed.acknowledged(n);
  }
  connection.close();
  ::close(fd);
  return finished;
}

namespace {

enum class After { nothing, retire, remove_done };

// What is left to do when a worker ended, once the task's lock is free:
// the place in the scheduler, the records, the file and the notices.
struct Ending {
  bool give_back = false;       // one off the running count
  bool record_failure = false;  // a failure statistics record
  bool save = false;            // the uploading list written
  bool notify = false;          // a progress notification
  bool schedule = false;        // a scheduler pass
  After after = After::nothing;
};

// What the last worker of a task that stopped in state code does; changes
// the task's fields under its lock and says what is left.
Ending last_worker_ends(UploadingTask& task, int code) {
  Ending e;
  switch (code) {
    case TASK_IDLE:
      // All tasks were stopped: the task has left the list and simply goes.
      e.give_back = true;
      task.running = false;
      break;
    case TASK_PAUSED:
      task.state = "5";
      e.give_back = true;
      Vesto_Upload_Ctrl::update_time_spent(task);
      task.running = false;
      e.save = e.schedule = true;
      break;
    case TASK_FAILED:
      e.give_back = true;
      Vesto_Upload_Ctrl::update_time_spent(task);
      ++task.failure_count;
      task.running = false;
      e.record_failure = e.notify = e.save = e.schedule = true;
      break;
    case TASK_REMOVED:
      e.give_back = true;
      Vesto_Upload_Ctrl::update_time_spent(task);
      task.running = false;
      e.schedule = true;
      e.after = After::retire;
      break;
    case TASK_WAITING:
      // Its place was given back when it was sent back to waiting. It is
      // offered again: the tasks that kept their place may all have ended
      // already.
      e.give_back = true;
      Vesto_Upload_Ctrl::update_time_spent(task);
      task.running = false;
      e.save = e.schedule = true;
      break;
    default:
      e.give_back = true;
      task.running = false;
      break;
  }
  return e;
}

void every_worker_ends(UploadingTask& task, int code) {
  const char* status = nullptr;
  switch (code) {
    case TASK_IDLE: status = "5"; break;
    case TASK_PAUSED: status = "99"; break;
    case TASK_FAILED: task.state = "11"; return;
    case TASK_REMOVED: status = "10"; break;
    case TASK_WAITING: status = "7"; break;
    default: return;
  }
  task.state = status;
  task.errorcode = "100";
}

// The rest of an ending, with no lock held.
void complete(const Ending& e, const Task_Ptr& task, Vesto_Upload_Ctrl& ctrl) {
  if (e.give_back) give_back_running(ctrl, task);
  if (e.record_failure) record_failure_event(*task);
  if (e.save) save_uploading_list(ctrl);
  if (e.notify) request_progress(ctrl);
  flush_progress(ctrl);
  if (e.schedule) ctrl.schedule(false);
  if (e.after == After::retire) retire_task(task, ctrl);
  if (e.after == After::remove_done) remove_done_task(task, ctrl);
}

// The final check and commit of the last worker, with no lock held: the
// checks may take minutes, and every command and the pulse need the list.
void finish_upload(const Task_Ptr& task, Vesto_Upload_Ctrl& ctrl) {
  flush_progress(ctrl);
  const bool ok = wait_for_finish(task, ctrl, true);
  Vesto_Upload_Ctrl::update_time_spent(*task);
  Ending ending;
  {
    std::lock_guard<std::recursive_mutex> task_guard(task->lock);
    const int code = task->state_code;
    if (ok) {
      task->committed = true;
      if (task->timespent < 0) {
        task->error_detail = "error_time:" + std::to_string(task->timespent);
        task->timespent = 0;
      }
      const int64_t average = task->file_bytes / (static_cast<int64_t>(task->timespent) + 1);
      CStat::instance().add(average < CStat::SLOW_BELOW     ? CStat::SLOW
                            : average < CStat::MEDIUM_BELOW ? CStat::MEDIUM
                                                            : CStat::FAST);
      if (code == TASK_IDLE || code == TASK_REMOVED) {
        // Stopped or removed while committing: the site has the video all
        // the same.
        ending = last_worker_ends(*task, code);
      } else {
        ending.give_back = true;
        task->state_code = TASK_DONE;
        task->state = "9";
        task->errorcode = "100";
        task->running = false;
        ending.notify = ending.schedule = true;
        ending.after = After::remove_done;
      }
    } else if (code == TASK_RUNNING) {
      if (task->failure_class != FAILURE_BAD_REPLY) task->failure_class = FAILURE_NETWORK;
      task->state_code = TASK_FAILED;
      task->state = "11";
      task->errorcode = "119";
      ending = last_worker_ends(*task, TASK_FAILED);
    } else {
      every_worker_ends(*task, code);
      ending = last_worker_ends(*task, code);
    }
  }
  complete(ending, task, ctrl);
}

}  // namespace

void end_slice_worker(const Task_Ptr& task, Vesto_Upload_Ctrl& ctrl) {
  Ending ending;
  bool finish = false;
  {
    std::lock_guard<std::recursive_mutex> task_guard(task->lock);
    ++task->finished_workers;
    const bool last = task->finished_workers >= static_cast<int>(task->thread_count);
    const int code = task->state_code;
    if (code == TASK_RUNNING) {
      if (last) {
        task->state = "99";
        task->errorcode = "100";
        task->date = std::to_string(now_seconds());
        request_progress(ctrl);
        finish = true;
      }
    } else {
      every_worker_ends(*task, code);
      if (last) ending = last_worker_ends(*task, code);
    }
  }
  if (finish) {
    finish_upload(task, ctrl);
    return;
  }
  complete(ending, task, ctrl);
}

void slice_thread(Task_Ptr task, Vesto_Upload_Ctrl& ctrl) {
  Slice_Assignment assignment;
  upload_slices(*task, assignment, ctrl);
  end_slice_worker(task, ctrl);
}

}  // namespace bo::svc::upload
