#pragma once
// One upload of one file to the second site (UploadingTask), its metadata
// (UploadTaskInfo), its pieces (UploadPiece) and a finished upload
// (UploadedItemInfo). The task's state word carries every hand-over between
// the command handlers, the pulse and the task's threads; it and the other
// counters shared between threads are atomics, the texts are read and
// written under the task lock.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/net/transfer_rate.h"
#include "services/upload_pl/gateway/piece_answers.h"
#include "services/upload_pl/gateway/piece_connections.h"
#include "services/upload_pl/task/file_stamp.h"
#include "services/upload_pl/task/gateway_urls.h"
#include "services/upload_pl/task/gateway_wait.h"
#include "services/upload_pl/task/io_buffer.h"
#include "services/upload_pl/task_file/task_file.h"

namespace mev::svc::upload_pl {

enum Task_State : uint32_t {
  k_idle = 0,
  k_uploading = 1,
  k_finished = 2,
  k_failed = 3,
  k_stopped = 4,
  k_all_sent = 5,
  k_stop_requested = 6,
  k_delete_requested = 7,
  k_finished_by_digest = 8,
  k_cancel_requested = 9,
  k_finished_on_gateway = 17,
};

// md5_checked values.
enum Digest_Check : int32_t {
  k_md5_not_asked = 0,
  k_md5_asking = 1,
  k_md5_gateway_has = 2,
  k_md5_gateway_lacks = 3,
};

inline constexpr const char* k_md5_running = "running";
inline constexpr int k_file_missing = 301700001;
// The file is not the one the upload began with (its size, modification
// time or inode differ).
inline constexpr int k_file_changed = 301700002;

class UploadingTask;

// What a run of a task needs beside its record: made when the task first
// runs, so that a list of thousands of tasks that never run holds none of
// it.
struct Task_Run_State {
  // The pieces the gateway took, each at its answer: the reported speed.
  bo::net::Transfer_Rate rate;
  // The piece threads' buffers and open connections, kept for the run.
  Io_Buffer_Pool piece_buffers;
  Piece_Connections piece_connections;
  // The answers its pieces wait for.
  Piece_Answers piece_answers;
  // When bytes of a piece last moved on the line (steady-clock ms), and the
  // time an exchange may go without: a quiet line shows as a wait before
  // its time-out ends the exchange.
  std::atomic<int64_t> motion_ms{0};
  std::atomic<int> exchange_ms{0};
  // The piece loop's wake-up (a piece ended, the state changed).
  std::mutex wake_lock;
  std::condition_variable wake;
  bool woken = false;
};

struct UploadTaskInfo {
  int64_t works_file_id = 0;
  uint64_t item_id = 0;
  std::wstring info_title;
  std::wstring info_description;
  std::wstring info_tags;
  std::wstring info_category;
  std::wstring info_mirlet;
  std::wstring info_password;
  uint64_t size = 0;
  uint32_t final_state = 0;
  std::atomic<int32_t> run_error{0};
  bool revenue = false;
  bool item_sync = false;
};

struct UploadPiece {
  enum State : uint32_t { k_pending = 0, k_sending = 1, k_done = 3, k_failed = 4 };

  std::wstring file_path;
  std::atomic<uint32_t> state{k_pending};
  uint64_t offset = 0;
  uint64_t length = 0;
  std::atomic<uint64_t> sent{0};
  std::string piece_md5;
  // piece_md5 holds the piece's digest (under the task lock): it is not
  // taken again when the piece goes, or goes again.
  bool md5_ready = false;
  uint32_t index = 0;
  std::atomic<int32_t> error_code{0};
  std::vector<std::string> addresses;  // the upload host's, in the order they are tried
  uint16_t port = 80;
  std::string path;  // request path on the upload host
  UploadingTask* task = nullptr;
};

class UploadingTask {
 public:
  UploadingTask() = default;
  UploadingTask(const UploadingTask&) = delete;
  UploadingTask& operator=(const UploadingTask&) = delete;

  // Where the task stands in the list, added or read later standing after
  // (under the list's lock): the order the task file and the window keep.
  uint64_t list_place = 0;

  // ---- the record (field order as the task files and reports know it) ----
  std::atomic<int32_t> start_count{0};
  int32_t id = 0;
  int32_t ft_type = 0;
  uint32_t sort_id = 0;
  std::string item_id_text;
  std::string id_time;
  std::string token;
  std::wstring file_name;
  std::wstring file_uuid;
  std::string start_time;
  std::string md5;
  // The file's digest taken again in this run, when md5 is of an earlier
  // one (k_md5_running while it is taken; not kept in the task file): the
  // bytes may have changed since under the same size, time and inode.
  std::string md5_now;
  std::atomic<int32_t> md5_checked{k_md5_not_asked};
  uint64_t file_size = 0;
  std::atomic<uint32_t> state{k_idle};
  uint32_t reported_state = 0;
  std::atomic<int32_t> error_code{0};
  uint64_t total_time = 0;
  uint64_t speed_stamp = 0;
  // An attempt failed: the next piece to start begins a new run of the
  // run state's rate.
  std::atomic<bool> rate_restart{false};
  uint64_t sent_bytes = 0;
  double average_speed = 0;
  // The upload answer's addresses (never null), under the task lock.
  std::shared_ptr<const Gateway_Urls> urls = Gateway_Urls::shared({});
  uint64_t piece_size = 0;
  std::string piece_bitmap;
  UploadTaskInfo info;
  mutable std::recursive_mutex lock;  // the task lock
  std::atomic<int32_t> active_pieces{0};
  std::vector<std::shared_ptr<UploadPiece>> pieces;
  // The pieces before this one have their digests or need none (under the
  // task lock): where the piece threads look for a digest to take ahead.
  std::size_t digest_cursor = 0;
  // The digest query has answered (or cannot be asked) in this attempt:
  // the piece threads may send; until then they only take digests.
  std::atomic<bool> pieces_may_go{false};

  // ---- what the threads and the owner share beyond the record ----
  // Set when the task leaves the list for good (logout, fini): every wait
  // of its threads ends and nothing is saved for it any more.
  std::atomic<bool> abort{false};
  // The run's wait while its gateway cannot be reached, and the code of a
  // piece that failed in transport or on a server error in the current
  // attempt (0: none), which ends the attempt so the run can wait.
  Gateway_Wait gateway_wait;
  std::atomic<int32_t> transient_code{0};
  // A piece of the current attempt was cut off by the line after it made
  // progress: the attempt is tried again after a short pause at most.
  std::atomic<bool> piece_cut_after_progress{false};
  // The file as its upload began (under the task lock); unknown until a
  // run first looks at it (a task read from its list takes the file as it
  // finds it, when its size is the task's).
  File_Stamp file_stamp;
  bool file_stamp_known = false;
  // The change of the file was logged in this run.
  std::atomic<bool> file_change_told{false};
  // The item update beside the upload: one on its way, one more asked for.
  std::atomic<bool> item_update_running{false};
  std::atomic<bool> item_update_wanted{false};

  // Moves the state from `from` to `to` only when it is still `from`.
  bool change_state(uint32_t from, uint32_t to) { return state.compare_exchange_strong(from, to); }

  // Stop request: idle becomes stopped, uploading stop requested. True when
  // something changed.
  bool request_stop();
  // Cancel: running tasks become cancel requested (their thread carries it
  // out); idle, stopped and failed ones too, and the result is then true:
  // the caller starts a thread to carry it out. had_token tells whether a
  // cancel is counted.
  bool request_cancel(bool* had_token);
  // Release (logout): true when the task may be dropped at once; running
  // tasks become delete requested and end with their thread.
  bool release();

  // 0 while the file is the one the upload began with; else k_file_missing
  // or k_file_changed, logged once a run. The first look of a task that
  // does not know its file's stamp takes it.
  int check_file();
  // The same for the file open as fd.
  int check_open_file(int fd);
  // At a start: a task whose file changed since its upload began, or whose
  // last run failed for that (the file changed or went, or the gateway
  // refused its bytes against their digests: the bytes may have changed
  // under the same stamp), uploads the file as it is now, from the start
  // (a new upload request; what the gateway holds of the old file and the
  // digests go). True when it begins anew.
  bool begin_anew_if_changed();
  // The upload begins anew with the file as it is now (stamp now): a new
  // upload request follows, and md5 (when not empty) is the file's digest.
  void begin_anew(const File_Stamp& now, const std::string& md5);

  // The run state, made on first use (by the run's main thread, before it
  // starts the others), kept while the task lives.
  Task_Run_State& run();
  // The run state when a run has made it, else null.
  const Task_Run_State* run_if_made() const { return run_.load(std::memory_order_acquire); }

  // What the progress report says of a wait: the run's wait for its
  // gateway, or pieces on their way that the gateway has kept waiting for a
  // while (nothing taken, no answer whole: two seconds, or a third of the
  // exchange's time-out when that is shorter). Those are tried now: they go
  // on as soon as the gateway moves again, so no time until a next try is
  // told (a frozen line is seconds, not the minute an exchange may stand
  // still before its time-out ends it).
  static constexpr int64_t k_quiet_shown_ms = 2000;
  Gateway_Wait::View wait_view() const;

  // Wakes the piece loop (a piece ended, the state changed).
  void wake();
  // Waits at most ms milliseconds, or until woken.
  void wait_turn(int ms);

  // Rebuilds the piece table from uploadingurl, piece_size and piece_bitmap;
  // -1 (table left alone) when uploadingurl is unusable or the bitmap does
  // not fit the file, k_pieces_host_unknown when the upload host's name
  // found no address in time (or a stop ended the look-up).
  static constexpr int k_pieces_host_unknown = -2;
  int build_pieces();
  // sent_bytes := the bytes of the pieces piece_bitmap marks done, as a
  // table built from it would count them (left alone where build_pieces
  // would fail); no table is built and no host name looked up.
  void count_sent_from_bitmap();
  // Sets every piece from the bitmap again ('0' pending, else done).
  void reset_pieces_from_bitmap();
  // sent_bytes := the bytes of the pieces that are done while uploading,
  // else those the bitmap marks done (count_sent_from_bitmap).
  void count_sent();
  // Number of '0' characters in piece_bitmap. Call under the task lock.
  std::size_t missing_pieces() const;

  // The file entry of the task, and a task from one (the piece table
  // rebuilt from the bitmap).
  Uploading_Record to_record() const;
  // (The record's texts move into the task.)
  static std::shared_ptr<UploadingTask> from_record(Uploading_Record&& record);

 private:
  // 0 when now is the stamp the upload began with (taken now when unknown
  // and the size is the task's), else k_file_changed.
  int compare_stamp(const File_Stamp& now);
  // code, logged when it is a change not told yet in this run.
  int told(int code);

  std::unique_ptr<Task_Run_State> run_owner_;  // under the task lock
  std::atomic<Task_Run_State*> run_{nullptr};
};

struct UploadedItemInfo {
  std::wstring file_path;
  std::wstring owner_nickname;
  std::wstring title;
  std::wstring description;
  std::wstring tags;
  std::wstring item_code;
  std::wstring picture_path;
  std::wstring big_picture_url;
  std::wstring item_url;
  std::wstring outer_player_url;
  std::wstring release_date;
  uint64_t item_id = 0;
  int32_t channel_id = 0;
  int32_t play_times = 0;
  int32_t item_duration = 0;
  bool item_secret = false;
  int32_t item_state = 0;

  Uploaded_Record to_record() const;
  static UploadedItemInfo from_record(const Uploaded_Record& record);
};

}  // namespace mev::svc::upload_pl
