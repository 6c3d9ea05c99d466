#include "services/multimedia/module/ffmpeg_log.h"

#include <cctype>
#include <chrono>
#include <cstdarg>
#include <deque>
#include <mutex>
#include <string>

#include "common/log/log_manager.h"

extern "C" {
#include <libavutil/log.h>
}

namespace mev::svc::multimedia {

namespace {

using Clock = std::chrono::steady_clock;

// The line without the address of the context that sent it ("[h264 @
// 0x55d0c1a2b3c0] ..." becomes "[h264] ...").
std::string without_address(const char* line) {
  std::string key = line;
  const size_t at = key.find(" @ 0x");
  if (at == std::string::npos) return key;
  size_t end = at + 5;
  while (end < key.size() && std::isxdigit(static_cast<unsigned char>(key[end]))) ++end;
  key.erase(at, end - at);
  return key;
}

void write_count(int level, long long times, const std::string& message) {
  bo_log(level, "Ffmpeg_Log::write: %lld more times: %s", times, message.c_str());
}

// The messages written lately, with the times each came again since its
// count was last written.
class Repeats {
 public:
  static Repeats& instance() {
    static Repeats repeats;
    return repeats;
  }

  // Whether the line is to be written: false for a message written lately.
  bool first_time(int level, const char* line) {
    const std::string key = without_address(line);
    const auto now = Clock::now();
    std::lock_guard<std::mutex> guard(lock_);
    for (Entry& entry : entries_) {
      if (entry.key != key) continue;
      ++entry.repeats;
      if (now - entry.told >= std::chrono::seconds(Ffmpeg_Log::REPEAT_REPORT_S)) tell(entry, now);
      return false;
    }
    if (entries_.size() >= static_cast<size_t>(Ffmpeg_Log::REMEMBERED_MESSAGES)) {
      tell(entries_.front(), now);
      entries_.pop_front();
    }
    entries_.push_back({key, level, 0, now});
    return true;
  }

  void flush() {
    std::lock_guard<std::mutex> guard(lock_);
    for (Entry& entry : entries_) tell(entry, Clock::now());
    entries_.clear();
  }

 private:
  struct Entry {
    std::string key;
    int level = 0;
    long long repeats = 0;
    Clock::time_point told;
  };

  static void tell(Entry& entry, Clock::time_point now) {
    if (entry.repeats > 0) write_count(entry.level, entry.repeats, entry.key);
    entry.repeats = 0;
    entry.told = now;
  }

  std::mutex lock_;
  std::deque<Entry> entries_;  // the oldest first
};

void write(void* context, int level, const char* format, va_list args) {
  if (level > av_log_get_level()) return;
  // A line may come in pieces; the prefix belongs to its first piece only.
  thread_local int print_prefix = 1;
  char line[1024];
  va_list copy;
  va_copy(copy, args);
  av_log_format_line2(context, level, format, copy, line, sizeof line, &print_prefix);
  va_end(copy);
  if (line[0] == '\0') return;
  const int ours = level <= AV_LOG_ERROR ? bo::common::LM_WARNING : bo::common::LM_DEBUG;
  if (!Repeats::instance().first_time(ours, line)) return;
  bo_log(ours, "Ffmpeg_Log::write: %s", line);
}

}  // namespace

void Ffmpeg_Log::install() {
  flush();
  const bool debug = (bo::common::current_log()->mask() & bo::common::LM_DEBUG) != 0;
  av_log_set_level(debug ? AV_LOG_INFO : AV_LOG_ERROR);
  av_log_set_callback(write);
}

void Ffmpeg_Log::flush() { Repeats::instance().flush(); }

}  // namespace mev::svc::multimedia
