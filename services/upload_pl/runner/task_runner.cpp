#include "services/upload_pl/runner/task_runner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "common/fs/digest.h"
#include "common/log/log_manager.h"
#include "common/text/text_convert.h"
#include "services/upload_pl/controller/pallo_upload_ctrl.h"
#include "services/upload_pl/gateway/gateway_answers.h"
#include "services/upload_pl/gateway/gateway_calls.h"
#include "services/upload_pl/gateway/piece_sender.h"
#include "services/upload_pl/gateway/pieces_at_once.h"
#include "services/upload_pl/item/item_client.h"
#include "services/upload_pl/settings/site2_settings.h"
#include "services/upload_pl/task/io_buffer.h"
#include "services/upload_pl/task/uploading_task.h"

namespace mev::svc::upload_pl {
namespace {

using Lock = std::lock_guard<std::recursive_mutex>;
constexpr int k_max_active_pieces = 3;
constexpr std::size_t k_hash_chunk = 2u << 20;
// The longest sleep of a pause for the gateway between two looks at the
// task's state.
constexpr int k_pause_slice_ms = 500;

uint64_t now_ms() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// The pieces the task's line wants at once, three at most.
int pieces_wanted_at_once(UploadingTask& t) {
  uint64_t piece_size = 0;
  {
    Lock guard(t.lock);
    piece_size = t.piece_size;
  }
  const Piece_Answers& answers = t.run().piece_answers;
  return pieces_at_once(piece_size, answers.line_speed(), answers.answer_wait(),
                        k_max_active_pieces);
}

// How an attempt at the run's steps ended.
enum class Attempt {
  done,       // the steps are through, or the state says what follows
  transient,  // the gateway could not be reached or failed: wait, then again
  anew,       // the upload begins anew with the file as it is now, at once
};

// A call form made up to twice: repeated once when it ends negative. No
// form follows one that ends the step (Gateway_Calls::ends_step: a stop,
// a cancel or a log-out, an answer that overran, a gateway that asked to
// be left alone).
template <class Call>
int up_to_twice(Gateway_Calls& g, Call call) {
  int r = call();
  if (r < 0 && !g.ends_step()) r = call();
  return r;
}

int upload_request(Gateway_Calls& g) {
  int r = up_to_twice(g, [&] { return g.upreq(); });
  if (r >= 0 || g.ends_step()) return r;
  return up_to_twice(g, [&] { return g.raw_upreq(); });
}

int progress_query(Gateway_Calls& g) {
  int r = up_to_twice(g, [&] { return g.get_progress(); });
  if (r >= 0 || g.ends_step()) return r;
  return up_to_twice(g, [&] { return g.raw_get_progress(); });
}

int digest_query(Gateway_Calls& g) {
  const int r = g.md5query();
  if (r >= 0 || g.ends_step()) return r;
  return g.raw_md5query();
}

// finish, isfinish, then their socket forms; true when one of them ended
// non-negative.
bool finish_step(UploadingTask& task, Gateway_Calls& g) {
  const std::vector<int (Gateway_Calls::*)()> forms = {
      &Gateway_Calls::finish_upload, &Gateway_Calls::isfinish, &Gateway_Calls::raw_finish_upload,
      &Gateway_Calls::raw_isfinish};
  if (task.abort.load()) return false;
  for (auto form : forms) {
    if (up_to_twice(g, [&] { return (g.*form)(); }) >= 0) return true;
    if (g.ends_step()) return false;
  }
  return false;
}

void cancel_step(Gateway_Calls& g) {
  if (g.usercancel() >= 0) return;
  g.raw_usercancel();
}

bool digest_ready(UploadingTask& task) {
  Lock guard(task.lock);
  return !task.md5.empty() && task.md5 != k_md5_running;
}

bool digest_running(UploadingTask& task) {
  Lock guard(task.lock);
  return task.md5 == k_md5_running || task.md5_now == k_md5_running;
}

// The MD5 of the file open as fd, of size bytes, in lower-case hex; empty
// when a read failed or go_on() said to stop. It reads on without a pause:
// whoever waits for it waits for the read alone.
std::string md5_of_open_file(int fd, uint64_t size, const std::function<bool()>& go_on) {
  Io_Buffer buffer(
      static_cast<std::size_t>(std::max<uint64_t>(1, std::min<uint64_t>(size, k_hash_chunk))));
  if (!buffer.ok()) return {};
  bo::utils::Digest md5(bo::utils::Digest_Kind::md5);
  uint64_t offset = 0;
  bool complete = size == 0;
  while (!complete && go_on()) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<uint64_t>(size - offset, buffer.size()));
    const ssize_t n = ::pread(fd, buffer.data(), want, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    if (n == 0) {
      complete = true;
      break;
    }
    md5.update(buffer.data(), static_cast<std::size_t>(n));
    offset += static_cast<uint64_t>(n);
    if (offset >= size) {
      complete = true;
      break;
    }
  }
  if (!complete) return {};
  std::string hex = md5.final_hex();
  for (char& c : hex) c = static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
  return hex;
}

// Whether the pieces may go as far as the digest query is concerned: the
// gateway said that it lacks the file, or there is no digest to ask with
// (hashing failed). A file the gateway may have is never sent before its
// answer.
bool pieces_cleared_by_digest(UploadingTask& task) {
  const int32_t checked = task.md5_checked.load();
  if (checked == k_md5_gateway_lacks) return true;
  if (checked != k_md5_not_asked) return false;
  Lock guard(task.lock);
  return task.md5.empty();
}

void start_digest(const std::shared_ptr<UploadingTask>& task) {
  {
    Lock guard(task->lock);
    const bool first = task->md5_checked.load() == k_md5_not_asked && task->md5.empty();
    // A digest of an earlier run is taken again, once a run, while the
    // pieces go: the finish tells whether the bytes changed since.
    const bool again = !task->md5.empty() && task->md5 != k_md5_running && task->md5_now.empty();
    if (!first && !again) return;
    // Marked before the thread runs, so the wait for the workers can never
    // pass before hashing began.
    (first ? task->md5 : task->md5_now) = k_md5_running;
  }
  if (!Pallo_Upload_Ctrl::instance().threads().start([task] { run_md5_thread(task); })) {
    Lock guard(task->lock);
    for (std::string* digest : {&task->md5, &task->md5_now}) {
      if (*digest == k_md5_running) digest->clear();
    }
  }
}

// What a run does once, whatever its attempts.
struct Run {
  bool item_updated = false;
  bool finish_counted = false;
  bool rate_begun = false;
  // The file's digest was taken again after the gateway refused its bytes.
  bool digest_retaken = false;
};

bool uploading(const UploadingTask& t) { return t.state.load() == k_uploading; }

// A step failed: waiting is worth it only for the transport's and the
// server's failures of a task that still uploads.
Attempt after_failed_step(UploadingTask& t, const Gateway_Calls& g) {
  return g.transient() && uploading(t) && !t.abort.load() ? Attempt::transient : Attempt::done;
}

// The piece loop and what comes before it: steps that need the task to be
// uploading. Returns when the run cannot go on, every piece is sent, or
// the gateway failed in a way that passes.
Attempt upload_pieces(const std::shared_ptr<UploadingTask>& task, Gateway_Calls& g,
                      const Site2_Settings& settings, Run& run) {
  UploadingTask& t = *task;
  auto& ctrl = Pallo_Upload_Ctrl::instance();

  // Nothing is tried once the failures have lasted the give-up time: the
  // code of the last one stays the run's.
  if (t.gateway_wait.past_give_up()) return Attempt::transient;
  // The file the upload began with, or none at all: its first look this
  // session takes the file's stamp.
  if (const int changed = t.check_file()) {
    t.info.run_error = changed;
    return Attempt::done;
  }

  bool need_request;
  {
    Lock guard(t.lock);
    need_request = t.token.empty();
  }
  if (need_request) {
    if (!uploading(t)) return Attempt::done;
    if (upload_request(g) < 0) return after_failed_step(t, g);
    t.gateway_wait.got_through();
  }

  uint64_t item_id;
  {
    Lock guard(t.lock);
    item_id = t.info.item_id;
  }
  if (item_id != 0 && t.start_count.load() < 2 && !run.item_updated) {
    run.item_updated = true;
    update_item_beside(task);
  }
  // A digest query left unanswered in an earlier attempt is asked again:
  // its answer decides whether any piece goes.
  int32_t asking = k_md5_asking;
  t.md5_checked.compare_exchange_strong(asking, k_md5_not_asked);
  start_digest(task);

  if (!uploading(t)) return Attempt::done;
  const int progress = progress_query(g);
  if (progress < 0) return after_failed_step(t, g);
  if (progress != 0) return Attempt::done;
  const int built = t.build_pieces();
  if (built == UploadingTask::k_pieces_host_unknown) {
    // A host whose name is not found is out of reach like one that does
    // not answer: the run waits for it.
    t.info.run_error = k_piece_connect + EHOSTUNREACH;
    return uploading(t) && !t.abort.load() ? Attempt::transient : Attempt::done;
  }
  if (built != 0) {
    bo_log(bo::common::LM_ERROR, "UploadingTask::main_thread: task %d: no usable upload host\n",
           t.id);
    t.info.run_error = k_run_cannot_continue;
    return Attempt::done;
  }

  {
    Lock guard(t.lock);
    t.speed_stamp = now_ms() / 1000;
    // The run's speed begins with its first attempt. An attempt after a
    // gateway that failed may begin long before its first piece gets
    // through: its first piece to start begins a new figure then, so the
    // wait is no part of it.
    if (!run.rate_begun) {
      t.run().rate.reset();
      run.rate_begun = true;
    }
  }
  uint64_t last_turn = now_ms();
  std::size_t pending = 0;
  // The gateway would not say whether it has the file: the pieces go
  // without its answer.
  bool digest_unanswered = false;
  t.pieces_may_go = false;
  for (;;) {
    // A piece that the gateway failed ends the attempt: the others in
    // flight may still get through, no new one starts. So does the give-up
    // time of failures under way.
    if (t.transient_code.load() != 0 || t.gateway_wait.past_give_up()) return Attempt::transient;
    if (t.md5_checked.load() == k_md5_not_asked && digest_ready(t)) {
      const int r = digest_query(g);
      if (r < 0 && after_failed_step(t, g) == Attempt::transient) return Attempt::transient;
      if (r < 0 || t.md5_checked.load() == k_md5_not_asked) digest_unanswered = true;
    }
    if (t.md5_checked.load() == k_md5_gateway_has) {
      t.change_state(k_uploading, k_all_sent);
      break;
    }
    // Until the digest query has answered, the loop waits for the hashing
    // (which wakes it) and no piece goes.
    const bool may_send = digest_unanswered || pieces_cleared_by_digest(t);
    t.pieces_may_go = may_send;
    if (may_send && pending < k_max_active_pieces) {
      switch (check_all_sent(t, g)) {
        case All_Sent::yes: t.change_state(k_uploading, k_all_sent); return Attempt::done;
        case All_Sent::unknown:
          if (g.transient() && uploading(t)) return Attempt::transient;
          break;
        case All_Sent::no: break;
      }
    }
    bool slot_left = false;
    {
      Lock guard(t.lock);
      pending = t.missing_pieces();
      const int active = t.active_pieces.load();
      // Piece threads for the pieces to send, as many as the line wants
      // at once; while the pieces may not go yet, three to take their
      // digests ahead.
      const int wanted = may_send
                             ? static_cast<int>(std::min<std::size_t>(
                                   pending, static_cast<std::size_t>(pieces_wanted_at_once(t))))
                             : (t.digest_cursor < t.pieces.size() ? k_max_active_pieces : 0);
      if (active < wanted) {
        // The slot is taken here, so a fast succession of turns can never
        // put more than three pieces in flight.
        ++t.active_pieces;
        if (ctrl.threads().start([task] { run_piece_thread(task); })) {
          slot_left = active + 1 < wanted;
        } else {
          --t.active_pieces;
        }
      }
      const uint64_t now = now_ms();
      t.total_time += now - last_turn;
      last_turn = now;
    }
    // One piece starts per turn; while slots are left the next turn follows
    // at once, otherwise the loop sleeps until a piece ends, the state
    // changes or the turn's time is up.
    if (!slot_left) t.wait_turn(settings.turn_ms);
    if (!uploading(t) || t.info.run_error.load() != 0) break;
  }
  return Attempt::done;
}

void wait_for_pieces(UploadingTask& t) {
  while (t.active_pieces.load() > 0) t.wait_turn(10);
}

void wait_for_workers(UploadingTask& t) {
  while (t.active_pieces.load() > 0 || digest_running(t)) t.wait_turn(10);
}

// Waits until the gateway is due to be asked again; false when the run is
// to end meanwhile (stopped, cancelled, released).
bool pause_for_gateway(UploadingTask& t) {
  for (;;) {
    if (t.abort.load() || !uploading(t)) return false;
    // Rounded up: an attempt due at the give-up time must not begin a hair
    // before it, with a call or two that the give-up then cuts short.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(t.gateway_wait.next_attempt() -
                                                                   Gateway_Wait::Clock::now())
                          .count();
    if (left <= 0) return true;
    t.wait_turn(static_cast<int>(std::min<int64_t>(left, k_pause_slice_ms)));
  }
}

// Ends a failed run: the code that stopped it becomes the task's reported
// error code (a run that stopped without one gets the generic code).
void end_failed(UploadingTask& t, uint32_t from) {
  if (t.info.run_error.load() == 0) t.info.run_error = k_run_cannot_continue;
  if (t.change_state(from, k_failed)) t.error_code = t.info.run_error.load();
}

// The file (of stamp now) has the digest fresh, not was, the one its
// upload began with: its bytes changed under the same size, time and
// inode, and what the gateway holds can never make the file. Its upload
// there is dropped, and the task begins anew with the file as it is now.
void begin_anew_under(UploadingTask& t, Gateway_Calls& g, const File_Stamp& now,
                      const std::string& fresh, const std::string& was) {
  bo_log(bo::common::LM_WARNING,
         "UploadingTask::main_thread: task %d: %s changed under the same size and time since its "
         "upload began (its digest is %s, was %s); it is uploaded anew\n",
         t.id, bo::common::to_utf8_string(t.file_name).c_str(), fresh.c_str(), was.c_str());
  cancel_step(g);
  t.begin_anew(now, fresh);
  Pallo_Upload_Ctrl::instance().save_uploading_list_for(t);
}

// The gateway refused the run's bytes against their digests (a piece, or
// the finish): the file's digest is taken again, and one that is no longer
// the upload's begins it anew (true). False when the digest is unchanged
// or cannot be taken.
bool retake_digest(UploadingTask& t, Gateway_Calls& g) {
  std::string was;
  {
    Lock guard(t.lock);
    was = t.md5;
  }
  if (was.empty() || was == k_md5_running) return false;
  const std::string path = bo::common::to_utf8_string(t.file_name);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  File_Stamp now;
  // A file whose stamp changed is told as such by the run's file checks.
  std::string fresh;
  if (stamp_open_file(fd, now) && t.check_open_file(fd) == 0) {
    fresh = md5_of_open_file(fd, now.size, [&t] { return !t.abort.load(); });
  }
  ::close(fd);
  if (fresh.empty() || fresh == was) return false;
  begin_anew_under(t, g, now, fresh, was);
  return true;
}

// The digest of an earlier run was taken again in this one (md5_now) and
// differs: the bytes changed since under the same size, time and inode.
// The upload begins anew (true).
bool begin_anew_if_digest_changed(UploadingTask& t, Gateway_Calls& g) {
  std::string was, fresh;
  {
    Lock guard(t.lock);
    was = t.md5;
    fresh = t.md5_now;
  }
  if (fresh.empty() || fresh == k_md5_running || fresh == was) return false;
  File_Stamp now;
  if (stamp_file(bo::common::to_utf8_string(t.file_name), now) != File_Look::found) return false;
  begin_anew_under(t, g, now, fresh, was);
  return true;
}

// Whether the run's failure is the gateway's refusal of its bytes against
// their digests.
bool refused_for_digest(int code) {
  return code == k_piece_refused || code == k_finish_refused || code == k_isfinish_refused;
}

// Every piece is on the gateway: the finish. transient when it could not
// reach the gateway; the task then uploads again, to ask once more.
Attempt finish_run(const std::shared_ptr<UploadingTask>& task, Gateway_Calls& g, Run& run,
                   bool* complete) {
  UploadingTask& t = *task;
  const uint32_t s = t.state.load();
  if (!run.finish_counted) {
    run.finish_counted = true;
    {
      Lock guard(t.lock);
      if (t.total_time != 0) {
        t.average_speed = static_cast<double>(t.info.size) * 1000.0 / t.total_time;
      }
    }
    update_item_beside(task);
  }
  // The finish names the digest of the file the pieces were taken from.
  if (s != k_finished_on_gateway) {
    if (const int changed = t.check_file()) {
      t.info.run_error = changed;
      end_failed(t, s);
      return Attempt::done;
    }
    if (!run.digest_retaken && begin_anew_if_digest_changed(t, g)) {
      run.digest_retaken = true;
      // Stopped or cancelled meanwhile: the state says what follows.
      return t.change_state(s, k_uploading) ? Attempt::anew : Attempt::done;
    }
  }
  if (s == k_finished_on_gateway || finish_step(t, g)) {
    t.info.run_error = 0;
    t.gateway_wait.got_through();
    *complete = true;
    return Attempt::done;
  }
  if (g.transient() && !t.abort.load() && t.change_state(s, k_uploading)) {
    return Attempt::transient;
  }
  if (!run.digest_retaken && refused_for_digest(t.info.run_error.load())) {
    run.digest_retaken = true;
    const int refusal = t.info.run_error.load();
    if (t.state.load() == s && retake_digest(t, g) && t.change_state(s, k_uploading)) {
      return Attempt::anew;
    }
    t.info.run_error = refusal;
  }
  {
    Lock guard(t.lock);
    t.token.clear();
    t.info.final_state = k_failed;
  }
  end_failed(t, s);
  return Attempt::done;
}

// Acts on the state the run ended in; true when the upload is complete.
bool act_on_state(UploadingTask& t, Gateway_Calls& g) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    const uint32_t s = t.state.load();
    switch (s) {
      case k_uploading:
        end_failed(t, s);
        if (t.state.load() == k_failed) return false;
        continue;
      case k_stop_requested:
        if (t.change_state(s, k_stopped)) return false;
        continue;
      case k_cancel_requested: cancel_step(g); return false;
      default: return false;
    }
  }
  return false;
}

// The run's attempts: each goes as far as it can; one the gateway failed
// is made again after a pause, until a step gets through or the failures
// have lasted the give-up time.
bool run_attempts(const std::shared_ptr<UploadingTask>& task, Gateway_Calls& g,
                  const Site2_Settings& settings) {
  UploadingTask& t = *task;
  Run run;
  for (;;) {
    t.transient_code = 0;
    t.piece_cut_after_progress = false;
    Attempt attempt = upload_pieces(task, g, settings, run);
    wait_for_pieces(t);
    bool complete = false;
    const uint32_t s = t.state.load();
    if (attempt == Attempt::done && (s == k_all_sent || s == k_finished_on_gateway)) {
      // The finish carries the file's digest: hashing ends first.
      wait_for_workers(t);
      attempt = finish_run(task, g, run, &complete);
    } else if (attempt == Attempt::done && s == k_uploading && !run.digest_retaken &&
               t.info.run_error.load() == k_piece_refused && !t.abort.load()) {
      // A piece the gateway refused against its digest: hashing ends first,
      // then the file's digest tells whether its bytes changed.
      wait_for_workers(t);
      run.digest_retaken = true;
      if (retake_digest(t, g)) attempt = Attempt::anew;
    }
    if (attempt == Attempt::anew) {
      // Once a run: a file changed again under the same stamp fails.
      run = Run{};
      run.digest_retaken = true;
      t.info.run_error = 0;
      continue;
    }
    if (attempt == Attempt::done) return complete;

    const int piece_code = t.transient_code.load();
    int code = piece_code != 0 ? piece_code : t.info.run_error.load();
    // A call cut at the give-up time (or none made after it) says no more
    // than that: the failure before it names why the run waited.
    const int before = t.gateway_wait.last_code();
    if (code == 0 || (g.cut_at_give_up() && piece_code == 0 && before != 0)) code = before;
    // The connections kept open went with the gateway.
    t.run().piece_connections.clear();
    // A piece the line cut off after it made progress: the line dropped.
    const bool made_progress = piece_code != 0 && t.piece_cut_after_progress.load();
    if (!t.gateway_wait.failed(code != 0 ? code : k_run_cannot_continue, made_progress)) {
      bo_log(bo::common::LM_ERROR,
             "UploadingTask::main_thread: task %d: the gateway failed for too long (%d); the "
             "upload fails\n",
             t.id, code);
      t.info.run_error = code != 0 ? code : k_run_cannot_continue;
      return false;
    }
    const auto view = t.gateway_wait.view();
    bo_log(bo::common::LM_WARNING,
           "UploadingTask::main_thread: task %d: the gateway failed (%d); again in %llu ms\n", t.id,
           code, static_cast<unsigned long long>(view.retry_in_ms));
    t.rate_restart = true;
    if (!pause_for_gateway(t)) return false;
    t.info.run_error = 0;
  }
}

}  // namespace

All_Sent check_all_sent(UploadingTask& task, Gateway_Calls& g) {
  {
    Lock guard(task.lock);
    if (task.missing_pieces() != 0) return All_Sent::no;
  }
  // The query runs without the task lock: the pulse and the commands must
  // not wait for the gateway.
  const int r = progress_query(g);
  if (r < 0) return All_Sent::unknown;
  if (r == 1) return All_Sent::yes;
  {
    Lock guard(task.lock);
    if (task.missing_pieces() == 0) return All_Sent::yes;
  }
  task.reset_pieces_from_bitmap();
  return All_Sent::no;
}

void run_main_thread(std::shared_ptr<UploadingTask> task, bool counted) {
  auto& ctrl = Pallo_Upload_Ctrl::instance();
  UploadingTask& t = *task;
  Gateway_Calls g(t);
  const Site2_Settings settings = site2_settings();
  if (!counted) ++ctrl.live_threads();
  // Made before the run starts a thread: a wake-up from the digest thread
  // finds the piece loop's wake-up there.
  t.run();
  t.file_change_told = false;
  {
    // A digest of an earlier run is taken again in this one.
    Lock guard(t.lock);
    t.md5_now.clear();
  }

  bool complete = false;
  if (t.state.load() != k_cancel_requested) {
    t.change_state(k_idle, k_uploading);
    t.gateway_wait.configure(settings.retry_pause_ms, settings.give_up_ms);
    complete = run_attempts(task, g, settings);
    wait_for_workers(t);
    t.run().piece_buffers.clear();
    t.run().piece_connections.clear();
    t.gateway_wait.got_through();
  }
  if (!complete) complete = act_on_state(t, g);

  if (complete) {
    const uint32_t final_state =
        t.md5_checked.load() == k_md5_gateway_has ? k_finished_by_digest : k_finished;
    t.info.final_state = final_state;
    const uint32_t from = t.state.load();
    if (from == k_all_sent || from == k_finished_on_gateway) t.change_state(from, final_state);
  }
  // The state the run ended in (failed, stopped, finished) is the list's,
  // marked before the run stops counting: a log-out that finds no run
  // finds every end marked.
  ctrl.save_uploading_list_for(t);
  --ctrl.live_threads();
  ctrl.schedule();
}

void run_md5_thread(std::shared_ptr<UploadingTask> task) {
  UploadingTask& t = *task;
  // The first digest of the upload, or one taken again.
  std::string UploadingTask::*digest = &UploadingTask::md5;
  {
    Lock guard(t.lock);
    if (t.md5_now == k_md5_running) digest = &UploadingTask::md5_now;
  }
  auto give_up = [&t, digest] {
    {
      Lock guard(t.lock);
      (t.*digest).clear();
    }
    t.wake();
  };
  const std::string path = bo::common::to_utf8_string(t.file_name);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return give_up();
  // The digest is of the file the upload began with, or of none.
  auto changed = [&t, fd] {
    const int code = t.check_open_file(fd);
    if (code != 0) t.info.run_error = code;
    return code != 0;
  };
  if (changed()) {
    ::close(fd);
    return give_up();
  }
  struct stat st {};
  const uint64_t size = ::fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  // Hashing goes on once every piece is sent: the finish call carries the
  // file's digest; the first piece waits for the digest query, which waits
  // for this digest.
  std::string hex = md5_of_open_file(fd, size, [&t] {
    const uint32_t s = t.state.load();
    return !t.abort.load() && (s == k_uploading || s == k_all_sent);
  });
  if (!hex.empty() && changed()) hex.clear();
  ::close(fd);
  if (hex.empty()) return give_up();
  {
    Lock guard(t.lock);
    t.*digest = hex;
  }
  t.wake();
  if (digest == &UploadingTask::md5) Pallo_Upload_Ctrl::instance().save_uploading_list_for(t);
}

namespace {

// A piece taken for sending, read (and hashed, when its digest was not
// taken ahead): the body goes from its buffer when it fits (every piece of
// the run but the last is of the same size, so the buffers go round).
struct Ready_Piece {
  std::shared_ptr<UploadPiece> piece;
  std::unique_ptr<Io_Buffer> buffer;
};

// The task still wants new pieces sent: it uploads, and neither the run
// nor the gateway failed in this attempt.
bool taking_pieces(const UploadingTask& t) {
  return !t.abort.load() && t.state.load() == k_uploading && t.info.run_error.load() == 0 &&
         t.transient_code.load() == 0 && !t.gateway_wait.past_give_up();
}

// Takes the first pending piece and makes it ready; false when none is
// pending or reading it failed (which left its code in run_error and the
// piece sending, so the loop ends and the next run rebuilds the table).
bool make_ready(UploadingTask& t, Ready_Piece& ready) {
  std::shared_ptr<UploadPiece> piece;
  uint64_t piece_size = 0;
  bool md5_ready = false;
  {
    Lock guard(t.lock);
    for (const auto& p : t.pieces) {
      if (p->state.load() != UploadPiece::k_pending) continue;
      piece = p;
      piece->state = UploadPiece::k_sending;
      break;
    }
    if (!piece) return false;
    piece_size = std::max<uint64_t>(t.piece_size, piece->length);
    md5_ready = piece->md5_ready;
  }
  // The piece is of the file the upload began with, before it is read and
  // after (the bytes read are that file's, whatever came between).
  auto file_changed = [&t, &piece] {
    const int code = t.check_file();
    if (code == 0) return false;
    t.info.run_error = code;
    piece->state = UploadPiece::k_pending;
    return true;
  };
  if (file_changed()) return false;
  auto buffer = t.run().piece_buffers.take(piece_digest_buffer_size(piece_size));
  const int r = md5_ready ? read_piece(*piece, t, *buffer) : compute_piece_md5(*piece, t, *buffer);
  if (r != 0 || file_changed()) {
    t.run().piece_buffers.give_back(std::move(buffer));
    return false;
  }
  if (!md5_ready) {
    Lock guard(t.lock);
    piece->md5_ready = true;
  }
  ready.piece = std::move(piece);
  ready.buffer = std::move(buffer);
  return true;
}

// Takes the digest of the first pending piece that has none, ahead of its
// sending: the piece is marked as sending while it is hashed, so that no
// sender takes it half hashed, and is pending again afterwards. False when
// no piece is left without a digest, or its file failed (the code is in
// run_error).
bool digest_ahead(UploadingTask& t) {
  std::shared_ptr<UploadPiece> piece;
  {
    Lock guard(t.lock);
    while (!piece && t.digest_cursor < t.pieces.size()) {
      const auto& p = t.pieces[t.digest_cursor];
      if (p->state.load() == UploadPiece::k_pending && !p->md5_ready) {
        piece = p;
        piece->state = UploadPiece::k_sending;
      }
      ++t.digest_cursor;
    }
    if (!piece) return false;
  }
  auto buffer = t.run().piece_buffers.take(piece_digest_buffer_size(piece->length));
  const bool ok = compute_piece_md5(*piece, t, *buffer) == 0;
  t.run().piece_buffers.give_back(std::move(buffer));
  Lock guard(t.lock);
  piece->md5_ready = ok;
  piece->state = UploadPiece::k_pending;
  return ok;
}

// A piece thread more than the line wants at once (a slow line whose
// speed is now known) ends: true when this one did, counted out.
bool surplus_thread_left(UploadingTask& t) {
  const int wanted = pieces_wanted_at_once(t);
  int32_t active = t.active_pieces.load();
  while (active > wanted) {
    if (t.active_pieces.compare_exchange_weak(active, active - 1)) {
      t.wake();
      return true;
    }
  }
  return false;
}

// What the end of a piece's POST makes of the piece and the task.
void settle(UploadingTask& t, UploadPiece& piece, int r, bool transient) {
  if (r > 0) {
    piece.state = UploadPiece::k_pending;
  } else if (r == 0 && piece.error_code.load() == 0) {
    {
      Lock guard(t.lock);
      piece.sent = piece.length;
      piece.state = UploadPiece::k_done;
      if (piece.index < t.piece_bitmap.size()) t.piece_bitmap[piece.index] = '1';
    }
    // The speed counts the piece when the gateway says it has it, at that
    // moment: counted at the next pulse instead, a run's figure would take
    // in the wait for the pulse but not the pieces still on their way, and
    // read low for many seconds after the run began (after an outage).
    t.run().rate.acknowledged(piece.length);
    t.gateway_wait.got_through();
  } else if (transient) {
    // The gateway failed, not the piece: it goes again once the run has
    // waited for the gateway.
    piece.sent = 0;
    piece.state = UploadPiece::k_pending;
    const int code = piece.error_code.load();
    t.transient_code = code != 0 ? code : k_piece_connect;
    bo_log(bo::common::LM_WARNING,
           "UploadingTask::piece_thread: task %d piece %u: the gateway failed (%d)\n", t.id,
           piece.index, code);
  } else {
    piece.state = UploadPiece::k_failed;
    // A failed piece always ends the run, so the task never waits for a
    // piece that will not be sent again. A piece the gateway refused
    // because its file changed under it fails for that.
    const int code = piece.error_code.load();
    const int changed = t.check_file();
    t.info.run_error = changed != 0 ? changed : code != 0 ? code : k_piece_connect;
  }
}

}  // namespace

void run_piece_thread(std::shared_ptr<UploadingTask> task) {
  UploadingTask& t = *task;
  // One connection's sender: it sends pieces one after another while
  // pieces are pending. A piece is taken only when it can go at once, so
  // none waits behind another's slow answer while a connection is free;
  // the digest of a piece to come is taken while the gateway takes the
  // current one, so the connection does not wait for it either. Until the
  // digest query has answered, no piece goes: the thread takes digests
  // ahead, and ends when none is left.
  while (taking_pieces(t)) {
    if (!t.pieces_may_go.load()) {
      if (!digest_ahead(t)) break;
      continue;
    }
    if (surplus_thread_left(t)) return;
    // Every upload's pieces share the line: a piece is taken when it has a
    // place (one at a time after a cut), none once the task stops taking
    // pieces meanwhile.
    auto& window = Pallo_Upload_Ctrl::instance().piece_window();
    const bo::net::Send_Window::Place place(window, [&t] { return !taking_pieces(t); });
    if (!place) break;
    Ready_Piece current;
    if (!make_ready(t, current)) break;
    UploadPiece& piece = *current.piece;
    Piece_Post post(piece, t,
                    piece.length <= current.buffer->size() ? current.buffer->data() : nullptr);
    // The first piece after a failed attempt: the pieces counted from now
    // on were sent from now on. (Left to the pause in the counts, the
    // first count after the return would be spread over the longest wait
    // between counts before the outage, a late pulse's on a busy machine.)
    if (t.rate_restart.exchange(false)) t.run().rate.reset();
    bool transient = false;
    int r = post.send(&transient);
    if (r == 0 && taking_pieces(t)) digest_ahead(t);
    if (r == 0) r = post.finish(&transient);
    if (r == 0 && piece.error_code.load() == 0) window.arrived();
    if (r < 0 && transient && post.cut_off()) window.cut();
    if (r < 0 && transient && post.cut_after_progress()) t.piece_cut_after_progress = true;
    settle(t, piece, r, transient);
    t.run().piece_buffers.give_back(std::move(current.buffer));
    // A piece ended: the loop takes its turn (the completion check).
    t.wake();
  }
  --t.active_pieces;
  t.wake();
}

}  // namespace mev::svc::upload_pl
