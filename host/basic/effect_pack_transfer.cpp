/*
 * Downloads a pack through libcurl callbacks into a file that is opened once the answer proves
 * usable. Header lines are collected until the first body bytes, when begin() settles where those
 * go; body_received() then checks the limits and writes, while progress() watches for silence. The
 * first call of finish() fixes the reason for the end, and the callback's return value merely
 * makes libcurl give up. run() closes the file before it judges an end that no callback has named.
 */
#include "host/basic/effect_pack_transfer.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "common/fs/file_utils.h"
#include "common/net/http_client.h"
#include "common/webapi/curl_wrapper.h"

namespace mev::svc::basic {
namespace {

using End = Pack_Transfer_Result::End;
using Clock = std::chrono::steady_clock;

// "bytes first-last/total": first and total (-1 for "*"); false when the
// text is not of that form.
bool parse_content_range(const std::string& text, int64_t& first, int64_t& total) {
  // "bytes 100-199/1000" gives a 100, b 199 and rest "1000". Positions count from 0, so the total
  // must be greater than b: "bytes 100-199/199" is refused.
  long long a = 0;
  long long b = 0;
  char rest[32] = {};
  if (std::sscanf(text.c_str(), "bytes %lld-%lld/%31s", &a, &b, rest) != 3 || a < 0 || b < a)
    return false;
  first = a;
  total = -1;
  if (std::strcmp(rest, "*") != 0) {
    char* end = nullptr;
    const long long t = std::strtoll(rest, &end, 10);
    if (!end || *end != '\0' || t <= b) return false;
    total = t;
  }
  return true;
}

// Keeps references to the request and the result, so both must outlive it. It serves one run(), as
// begun_, ended_ and offset_ are not reset.
class Pack_Transfer final : public CCurlWrapper {
 public:
  Pack_Transfer(const Pack_Transfer_Request& request, Pack_Transfer_Result& result)
      : CCurlWrapper(request.url), request_(request), result_(result) {}
  // Closes the file when an exception leaves run() early.
  ~Pack_Transfer() override { close_part(); }

  void run();

  std::size_t header_received(const char* data, std::size_t length) override;
  int progress(double, double downloaded, double, double) override;
  std::size_t body_received(const char* data, std::size_t length) override;

 private:
  // At the first byte of the body (or the end of an empty one): whether
  // the answer is the pack, and where its bytes go.
  bool begin();
  void finish(End end, const std::string& detail = std::string());
  void fail_write(int error);
  void close_part();

  const Pack_Transfer_Request& request_;
  Pack_Transfer_Result& result_;
  // Of the answer being read (a redirect starts another).
  int status_ = 0;
  int64_t content_length_ = -1;
  std::string content_range_;
  std::string etag_;
  std::string last_modified_;

  bool begun_ = false;
  bool ended_ = false;   // finish() was called: the end is known
  bool opened_ = false;  // the partial file was opened (and perhaps cut back)
  int fd_ = -1;
  int64_t offset_ = 0;  // where the body's first byte goes in the partial file
  // No real count equals -1, so the first comparison in progress() sets last_byte_ before any
  // silence is measured from it.
  int64_t last_downloaded_ = -1;
  Clock::time_point last_byte_;
};

// The first reason stays. The error libcurl reports after a callback has aborted it, or a later
// failure to close, does not replace it.
void Pack_Transfer::finish(End end, const std::string& detail) {
  if (ended_) return;
  ended_ = true;
  result_.end = end;
  result_.detail = detail;
}

void Pack_Transfer::fail_write(int error) {
  finish(error == ENOSPC || error == EDQUOT ? End::disk_full : End::write_failed,
         request_.part_path + ": " + std::strerror(error));
}

void Pack_Transfer::close_part() {
  if (fd_ < 0) return;
  if (::close(fd_) != 0) fail_write(errno);
  fd_ = -1;
}

// Returns the full length even for lines it cannot use, because libcurl takes any other count as
// an error and ends the transfer.
std::size_t Pack_Transfer::header_received(const char* data, std::size_t length) {
  std::string line(data, length);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  // A status line opens a new answer. Without the reset, the ETag or length of a redirect could be
  // taken for the pack's own.
  if (line.compare(0, 5, "HTTP/") == 0) {
    status_ = 0;
    content_length_ = -1;
    content_range_.clear();
    etag_.clear();
    last_modified_.clear();
    const std::size_t space = line.find(' ');
    // For "HTTP/1.1 206 Partial Content" atoi starts after the first space and stops at the next,
    // giving 206.
    if (space != std::string::npos) status_ = std::atoi(line.c_str() + space + 1);
    return length;
  }
  const std::size_t colon = line.find(':');
  if (colon == std::string::npos) return length;
  const std::string name = line.substr(0, colon);
  std::size_t v = colon + 1;
  while (v < line.size() && (line[v] == ' ' || line[v] == '\t')) ++v;
  const std::string value = line.substr(v);
  if (strcasecmp(name.c_str(), "Content-Length") == 0) {
    char* end = nullptr;
    const long long n = std::strtoll(value.c_str(), &end, 10);
    if (end && *end == '\0' && n >= 0) content_length_ = n;
  } else if (strcasecmp(name.c_str(), "Content-Range") == 0) {
    content_range_ = value;
  } else if (strcasecmp(name.c_str(), "ETag") == 0) {
    // A weak tag may not be used to continue a download.
    if (value.compare(0, 2, "W/") != 0) etag_ = value;
  } else if (strcasecmp(name.c_str(), "Last-Modified") == 0) {
    last_modified_ = value;
  }
  return length;
}

// When it returns false it has already called finish(), so callers only need to stop.
bool Pack_Transfer::begin() {
  begun_ = true;
  result_.status = status_;
  result_.validator = !etag_.empty() ? etag_ : last_modified_;
  if (status_ < 200 || status_ > 299) {
    finish(End::http_error);
    return false;
  }
  // A part is accepted only if it starts at the byte asked for, since its bytes are appended
  // there. Continuing from 1000, "bytes 1000-4999/5000" gives offset 1000 and size 5000.
  if (status_ == 206) {
    int64_t first = 0;
    int64_t total = -1;
    if (request_.resume_from <= 0 || !parse_content_range(content_range_, first, total) ||
        first != request_.resume_from) {
      finish(End::wrong_part, "Content-Range \"" + content_range_ + "\" for byte " +
                                  std::to_string(request_.resume_from) + " on");
      return false;
    }
    offset_ = first;
    result_.size = total;
  } else {
    offset_ = 0;
    result_.restarted = request_.resume_from > 0;
    // In a whole answer Content-Length is the pack's size; in a 206 it would cover just the part,
    // so the total of Content-Range is used there.
    result_.size = content_length_;
  }
  // An unknown size of -1 passes here; body_received() then holds the limit by counting.
  if (result_.size > request_.pack_limit) {
    finish(End::pack_limit, "the answer announces " + std::to_string(result_.size) + " bytes");
    return false;
  }
  // Opened without O_TRUNC, because the bytes already there may be continued.
  fd_ = ::open(request_.part_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    fail_write(errno);
    return false;
  }
  opened_ = true;
  struct stat st {};
  if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) {
    // A file of 1500 bytes continued from 1000 is cut to 1000, so old bytes cannot remain behind
    // the new ones. What is not a regular file is neither cut nor required to seek.
    if ((offset_ == 0 || st.st_size > offset_) && ::ftruncate(fd_, offset_) != 0) {
      fail_write(errno);
      return false;
    }
  }
  if (::lseek(fd_, offset_, SEEK_SET) < 0 && S_ISREG(st.st_mode)) {
    fail_write(errno);
    return false;
  }
  return true;
}

// Returning 0 for a block makes libcurl end the transfer with a write error; finish() has recorded
// the real reason by then.
std::size_t Pack_Transfer::body_received(const char* data, std::size_t length) {
  if (ended_) return 0;
  if (!begun_ && !begin()) return 0;
  if (request_.stopping && request_.stopping()) {
    finish(End::stopped);
    return 0;
  }
  const auto n = static_cast<int64_t>(length);
  // Both limits are checked before writing. With offset_ 1000, 200 received and a block of 100, a
  // pack_limit of 1250 is passed because the file would hold 1300, while fetch_limit weighs only
  // the 300 of this transfer.
  if (offset_ + result_.received + n > request_.pack_limit) {
    finish(End::pack_limit, "more than " + std::to_string(request_.pack_limit) + " bytes came");
    return 0;
  }
  if (result_.received + n > request_.fetch_limit) {
    finish(End::fetch_limit);
    return 0;
  }
  if (!bo::utils::write_all(fd_, data, length)) {
    fail_write(errno);
    return 0;
  }
  // Counted after the write succeeds, so a block that failed halfway is not in part_bytes, and
  // continuing from there cuts its remains off.
  result_.received += n;
  if (request_.progress) request_.progress(offset_ + result_.received, result_.size);
  return length;
}

// libcurl calls this even when no data arrives, so a stop or a stall is noticed without
// body_received(). A result other than 0 aborts the transfer.
int Pack_Transfer::progress(double, double downloaded, double, double) {
  if (request_.stopping && request_.stopping()) {
    finish(End::stopped);
    return 1;
  }
  // The connect time-out covers what comes before the connection stands.
  curl_off_t pretransfer = 0;
  curl_easy_getinfo(handle_, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
  if (pretransfer <= 0) return 0;
  const auto now = Clock::now();
  const auto bytes = static_cast<int64_t>(downloaded);
  if (bytes != last_downloaded_) {
    last_downloaded_ = bytes;
    last_byte_ = now;
    return 0;
  }
  // Waiting for the answer counts as silence too, since the byte count stays at 0. With stall_ms
  // 5000, exactly 5000 ms still passes.
  if (now - last_byte_ > std::chrono::milliseconds(request_.stall_ms)) {
    finish(End::stalled, "no byte for " + std::to_string(request_.stall_ms) + " ms");
    return 1;
  }
  return 0;
}

void Pack_Transfer::run() {
  // The product's servers know their client by its agent.
  std::string headers = std::string("User-Agent: ") + bo::common::WinInet_Http::agent;
  // Continuing from 1000 asks for "bytes=1000-". If the validator no longer matches, If-Range
  // makes the server send the whole pack, which begin() writes from 0.
  if (request_.resume_from > 0) {
    headers += "\r\nRange: bytes=" + std::to_string(request_.resume_from) + "-";
    if (!request_.validator.empty()) headers += "\r\nIf-Range: " + request_.validator;
  }
  set_headers(headers);
  CURLcode rc = apply_request(request_.connect_ms, 0);
  if (rc == CURLE_OK) rc = static_cast<CURLcode>(perform_result());
  // An empty body: nothing came to begin with.
  if (rc == CURLE_OK && !begun_ && !ended_) begin();
  // close() can report a write error that was held back, so it comes before the transfer can be
  // called complete.
  close_part();
  // If the file was never opened, its earlier bytes are untouched and still count.
  result_.part_bytes = opened_ ? offset_ + result_.received : request_.resume_from;
  if (ended_) return;
  if (rc == CURLE_OK) {
    // 3000 bytes of an announced 5000 are a cut. With the size unknown, a clean end of the body
    // has to do as proof.
    if (result_.size >= 0 && result_.part_bytes != result_.size) {
      finish(End::cut, "the body ended early");
    } else {
      finish(End::complete);
    }
    return;
  }
  finish(status_ >= 200 && status_ <= 299 ? End::cut : End::no_answer, curl_easy_strerror(rc));
}

}  // namespace

Pack_Transfer_Result transfer_pack(const Pack_Transfer_Request& request) {
  Pack_Transfer_Result result;
  // Set beforehand so that an exception while the transfer is being built still reports the bytes
  // already there.
  result.part_bytes = request.resume_from;
  try {
    Pack_Transfer transfer(request, result);
    transfer.run();
  } catch (const std::exception& e) {
    result.end = End::no_answer;
    result.detail = e.what();
  }
  return result;
}

const char* pack_transfer_end_text(Pack_Transfer_Result::End end) {
  // Without a default, a compiler can warn of an End that has no text here.
  switch (end) {
    case End::complete: return "complete";
    case End::cut: return "connection cut";
    case End::stalled: return "stalled";
    case End::no_answer: return "no answer";
    case End::http_error: return "not the pack";
    case End::wrong_part: return "a part not asked for";
    case End::pack_limit: return "over effect_pack_max_bytes";
    case End::fetch_limit: return "over effect_pack_offer_max_bytes";
    case End::disk_full: return "disk full";
    case End::write_failed: return "write failed";
    case End::stopped: return "stopped";
  }
  return "";
}

}  // namespace mev::svc::basic
