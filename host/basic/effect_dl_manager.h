#pragma once
// Keeps the local effect materials in step with the product server. On the
// window plug-in's request it asks which pack fits, downloads it into
// "effect_temp" and verifies its MD5; on a later request it unpacks the
// staged pack and swaps it in as the data folder's "effects". Each step
// ends with "service-name.gui.download_effect_result" (status, MD5).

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
  };

  // Copies a folder tree (dir_copy_tree unless replaced; null restores it);
  // 0 or negative.
  using Tree_Copier = std::function<int(const std::string& from, const std::string& to)>;

  static constexpr int64_t max_reply_bytes = 1048576;

  Effect_DL_Manager();
  ~Effect_DL_Manager() override;

  int start() override;
  int stop(int flag) override;

  // With post set, queues the query on the component's worker; else runs it.
  int download_effect(bool post);
  // The unpack step, on the calling thread; 0.
  int unzip_effect();

  void set_sender(Sender sender);
  void set_timings(const Timings& timings);
  void set_tree_copier(Tree_Copier copier);

  static std::string staging_folder();
  static std::string staged_pack_path();
  static std::string live_folder();

 private:
  int query();
  int evaluate(const std::string& body);
  void download_loop(const std::string& url);
  int check_staged() const;
  int swap_in(const std::string& unpacked);
  void send_result(int status, const char* md5);
  Timings timings() const;

  Component_Worker worker_{"effect-download"};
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
  Tree_Copier copier_;
};

}  // namespace mev::svc::basic
