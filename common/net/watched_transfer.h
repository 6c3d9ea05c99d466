#pragma once
// One libcurl transfer run to its end as curl_easy_perform runs it, with
// the transfer's progress callback asked at least every watch_ms.
//
// While curl_easy_perform waits on its peer (a server that has not
// answered yet, a TLS handshake) it asks the progress callback about once
// a second, so a stop that the callback reports was noticed that late, and
// later on a busy machine; the program's stop waited for each such
// transfer in turn. Here the transfer runs on a multi handle, and between
// waits of at most watch_ms the caller's ask is called with the transfer's
// figures as libcurl passes them to CURLOPT_XFERINFOFUNCTION (the caller
// hands its own callback); a non-zero answer ends the transfer with
// CURLE_ABORTED_BY_CALLBACK, as the same answer from libcurl's own call.

#include <curl/curl.h>

#include <functional>

namespace bo::net {

class Watched_Transfer {
 public:
  static constexpr int watch_ms = 100;
  using Ask = std::function<int(curl_off_t download_total, curl_off_t downloaded,
                                curl_off_t upload_total, curl_off_t uploaded)>;

  Watched_Transfer() = default;
  // The connections kept for the next transfer are closed.
  ~Watched_Transfer();
  Watched_Transfer(const Watched_Transfer&) = delete;
  Watched_Transfer& operator=(const Watched_Transfer&) = delete;

  // Runs easy (set up with its options) to its end: its result, as
  // curl_easy_perform's. The handle is free again afterwards; the
  // connection it used stays open for the next transfer of this object,
  // as curl_easy_perform keeps it for the next transfer of the handle.
  CURLcode perform(CURL* easy, const Ask& ask);

 private:
  CURLM* multi_ = nullptr;
};

}  // namespace bo::net
