#pragma once
// The background download job of silent upgrades. The caller's thread
// drives one libcurl transfer through a multi handle and looks at the job
// once per poll period, as a background-transfer service would be polled:
// the body goes into "<name>.part" (kept across attempts while the
// address and MD5 stay the same, and resumed with an HTTP range), a
// transient failure is retried after the retry delay, and a job without
// progress for the stall time-out fails. Only a complete body becomes the
// target file.
//
// Job states, in the order they are met:
//   queued -> connecting -> transferring -> transferred -> acknowledged
//                       \-> transient_error (retried) / error / cancelled

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

typedef void CURLM;
typedef void CURL;

namespace mev::svc::basic {

// The job's periods: the poll of its state, the wait before a transient
// failure is retried, the time without progress after which it fails.
struct Bits_Job_Options {
  int poll_ms = 1000;
  int retry_delay_ms = 60000;
  int stall_timeout_ms = 900000;
  int connect_timeout_ms = 60000;
};

class Bits_Downloader {
 public:
  static constexpr const char* job_name = "ebo_upgrade_bits_job";

  enum class State {
    queued,
    connecting,
    transferring,
    transient_error,
    error,
    transferred,
    acknowledged,
    cancelled,
  };

  using Options = Bits_Job_Options;

  // kind 1: percent in value; kind 2: the end (0 done, -1 failed).
  using Progress_Callback = std::function<void(int kind, int value)>;

  explicit Bits_Downloader(const Options& options = Options());
  ~Bits_Downloader();
  Bits_Downloader(const Bits_Downloader&) = delete;
  Bits_Downloader& operator=(const Bits_Downloader&) = delete;

  void set_target(const std::string& path);
  // Where the partial body lives, and what it must belong to (address and
  // MD5): a partial body of another key is dropped.
  void set_partial(const std::string& path, const std::string& key);
  void set_progress_callback(Progress_Callback callback);

  // Blocking: 0 once the target holds the whole body, -1 otherwise.
  int download(const std::string& url);
  // From any thread: the job ends as cancelled.
  void cancel();

  State state() const { return state_.load(); }
  // Body bytes that came over the wire during this job.
  uint64_t bytes_fetched() const { return fetched_.load(); }
  // Body bytes held (partial body included) and the total (0 while unknown).
  uint64_t bytes_held() const { return held_.load(); }
  uint64_t bytes_total() const { return total_.load(); }

  struct Transfer;

 private:
  bool open_partial();
  bool start_transfer(const std::string& url);
  void finish_transfer(int curl_result);
  void drop_transfer();
  int complete();

  Options options_;
  std::string target_;
  std::string partial_;
  std::string partial_key_;
  Progress_Callback callback_;

  CURLM* multi_ = nullptr;
  Transfer* transfer_ = nullptr;
  int fd_ = -1;

  std::atomic<State> state_{State::queued};
  std::atomic<bool> cancelled_{false};
  std::atomic<uint64_t> fetched_{0};
  std::atomic<uint64_t> held_{0};
  std::atomic<uint64_t> total_{0};
  int64_t last_progress_ms_ = 0;
  int64_t retry_at_ms_ = 0;
  bool restarted_after_416_ = false;
  std::mutex multi_lock_;  // cancel() wakes the multi handle while it exists
};

}  // namespace mev::svc::basic
