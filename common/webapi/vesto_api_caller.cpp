/*
 * Runs one HTTP request as a bounded series of attempts and delivers the body either to the
 * response buffer or to an open file. The public requests put the URL, body and credentials in
 * place first, then go through perform to perform_attempts. While an attempt runs, the transfer
 * hands data to header_received and body_received and asks progress whether to go on. sink_
 * decides where body_received writes, so it is set only while get_to_file runs. Every way out of a
 * request, a refusal before sending included, passes through end_request.
 */
#include "common/webapi/vesto_api_caller.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <thread>

#include "common/log/log_manager.h"

std::atomic<int> VesTo_Api_Caller::default_retry_pause_ms_{DEFAULT_RETRY_PAUSE_MS};

namespace {

bool starts_with_no_case(const char* data, std::size_t length, const char* prefix) {
  const std::size_t n = std::strlen(prefix);
  return length >= n && strncasecmp(data, prefix, n) == 0;
}

}  // namespace

// Only the address of own_response_ is taken here, which is valid although that member is
// constructed after response_.
VesTo_Api_Caller::VesTo_Api_Caller()
    : response_(&own_response_), retry_pause_ms_(default_retry_pause_ms_.load()) {}

VesTo_Api_Caller::VesTo_Api_Caller(const std::string& url, int* clock_offset)
    : CCurlWrapper(url),
      response_(&own_response_),
      clock_offset_(clock_offset),
      retry_pause_ms_(default_retry_pause_ms_.load()) {}

VesTo_Api_Caller::VesTo_Api_Caller(const std::string& url, int* clock_offset,
                                   Memory_Buffer* outside_buffer)
    : CCurlWrapper(url),
      response_(outside_buffer ? outside_buffer : &own_response_),
      clock_offset_(clock_offset),
      retry_pause_ms_(default_retry_pause_ms_.load()) {}

VesTo_Api_Caller::~VesTo_Api_Caller() = default;

// Returns length on every path, so a header cannot stop the transfer. With a server time of 1000
// and a local time of 990 the stored offset is 10; once it is not 0, later headers leave it alone.
std::size_t VesTo_Api_Caller::header_received(const char* data, std::size_t length) {
  if (length <= 5 || !clock_offset_ || *clock_offset_ != 0) return length;
  if (!starts_with_no_case(data, length, "Date:")) return length;
  // data need not end in a null character, while curl_getdate needs a terminated string, hence the
  // copy.
  std::string text(data + 5, length - 5);
  // An unreadable date is ignored; it never fails the transfer.
  const time_t server = curl_getdate(text.c_str(), nullptr);
  if (server <= 0) return length;
  *clock_offset_ = static_cast<int>(server - time(nullptr));
  return length;
}

void VesTo_Api_Caller::reset() {
  CCurlWrapper::reset();
  response_->release();
}

int VesTo_Api_Caller::progress(double, double, double, double) { return cancelled() ? 1 : 0; }

// Returning less than length makes libcurl end the transfer with CURLE_WRITE_ERROR; that is how a
// full disk or an oversized reply stops it. MAX_REPLY_BYTES limits the memory buffer only, not a
// file.
std::size_t VesTo_Api_Caller::body_received(const char* data, std::size_t length) {
  if (length == 0) return 0;
  if (sink_) return std::fwrite(data, 1, length, sink_);
  if (response_->length() + length > MAX_REPLY_BYTES) return 0;
  return response_->append(data, static_cast<uint32_t>(length)) == length ? length : 0;
}

int VesTo_Api_Caller::perform_attempts(int attempts, long first_connect_ms, long first_total_ms) {
  attempts_made_ = 0;
  int rc = CURLE_OK;
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    // Whatever a failed attempt already received must go, or the next attempt would append its
    // body to the partial one.
    response_->release();
    if (cancelled()) {
      last_result_ = rc = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    // The file needs the same fresh start. The flush comes first, since bytes still buffered in
    // the stream would otherwise reach the file after it was cut to zero length.
    if (sink_ && (std::fflush(sink_) != 0 || ftruncate(fileno(sink_), 0) != 0 ||
                  std::fseek(sink_, 0, SEEK_SET) != 0)) {
      last_result_ = rc = CURLE_WRITE_ERROR;
      break;
    }
    const bool first = attempt == 1;
    rc = apply_request(first ? first_connect_ms : connect_timeout_ms_,
                       first ? first_total_ms : timeout_ms_);
    // A request that cannot be set up is not retried and does not count in attempts_made_.
    if (rc != CURLE_OK) {
      last_result_ = rc;
      break;
    }
    ++attempts_made_;
    rc = perform_result();
    if (rc == CURLE_OK) break;
    bo_log(bo::common::LM_WARNING, "VesTo_Api_Caller::perform: attempt %d of %s failed: %s\n",
           attempt, bo::webapi::url_for_log(url_).c_str(), curl_easy_strerror(CURLcode(rc)));
    // Checked before the pause, so the last attempt and a request that must not be repeated return
    // without waiting.
    if (attempt == attempts || !may_repeat() || cancelled()) break;
    if (!repeats_overrun_ && answer_overran()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(retry_pause_ms_));
  }
  end_request();
  return rc;
}

int VesTo_Api_Caller::perform(bool) {
  // Certificate checks are never relaxed; the flag stays for the callers.
  if (url_.empty()) {
    end_request();
    return CURLE_URL_MALFORMAT;
  }
  return perform_attempts(MAX_ATTEMPTS, connect_timeout_ms_, timeout_ms_);
}

int VesTo_Api_Caller::get(const std::string& url) {
  if (url.empty()) {
    end_request();
    return -1;
  }
  set_url(url);
  if (perform(false) != CURLE_OK) return last_result_;
  return response_->length() == 0 ? -2 : 0;
}

int VesTo_Api_Caller::get_to_file(const std::string& url, const std::string& path) {
  if (url.empty() || path.empty()) {
    end_request();
    return -1;
  }
  namespace fs = std::filesystem;
  const fs::path target(path);
  // The temporary file sits in the target's own folder, so the rename below stays within one file
  // system. "/a/b.bin" gives "/a/.b.bin.part-XXXXXX", and a bare "b.bin" gives
  // "./.b.bin.part-XXXXXX".
  std::string temp =
      (target.parent_path().empty() ? fs::path(".") : target.parent_path()).string() + "/." +
      target.filename().string() + ".part-XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) {
    bo_log(bo::common::LM_ERROR, "VesTo_Api_Caller::get_to_file: cannot create %s: %s\n",
           temp.c_str(), std::strerror(errno));
    end_request();
    return -1;
  }
  sink_ = fdopen(fd, "wb");
  if (!sink_) {
    // Without a stream nothing else owns the descriptor, so it is closed by hand; later fclose
    // does it.
    close(fd);
    unlink(temp.c_str());
    end_request();
    return -1;
  }
  set_url(url);
  const int rc = perform(false);
  // The data is forced to disk before the rename, so the target name does not appear ahead of its
  // contents.
  const bool written = std::fflush(sink_) == 0 && fsync(fileno(sink_)) == 0;
  std::fclose(sink_);
  // Must be cleared before the next request, or body_received would write to a closed stream.
  sink_ = nullptr;
  int result = 0;
  const long status = response_code();
  if (rc != CURLE_OK) {
    // A write error here concerns the local file, so it is reported as -1 and not as a transfer
    // failure.
    result = rc == CURLE_WRITE_ERROR ? -1 : rc;
  } else if (status < 200 || status > 299) {
    bo_log(bo::common::LM_WARNING, "VesTo_Api_Caller::get_to_file: status %ld from %s\n", status,
           bo::webapi::url_for_log(url).c_str());
    result = CURLE_HTTP_RETURNED_ERROR;
  } else if (!written) {
    result = -1;
  } else {
    std::error_code ec;
    fs::rename(temp, target, ec);
    if (!ec) return 0;
    result = -1;
  }
  // Every failure after the file was opened ends here; a target that existed before keeps its old
  // contents.
  unlink(temp.c_str());
  return result;
}

int VesTo_Api_Caller::post_with_auth(const std::string& url, const std::string& user,
                                     const std::string& password, const std::string& body) {
  if (body.empty()) {
    end_request();
    return -1;
  }
  if (!user.empty() && !password.empty()) {
    if (!bo::webapi::is_https_url(url) && !bo::webapi::is_loopback_url(url)) {
      bo_log(bo::common::LM_ERROR,
             "VesTo_Api_Caller::post_with_auth: credentials refused over plain http: %s\n",
             bo::webapi::url_for_log(url).c_str());
      end_request();
      return -1;
    }
    set_basic_auth(user, password);
  }
  // The body has to be in place before get, which sends whatever request has been prepared.
  set_request_body(body);
  return get(url);
}
