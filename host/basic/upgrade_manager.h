#pragma once
// Keeps the product up to date: asks the upgrade server whether a newer
// version exists (automatically 20 s after start and then every twelve
// hours, at the window plug-in's start and when the user asks), tells the
// window plug-in what it found, and on request (or by itself for silent
// upgrades) downloads the package, checks its MD5 and signature, unpacks it
// and runs the installer it holds or places its plug-in files into the
// upgrade folder. Every attempt ends with
// "service-name.detector.upgrade-feedback".

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/module/module.h"
#include "common/module/singleton.h"
#include "host/basic/bits_downloader.h"
#include "host/basic/component_worker.h"
#include "host/basic/config.h"
#include "host/basic/upgrade_info.h"

namespace mev::svc::basic {

class Upgrade_Manager : public bo::common::Module, public bo::common::Singleton<Upgrade_Manager> {
 public:
  enum Kind : int { AUTO = 1, STARTUP = 2, MANUAL = 3 };
  enum Step : int { IDLE = 0, BEGUN = 1, DOWNLOADING = 2, DOWNLOADED = 3, UNPACKED = 4 };
  enum Code : int {
    SUCCESS = 1,
    NO_FILE_NAME = 2,
    DOWNLOAD_FAILED = 3,
    PACKAGE_REFUSED = 4,  // missing, wrong MD5 or signature, or a file not placed
    UNPACK_FAILED = 5,
    INSTALLER_NOT_MOVED = 6,
    INSTALLER_NOT_STARTED = 7,
    CANCELLED = 8,
  };
  enum Event : int { NONE_AVAILABLE = 2, FAILED = 4, LEVEL5_START = 5, DONE_SILENT = 5, DONE = 6 };

  static constexpr int64_t max_reply_bytes = 1048576;
  static constexpr int64_t max_signature_bytes = 4096;

  struct Timings {
    int64_t first_check_delay_ms = Config::first_check_delay_s * 1000;
    int64_t retry_period_ms = Config::retry_period_s * 1000;
    int64_t check_period_ms = Config::check_period_s * 1000;
    int64_t recommend_interval_s = Config::recommend_interval_s;
    int startup_announce_delay_ms = 5000;
    int staged_style1_pause_ms = 1000;
    int staged_other_pause_ms = 500;
    int installer_wait_ms = 2000;
    int query_timeout_ms = 5000;
    Bits_Downloader::Options job;
  };

  Upgrade_Manager();
  ~Upgrade_Manager() override;

  int start() override;
  // The program's stop has begun: no check or upgrade starts any more and
  // the one in progress is cancelled; stop() then only joins.
  void begin_stop();
  int stop(int flag) override;
  virtual int pulse();

  // -1 unless started; -2 for an automatic check while an upgrade runs.
  int check(int kind, bool post);
  // -1 unless started; while an upgrade runs, -2 for a silent request and
  // a user's request makes the running one visible (nothing new is queued).
  int upgrade(bool silent, bool post);
  // From any thread: the running attempt ends with code 8.
  void cancel();

  void set_sender(Sender sender);
  void set_timings(const Timings& timings);

  bool busy() const { return step_.load() != IDLE || queued_.load(); }
  int step() const { return step_.load(); }
  Upgrade_Info info() const;
  // Milliseconds of the steady clock at which the next automatic check is due.
  int64_t next_check_ms() const { return next_check_ms_.load(); }
  // Finished attempts and checks (tests wait on them).
  int attempts() const { return attempts_.load(); }
  int checks() const { return checks_.load(); }

  // Where a silent download keeps its partial body between attempts.
  static std::string partial_path(const std::string& file_name);

 private:
  int run_check(int kind);
  int fetch_reply(int kind, Upgrade_Info* out);
  void announce();
  bool weekly_rule_allows();
  int run_upgrade(bool silent);
  int download(const std::string& url, const std::string& package, bool silent);
  int fetch_signature(const std::string& url, std::string* signature);
  int place(const std::string& unzip_folder, const std::vector<std::string>& names,
            std::vector<std::string>* placed);
  int end_attempt(int code, const std::string& url);
  void reset_task();
  bool pause(int ms);
  bool cancelled() const { return cancelled_.load(); }
  Timings timings() const;

  int send(const char* message, std::intptr_t p3, std::intptr_t p4);
  void send_event(int event);
  void send_progress(int percent);
  void on_progress(int kind, int value);
  static int http_progress(int kind, int value, void* user_data);

  Component_Worker worker_{"online-upgrade"};
  std::atomic<int64_t> next_check_ms_{0};
  std::atomic<int> attempts_{0};
  std::atomic<int> checks_{0};

  mutable std::mutex info_lock_;
  Upgrade_Info info_;

  // The task. Flags and the step are read by the pulse and by cancel() on
  // other threads; the transfer objects are registered under the worker's
  // lock so that a cancel never meets one that is being destroyed.
  std::atomic<bool> silent_{true};
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> queued_{false};
  std::atomic<bool> make_visible_{false};
  std::atomic<int> step_{IDLE};
  std::atomic<int> percent_{0};

  // Under the worker's lock.
  int level_ = 0;
  int style_ = 0;
  Timings timings_;
  Bits_Downloader* job_ = nullptr;
};

}  // namespace mev::svc::basic
