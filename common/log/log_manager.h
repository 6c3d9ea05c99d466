#pragma once
// The levelled program log. Every module of the process writes into one
// object, handed round with "internal.logm", through the virtual log().

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <string>

#include "common/module/module.h"
#include "common/module/singleton.h"

namespace boost::asio {
class io_context;
}

namespace bo::common {

enum Log_Level : int {
  LM_DEBUG = 1,
  LM_INFO = 2,
  LM_WARNING = 4,
  LM_ERROR = 8,
  LM_NO_PREFIX = 0x20,    // write the line without prefix
  LM_STDOUT_ONLY = 0x40,  // write the line to standard output only
};

enum Log_Sink : int {
  STDOUT = 1,
  FILE_APPEND = 2,
  FILE = 4,
  DEBUGER = 0x10,
  MEM = 0x20,
  ASYNC = 0x80,
};

enum Log_Option : int {
  OPT_LEVEL = 1,
  OPT_TIME = 2,
  OPT_THREAD = 8,
};

class Log_Manager : public Module, public Singleton<Log_Manager> {
 public:
  static constexpr uint64_t ROTATE_BYTES = 104857600;  // 100 MiB
  static constexpr int MAX_FILES = 10;

  Log_Manager();
  ~Log_Manager() override;

  int init(std::intptr_t p1, std::intptr_t p2) override;
  int fini() override;
  virtual int nop();
  // printf-style; outside text goes in through "%s", never as the format.
  virtual int log(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

  int vlog(int level, const char* format, va_list args) __attribute__((format(printf, 3, 0)));

  void set_io_service(boost::asio::io_context* io);
  int open_file();
  int close_file();
  void write(const std::string& line, int level);

  // Sinks, options and mask may be changed while other threads write.
  void set_sinks(int sinks) { sinks_ = sinks; }
  int sinks() const { return sinks_; }
  void set_options(int options) { options_ = options; }
  int options() const { return options_; }
  void set_mask(int mask) { mask_ = mask; }
  int mask() const { return mask_; }
  // Set before init(); a change takes effect at the next open_file().
  void set_path(const std::string& utf8_path);
  const std::string& path() const { return path_; }
  // The file size at which it is rotated (ROTATE_BYTES unless changed).
  void set_rotate_bytes(uint64_t bytes) { rotate_bytes_ = bytes; }
  uint64_t rotate_bytes() const { return rotate_bytes_; }
  // A copy of the in-memory tail.
  std::string memory_text();
  // A new descriptor of the open log file (close-on-exec; the caller
  // closes it), or -1 when no file is open. Writes through it land in the
  // same file as the log's own, for code that may not take the log's lock
  // (a crash handler).
  int duplicate_file_descriptor();
  // Counts the files opened (each rotation opens one), so a holder of a
  // duplicate knows when to take a new one.
  uint64_t file_generation() const { return file_generation_; }

  static constexpr std::size_t MEMORY_LIMIT = 65536;  // the tail stays below this
  static constexpr std::size_t MEMORY_DROP = 21845;   // oldest characters dropped at the limit

 private:
  // These expect write_lock_ to be held.
  void rotate();
  int open_file_locked();
  int close_file_locked();
  bool debugger_attached();

  std::string prefix(int level) const;

  std::atomic<int> sinks_{0};
  std::atomic<int> options_{0};
  std::atomic<int> mask_{0};
  std::atomic<uint64_t> rotate_bytes_{ROTATE_BYTES};
  std::string path_;
  int file_ = -1;  // written with write(2), always appending
  std::atomic<uint64_t> file_generation_{0};
  std::string memory_;
  uint64_t file_bytes_ = 0;
  std::atomic<boost::asio::io_context*> io_service_{nullptr};
  bool debugger_attached_ = false;
  std::chrono::steady_clock::time_point debugger_checked_{};
  // Writers on several threads must not interleave inside the sinks.
  std::mutex write_lock_;
};

// The current log of this deliverable. When none is installed, the
// deliverable's default instance is installed as not owned; it lives until
// the process ends, so destructors that run at exit can still log.
Log_Manager* current_log();
// Installs another log ("internal.logm"); the previous one is deleted only
// when it was owned.
void install_log(Log_Manager* log, bool owned);

}  // namespace bo::common

// Shorthand for the common case: bo_log(LM_INFO, "X::y: %s\n", text);
#define bo_log(level, ...) ::bo::common::current_log()->log((level), __VA_ARGS__)
