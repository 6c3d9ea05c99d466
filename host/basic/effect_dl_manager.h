#pragma once
// Keeps the local effect materials in step with the product server. On the
// window plug-in's request it asks which pack fits, downloads it into
// "effect_temp" and verifies its MD5, asking again with growing pauses
// until the server has answered; on a later request it unpacks the staged
// pack, loads every catalogue of it and swaps it in as the data folder's
// "effects". Each step ends with "service-name.gui.download_effect_result"
// (status, MD5).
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
  };

  struct Timings {
    int timeout_ms = 5000;
    int attempt_pause_ms = 1000;
    int attempts = 10;
    // A query that got no answer (or no pack) is asked again after this
    // pause, doubled each time up to retry_max_ms.
    int retry_first_ms = 2000;
    int retry_max_ms = 120000;
  };

  // Moves a folder tree to a path that does not exist yet (rename, or copy
  // and delete across file systems, unless replaced; null restores it);
  // 0 or negative.
  using Tree_Mover = std::function<int(const std::string& from, const std::string& to)>;
  // Called on the unpack worker after each step of an unpack ("unpacked",
  // "checked", "swapped"), so that a test can hold the worker there.
  using Step_Hook = std::function<void(const char* step)>;

  static constexpr int64_t max_reply_bytes = 1048576;

  Effect_DL_Manager();
  ~Effect_DL_Manager() override;

  // Starts both workers and queues the removal of what an interrupted
  // unpack or swap left.
  int start() override;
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
  static std::string live_folder();

 private:
  // One query; 0 when it ended with a result to send (its status and the
  // pack's MD5 in *status and *md5), -1 when it brought none.
  int query(int* status, std::string* md5);
  void query_until_answered();
  int evaluate(const std::string& body);
  void download_loop(const std::string& url);
  int check_staged() const;
  int unpack();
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

  // Under the worker's lock.
  Timings timings_;
  Tree_Mover mover_;
  Step_Hook hook_;
  bool query_queued_ = false;
};

}  // namespace mev::svc::basic
