#include "common/log/log_manager.h"

#include <errno.h>
#include <fcntl.h>
#include <locale.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

namespace bo::common {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t FORMAT_BUFFER = 2048;

const char* level_name(int level) {
  // The modifier bits say where the line goes, not what it is.
  switch (level & ~(LM_NO_PREFIX | LM_STDOUT_ONLY)) {
    case LM_DEBUG: return "debg";
    case LM_INFO: return "info";
    case LM_WARNING: return "warn";
    case LM_ERROR: return "erro";
    default: return "unkown";
  }
}

// Formats numbers the same whatever locale the process (or Qt) has set.
class C_Numbers {
 public:
  C_Numbers() {
    static locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
    if (c_locale) previous_ = uselocale(c_locale);
  }
  ~C_Numbers() {
    if (previous_) uselocale(previous_);
  }
  C_Numbers(const C_Numbers&) = delete;
  C_Numbers& operator=(const C_Numbers&) = delete;

 private:
  locale_t previous_{};
};

void write_to(std::FILE* stream, const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
}

// The whole text, unless the descriptor fails.
bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::atomic<Log_Manager*> g_current{nullptr};
std::mutex g_install_lock;
bool g_current_owned = false;

// Never destroyed: destructors that run at exit may still log.
Log_Manager* default_log() {
  static Log_Manager* const log = new Log_Manager();
  return log;
}

}  // namespace

Log_Manager::Log_Manager() = default;

Log_Manager::~Log_Manager() {
  // A log destroyed while still installed must not stay reachable.
  {
    std::lock_guard<std::mutex> guard(g_install_lock);
    Log_Manager* self = this;
    if (g_current.compare_exchange_strong(self, nullptr)) g_current_owned = false;
  }
  std::lock_guard<std::mutex> guard(write_lock_);
  close_file_locked();
}

int Log_Manager::init(std::intptr_t, std::intptr_t) {
  if (state() != FINISHED) return 0;
  set_state(INITIALIZING);
  set_name("log");
  if (!path_.empty() && (sinks_ & FILE)) open_file();
  set_state(INITIALIZED);
  return 0;
}

int Log_Manager::fini() {
  io_service_ = nullptr;
  close_file();
  // A later init opens the file again.
  set_state(FINISHED);
  return 0;
}

int Log_Manager::nop() { return 0; }

int Log_Manager::log(int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = vlog(level, format, args);
  va_end(args);
  return result;
}

int Log_Manager::vlog(int level, const char* format, va_list args) {
  if ((level & mask_) == 0) return -1;
  if (!format) return -1;

  std::string line;
  if (options_ != 0 && !(level & LM_NO_PREFIX)) line = prefix(level);

  va_list again;
  va_copy(again, args);
  int length = 0;
  {
    C_Numbers c_numbers;
    char buffer[FORMAT_BUFFER];
    length = std::vsnprintf(buffer, sizeof(buffer), format, args);
    if (length >= 0 && static_cast<std::size_t>(length) < sizeof(buffer)) {
      line.append(buffer, static_cast<std::size_t>(length));
    } else if (length >= 0) {
      std::size_t at = line.size();
      line.resize(at + static_cast<std::size_t>(length) + 1);
      std::vsnprintf(line.data() + at, static_cast<std::size_t>(length) + 1, format, again);
      line.resize(at + static_cast<std::size_t>(length));
    }
  }
  va_end(again);
  if (length < 0) return -1;

  boost::asio::io_context* io = io_service_.load();
  // A stopped I/O service would never run the write: write here instead.
  if ((sinks_ & ASYNC) && io && !io->stopped()) {
    try {
      boost::asio::post(*io, [this, line, level] { write(line, level); });
      return 0;
    } catch (...) {
      // Could not queue the line; it is written on this thread below.
    }
  }
  write(line, level);
  return 0;
}

std::string Log_Manager::prefix(int level) const {
  int options = options_;
  std::string text = "[";
  bool any = false;
  if (options & OPT_LEVEL) {
    text += level_name(level);
    any = true;
  }
  if (options & OPT_TIME) {
    if (any) text += ' ';
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    char stamp[64];
    std::snprintf(stamp, sizeof(stamp), "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    text += stamp;
    any = true;
  }
  if (options & OPT_THREAD) {
    if (any) text += ' ';
    char id[16];
    // One system call per thread, not per line.
    thread_local const long tid = static_cast<long>(gettid());
    auto [end, ec] = std::to_chars(id, id + sizeof(id), tid);
    text.append(id, end);
  }
  text += "] ";
  return text;
}

void Log_Manager::set_io_service(boost::asio::io_context* io) { io_service_ = io; }

void Log_Manager::set_path(const std::string& utf8_path) {
  std::lock_guard<std::mutex> guard(write_lock_);
  path_ = utf8_path;
}

int Log_Manager::open_file() {
  std::lock_guard<std::mutex> guard(write_lock_);
  return open_file_locked();
}

int Log_Manager::close_file() {
  std::lock_guard<std::mutex> guard(write_lock_);
  return close_file_locked();
}

int Log_Manager::open_file_locked() {
  if (file_ >= 0) return 0;
  // Appending always, so that lines written through a duplicate descriptor
  // never overwrite the log's own.
  int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC;
  if (!(sinks_ & FILE_APPEND)) flags |= O_TRUNC;
  if (!path_.empty()) {
    do {
      file_ = ::open(path_.c_str(), flags, 0644);
    } while (file_ < 0 && errno == EINTR);
  }
  if (file_ < 0) {
    // The log cannot report on itself.
    std::fprintf(stderr, "open log file error: %s\n", path_.c_str());
    return -1;
  }
  ++file_generation_;
  file_bytes_ = 0;
  return 0;
}

int Log_Manager::close_file_locked() {
  if (file_ < 0) return 0;
  const int result = ::close(file_);
  file_ = -1;
  return result == 0 ? 0 : -1;
}

int Log_Manager::duplicate_file_descriptor() {
  std::lock_guard<std::mutex> guard(write_lock_);
  if (file_ < 0) return -1;
  return ::fcntl(file_, F_DUPFD_CLOEXEC, 0);
}

void Log_Manager::rotate() {
  close_file_locked();
  std::error_code ec;
  fs::remove(fs::path(path_ + ".9"), ec);
  for (int n = 8; n >= 1; --n) {
    fs::path from(path_ + "." + std::to_string(n));
    if (fs::exists(from, ec)) fs::rename(from, fs::path(path_ + "." + std::to_string(n + 1)), ec);
  }
  if (fs::exists(fs::path(path_), ec)) fs::rename(fs::path(path_), fs::path(path_ + ".1"), ec);
  file_bytes_ = 0;
  open_file_locked();
}

bool Log_Manager::debugger_attached() {
  // Re-read at most once a second: a debugger may attach at any time.
  auto now = std::chrono::steady_clock::now();
  if (debugger_checked_ != std::chrono::steady_clock::time_point{} &&
      now - debugger_checked_ < std::chrono::seconds(1)) {
    return debugger_attached_;
  }
  debugger_checked_ = now;
  debugger_attached_ = false;
  std::FILE* status = std::fopen("/proc/self/status", "re");
  if (!status) return false;
  char text[256];
  while (std::fgets(text, sizeof(text), status)) {
    std::string_view entry(text);
    constexpr std::string_view key = "TracerPid:";
    if (entry.substr(0, key.size()) != key) continue;
    entry.remove_prefix(key.size());
    auto digits = entry.find_first_not_of(" \t");
    if (digits == std::string_view::npos) break;
    entry.remove_prefix(digits);
    long tracer = 0;
    std::from_chars(entry.data(), entry.data() + entry.size(), tracer);
    debugger_attached_ = tracer != 0;
    break;
  }
  std::fclose(status);
  return debugger_attached_;
}

void Log_Manager::write(const std::string& line, int level) {
  std::lock_guard<std::mutex> guard(write_lock_);
  int sinks = sinks_;
  if (sinks & STDOUT) write_to(stdout, line);
  if (level & LM_STDOUT_ONLY) return;

  // Linux has no debugger output channel; standard error stands in for it
  // while a debugger is attached.
  if ((sinks & DEBUGER) && debugger_attached()) write_to(stderr, line);

  if ((sinks & FILE) && file_ >= 0) {
    if (write_all(file_, line.data(), line.size())) file_bytes_ += line.size();
    if (file_bytes_ >= rotate_bytes_) rotate();
  }

  if (sinks & MEM) {
    try {
      memory_ += line;
      if (memory_.size() >= MEMORY_LIMIT) {
        // Drop the oldest third; a single huge line may need more.
        memory_.erase(0, std::max(MEMORY_DROP, memory_.size() - (MEMORY_LIMIT - 1)));
      }
    } catch (...) {
    }
  }
}

std::string Log_Manager::memory_text() {
  std::lock_guard<std::mutex> guard(write_lock_);
  return memory_;
}

Log_Manager* current_log() {
  Log_Manager* log = g_current.load(std::memory_order_acquire);
  if (log) return log;
  std::lock_guard<std::mutex> guard(g_install_lock);
  log = g_current.load();
  if (!log) {
    log = default_log();
    g_current_owned = false;
    g_current.store(log, std::memory_order_release);
  }
  return log;
}

void install_log(Log_Manager* log, bool owned) {
  Log_Manager* previous = nullptr;
  bool previous_owned = false;
  {
    std::lock_guard<std::mutex> guard(g_install_lock);
    previous = g_current.exchange(log);
    previous_owned = g_current_owned;
    g_current_owned = log && owned;
  }
  if (previous && previous_owned && previous != log) delete previous;
}

}  // namespace bo::common
