#include "common/system/thread_times.h"

#include <errno.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

namespace bo::utils {
namespace {

// The whole file with plain reads: /proc files report size 0, and a thread
// that ends while its file is read makes the read fail (ESRCH), which a
// stream buffer would throw as an exception.
bool read_small_file(const std::string& path, std::string* out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out->clear();
  char block[1024];
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof(block));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return n == 0 && !out->empty();
    }
    out->append(block, static_cast<std::size_t>(n));
  }
}

// Wall-clock time of the system's boot in microseconds since the epoch.
int64_t boot_time_us() {
  timespec real{};
  timespec since_boot{};
  if (clock_gettime(CLOCK_REALTIME, &real) != 0) return 0;
  if (clock_gettime(CLOCK_BOOTTIME, &since_boot) != 0) return 0;
  auto us = [](const timespec& t) { return int64_t{t.tv_sec} * 1000000 + t.tv_nsec / 1000; };
  return us(real) - us(since_boot);
}

}  // namespace

int thread_times(pid_t tid, Thread_Times* out) {
  if (!out) return -1;
  *out = Thread_Times{};
  if (tid <= 0) return -1;

  std::string stat;
  if (!read_small_file("/proc/self/task/" + std::to_string(tid) + "/stat", &stat)) return -1;

  // The command name (field 2) is in parentheses and may hold blanks or
  // parentheses itself, so fields are counted after the last ')'.
  auto close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::string_view rest(stat);
  rest.remove_prefix(close + 1);

  // Fields after the name start at 3 (state); utime is 14, stime 15,
  // starttime 22.
  int64_t utime = -1;
  int64_t stime = -1;
  int64_t start = -1;
  int field = 2;
  std::size_t pos = 0;
  while (pos < rest.size() && field < 22) {
    while (pos < rest.size() && rest[pos] == ' ') ++pos;
    std::size_t end = rest.find(' ', pos);
    if (end == std::string_view::npos) end = rest.size();
    ++field;
    int64_t* target = field == 14 ? &utime : field == 15 ? &stime : field == 22 ? &start : nullptr;
    if (target) {
      auto [p, ec] = std::from_chars(rest.data() + pos, rest.data() + end, *target);
      if (ec != std::errc() || p != rest.data() + end) return -1;
    }
    pos = end;
  }
  if (utime < 0 || stime < 0 || start < 0) return -1;

  long ticks_per_second = sysconf(_SC_CLK_TCK);
  if (ticks_per_second <= 0) return -1;
  auto to_us = [ticks_per_second](int64_t ticks) {
    return ticks / ticks_per_second * 1000000 +
           ticks % ticks_per_second * 1000000 / ticks_per_second;
  };
  out->user_us = to_us(utime);
  out->kernel_us = to_us(stime);
  out->creation_us = boot_time_us() + to_us(start);
  return 1;
}

}  // namespace bo::utils
