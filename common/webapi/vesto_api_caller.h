#pragma once
// The web API caller: a response buffer, up to three attempts one second
// apart, and the request shapes every module uses (GET into memory, GET
// into a file, POST with optional basic authentication). A repeat sends the
// same request again (method, body, headers, credentials); a POST is
// repeated only when it never reached the peer. One object serves one
// thread; create one per request.

#include <atomic>
#include <cstdio>
#include <string>

#include "common/io/memory_buffer.h"
#include "common/webapi/curl_wrapper.h"

class VesTo_Api_Caller : public CCurlWrapper {
 public:
  static constexpr int MAX_ATTEMPTS = 3;
  static constexpr int DEFAULT_RETRY_PAUSE_MS = 1000;
  // Largest reply kept in memory; a longer one fails the transfer.
  static constexpr std::size_t MAX_REPLY_BYTES = 64u << 20;

  VesTo_Api_Caller();
  // clock_offset (may be null): where the server's time minus the local
  // time, in seconds, is stored from the first readable "Date:" header
  // while it is still 0.
  VesTo_Api_Caller(const std::string& url, int* clock_offset);
  // The reply goes to outside_buffer, which stays owned by the caller.
  VesTo_Api_Caller(const std::string& url, int* clock_offset, Memory_Buffer* outside_buffer);
  ~VesTo_Api_Caller() override;

  std::size_t header_received(const char* data, std::size_t length) override;
  int progress(double download_total, double downloaded, double upload_total,
               double uploaded) override;
  std::size_t body_received(const char* data, std::size_t length) override;
  // Also empties the response buffer.
  void reset() override;

  // -1 for an empty URL; the libcurl code when every attempt failed; -2 for
  // an empty body; else 0 whatever the HTTP status (see response_code()).
  int get(const std::string& url);
  // Streams the body into the file at path (UTF-8), which appears only when
  // the whole body arrived with a 2xx status: 0 then. -1 for an empty URL
  // or a file that cannot be written; the libcurl code of a failed
  // transfer; CURLE_HTTP_RETURNED_ERROR for any other status. An empty
  // body gives an empty file.
  int get_to_file(const std::string& url, const std::string& path);
  // POST of body (-1 when empty). Basic credentials are sent when both user
  // and password are given, and only over https or to the loopback
  // interface (-1 otherwise, nothing sent).
  int post_with_auth(const std::string& url, const std::string& user, const std::string& password,
                     const std::string& body);

  Memory_Buffer& response() { return *response_; }
  std::string response_text() const { return response_->str(); }
  // Attempts made by the last request.
  int attempts_made() const { return attempts_made_; }

  // Pause between attempts: per object, and the default of new objects
  // (tests shorten it).
  void set_retry_pause_ms(int pause_ms) { retry_pause_ms_ = pause_ms; }
  static void set_default_retry_pause_ms(int pause_ms) { default_retry_pause_ms_ = pause_ms; }

  // While *flag is set, a transfer in flight ends at its next progress call
  // (CURLE_ABORTED_BY_CALLBACK) and no further attempt starts, so an owner
  // that stops can join the thread at once. Null (the default): never.
  void set_cancel_flag(const std::atomic<bool>* flag) { cancel_flag_ = flag; }
  bool cancelled() const { return cancel_flag_ && cancel_flag_->load(); }

  // Whether an attempt whose answer began and was not whole in its time
  // (answer_overran) is followed by another (the default). A server that
  // holds one answer back holds the next too: a caller that fails on such
  // an answer at once turns the repeats off.
  void set_repeats_overrun(bool repeats) { repeats_overrun_ = repeats; }

 protected:
  // One request of up to attempts tries; the first uses the given
  // time-outs, repeats the object's. 0 on success, else the libcurl code.
  int perform_attempts(int attempts, long first_connect_ms, long first_total_ms);
  // perform_attempts(MAX_ATTEMPTS) with the object's time-outs.
  int perform(bool relax);

  Memory_Buffer* response_;
  Memory_Buffer own_response_;
  int* clock_offset_ = nullptr;

 private:
  int retry_pause_ms_;
  int attempts_made_ = 0;
  FILE* sink_ = nullptr;  // the file of get_to_file while it runs
  const std::atomic<bool>* cancel_flag_ = nullptr;
  bool repeats_overrun_ = true;
  static std::atomic<int> default_retry_pause_ms_;
};
