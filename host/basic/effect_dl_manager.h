#pragma once
// Keeps the local effect materials in step with the product server. On the
// window plug-in's request it asks which pack fits, downloads it into
// "effect_temp" and verifies its MD5, asking again with growing pauses
// until the server has answered; on a later request it unpacks the staged
// pack, loads every catalogue of it and swaps it in as the data folder's
// "effects". Each step ends with "service-name.gui.download_effect_result"
// (status, MD5).
//
// A pack that fails to arrive is not fetched without end: the offer (its
// address and MD5) is tried again after pauses that grow and last from one
// start to the next, a partial download continues where it stopped when
// the server allows it, and the offer is given up after a bound of failed
// downloads or of bytes fetched until the server offers another pack.
// When the bytes of a start or a day are spent, the window plug-in is told
// (HELD) and the configuration says until when nothing is fetched.
// Only the server's faults count against an offer: a download that gets
// further goes on, and one the program could not store (a full disk) is
// tried again after growing pauses. Whatever the server offers, the bytes
// fetched for packs are bounded in a start and in a day (counted across
// starts). A
// pack refused (its digest wrong, over a limit, lacking catalogues) is
// removed, remembered by its MD5 and never fetched or unpacked again. What
// the component remembers lies in "offer.json" of "effect_temp"; why the
// last pack could not be used is kept in the configuration
// ("effect_pack_failure") for the window plug-in to say.
//
// The query and the unpack run on workers of their own, never on the
// thread that asked: an unpack of a large pack takes long, and the window
// plug-in asks from its window's thread. stop() cancels both and joins
// them; what an interrupted unpack left behind is removed at the next
// start.

#include <functional>
#include <mutex>
#include <string>

#include "common/module/module.h"
#include "common/module/singleton.h"
#include "host/basic/component_worker.h"

namespace mev::svc::basic {

struct Effect_Offer_Record;

class Effect_DL_Manager : public bo::common::Module,
                          public bo::common::Singleton<Effect_DL_Manager> {
 public:
  enum Status : int {
    REPLY_UNREADABLE = 0,
    DOWNLOAD_NEEDED = 1,
    ALREADY_STAGED = 2,
    VERSION_OUT_OF_RANGE = 3,
    DOWNLOADED = 4,
    UNPACK_RAN = 100,
    // The pack on offer was refused, or its downloads given up: the live
    // effects stay, and the configuration says why.
    REFUSED = 101,
    // The bytes of the start or of the day are spent: nothing is fetched
    // until the next start or the time the configuration names
    // (effect_pack_failure.h). Sent once when the hold begins; the query
    // goes on when it ends.
    HELD = 102,
  };

  struct Timings {
    // Connection set-up, and the longest time a transfer may go without
    // a byte.
    int timeout_ms = 5000;
    // The pause before a download that was cut after some bytes goes on.
    int attempt_pause_ms = 1000;
    // A query that got no answer is asked again after this pause, doubled
    // each time up to retry_max_ms.
    int retry_first_ms = 2000;
    int retry_max_ms = 120000;
    // A failed download of the offered pack is tried again after this
    // pause, doubled with each failure up to backoff_max_ms.
    int64_t backoff_first_ms = 30000;
    int64_t backoff_max_ms = 3600000;
  };

  // Moves a folder tree to a path that does not exist yet (rename, or copy
  // and delete across file systems, unless replaced; null restores it);
  // 0 or negative.
  using Tree_Mover = std::function<int(const std::string& from, const std::string& to)>;
  // Called on the unpack worker after each step of an unpack ("unpacked",
  // "checked", "swapped"), so that a test can hold the worker there.
  using Step_Hook = std::function<void(const char* step)>;

  static constexpr int64_t max_reply_bytes = 1048576;
  // The span over which effect_pack_day_max_bytes counts.
  static constexpr int64_t k_day_ms = 24LL * 3600 * 1000;

  Effect_DL_Manager();
  ~Effect_DL_Manager() override;

  // Starts both workers and queues the removal of what an interrupted
  // unpack or swap left.
  int start() override;
  // The program's stop has begun: a running transfer, unpack or removal
  // is cancelled and nothing new starts; stop() then only joins.
  void begin_stop();
  // Cancels a running transfer, unpack or removal and joins both workers.
  int stop(int flag) override;

  // With post set, queues the query on its worker, asked again with
  // growing pauses until the server answers; else runs one query.
  int download_effect(bool post);
  // With post set, queues the unpack step on its worker and returns at
  // once; else runs it on the calling thread. 0, or -1 when it cannot be
  // queued.
  int unzip_effect(bool post);

  void set_sender(Sender sender);
  void set_timings(const Timings& timings);
  void set_tree_mover(Tree_Mover mover);
  void set_step_hook(Step_Hook hook);

  static std::string staging_folder();
  static std::string staged_pack_path();
  // The pack as far as it was downloaded.
  static std::string partial_pack_path();
  // What the component remembers of the offer (effect_offer_record.h).
  static std::string offer_record_path();
  static std::string live_folder();

 private:
  // One query: 0 when it ended with a result to send (its status and the
  // pack's MD5 in *status and *md5), -1 when it brought none, and
  // retry_later when the pack's download failed (*status DOWNLOAD_NEEDED)
  // or a bound holds it off (HELD) and it is tried again after *wait_ms.
  static constexpr int retry_later = 1;
  int query(int* status, std::string* md5, int64_t* wait_ms);
  void query_until_answered();
  int evaluate(const std::string& body);
  // Downloads the offered pack (url_, md5_): DOWNLOADED, REFUSED,
  // DOWNLOAD_NEEDED when it failed and is tried after *wait_ms, HELD when
  // a bound holds it off for *wait_ms, or -1 when a stop ended it.
  int fetch_offer(int64_t* wait_ms);
  // The bytes fetched in this start (start_bound) or in the record's day
  // reach their bound: logs it, says in *wait_ms how long nothing is
  // fetched and in the configuration why and until when.
  void hold_for_bound(bool start_bound, const Effect_Offer_Record& record, int64_t* wait_ms);
  int unpack();
  void restore_previous_tree();
  bool swap_in(const std::string& unpacked);
  void clean_leftovers();
  bool remove_tree(const std::string& folder) const;
  void step(const char* name) const;
  void send_result(int status, const char* md5);
  Timings timings() const;

  Component_Worker worker_{"effect-download"};
  Component_Worker unpack_worker_{"effect-unpack"};
  // Serialises a query with the unpack step: both work on "effect_temp".
  std::mutex work_lock_;
  // The strategy last read; written by the query, read by both.
  std::string minimum_;
  std::string maximum_;
  std::string effect_version_;
  std::string url_;
  std::string md5_;
  bool strategy_seen_ = false;
  // Bytes fetched for packs since start(), and the program's own failures
  // to store a pack in a row; under work_lock_.
  int64_t start_fetched_ = 0;
  int own_faults_ = 0;

  // Under the worker's lock.
  Timings timings_;
  Tree_Mover mover_;
  Step_Hook hook_;
  bool query_queued_ = false;
};

}  // namespace mev::svc::basic
