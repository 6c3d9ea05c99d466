#pragma once
// The control calls of the piece gateway for one task, each in two forms:
// the library form (a GET through the site's API caller, over libcurl) and
// the socket form (a hand-written GET over a plain connection). Each sets
// the task's fields from the answer and stores the code of a failure in
// the task's run_error; the task's main thread decides which form to try.

#include <chrono>
#include <cstdint>
#include <string>

#include "services/upload_pl/settings/site2_settings.h"

namespace mev::svc::upload_pl {

class UploadingTask;

// Error code bases of the transports.
inline constexpr int k_upreq_transport = 303011000;
inline constexpr int k_progress_transport = 303021000;
inline constexpr int k_finish_transport = 303051000;
inline constexpr int k_isfinish_transport = 303061000;
inline constexpr int k_get_connect = 302600000;
inline constexpr int k_get_send = 302700000;
inline constexpr int k_get_head = 302800000;
inline constexpr int k_get_body = 302900000;

class Gateway_Calls {
 public:
  explicit Gateway_Calls(UploadingTask& task);

  // 0 or -1.
  int upreq();
  int raw_upreq();
  // 0 (pieces missing), 1 (all on the gateway, or finished there) or -1.
  int get_progress();
  int raw_get_progress();
  // 0 or -1; 0 without a request unless the token is known, the digest is
  // ready and the gateway was not asked yet.
  int md5query();
  int raw_md5query();
  int finish_upload();
  int raw_finish_upload();
  int isfinish();
  int raw_isfinish();
  int usercancel();
  // The socket form of the cancel; its answer is not read.
  int raw_usercancel();

  // True when the last call failed in transport (no connection, a dropped
  // or stalled one, no answer, a name not found) or on the server's side
  // (a 5xx or 429 answer): the gateway may well answer when asked again
  // later.
  bool transient() const { return transient_; }
  // The call in progress is to end at once: its task was dropped, or its
  // state changed since the call began (a stop, a cancel, a log-out).
  bool interrupted() const;
  // After a call that ended negative: the step tries no other form (nor
  // the same once more). So after an interruption, an answer that overran,
  // a gateway that asked to be left alone for a while (429, Retry-After),
  // and once the run's wait reached its give-up time.
  bool ends_step() const;
  // The call in progress reached the give-up time (Gateway_Wait::give_up_by
  // of its start): it ends as a failure in transport.
  bool given_up() const;
  // The last call ended because it reached the give-up time (its code says
  // a time-out; the failure before it says why the run waited).
  bool cut_at_give_up() const { return cut_; }

  // The socket GET of path (with its query) to "host[:port]": the answer's
  // body, or empty text (with the transport's code in run_error).
  std::string http_get(const std::string& path, const std::string& host_port);
  // The socket GET of an upload URL split as the socket forms split it
  // (empty text, and no code, when it cannot be split), with the query.
  std::string http_get_at(const std::string& url, const std::string& query);

 private:
  // A library-form GET: 0 with the body, else the caller's result.
  int library_get(const std::string& url, std::string& body);
  std::string gateway_url(const std::string& path_and_query) const;
  // False (k_upreq_no_user in run_error) while the user has no second-site
  // id.
  bool user_known();
  int apply_upreq(const std::string& body);
  int apply_progress(const std::string& body);
  int apply_md5query(const std::string& body);
  int apply_finish(const std::string& body);
  int apply_isfinish(const std::string& body);
  std::string progress_query() const;
  std::string finish_query() const;
  std::string md5_query() const;
  std::string isfinish_path() const;
  std::string upreq_path() const;
  bool digest_query_due() const;

  // Every call begins here: no failure yet, and the state it is made in.
  // False when the run's wait reached its give-up time before: the call is
  // not made, and the code of the failure before it stays.
  bool begin_call();
  // The call failed in transport, or on the server's side with an answer
  // of that status and Retry-After (0: none).
  void failed_for_now(int status = 0, int64_t retry_after_ms = 0);

  // A transport's errno as the call reports it: a wait that the give-up
  // time ended (ECANCELED) ran out of time.
  int transport_error(int e);

  UploadingTask& task_;
  Site2_Settings settings_;
  // When the call began, and when it is given up at the latest.
  std::chrono::steady_clock::time_point call_started_{};
  std::chrono::steady_clock::time_point call_deadline_ =
      std::chrono::steady_clock::time_point::max();
  bool transient_ = false;
  // The last call's answer began and was not whole within its time: an
  // answer that cannot be right, which no other form mends.
  bool overran_ = false;
  bool asked_to_wait_ = false;
  bool cut_ = false;
  uint32_t state_at_call_ = 0;
};

}  // namespace mev::svc::upload_pl
