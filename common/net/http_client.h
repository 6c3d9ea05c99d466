#pragma once
// The small blocking HTTP client of the common library (the host services'
// plain downloads, queries and uploads), on libcurl. One object serves one
// request at a time on the caller's thread; every call opens and closes its
// own transfer.
//
// Beyond the plain form of this client: "https://" addresses are accepted
// and verified (system CAs plus the "ca_file" setting); any status outside
// 2xx, a broken or truncated transfer, a body above max_bytes (announced or
// counted) and a cancelled download are failures; a download to a file
// goes to a temporary name that becomes the file only on success.

#include <atomic>
#include <cstdint>
#include <string>

struct Memory_Buffer;

namespace bo::common {

class Io;

class WinInet_Http {
 public:
  // callback(kind, value, user_data): kind 1 = progress with value the
  // percent received (only while the total is known; a negative answer
  // cancels), kind 2 = finished with value 0.
  using Progress_Callback = int (*)(int kind, int value, void* user_data);

  static constexpr int progress_kind = 1;
  static constexpr int finished_kind = 2;
  static constexpr int chunk_size = 32768;
  // get's result for a download ended by the cancel flag or the callback.
  static constexpr int cancelled = -8;
  // post_form refuses replies larger than this.
  static constexpr int64_t max_form_reply = 10000000;
  static constexpr const char* agent = "EBO/3.0";

  WinInet_Http();
  virtual ~WinInet_Http();
  WinInet_Http(const WinInet_Http&) = delete;
  WinInet_Http& operator=(const WinInet_Http&) = delete;

  // Non-zero values replace the defaults (60 s each). connect bounds the
  // connection set-up; send and receive bound how long a transfer may stay
  // without progress while sending or receiving.
  void set_timeouts(int connect_ms, int send_ms, int receive_ms);
  void set_progress_callback(Progress_Callback callback, void* user_data);
  // The file that a GET without a stream writes to.
  void set_save_path(const std::wstring& path);
  const std::wstring& save_path() const { return save_path_; }
  const std::wstring& local_path() const { return local_path_; }

  // Further settings of downloads (get).
  //
  // A proxy for every GET while host is not empty: host + ":" + port, with
  // the user name and password when the user name is not empty.
  void set_proxy(const std::wstring& host, int port, const std::wstring& user,
                 const std::wstring& password);
  // Pause sleep_ms after each read of a body, reading chunk bytes at a time
  // (at most chunk_size; 0 or less keeps chunk_size).
  void set_read_pacing(int sleep_ms, int chunk);
  int read_sleep_ms() const { return read_sleep_ms_; }
  int read_chunk() const { return read_chunk_; }
  // Whether a GET may be answered from a local cache. This client keeps no
  // cache, so every GET reaches the server either way; the flag is kept.
  void set_allow_cache(bool allow) { allow_cache_ = allow; }
  bool allow_cache() const { return allow_cache_; }
  // After each read of a body whose length is announced, calls
  // post(window, message, wparam, percent received); a null post stops it.
  using Window_Poster = void (*)(void* window, unsigned message, std::intptr_t wparam,
                                 std::intptr_t percent);
  void set_progress_window(Window_Poster post, void* window, unsigned message,
                           std::intptr_t wparam);
  // Deletes a stored cookie of url. This client keeps no cookies between
  // requests (each starts without any), so there is never one to delete:
  // true.
  bool expire_cookie(const std::wstring& url, const std::wstring& cookie);

  // "http://host[:port]/path" (or "https://"): true when host and path are
  // both non-empty. The port defaults to 80 (443 for https).
  static bool parse_url(const std::wstring& url, std::wstring& host, int& port, std::wstring& path);
  static bool parse_url(const std::wstring& url, std::wstring& host, int& port, std::wstring& path,
                        bool& https);

  // GET: the body goes to stream when given, else to the local file.
  // 0 on success, cancelled when stopped by the flag or the callback, -1
  // on any other failure. On failure the local file is left untouched and
  // the stream goes back to where it was (a memory stream is cut back).
  int get(const std::wstring& url, Io* stream, int64_t max_bytes);
  // POST with "Content-Type: text/xml": 1 when the server took it (2xx), -1 otherwise.
  int post_xml(const std::wstring& url, const char* bytes, int length);
  // POST with "Content-Type: application/x-www-form-urlencoded": the body
  // of a 2xx reply with a Content-Length of at most max_form_reply goes
  // into reply (a new block of length + 64 bytes, the body then a NUL), the
  // raw reply headers into raw_headers (CR LF lines). 1 on success, else -1.
  int post_form(const std::wstring& url, const char* bytes, int length, Memory_Buffer* reply,
                std::wstring& raw_headers);

  // The raw headers (CR LF lines) of the last reply; empty after close().
  std::wstring raw_headers() const;
  // Forgets the last reply's headers; 0.
  int close();

  // Set from another thread to end a running download early.
  void cancel() { cancel_ = true; }
  void reset_cancel() { cancel_ = false; }
  bool cancel_requested() const { return cancel_; }

  // The "Date" header of the last completed GET, and that date in seconds
  // since 1970 (0 until a GET gave a date that parses).
  const std::string& server_date() const { return server_date_; }
  int64_t server_time() const { return server_time_; }

  // Of the last request: the HTTP status (0 when none arrived), bytes
  // received, the announced total (-1 when none), and the start of the
  // body of a failed reply (for the log).
  int status() const { return status_; }
  int64_t received() const { return received_; }
  int64_t total() const { return total_; }
  const std::string& error_body() const { return error_body_; }

  struct Transfer;

 private:
  int post(const std::wstring& url, const char* bytes, int length, const char* content_type,
           std::string* reply_body, bool need_length);
  // Clears the status, sizes, headers and error body of the last request.
  void forget_last_reply();
  // Runs the transfer set up on t.curl with t's callbacks and keeps the
  // reply's status, sizes, headers and error body; true when it ended well
  // with a 2xx status and the body was accepted and stored.
  bool perform(Transfer& t);

  std::wstring local_path_;
  std::wstring save_path_ = L"./";
  int connect_timeout_ms_ = 0;
  int send_timeout_ms_ = 0;
  int receive_timeout_ms_ = 0;
  int64_t received_ = 0;
  int64_t total_ = 0;
  Progress_Callback callback_ = nullptr;
  void* user_data_ = nullptr;
  std::atomic<bool> cancel_{false};
  std::string server_date_;
  int64_t server_time_ = 0;
  std::string raw_headers_;
  std::string error_body_;
  int status_ = 0;
  std::string proxy_;  // "host:port", empty for none
  std::string proxy_user_;
  std::string proxy_password_;
  int read_sleep_ms_ = 0;
  int read_chunk_ = chunk_size;
  bool allow_cache_ = false;
  Window_Poster post_ = nullptr;
  void* window_ = nullptr;
  unsigned window_message_ = 0;
  std::intptr_t window_wparam_ = 0;
};

}  // namespace bo::common
