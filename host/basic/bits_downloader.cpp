/*
 * Fetches one HTTP body on the thread that calls download(). Its loop reads state_, starts a
 * transfer when one is due, lets libcurl run and has finish_transfer() turn the result into the
 * next state. The libcurl callbacks run on that same thread and write the body straight to fd_.
 * held_ is both the size of the partial file and the offset of the next range request, so a write
 * or truncation must change file and counter together. The target path has to be set before
 * download(), while cancel() may come from another thread at any time.
 */
#include "host/basic/bits_downloader.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>

#include "common/fs/atomic_file.h"
#include "common/fs/file_utils.h"
#include "common/log/log_manager.h"
#include "common/net/curl_names.h"
#include "common/net/net_init.h"
#include "host/basic/steady_ms.h"

namespace mev::svc::basic {
namespace {

// Typed long because curl_easy_setopt is variadic and reads this option as a long.
constexpr long k_buffer_bytes = 512 * 1024;

// libcurl's header data has no terminating NUL, so the length is compared first; strncasecmp then
// stays within the bytes received.
bool starts_with_nocase(const char* text, std::size_t length, const char* prefix) {
  const std::size_t n = std::strlen(prefix);
  return length >= n && strncasecmp(text, prefix, n) == 0;
}

// Reads decimal digits from pos and leaves pos at the first character after them. ok is false when
// there is no digit or the number does not fit 64 bits; the value is not to be used then.
uint64_t read_number(const std::string& text, std::size_t& pos, bool& ok) {
  uint64_t value = 0;
  const auto result = std::from_chars(text.data() + pos, text.data() + text.size(), value);
  ok = result.ec == std::errc() && result.ptr != text.data() + pos;
  pos = static_cast<std::size_t>(result.ptr - text.data());
  return value;
}

// Reads at most the first 4096 bytes, and a file that cannot be opened gives an empty text. A
// longer key would therefore never compare equal in open_partial(), and its partial body would be
// dropped at each attempt.
std::string read_small_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string();
  std::string text;
  char block[4096];
  in.read(block, sizeof(block));
  text.assign(block, static_cast<std::size_t>(in.gcount()));
  return text;
}

}  // namespace

// The state of one attempt, handed to the libcurl callbacks as their user pointer.
// start_transfer() creates it and drop_transfer() deletes it, so a retry begins with fresh flags
// while the counters in the job live on.
struct Bits_Downloader::Transfer {
  Bits_Downloader* job = nullptr;
  CURL* easy = nullptr;
  bo::net::Curl_Names names;  // the address's host, looked up before the transfer
  uint64_t offset = 0;        // the range asked for
  long status = 0;
  // Set once the first body bytes have made on_body look at the status; finish_transfer() asks for
  // the status itself when no body came.
  bool checked = false;
  bool range_mismatch = false;
  bool write_failed = false;
  bool refused = false;  // a status that carries no body of ours
  bool have_range = false;
  uint64_t range_start = 0;
  uint64_t range_total = 0;
  // -1 means that the current response named no usable length.
  int64_t content_length = -1;

  // Called once per header line. It only records values; on_body judges them when the first body
  // bytes arrive, after the headers of the final response. Returning the full length tells libcurl
  // to go on.
  static size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    if (starts_with_nocase(data, length, "HTTP/")) {
      // A new response (after a redirect) starts afresh.
      t->have_range = false;
      t->content_length = -1;
    } else if (starts_with_nocase(data, length, "Content-Range:")) {
      // "bytes <first>-<last>/<total>"
      const std::string value(data + 14, length - 14);
      std::size_t pos = value.find("bytes");
      if (pos != std::string::npos) {
        pos += 5;
        while (pos < value.size() && value[pos] == ' ') ++pos;
        bool ok = false;
        t->range_start = read_number(value, pos, ok);
        const std::size_t slash = value.find('/', pos);
        if (ok && slash != std::string::npos) {
          std::size_t total_pos = slash + 1;
          bool total_ok = false;
          t->range_total = read_number(value, total_pos, total_ok);
          t->have_range = total_ok;
        }
      }
    } else if (starts_with_nocase(data, length, "Content-Length:")) {
      std::string value(data + 15, length - 15);
      std::size_t pos = value.find_first_not_of(' ');
      bool ok = false;
      if (pos != std::string::npos) {
        const uint64_t n = read_number(value, pos, ok);
        if (ok) t->content_length = static_cast<int64_t>(n);
      }
    }
    return length;
  }

  // Checks the response once, before its first byte reaches the file, then appends each block.
  // Returning 0 for a block that holds data makes libcurl abort the transfer; the flag set
  // beforehand, or the status, tells finish_transfer() why.
  static size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    Bits_Downloader& job = *t->job;
    const std::size_t length = size * count;
    if (!t->checked) {
      t->checked = true;
      curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &t->status);
      if (t->status == 206) {
        // Appending is only right when the server starts exactly where the held bytes end. If 1000
        // bytes are held and the range starts at 900, 100 bytes would be stored twice.
        if (!t->have_range || t->range_start != t->offset) {
          t->range_mismatch = true;
          return 0;
        }
        job.total_ = t->range_total;
      } else if (t->status == 200) {
        // The server sent the whole body: what was held goes.
        if (t->offset > 0) {
          if (::ftruncate(job.fd_, 0) != 0) {
            t->write_failed = true;
            return 0;
          }
          t->offset = 0;
          job.held_ = 0;
        }
        // 0 stands for an unknown total, which turns off the size check at the end and keeps the
        // reported percentage at 0.
        job.total_ = t->content_length > 0 ? static_cast<uint64_t>(t->content_length) : 0;
      } else {
        t->refused = true;
        return 0;
      }
    }
    if (!bo::utils::write_all(job.fd_, data, length)) {
      t->write_failed = true;
      return 0;
    }
    // The two counters differ after a resume: with 1000 bytes on disk and 500 received, fetched_
    // is 500 and held_ is 1500.
    job.fetched_ += length;
    job.held_ += length;
    // Only body bytes count as progress; connecting and retrying do not push the stall limit back.
    job.last_progress_ms_ = steady_ms();
    job.state_ = State::transferring;
    return length;
  }

  // A non-zero return makes libcurl abort, which ends a cancelled transfer even when no body bytes
  // are arriving.
  static int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(user)->job->cancelled_.load() ? 1 : 0;
  }
};

// libcurl's global set-up has to precede its other calls. multi_ may be null afterwards, which
// download() checks before it begins.
Bits_Downloader::Bits_Downloader(const Options& options) : options_(options) {
  bo::net::global_init();
  multi_ = curl_multi_init();
}

// The easy handle has to leave the multi handle before that is cleaned up, so the transfer goes
// first.
Bits_Downloader::~Bits_Downloader() {
  drop_transfer();
  if (fd_ >= 0) ::close(fd_);
  std::lock_guard<std::mutex> guard(multi_lock_);
  if (multi_) curl_multi_cleanup(multi_);
  multi_ = nullptr;
}

void Bits_Downloader::set_target(const std::string& path) { target_ = path; }

void Bits_Downloader::set_partial(const std::string& path, const std::string& key) {
  partial_ = path;
  partial_key_ = key;
}

void Bits_Downloader::set_progress_callback(Progress_Callback callback) {
  callback_ = std::move(callback);
}

// The flag is set before the wake-up, so the loop finds it when curl_multi_poll returns. Nothing
// clears it again: a cancelled object cannot be used for another download.
void Bits_Downloader::cancel() {
  cancelled_ = true;
  std::lock_guard<std::mutex> guard(multi_lock_);
  if (multi_) curl_multi_wakeup(multi_);
}

bool Bits_Downloader::open_partial() {
  if (target_.empty()) return false;
  if (partial_.empty()) partial_ = target_ + ".part";
  // The key file names what the partial body belongs to; a body of another
  // address or digest is never continued.
  const std::string key_path = partial_ + ".key";
  if (read_small_file(key_path) != partial_key_) {
    ::unlink(partial_.c_str());
    // The old body is removed before the new key is written. In the other order, a stop between
    // the two steps would leave the old body under the new key, and it would be continued.
    if (bo::utils::write_file_atomic(key_path, partial_key_.data(), partial_key_.size()) != 0)
      return false;
  }
  // With O_APPEND each write lands at the current end, so after a truncation to 0 the next block
  // starts at the beginning without a seek.
  fd_ = ::open(partial_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd_ < 0) return false;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return false;
  held_ = static_cast<uint64_t>(st.st_size);
  return true;
}

// Returns false only when libcurl cannot set the transfer up, which ends the job. A failed name
// look-up returns true with the state already set, so the loop decides whether to wait and retry.
bool Bits_Downloader::start_transfer(const std::string& url) {
  if (!multi_) return false;
  auto* t = new Transfer;
  t->job = this;
  t->offset = held_.load();
  const CURLcode looked =
      t->names.look_up(url, options_.connect_timeout_ms, [this] { return cancelled_.load(); });
  if (looked != CURLE_OK) {
    // As a connect that failed: tried again later, or the end when
    // nothing came yet.
    delete t;
    state_ = cancelled_ ? State::cancelled : State::transient_error;
    retry_at_ms_ = steady_ms() + options_.retry_delay_ms;
    return true;
  }
  t->easy = curl_easy_init();
  if (!t->easy) {
    delete t;
    return false;
  }
  CURL* c = t->easy;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "EBO/3.0");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout_ms));
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, k_buffer_bytes);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, t);
  // libcurl calls the progress function only while NOPROGRESS is 0; without this line on_progress
  // would never see a cancel.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Transfer::on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, t);
  bo::net::apply_tls_options(c);
  t->names.apply(c);
  // An open-ended range: 1000 held bytes give "1000-", everything from byte 1000 on. libcurl
  // copies string options, so this local may go out of scope.
  const std::string range = std::to_string(t->offset) + "-";
  if (t->offset > 0) curl_easy_setopt(c, CURLOPT_RANGE, range.c_str());
  if (curl_multi_add_handle(multi_, c) != CURLM_OK) {
    curl_easy_cleanup(c);
    delete t;
    return false;
  }
  transfer_ = t;
  state_ = State::connecting;
  return true;
}

// Does nothing without a transfer, so failure paths may call it freely. The Transfer is deleted
// last because the easy handle holds pointers to it.
void Bits_Downloader::drop_transfer() {
  if (!transfer_) return;
  if (multi_) curl_multi_remove_handle(multi_, transfer_->easy);
  curl_easy_cleanup(transfer_->easy);
  delete transfer_;
  transfer_ = nullptr;
}

// Chooses the next state and then frees the transfer, so transfer_ is null afterwards. A cancel
// wins over a completed body. A body shorter than its total, such as 3000 of 5000 bytes, is a
// transient error, and the retry asks for the rest from byte 3000.
void Bits_Downloader::finish_transfer(int curl_result) {
  Transfer& t = *transfer_;
  if (!t.checked) curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &t.status);
  const bool success_status = t.status == 200 || t.status == 206;
  const uint64_t total = total_.load();
  if (cancelled_) {
    state_ = State::cancelled;
  } else if (curl_result == CURLE_OK && success_status && !t.write_failed &&
             (total == 0 || held_.load() == total)) {
    state_ = State::transferred;
  } else if ((t.status == 416 || t.range_mismatch) && t.offset > 0 && !restarted_after_416_) {
    // The server has no such range of this body: begin again from the start.
    restarted_after_416_ = true;
    if (::ftruncate(fd_, 0) == 0) {
      held_ = 0;
      state_ = State::queued;
    } else {
      state_ = State::error;
    }
  } else if (t.write_failed || t.range_mismatch ||
             (t.status >= 400 && t.status < 500 && t.status != 408 && t.status != 429)) {
    // The 4xx answers 408 and 429 are left out here because they can pass with time; they take the
    // retry branch below, as 5xx answers and broken connections do.
    state_ = State::error;
  } else {
    state_ = State::transient_error;
    retry_at_ms_ = steady_ms() + options_.retry_delay_ms;
  }
  drop_transfer();
}

// Runs only after the size check has passed. The rename puts the whole body in place in one step,
// and the key file goes after it; if the rename fails, body and key both stay.
int Bits_Downloader::complete() {
  ::close(fd_);
  fd_ = -1;
  if (::rename(partial_.c_str(), target_.c_str()) != 0) return -1;
  ::unlink((partial_ + ".key").c_str());
  state_ = State::acknowledged;
  return 0;
}

int Bits_Downloader::download(const std::string& url) {
  auto fail = [this] {
    drop_transfer();
    if (callback_) callback_(2, -1);
    return -1;
  };
  state_ = State::queued;
  fetched_ = 0;
  total_ = 0;
  if (!multi_ || !open_partial()) {
    state_ = State::error;
    return fail();
  }
  last_progress_ms_ = steady_ms();
  int64_t next_poll_ms = steady_ms() + options_.poll_ms;
  for (;;) {
    if (cancelled_) state_ = State::cancelled;
    // One copy serves the tests below. A transient error before any byte arrived in this call
    // fails at once, even when an earlier attempt left a partial body; that body stays on disk for
    // a later download().
    const State state = state_;
    // What a poll of the job decides, looked at whenever the state changed.
    if (state == State::cancelled || state == State::error ||
        (state == State::transient_error && fetched_ == 0))
      return fail();
    if (state == State::transferred) {
      if (callback_) callback_(2, 0);
      return complete();
    }

    const int64_t now = steady_ms();
    if (!transfer_ &&
        (state == State::queued || (state == State::transient_error && now >= retry_at_ms_))) {
      if (!start_transfer(url)) {
        state_ = State::error;
        continue;
      }
    }
    // This also bounds the retries: by default, 900000 ms without a new byte leave room for no
    // more than about 15 waits of 60000 ms.
    if (now - last_progress_ms_ > options_.stall_timeout_ms) {
      bo_log(bo::common::LM_ERROR, "Bits_Downloader::download: no progress for %d ms, %s failed\n",
             options_.stall_timeout_ms, url.c_str());
      state_ = State::error;
      continue;
    }

    // Sleeps until the nearest deadline. At now 5000, with the next poll at 5400 and the last
    // progress at 4900, the choice is min(400, 899901) = 400 ms. The extra 1 makes the strict
    // stall comparison true on waking.
    int64_t wait_ms =
        std::min(next_poll_ms - now, last_progress_ms_ + options_.stall_timeout_ms + 1 - now);
    if (!transfer_ && state_ == State::transient_error)
      wait_ms = std::min(wait_ms, retry_at_ms_ - now);
    // Unlike curl_multi_wait, this call also sleeps when the multi handle holds no transfer, so
    // the retry delay does not become a busy loop. A deadline already past is clamped to 0.
    curl_multi_poll(multi_, nullptr, 0, static_cast<int>(std::max<int64_t>(wait_ms, 0)), nullptr);
    int running = 0;
    curl_multi_perform(multi_, &running);
    int left = 0;
    // The result is passed by value because finish_transfer() removes the handle, after which the
    // message may no longer be read.
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
      if (message->msg == CURLMSG_DONE && transfer_ && message->easy_handle == transfer_->easy)
        finish_transfer(message->data.result);
    }

    if (steady_ms() >= next_poll_ms) {
      // Advanced by one period from the planned time, not from now, so small delays do not add up.
      next_poll_ms += options_.poll_ms;
      const uint64_t total = total_.load();
      if (state_ == State::transferring && callback_)
        callback_(1, total > 0 ? static_cast<int>(held_.load() * 100 / total) : 0);
    }
  }
}

}  // namespace mev::svc::basic
