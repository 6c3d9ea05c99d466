#include "services/multimedia/module/ffmpeg_log.h"

#include <cstdarg>

#include "common/log/log_manager.h"

extern "C" {
#include <libavutil/log.h>
}

namespace mev::svc::multimedia {

namespace {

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
  bo_log(ours, "Ffmpeg_Log::write: %s", line);
}

}  // namespace

void Ffmpeg_Log::install() {
  const bool debug = (bo::common::current_log()->mask() & bo::common::LM_DEBUG) != 0;
  av_log_set_level(debug ? AV_LOG_INFO : AV_LOG_ERROR);
  av_log_set_callback(write);
}

}  // namespace mev::svc::multimedia
