/*
 * Performs blocking HTTP and HTTPS requests through libcurl: downloads into a stream or a file,
 * and posts with an optional reply text. get() and post() parse the address, make a fresh curl
 * handle, fill a Transfer with the settings stored by the setters and hand it to perform(). That
 * looks the name up first, then runs the transfer, during which libcurl calls back into the same
 * Transfer for headers, body and progress. The callbacks record why they stopped (cancelled,
 * refused, write failed), and perform() copies status, sizes and headers into the object, where
 * they stay until the next request begins.
 */
#include "common/net/http_client.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <stdio.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <charconv>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <random>
#include <thread>

#include "common/fs/file_utils.h"
#include "common/io/io.h"
#include "common/io/memory_buffer.h"
#include "common/io/memory_io.h"
#include "common/net/curl_names.h"
#include "common/net/net_init.h"
#include "common/net/watched_transfer.h"
#include "common/text/text_convert.h"

namespace bo::common {

namespace {

// Used in place of any time-out that was set to zero or less.
constexpr int default_timeout_ms = 60000;
constexpr std::size_t error_body_limit = 4096;

// Deleters that let unique_ptr free libcurl's handles and lists on every early return.
struct Curl_Cleanup {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct Slist_Free {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Curl_Ptr = std::unique_ptr<CURL, Curl_Cleanup>;
using Slist_Ptr = std::unique_ptr<curl_slist, Slist_Free>;

bool is_2xx(long status) { return status >= 200 && status <= 299; }

// A fresh "<target>.part-XXXXXX" for a download, made the way any new file
// of the user is (0666 less the umask), since the finished download becomes
// the user's file under the target's name. The descriptor, or -1.
int create_part_file(const std::string& target, std::string& temp) {
  // The array holds 62 letters and digits plus the closing zero, so its size is 63. The
  // distribution includes both ends, which makes 63 - 2 = 61 the last valid index.
  static const char k_letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof(k_letters) - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = target + ".part-";
    for (int i = 0; i < 6; ++i) temp += k_letters[pick(random)];
    // O_EXCL makes the call fail when the name is taken, so an existing file or link is never
    // opened or overwritten.
    const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    // Another name is tried only when this one was taken. Any other error, such as a missing
    // directory, would meet every name alike and is returned at once with errno set.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Maps each byte to the character of the same number, so byte 0xE9 becomes U+00E9. It can't fail,
// whatever bytes a server puts in its headers.
std::wstring widen_latin1(const std::string& bytes) {
  std::wstring out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) out.push_back(static_cast<wchar_t>(c));
  return out;
}

// The value of the first header line named name in raw CR LF lines.
std::string header_value(const std::string& raw, const char* name) {
  // A line matches when the colon stands directly after the name, compared without regard to case.
  // The length test comes first so that the colon is looked for within this line; blanks and tabs
  // around the value are dropped.
  std::size_t name_len = std::strlen(name);
  std::size_t pos = 0;
  while (pos < raw.size()) {
    std::size_t end = raw.find("\r\n", pos);
    if (end == std::string::npos) end = raw.size();
    if (end - pos > name_len && raw[pos + name_len] == ':' &&
        strncasecmp(raw.c_str() + pos, name, name_len) == 0) {
      std::size_t v = pos + name_len + 1;
      while (v < end && (raw[v] == ' ' || raw[v] == '\t')) ++v;
      std::size_t e = end;
      while (e > v && (raw[e - 1] == ' ' || raw[e - 1] == '\t')) --e;
      return raw.substr(v, e - v);
    }
    // For a last line without CR LF this lands beyond the end of raw, which ends the loop.
    pos = end + 2;
  }
  return "";
}

}  // namespace

// The state of one transfer, shared with libcurl's callbacks.
struct WinInet_Http::Transfer {
  // Where accepted body bytes go: nowhere, to the caller's stream, to the descriptor of the part
  // file, or onto a string. Each choice needs its matching field below set before the transfer
  // starts.
  enum class Sink { discard, stream, file, text };

  CURL* curl = nullptr;
  Sink sink = Sink::discard;
  // Borrowed from the caller, who must keep it alive until the request returns.
  Io* stream = nullptr;
  Memory_Io* memory = nullptr;  // the stream, when it is a memory stream
  int64_t room_end = 0;         // the memory stream has room up to here
  int fd = -1;
  std::string* text = nullptr;
  int64_t text_limit = 0;  // for Sink::text: larger bodies fail

  // 0 means no limit.
  int64_t max_bytes = 0;
  bool need_length = false;  // a reply without Content-Length fails

  Progress_Callback callback = nullptr;
  void* user_data = nullptr;
  // Read repeatedly during the request, so another thread can end it by setting the flag.
  const std::atomic<bool>* cancel_flag = nullptr;

  int read_sleep_ms = 0;
  Window_Poster post = nullptr;
  void* window = nullptr;
  unsigned window_message = 0;
  std::intptr_t window_wparam = 0;

  int send_ms = default_timeout_ms;
  int receive_ms = default_timeout_ms;

  // Where the transfer goes: the address, or the proxy when there is one
  // (which then looks the address up itself), looked up within connect_ms.
  std::string url;
  std::string proxy;
  int connect_ms = default_timeout_ms;
  bo::net::Curl_Names names;

  bool head_read = false;
  long status = 0;
  // The announced Content-Length, or -1 when the reply gave none. Progress is reported only from 1
  // upwards, which also keeps the percentage from dividing by zero.
  int64_t total = -1;
  int64_t received = 0;
  std::string headers;
  std::string error_body;

  // Tells get() to return its cancelled code instead of -1.
  bool cancelled = false;
  bool refused = false;  // status, size or length not acceptable
  bool write_failed = false;
  bool stalled = false;

  bool activity_started = false;
  curl_off_t last_dl = -1;
  curl_off_t last_ul = -1;
  std::chrono::steady_clock::time_point last_activity;

  // Judges the final reply once, from its status and announced length. on_body calls it at the
  // first body bytes, when the headers are complete, and perform() calls it again after the
  // transfer for replies that had no body.
  void read_head() {
    if (head_read) return;
    head_read = true;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (!is_2xx(status)) {
      refused = true;
      return;
    }
    total = length >= 0 ? static_cast<int64_t>(length) : -1;
    // An announced length over the limit is refused here, before a byte is stored. Without an
    // announcement, on_body enforces the limit as bytes arrive.
    if (max_bytes > 0 && total > max_bytes) refused = true;
    if (need_length && (total < 0 || total > text_limit)) refused = true;
  }

  // A memory stream that is appended to grows in large steps (first to the
  // announced length, within a cap), not a little at every write.
  void grow_memory(std::size_t len) {
    // Growing ahead makes sense only when writing at the end; a stream positioned inside its
    // existing data is left alone.
    if (!memory || memory->tell() != memory->size()) return;
    int64_t pos = memory->tell();
    int64_t needed = pos + static_cast<int64_t>(len);
    if (needed <= room_end) return;
    constexpr int64_t first_cap = 64 << 20;
    // Room for as much again as is already there, at least 64 KiB: at position 1 MiB the new end
    // is 2 MiB, so the number of enlargements stays small for a long body.
    int64_t want = std::max(needed, pos + std::max<int64_t>(pos, 65536));
    // For the first chunk the announced length decides: 10 MiB announced reserves 10 MiB, while
    // 200 MiB reserves 64 MiB, so a false header can't claim a huge block up front.
    if (total > 0 && received == 0) want = std::max(needed, pos + std::min(total, first_cap));
    want = std::min<int64_t>(want, INT_MAX - 1);
    // When the cap lies below what this chunk needs, nothing is reserved and the write itself must
    // succeed or fail.
    if (want >= needed && memory->truncate(want)) room_end = want;
  }

  bool deliver(const char* data, std::size_t len) {
    switch (sink) {
      case Sink::discard: return true;
      case Sink::text: text->append(data, len); return true;
      case Sink::file: return bo::utils::write_all(fd, data, len);
      case Sink::stream:
        grow_memory(len);
        while (len > 0) {
          // The stream's write takes an int count, so a larger block is passed on in pieces that
          // fit.
          int piece = static_cast<int>(std::min<std::size_t>(len, INT_MAX / 2));
          if (stream->write(data, piece) != piece) return false;
          data += piece;
          len -= static_cast<std::size_t>(piece);
        }
        return true;
    }
    return false;
  }

  // libcurl's write callback. Returning any number other than len makes libcurl abort the
  // transfer, so each return of 0 below first sets the flag that tells perform() the reason.
  static size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    std::size_t len = size * count;
    t.read_head();
    if (!is_2xx(t.status)) {
      // Kept for the log only; the reply is a failure.
      std::size_t room = error_body_limit - std::min(error_body_limit, t.error_body.size());
      t.error_body.append(data, std::min(room, len));
      // Ends the transfer once the kept text is full. With 4000 bytes kept and 200 arriving, 96
      // are added to reach 4096 and the 0 stops the rest from being downloaded.
      return room >= len ? len : 0;
    }
    if (t.refused) return 0;
    // Tested before the bytes are delivered, so the sink never receives more than the limit: with
    // a limit of 1000 and 900 received, a chunk of 200 is refused whole.
    if (t.max_bytes > 0 && t.received + static_cast<int64_t>(len) > t.max_bytes) {
      t.refused = true;
      return 0;
    }
    if (t.sink == Sink::text && t.received + static_cast<int64_t>(len) > t.text_limit) {
      t.refused = true;
      return 0;
    }
    if (!t.deliver(data, len)) {
      t.write_failed = true;
      return 0;
    }
    t.received += static_cast<int64_t>(len);
    if (t.total >= 1 && t.callback) {
      // Counts the chunk just stored: 512 of 2048 bytes gives 25. A negative answer from the
      // callback cancels the download.
      int percent = static_cast<int>(t.received * 100 / t.total);
      if (t.callback(progress_kind, percent, t.user_data) < 0) {
        t.cancelled = true;
        return 0;
      }
    }
    if (t.total >= 1 && t.post) {
      t.post(t.window, t.window_message, t.window_wparam,
             static_cast<std::intptr_t>(t.received * 100 / t.total));
    }
    // Sleeping inside the callback holds up reading and so slows the download: chunks of 4096
    // bytes with 10 ms sleeps give at most about 400 KB a second. The cancel flag is read
    // afterwards, so a cancel made during the sleep counts at once.
    if (t.read_sleep_ms > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(t.read_sleep_ms));
    }
    if (t.cancel_flag && *t.cancel_flag) {
      t.cancelled = true;
      return 0;
    }
    return len;
  }

  // libcurl calls this once for each header line, the status line included.
  static size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    std::size_t len = size * count;
    // Each reply (redirects, interim replies) starts afresh.
    if (len >= 5 && std::memcmp(data, "HTTP/", 5) == 0) t.headers.clear();
    // Lines that would take the kept headers beyond 1 MiB are left out, but len is still returned
    // so that the transfer goes on.
    if (t.headers.size() + len <= 1 << 20) t.headers.append(data, len);
    return len;
  }

  // Ends the transfer, by returning 1, on a cancel or when no byte has moved either way for too
  // long. The limit is thus on silence, not on total time: a slow transfer that keeps moving may
  // last as long as it needs.
  static int on_progress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t ultotal,
                         curl_off_t ulnow) {
    auto& t = *static_cast<Transfer*>(user);
    if (t.cancel_flag && *t.cancel_flag) {
      t.cancelled = true;
      return 1;
    }
    auto now = std::chrono::steady_clock::now();
    // The connect time-out covers everything before the connection stands.
    curl_off_t pretransfer = 0;
    // libcurl reports 0 here until the connection is ready for the request, so the silence clock
    // starts only after that.
    curl_easy_getinfo(t.curl, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    if (pretransfer <= 0) return 0;
    if (!t.activity_started || dlnow != t.last_dl || ulnow != t.last_ul) {
      t.activity_started = true;
      t.last_dl = dlnow;
      t.last_ul = ulnow;
      t.last_activity = now;
      return 0;
    }
    // While part of the request body is still unsent the send time-out applies; afterwards, or
    // with no body, the receive time-out does.
    int limit_ms = (ultotal > 0 && ulnow < ultotal) ? t.send_ms : t.receive_ms;
    if (now - t.last_activity > std::chrono::milliseconds(limit_ms)) {
      t.stalled = true;
      return 1;
    }
    return 0;
  }
};

namespace {

// A handle with the options every request of this client carries.
Curl_Ptr make_handle(const std::string& url, bool https, int connect_ms) {
  if (!bo::net::global_init()) return nullptr;
  Curl_Ptr curl(curl_easy_init());
  if (!curl) return nullptr;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_USERAGENT, WinInet_Http::agent);
  // Keeps libcurl from using signals for its time-outs, which would be unsafe in a program with
  // several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  // An https request never continues over plain http.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_ms));
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, static_cast<long>(WinInet_Http::chunk_size));
  bo::net::apply_tls_options(c);
  return curl;
}

std::string build_url(const std::wstring& host, int port, const std::wstring& path, bool https) {
  std::string out = https ? "https://" : "http://";
  out += to_utf8_string(host);
  out += ":" + std::to_string(port);
  out += to_utf8_string(path);
  return out;
}

}  // namespace

WinInet_Http::WinInet_Http() = default;

WinInet_Http::~WinInet_Http() { close(); }

// Values of zero or less select the default of 60 seconds when a request starts.
void WinInet_Http::set_timeouts(int connect_ms, int send_ms, int receive_ms) {
  connect_timeout_ms_ = connect_ms;
  send_timeout_ms_ = send_ms;
  receive_timeout_ms_ = receive_ms;
}

void WinInet_Http::set_progress_callback(Progress_Callback callback, void* user_data) {
  callback_ = callback;
  user_data_ = user_data;
}

void WinInet_Http::set_save_path(const std::wstring& path) { save_path_ = path; }

void WinInet_Http::set_proxy(const std::wstring& host, int port, const std::wstring& user,
                             const std::wstring& password) {
  // An empty host removes the proxy, so later downloads connect directly.
  proxy_ = host.empty() ? std::string() : to_utf8_string(host) + ":" + std::to_string(port);
  proxy_user_ = to_utf8_string(user);
  proxy_password_ = to_utf8_string(password);
}

void WinInet_Http::set_read_pacing(int sleep_ms, int chunk) {
  read_sleep_ms_ = std::max(sleep_ms, 0);
  // The chunk becomes libcurl's receive buffer size in get(); it can be made smaller than
  // chunk_size but not larger.
  read_chunk_ = chunk <= 0 ? chunk_size : std::min(chunk, chunk_size);
}

void WinInet_Http::set_progress_window(Window_Poster post, void* window, unsigned message,
                                       std::intptr_t wparam) {
  post_ = post;
  window_ = window;
  window_message_ = message;
  window_wparam_ = wparam;
}

bool WinInet_Http::expire_cookie(const std::wstring&, const std::wstring&) { return true; }

bool WinInet_Http::parse_url(const std::wstring& url, std::wstring& host, int& port,
                             std::wstring& path) {
  bool https = false;
  return parse_url(url, host, port, path, https);
}

bool WinInet_Http::parse_url(const std::wstring& url, std::wstring& host, int& port,
                             std::wstring& path, bool& https) {
  port = 80;
  https = false;
  std::wstring rest;
  if (url.rfind(L"http://", 0) == 0) {
    rest = url.substr(7);
  } else if (url.rfind(L"https://", 0) == 0) {
    rest = url.substr(8);
    https = true;
    port = 443;
  } else {
    return false;
  }
  std::size_t slash = rest.find(L'/');
  if (slash == std::wstring::npos) return false;
  host = rest.substr(0, slash);
  path = rest.substr(slash);
  // "[v6]:port" keeps its brackets; otherwise the text after the last ":".
  std::size_t colon = host.rfind(L':');
  std::size_t bracket = host.rfind(L']');
  // In "[::1]" the last colon stands before the bracket and belongs to the address, so the
  // scheme's port stays. In "[::1]:81" it comes after it and starts the port.
  if (colon != std::wstring::npos && (bracket == std::wstring::npos || colon > bracket)) {
    std::string digits = to_utf8_string(host.substr(colon + 1));
    int value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The digits must be used up completely, which rejects "host:" and "host:80x" as well as ports
    // outside 1 to 65535.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || value < 1 ||
        value > 65535) {
      return false;
    }
    port = value;
    host = host.substr(0, colon);
  }
  return !host.empty() && !path.empty();
}

// Called first by get() and post(), so that a request failing before its transfer doesn't show the
// figures of the one before. The server's date and time are kept.
void WinInet_Http::forget_last_reply() {
  status_ = 0;
  received_ = 0;
  total_ = 0;
  error_body_.clear();
  raw_headers_.clear();
}

// Runs a prepared transfer and stores its outcome in the object. True means a complete 2xx reply
// that no check refused and whose bytes were all stored.
bool WinInet_Http::perform(Transfer& t) {
  CURL* c = t.curl;
  // With a proxy it is the proxy's name that has to be found, so its host and port are dressed as
  // an address for the lookup. The cancel flag is asked during the lookup too.
  const CURLcode looked =
      t.names.look_up(t.proxy.empty() ? t.url : "http://" + t.proxy, t.connect_ms,
                      [&t] { return t.cancel_flag && t.cancel_flag->load(); });
  if (looked != CURLE_OK) {
    t.cancelled = looked == CURLE_ABORTED_BY_CALLBACK;
    return false;
  }
  // Hands the looked-up names to the handle, so it must come after the lookup and before the
  // transfer.
  t.names.apply(c);
  // The callbacks receive a plain pointer to t, which must therefore stay in place until the
  // transfer has returned.
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Transfer::on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);

  // The progress check is asked while the transfer waits too, so that a
  // cancel ends it at once.
  bo::net::Watched_Transfer transfer;
  const CURLcode rc = transfer.perform(c, [&t](curl_off_t download_total, curl_off_t downloaded,
                                               curl_off_t upload_total, curl_off_t uploaded) {
    return Transfer::on_progress(&t, download_total, downloaded, upload_total, uploaded);
  });
  t.read_head();
  status_ = static_cast<int>(t.status);
  received_ = t.received;
  total_ = t.total;
  raw_headers_ = t.headers;
  error_body_ = t.error_body;
  // CURLE_OK alone isn't enough: a 404 whose short body arrived whole also ends with it.
  return rc == CURLE_OK && is_2xx(t.status) && !t.refused && !t.cancelled && !t.write_failed;
}

// Downloads url into stream, or into the file at local_path_ when stream is null. Returns 0, the
// cancelled code after a cancel, or -1 for every other failure.
int WinInet_Http::get(const std::wstring& url, Io* stream, int64_t max_bytes) {
  forget_last_reply();

  std::wstring host, path;
  int port = 0;
  bool https = false;
  if (!parse_url(url, host, port, path, https)) return -1;
  const std::string address = build_url(host, port, path, https);
  const int connect_ms = connect_timeout_ms_ > 0 ? connect_timeout_ms_ : default_timeout_ms;
  Curl_Ptr curl = make_handle(address, https, connect_ms);
  if (!curl) return -1;
  if (local_path_.empty()) local_path_ = save_path_;

  Transfer t;
  t.curl = curl.get();
  t.url = address;
  t.proxy = proxy_;
  t.connect_ms = connect_ms;
  t.max_bytes = max_bytes;
  t.callback = callback_;
  t.user_data = user_data_;
  t.cancel_flag = &cancel_;
  if (send_timeout_ms_ > 0) t.send_ms = send_timeout_ms_;
  if (receive_timeout_ms_ > 0) t.receive_ms = receive_timeout_ms_;
  t.read_sleep_ms = read_sleep_ms_;
  t.post = post_;
  t.window = window_;
  t.window_message = window_message_;
  t.window_wparam = window_wparam_;

  // The body goes to the stream, or to a temporary file beside the target
  // that replaces it only when the whole body arrived.
  int64_t stream_start = 0;
  std::string target, temp;
  if (stream) {
    t.sink = Transfer::Sink::stream;
    t.stream = stream;
    // The body is written from the stream's current position, which is remembered so that a
    // failure can return to it.
    stream_start = stream->tell();
    // Null for other kinds of stream, which switches growing ahead off.
    t.memory = dynamic_cast<Memory_Io*>(stream);
    t.room_end = stream_start;
  } else {
    target = to_utf8_string(local_path_);
    if (target.empty()) return -1;
    t.fd = create_part_file(target, temp);
    if (t.fd < 0) return -1;
    t.sink = Transfer::Sink::file;
  }

  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  // Replaces the size set in make_handle by the one chosen for pacing.
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, static_cast<long>(read_chunk_));
  if (!proxy_.empty()) {
    curl_easy_setopt(c, CURLOPT_PROXY, proxy_.c_str());
    // The proxy set here is meant for this request, whatever no_proxy says.
    curl_easy_setopt(c, CURLOPT_NOPROXY, "");
    if (!proxy_user_.empty()) {
      curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, proxy_user_.c_str());
      curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, proxy_password_.c_str());
    }
  }

  bool ok = perform(t);
  if (t.fd >= 0) {
    // A delayed write error can surface at close, so its result is checked before the part file
    // may replace the target.
    if (::close(t.fd) != 0) ok = false;
    t.fd = -1;
    // Both names are in the same directory, so the rename swaps the file in one step: the target
    // holds either its old content or the whole new body.
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) ok = false;
    if (!ok) ::unlink(temp.c_str());
  }
  if (!ok) {
    // Nothing of a failed body stays in the caller's stream.
    if (stream) {
      if (auto* memory = dynamic_cast<Memory_Io*>(stream)) {
        memory->truncate(stream_start);
      } else {
        stream->seek(stream_start, Io::seek_begin);
      }
    }
    return t.cancelled ? cancelled : -1;
  }

  // Without an announced length the total becomes the number of bytes that arrived.
  if (total_ < 0) total_ = received_;
  if (callback_) callback_(finished_kind, 0, user_data_);

  std::string date = header_value(raw_headers_, "Date");
  if (!date.empty() && date.size() <= 128) {
    server_date_ = date;
    // curl_getdate gives -1 for text it can't read; the earlier server_time_ then stays, though
    // server_date_ already holds the new text.
    time_t seconds = curl_getdate(date.c_str(), nullptr);
    if (seconds != -1) server_time_ = static_cast<int64_t>(seconds);
  }
  return 0;
}

// Sends the bytes as the request body and returns 1 on success or -1 on any failure, a cancel
// included. A reply_body collects up to max_form_reply bytes; without one the reply is read and
// dropped.
int WinInet_Http::post(const std::wstring& url, const char* bytes, int length,
                       const char* content_type, std::string* reply_body, bool need_length) {
  forget_last_reply();
  if (length < 0 || (length > 0 && !bytes)) return -1;

  std::wstring host, path;
  int port = 0;
  bool https = false;
  if (!parse_url(url, host, port, path, https)) return -1;
  const std::string address = build_url(host, port, path, https);
  const int connect_ms = connect_timeout_ms_ > 0 ? connect_timeout_ms_ : default_timeout_ms;
  Curl_Ptr curl = make_handle(address, https, connect_ms);
  if (!curl) return -1;

  Transfer t;
  t.curl = curl.get();
  t.url = address;
  t.connect_ms = connect_ms;
  t.cancel_flag = &cancel_;
  if (send_timeout_ms_ > 0) t.send_ms = send_timeout_ms_;
  if (receive_timeout_ms_ > 0) t.receive_ms = receive_timeout_ms_;
  if (reply_body) {
    t.sink = Transfer::Sink::text;
    t.text = reply_body;
    t.text_limit = max_form_reply;
    t.need_length = need_length;
  }

  Slist_Ptr headers(curl_slist_append(nullptr, content_type));
  // The body goes at once, without waiting for "100 Continue".
  if (headers) headers.reset(curl_slist_append(headers.release(), "Expect:"));
  if (!headers) return -1;

  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  // libcurl doesn't copy the body, so bytes must stay valid until perform() returns. An empty body
  // passes "" because a null pointer would make libcurl ask its read callback for the data.
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, length > 0 ? bytes : "");
  // The explicit size allows zero bytes within the body, which would otherwise end it.
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(length));
  // libcurl keeps only the pointer, so the list has to outlive the transfer.
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

  bool ok = perform(t);
  if (ok && need_length && t.received != t.total) ok = false;
  return ok ? 1 : -1;
}

int WinInet_Http::post_xml(const std::wstring& url, const char* bytes, int length) {
  return post(url, bytes, length, "Content-Type: text/xml", nullptr, false);
}

// Posts a form and copies the reply into the buffer. The reply must announce its length;
// raw_headers is filled only on success.
int WinInet_Http::post_form(const std::wstring& url, const char* bytes, int length,
                            Memory_Buffer* reply, std::wstring& raw_headers) {
  std::string body;
  int rc = post(url, bytes, length, "Content-Type: application/x-www-form-urlencoded", &body, true);
  if (rc != 1 || !reply) return -1;
  uint32_t size = static_cast<uint32_t>(body.size());
  // Asks for 64 bytes more than the body, which leaves room for the closing zero. The capacity
  // test below shows whether the memory was really obtained.
  reply->assign(nullptr, size + 64, 1);
  if (reply->capacity < size + 64) return -1;
  if (size > 0) std::memcpy(reply->begin, body.data(), size);
  // The end marks the last body byte's successor; the zero written there closes the text but isn't
  // counted in it.
  reply->end = reply->begin + size;
  *reply->end = '\0';
  raw_headers = widen_latin1(raw_headers_);
  return 1;
}

std::wstring WinInet_Http::raw_headers() const { return widen_latin1(raw_headers_); }

// Each request frees its own curl handle, so no connection is left to end here; only the stored
// headers are dropped.
int WinInet_Http::close() {
  raw_headers_.clear();
  return 0;
}

}  // namespace bo::common
