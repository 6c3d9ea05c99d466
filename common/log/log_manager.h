#pragma once
// The levelled program log. Every module of the process writes into one
// object, handed round with "internal.logm", through the virtual log().

#include <cstdarg>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <sstream>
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

  void set_sinks(int sinks) { sinks_ = sinks; }
  int sinks() const { return sinks_; }
  void set_options(int options) { options_ = options; }
  int options() const { return options_; }
  void set_mask(int mask) { mask_ = mask; }
  int mask() const { return mask_; }
  void set_path(const std::string& utf8_path) { path_ = utf8_path; }
  const std::string& path() const { return path_; }
  // A copy of the in-memory tail.
  std::string memory_text();

 private:
  void rotate();
  std::string prefix(int level) const;

  int sinks_ = 0;
  int options_ = 0;
  int mask_ = 0;
  std::string path_;
  std::ofstream file_;
  std::ostringstream memory_;
  uint64_t file_bytes_ = 0;
  boost::asio::io_context* io_service_ = nullptr;
  // Writers on several threads must not interleave inside the sinks.
  std::mutex write_lock_;
};

// The current log of this deliverable. When none is installed, a default
// instance is created (and destroyed at exit) and installed as not owned.
Log_Manager* current_log();
// Installs another log ("internal.logm"); the previous one is deleted only
// when it was owned.
void install_log(Log_Manager* log, bool owned);

}  // namespace bo::common

// Shorthand for the common case: bo_log(LM_INFO, "X::y: %s\n", text);
#define bo_log(level, ...) ::bo::common::current_log()->log((level), __VA_ARGS__)
