#include "services/multimedia/module/ffmpeg_log.h"

#include <cctype>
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

// The kind of a message: its text with every number ("1", "0x2c8a1") as
// one mark, so that "stream 1, offset 0x2c8a1: partial file" and
// "stream 1, offset 0x2d004: partial file" are one kind.
std::string kind_of(const std::string& text) {
  std::string kind;
  kind.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
      kind += text[i++];
      continue;
    }
    const bool hex = text.compare(i, 2, "0x") == 0;
    i += hex ? 2 : 0;
    while (i < text.size() && (hex ? std::isxdigit(static_cast<unsigned char>(text[i]))
                                   : std::isdigit(static_cast<unsigned char>(text[i]))))
      ++i;
    kind += '#';
  }
  return kind;
}

// The kinds of messages written in this pass, with the times each came
// again.
class Repeats {
 public:
  static Repeats& instance() {
    static Repeats repeats;
    return repeats;
  }

  // Whether the line is to be written: false for a kind written in this pass.
  bool first_time(int level, const char* line) {
    std::string text = without_address(line);
    std::string kind = kind_of(text);
    std::lock_guard<std::mutex> guard(lock_);
    for (Entry& entry : entries_) {
      if (entry.kind != kind) continue;
      ++entry.repeats;
      if (text != entry.text) entry.varied = true;
      return false;
    }
    if (entries_.size() >= static_cast<size_t>(Ffmpeg_Log::REMEMBERED_MESSAGES)) {
      tell(entries_.front());
      entries_.pop_front();
    }
    entries_.push_back({std::move(kind), std::move(text), level, 0, false});
    return true;
  }

  void flush() {
    std::lock_guard<std::mutex> guard(lock_);
    for (const Entry& entry : entries_) tell(entry);
    entries_.clear();
  }

 private:
  struct Entry {
    std::string kind;
    std::string text;  // of the first message of its kind
    int level = 0;
    long long repeats = 0;
    bool varied = false;  // a repeat's numbers differed from the first's
  };

  static void tell(const Entry& entry) {
    if (entry.repeats <= 0) return;
    bo_log(entry.level, "Ffmpeg_Log::write: %lld more %s: %s", entry.repeats,
           entry.varied ? "of its kind" : "times", entry.text.c_str());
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
