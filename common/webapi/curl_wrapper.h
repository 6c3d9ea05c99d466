#pragma once
// One libcurl easy handle and the request it is about to send: address,
// body, extra headers and credentials. Every attempt applies the whole
// request again, so a repeat goes out exactly like the first attempt.
// HTTPS peers are always verified (system CAs plus the deployment's
// "ca_file"); redirects are limited to http and https, and an https request
// is redirected only to https. The host's name is looked up the program's
// way (bo::net::Curl_Names): within the attempt's connect time-out, and
// given up at once when progress() asks to cancel.

#include <curl/curl.h>

#include <cstddef>
#include <string>

#include "common/net/curl_names.h"
#include "common/net/watched_transfer.h"

class CCurlWrapper {
 public:
  static constexpr long DEFAULT_CONNECT_TIMEOUT_MS = 5000;
  static constexpr long DEFAULT_TIMEOUT_MS = 10000;

  // Throws std::runtime_error when libcurl has no handle to give.
  CCurlWrapper();
  explicit CCurlWrapper(const std::string& url);
  virtual ~CCurlWrapper();
  CCurlWrapper(const CCurlWrapper&) = delete;
  CCurlWrapper& operator=(const CCurlWrapper&) = delete;

  // One response header line; returns the count consumed.
  virtual std::size_t header_received(const char* data, std::size_t length) = 0;
  // Transfer progress; a non-zero result cancels the transfer.
  virtual int progress(double download_total, double downloaded, double upload_total,
                       double uploaded) = 0;
  // A piece of the body; returns the count consumed (less cancels).
  virtual std::size_t body_received(const char* data, std::size_t length) = 0;
  // The look-up of the transfer's host began (true) or ended (false).
  virtual void looking_up(bool) {}

  // The body of the next request, which then goes out as a POST (binary
  // safe). A request consumes it: a later request without a new body is a GET.
  bool set_request_body(const std::string& text);
  // Extra request headers, one per CR LF separated line (a single line needs
  // no separator); empty lines are skipped. Replaces earlier headers; they
  // stay for every later request of this object. False when no header.
  bool set_headers(const std::string& text);
  // HTTP basic credentials for the next request only.
  void set_basic_auth(const std::string& user, const std::string& password);

  // The cookies of the handle's cookie engine as "a=1;b=2;".
  std::string cookies_text();
  long response_code() const;
  int last_result() const { return last_result_; }
  const std::string& url() const { return url_; }
  // Drops every option of the handle and its cookies.
  virtual void reset();
  // One transfer with the options as they are: 0 on success, else the
  // libcurl code (a truncated body is a failure; a name that did not
  // resolve in time is CURLE_COULDNT_RESOLVE_HOST).
  int perform_result();

  // Time-outs of the attempts that do not set their own.
  void set_timeouts_ms(long connect_ms, long total_ms);

  // Whether the last transfer ran out of time after its answer began: an
  // answer not whole within the time (one held back, or trickled).
  bool answer_overran() const;

 protected:
  // Applies the whole request: address, body or GET, headers, credentials,
  // TLS, time-outs, callbacks, redirects, cookie engine, keep-alive.
  CURLcode apply_request(long connect_ms, long total_ms);
  // Forgets the one-request parts (body, credentials).
  void end_request();
  // True when the failed transfer may be repeated without side effects on
  // the peer: anything for a GET; for a POST only when no request was sent.
  // A look-up that ran out of time is not repeated: the name server had
  // its whole time already.
  bool may_repeat() const;
  bool has_body() const { return has_body_; }
  const std::string& body() const { return body_; }
  void set_url(const std::string& url) { url_ = url; }

  CURL* handle_ = nullptr;
  std::string url_;
  std::string body_;
  int last_result_ = CURLE_OK;
  long connect_timeout_ms_ = DEFAULT_CONNECT_TIMEOUT_MS;
  long timeout_ms_ = DEFAULT_TIMEOUT_MS;
  // The connect time-out of the attempt apply_request set up.
  long attempt_connect_ms_ = DEFAULT_CONNECT_TIMEOUT_MS;

 private:
  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self);
  static int on_progress(void* self, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                         curl_off_t ulnow);

  bool has_body_ = false;
  bool cookie_engine_on_ = false;
  bool lookup_timed_out_ = false;
  bo::net::Curl_Names names_;
  // progress() is asked while the transfer waits too, so that a caller's
  // cancel ends it at once.
  bo::net::Watched_Transfer transfer_;
  std::string user_;
  std::string password_;
  curl_slist* headers_ = nullptr;
};

namespace bo::webapi {
// True for http(s) addresses whose host is the loopback interface.
bool is_loopback_url(const std::string& url);
// True for "https://" addresses.
bool is_https_url(const std::string& url);
// The address without query and fragment, for log lines (queries may carry
// tokens).
std::string url_for_log(const std::string& url);
}  // namespace bo::webapi
