/*
 * Moves an upload task between its states by compare-and-swap; wake() then makes the piece loop,
 * waiting in wait_turn(), look at the state again. The file on disk is held against the stamp the
 * upload began with, and a difference gives an error code, or at a start leads to begin_anew().
 * The piece table and the count of bytes sent are both derived from piece_bitmap, piece_size and
 * the file size, which must agree with one another. A task read back from its record gets its
 * count at once and its table when build_pieces() runs.
 */
#include "services/upload_pl/task/uploading_task.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>

#include "common/net/deadline_socket.h"
#include "common/log/log_manager.h"
#include "common/net/name_lookup.h"
#include "common/text/text_convert.h"
#include "services/upload_pl/gateway/gateway_answers.h"
#include "services/upload_pl/gateway/piece_sender.h"
#include "services/upload_pl/settings/site2_settings.h"

namespace mev::svc::upload_pl {

using bo::common::to_utf8_string;
using bo::common::to_wide;

// Idle is tried before uploading, so a task that starts between the two swaps is still caught by
// the second. A state that fits neither is left alone and gives false.
bool UploadingTask::request_stop() {
  if (change_state(k_idle, k_stopped)) return true;
  if (change_state(k_uploading, k_stop_requested)) {
    wake();
    return true;
  }
  return false;
}

bool UploadingTask::request_cancel(bool* had_token) {
  {
    // The token is read before the state moves: after a swap to cancel requested, another thread
    // may already be carrying the cancel out.
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (had_token) *had_token = !token.empty();
  }
  // Running states come first: a task that comes to rest meanwhile is then caught by the second
  // loop. False has two meanings, that the running thread was told or that no swap held, as for a
  // finished task or one already being cancelled.
  for (uint32_t running : {k_uploading, k_stop_requested}) {
    if (change_state(running, k_cancel_requested)) {
      wake();
      return false;
    }
  }
  for (uint32_t resting : {k_idle, k_stopped, k_failed}) {
    if (change_state(resting, k_cancel_requested)) return true;
  }
  return false;
}

bool UploadingTask::release() {
  // Set before the state is touched, so that a thread woken below, or one inside the name look-up
  // of build_pieces(), finds it already true.
  abort = true;
  for (uint32_t running : {k_uploading, k_stop_requested}) {
    if (change_state(running, k_delete_requested)) {
      wake();
      return false;
    }
  }
  // No swap held, so the task rests or is in a state that another thread still has to finish.
  // k_all_sent, k_cancel_requested, k_delete_requested and k_finished_on_gateway give false, and
  // the caller must not drop the task yet.
  const uint32_t s = state.load();
  wake();
  return s == k_idle || s == k_stopped || s == k_failed || s == k_finished ||
         s == k_finished_by_digest;
}

Task_Run_State& UploadingTask::run() {
  if (Task_Run_State* made = run_.load(std::memory_order_acquire)) return *made;
  std::lock_guard<std::recursive_mutex> guard(lock);
  // Looked at again under the lock: two threads may both have read null above, and the second must
  // take the first one's state instead of replacing it.
  if (!run_owner_) {
    run_owner_ = std::make_unique<Task_Run_State>();
    // Published after construction is complete; the release store pairs with the acquire loads, so
    // a thread that reads the pointer without the lock sees a finished object.
    run_.store(run_owner_.get(), std::memory_order_release);
  }
  return *run_owner_;
}

Gateway_Wait::View UploadingTask::wait_view() const {
  Gateway_Wait::View v = gateway_wait.view();
  if (v.waiting || state.load() != k_uploading) return v;
  const Task_Run_State* r = run_if_made();
  if (r == nullptr || active_pieces.load() == 0 || !pieces_may_go.load()) return v;
  const int64_t exchange = r->exchange_ms.load();
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  const int64_t moved = r->motion_ms.load();
  // A value of 0 in either field means there is nothing to measure by yet. With an exchange time
  // of 30000 ms the line counts as quiet after 2000 ms; with 3000 ms, after 1000.
  if (exchange <= 0 || moved == 0 || now - moved < std::min(k_quiet_shown_ms, exchange / 3)) {
    return v;
  }
  v.waiting = true;
  v.retry_in_ms = 0;
  return v;
}

void UploadingTask::wake() {
  // A task that never ran has no loop to wake.
  Task_Run_State* s = run_.load(std::memory_order_acquire);
  if (s == nullptr) return;
  {
    // The flag is set under wake_lock because a waiter tests it under the same lock; otherwise a
    // wake could fall between its test and its sleep and be lost.
    std::lock_guard<std::mutex> guard(s->wake_lock);
    s->woken = true;
  }
  s->wake.notify_all();
}

// A wake that came before the call is kept in woken and ends the wait at once. Several wakes melt
// into one, so the caller has to look at everything that may have changed, not at a single event.
void UploadingTask::wait_turn(int ms) {
  Task_Run_State& s = run();
  std::unique_lock<std::mutex> guard(s.wake_lock);
  s.wake.wait_for(guard, std::chrono::milliseconds(ms), [&s] { return s.woken; });
  s.woken = false;
}

int UploadingTask::compare_stamp(const File_Stamp& now) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  if (!file_stamp_known) {
    // Without a stamp, the size is all there is to compare. On a mismatch the stamp stays unknown,
    // so the next look compares sizes again.
    if (now.size != info.size) return k_file_changed;
    file_stamp = now;
    file_stamp_known = true;
    return 0;
  }
  return now == file_stamp ? 0 : k_file_changed;
}

int UploadingTask::told(int code) {
  // The exchange lets just one of several threads that find the change log it; the code goes back
  // to each caller regardless. A code of 0 leaves the flag untouched.
  if (code == 0 || file_change_told.exchange(true)) return code;
  bo_log(bo::common::LM_WARNING,
         code == k_file_missing
             ? "UploadingTask::check_file: task %d: %s was removed during its upload; the upload "
               "stops\n"
             : "UploadingTask::check_file: task %d: %s was changed since its upload began; the "
               "upload stops, a start uploads it as it is now\n",
         id, to_utf8_string(file_name).c_str());
  return code;
}

int UploadingTask::check_file() {
  File_Stamp now;
  switch (stamp_file(to_utf8_string(file_name), now)) {
    case File_Look::removed: return told(k_file_missing);
    // A look that settles nothing counts as unchanged, so it does not end the upload.
    case File_Look::unknown: return 0;
    case File_Look::found: break;
  }
  return told(compare_stamp(now));
}

int UploadingTask::check_open_file(int fd) {
  File_Stamp now;
  if (!stamp_open_file(fd, now)) return 0;
  return told(compare_stamp(now));
}

bool UploadingTask::begin_anew_if_changed() {
  File_Stamp now;
  // A file that is gone or cannot be looked at leaves the task as it was; there is no stamp to
  // begin anew with.
  if (stamp_file(to_utf8_string(file_name), now) != File_Look::found) return false;
  {
    std::lock_guard<std::recursive_mutex> guard(lock);
    const int code = error_code.load();
    const bool failed_for_its_bytes = code == k_file_changed || code == k_file_missing ||
                                      code == k_piece_refused || code == k_finish_refused ||
                                      code == k_isfinish_refused;
    // After a failure over the bytes, an equal stamp proves nothing, so it is not even compared.
    // file_size serves here where compare_stamp() uses info.size; begin_anew() and from_record()
    // set both to the same value.
    const bool changed =
        failed_for_its_bytes || (file_stamp_known ? now != file_stamp : now.size != file_size);
    if (!changed) return false;
    // begin_anew() takes the task lock again, which works because the lock is recursive. The empty
    // digest clears md5 and md5_now.
    begin_anew(now, std::string());
  }
  bo_log(bo::common::LM_INFO,
         "UploadingTask::start: task %d: %s changed since its upload began; it is uploaded as "
         "it is now, from the start\n",
         id, to_utf8_string(file_name).c_str());
  return true;
}

void UploadingTask::begin_anew(const File_Stamp& now, const std::string& digest) {
  {
    std::lock_guard<std::recursive_mutex> guard(lock);
    token.clear();
    info.item_id = 0;
    item_id_text.clear();
    // The pointer is replaced and the old set of addresses is not altered, so a thread still
    // holding it can read on.
    urls = Gateway_Urls::shared({});
    piece_size = 0;
    piece_bitmap.clear();
    pieces.clear();
    digest_cursor = 0;
    md5 = digest;
    md5_now = digest;
    md5_checked = k_md5_not_asked;
    sent_bytes = 0;
    total_time = 0;
    average_speed = 0;
    file_size = now.size;
    info.size = now.size;
    file_stamp = now;
    file_stamp_known = true;
    // A new item: its details go to the site again.
    start_count = 0;
  }
  file_change_told = false;
}

std::size_t UploadingTask::missing_pieces() const {
  std::size_t n = 0;
  for (char c : piece_bitmap) n += c == '0' ? 1 : 0;
  return n;
}

// The address is copied under the lock, the host looked up without it, and the lock taken again
// for the table. Sizes and bitmap are therefore read after the look-up. The task must be in
// k_uploading, for the look-up is given up in any other state.
int UploadingTask::build_pieces() {
  std::string url;
  {
    std::lock_guard<std::recursive_mutex> guard(lock);
    url = urls->uploadingurl;
  }
  std::string host, path;
  uint16_t port = 80;
  if (!split_upload_url(url, host, port, path)) return -1;
  // A name is looked up outside the lock: a slow resolver must not hold up
  // the pulse. It is given the time of a call, and a stop ends it; while
  // it goes unanswered the task shows that it waits.
  std::vector<std::string> addresses;
  {
    const Gateway_Wait::Lookup lookup(gateway_wait, k_piece_connect + EHOSTUNREACH);
    addresses =
        bo::net::resolve_addresses(host, gateway_wait.bounded_ms(site2_settings().get_timeout_ms),
                                   [this] { return abort.load() || state.load() != k_uploading; });
  }
  if (addresses.empty()) return k_pieces_host_unknown;

  std::lock_guard<std::recursive_mutex> guard(lock);
  const uint64_t n = piece_bitmap.size();
  // Tested before the old table is cleared, so a failure leaves that table whole. Refusing n == 0
  // also keeps n - 1 below from wrapping around.
  if (piece_size == 0 || n == 0 || n != piece_count(info.size, piece_size)) return -1;
  pieces.clear();
  pieces.reserve(n);
  digest_cursor = 0;
  sent_bytes = 0;
  for (uint64_t i = 0; i < n; ++i) {
    auto piece = std::make_shared<UploadPiece>();
    piece->file_path = file_name;
    const bool done = piece_bitmap[i] != '0';
    piece->state = done ? UploadPiece::k_done : UploadPiece::k_pending;
    piece->offset = i * piece_size;
    // The last piece takes what is left: 2500 bytes in pieces of 1000 give lengths 1000, 1000 and
    // 2500 - 2 * 1000 = 500.
    piece->length = i + 1 < n ? piece_size : info.size - (n - 1) * piece_size;
    piece->sent = done ? piece->length : 0;
    piece->index = static_cast<uint32_t>(i);
    piece->addresses = addresses;
    piece->port = port;
    piece->path = path;
    // A plain pointer that does not keep the task alive, although the piece itself is shared:
    // whoever holds a piece must not use it after the task is gone.
    piece->task = this;
    sent_bytes += piece->sent;
    pieces.push_back(std::move(piece));
  }
  return 0;
}

void UploadingTask::count_sent_from_bitmap() {
  std::string host, path;
  uint16_t port = 80;
  std::lock_guard<std::recursive_mutex> guard(lock);
  const uint64_t n = piece_bitmap.size();
  // The address is split merely to apply the same test as build_pieces(); its parts are not used.
  // On failure sent_bytes keeps its value, which from_record() relies on for its estimate.
  if (!split_upload_url(urls->uploadingurl, host, port, path) || piece_size == 0 || n == 0 ||
      n != piece_count(info.size, piece_size)) {
    return;
  }
  sent_bytes = 0;
  for (uint64_t i = 0; i < n; ++i) {
    if (piece_bitmap[i] == '0') continue;
    sent_bytes += i + 1 < n ? piece_size : info.size - (n - 1) * piece_size;
  }
}

void UploadingTask::reset_pieces_from_bitmap() {
  std::lock_guard<std::recursive_mutex> guard(lock);
  for (auto& piece : pieces) {
    // A piece beyond the end of the bitmap counts as pending. sent_bytes is not adjusted here; it
    // follows at the next count.
    const bool done = piece->index < piece_bitmap.size() && piece_bitmap[piece->index] != '0';
    piece->state = done ? UploadPiece::k_done : UploadPiece::k_pending;
    piece->sent = done ? piece->length : 0;
  }
}

void UploadingTask::count_sent() {
  std::lock_guard<std::recursive_mutex> guard(lock);
  // Once a run has ended (pieces may have landed after its last count), the
  // bitmap says what the gateway holds: what the task shows after a
  // restart too.
  if (state.load() != k_uploading) return count_sent_from_bitmap();
  uint64_t total = 0;
  for (const auto& piece : pieces) {
    if (piece->state.load() == UploadPiece::k_pending) continue;
    // A piece whose character is still '0' adds nothing, even when part of it has gone out, so the
    // count does not run ahead of the bitmap.
    if (piece->index < piece_bitmap.size() && piece_bitmap[piece->index] == '0') continue;
    total += piece->sent.load();
  }
  sent_bytes = total;
}

// The lock is held throughout so that the texts, sizes and bitmap in the record belong together.
// The file stamp is not part of the record, so a task read back starts with an unknown one.
Uploading_Record UploadingTask::to_record() const {
  std::lock_guard<std::recursive_mutex> guard(lock);
  Uploading_Record r;
  r.id = id;
  r.sort_id = sort_id;
  r.item_id = item_id_text;
  r.id_time = id_time;
  r.token = token;
  r.file_name = file_name;
  r.start_time = start_time;
  r.file_size = file_size;
  r.ft_type = ft_type;
  r.file_uuid = file_uuid;
  r.state = state.load();
  r.error_code = error_code.load();
  r.total_time = total_time;
  r.md5 = md5;
  r.md5_checked = md5_checked.load();
  // A percentage, 500 of 2000 bytes giving 25.0; an empty file gives 0 instead of a division by
  // zero.
  r.progress = file_size > 0 ? static_cast<double>(sent_bytes) * 100.0 / file_size : 0.0;
  r.uploadingurl = urls->uploadingurl;
  r.progurl = urls->progurl;
  r.finupurl = urls->finupurl;
  r.itemurl = urls->itemurl;
  r.checktcpurl = urls->checktcpurl;
  r.queryurl = urls->queryurl;
  r.md5queryurl = urls->md5queryurl;
  r.piece_size = piece_size;
  r.piece_bitmap = piece_bitmap;
  r.info_title = info.info_title;
  r.info_description = info.info_description;
  r.info_tags = info.info_tags;
  r.info_category = info.info_category;
  r.info_mirlet = info.info_mirlet;
  return r;
}

std::shared_ptr<UploadingTask> UploadingTask::from_record(Uploading_Record&& r) {
  auto t = std::make_shared<UploadingTask>();
  t->id = r.id;
  t->sort_id = r.sort_id;
  uint64_t item_id = 0;
  const auto [ptr, ec] =
      std::from_chars(r.item_id.data(), r.item_id.data() + r.item_id.size(), item_id);
  // The number counts only when the whole text was read: "12" gives 12, "12x" gives 0. This must
  // come before the text is moved out of the record on the next line.
  t->info.item_id = ec == std::errc() && ptr == r.item_id.data() + r.item_id.size() ? item_id : 0;
  t->item_id_text = std::move(r.item_id);
  t->id_time = std::move(r.id_time);
  t->token = std::move(r.token);
  t->file_name = std::move(r.file_name);
  t->start_time = std::move(r.start_time);
  t->file_size = r.file_size;
  t->ft_type = r.ft_type;
  t->file_uuid = std::move(r.file_uuid);
  t->state = state_from_file(r.state);
  t->reported_state = t->state;
  t->error_code = r.error_code;
  t->total_time = r.total_time;
  // A digest cut short by the end of the last run is computed again.
  if (r.md5 != k_md5_running) t->md5 = std::move(r.md5);
  // Being asked when the program ended means not asked.
  t->md5_checked = r.md5_checked == k_md5_asking ? k_md5_not_asked : r.md5_checked;
  t->urls = Gateway_Urls::shared(
      {std::move(r.uploadingurl), std::move(r.progurl), std::move(r.finupurl), std::move(r.itemurl),
       std::move(r.checktcpurl), std::move(r.queryurl), std::move(r.md5queryurl)});
  t->piece_size = r.piece_size;
  t->piece_bitmap = std::move(r.piece_bitmap);
  t->info.info_title = std::move(r.info_title);
  t->info.info_description = std::move(r.info_description);
  t->info.info_tags = std::move(r.info_tags);
  t->info.info_category = std::move(r.info_category);
  t->info.info_mirlet = std::move(r.info_mirlet);
  // Set before count_sent_from_bitmap() below, which needs it, along with the addresses, piece
  // size and bitmap, to work out the last piece.
  t->info.size = r.file_size;
  // A value that is not finite has no usable rounding, and a negative one would turn into a huge
  // unsigned number.
  const double progress = std::isfinite(r.progress) && r.progress > 0 ? r.progress : 0.0;
  // An estimate that stands only when the bitmap cannot be counted. Dividing first keeps the
  // product small at the cost of the remainder: 1050 bytes at 50 percent give 10 * 50 = 500.
  t->sent_bytes = (r.file_size / 100) * static_cast<uint64_t>(std::llround(progress));
  // The piece table waits for a run (which builds its own): a list of many
  // tasks of many pieces would otherwise hold a table for each.
  t->count_sent_from_bitmap();
  return t;
}

// Owner, description, tags, channel, play count and the big picture and outer player addresses are
// not recorded; from_record() leaves them at their defaults.
Uploaded_Record UploadedItemInfo::to_record() const {
  Uploaded_Record r;
  r.file_path = file_path;
  r.item_id = item_id;
  r.item_code = item_code;
  r.title = title;
  r.item_url = item_url;
  r.release_date = release_date;
  r.item_state = item_state;
  r.item_duration = item_duration;
  r.picture_path = picture_path;
  r.item_secret = item_secret;
  return r;
}

UploadedItemInfo UploadedItemInfo::from_record(const Uploaded_Record& r) {
  UploadedItemInfo u;
  u.file_path = r.file_path;
  u.item_id = r.item_id;
  u.item_code = r.item_code;
  u.title = r.title;
  u.item_url = r.item_url;
  u.release_date = r.release_date;
  u.item_state = r.item_state;
  // A negative duration in the record is taken as 0, so a restored item does not carry one.
  u.item_duration = r.item_duration < 0 ? 0 : r.item_duration;
  u.picture_path = r.picture_path;
  u.item_secret = r.item_secret;
  return u;
}

}  // namespace mev::svc::upload_pl
