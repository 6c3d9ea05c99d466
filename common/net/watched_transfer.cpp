/*
 * Drives one easy handle on a multi handle in a loop of waiting, moving data and asking, until
 * libcurl reports the transfer's result, the ask returns non-zero or a multi call fails. The multi
 * handle is made by the first perform and kept until the destructor, while the easy handle is
 * attached only during the call.
 */
#include "common/net/watched_transfer.h"

namespace bo::net {
namespace {

// The figures libcurl hands its progress callback: totals not known yet
// are 0.
void figures(CURL* easy, curl_off_t* download_total, curl_off_t* downloaded,
             curl_off_t* upload_total, curl_off_t* uploaded) {
  const auto known = [easy](CURLINFO info) {
    curl_off_t value = 0;
    // libcurl reports an unknown content length as -1, which becomes 0 here, as does a failed
    // query.
    if (curl_easy_getinfo(easy, info, &value) != CURLE_OK || value < 0) return curl_off_t{0};
    return value;
  };
  *download_total = known(CURLINFO_CONTENT_LENGTH_DOWNLOAD_T);
  *downloaded = known(CURLINFO_SIZE_DOWNLOAD_T);
  *upload_total = known(CURLINFO_CONTENT_LENGTH_UPLOAD_T);
  *uploaded = known(CURLINFO_SIZE_UPLOAD_T);
}

}  // namespace

Watched_Transfer::~Watched_Transfer() {
  if (multi_) curl_multi_cleanup(multi_);
}

CURLcode Watched_Transfer::perform(CURL* easy, const Ask& ask) {
  if (!multi_) multi_ = curl_multi_init();
  if (!multi_) return CURLE_OUT_OF_MEMORY;
  if (curl_multi_add_handle(multi_, easy) != CURLM_OK) return CURLE_FAILED_INIT;
  CURLcode result = CURLE_OK;
  CURLMcode failed = CURLM_OK;
  bool done = false;
  // The loop of curl_easy_perform, with the ask between the waits.
  while (!done && failed == CURLM_OK) {
    failed = curl_multi_poll(multi_, nullptr, 0, watch_ms, nullptr);
    int running = 0;
    if (failed == CURLM_OK) failed = curl_multi_perform(multi_, &running);
    if (failed != CURLM_OK) break;
    if (running == 0) {
      int left = 0;
      // Only one handle is attached, so the message found is this transfer's.
      if (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
        result = message->data.result;
        done = true;
      }
      continue;
    }
    if (!ask) continue;
    curl_off_t download_total = 0, downloaded = 0, upload_total = 0, uploaded = 0;
    figures(easy, &download_total, &downloaded, &upload_total, &uploaded);
    if (ask(download_total, downloaded, upload_total, uploaded) != 0) {
      result = CURLE_ABORTED_BY_CALLBACK;
      done = true;
    }
  }
  if (failed != CURLM_OK)
    result = failed == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_BAD_FUNCTION_ARGUMENT;
  // Reached on every path once the handle was added, so the caller can reuse it or clean it up.
  curl_multi_remove_handle(multi_, easy);
  return result;
}

}  // namespace bo::net
