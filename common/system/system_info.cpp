/*
 * Answers questions about the kernel and the process, and carries out small requests such as
 * power-off and sleeping. The system text is worked out on the first call from the kernel release
 * and kept under a lock; the other functions share no state.
 */
#include "common/system/system_info.h"

#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "common/platform/os_info.h"
#include "common/platform/process.h"

namespace bo::utils {
namespace {

std::mutex g_os_lock;
std::string g_os_text;

}  // namespace

std::string os_version_from_release(const std::string& release) {
  std::size_t end = 0;
  while (end < release.size() &&
         ((release[end] >= '0' && release[end] <= '9') || release[end] == '.'))
    ++end;
  std::string numbers = release.substr(0, end);
  // "6.1.0-13-amd64" leaves "6.1.0", whose two dots allow the cut to "6.1". A release such as
  // "6.1-rc1" leaves "6.1" with one dot and gives an empty text.
  std::size_t dots = 0;
  for (char c : numbers) dots += c == '.';
  if (dots < 2) return {};
  return numbers.substr(0, numbers.rfind('.'));
}

std::string os_text(bool /*com_flag*/) {
  std::lock_guard<std::mutex> guard(g_os_lock);
  // Empty means not computed yet; the "linux_" prefix keeps a stored result from being empty. An
  // "unknown" result is stored too, so the release is not asked for again.
  if (!g_os_text.empty()) return g_os_text;
  std::string version;
  try {
    version = os_version_from_release(bo::platform::kernel_release());
  } catch (...) {
    version.clear();
  }
  g_os_text = "linux_" + (version.empty() ? std::string("unknown") : version);
  return g_os_text;
}

bool is_wow64() {
  if (sizeof(void*) != 4) return false;
  return bo::platform::machine_name().find("64") != std::string::npos;
}

std::string platform_bits() { return sizeof(void*) == 8 || is_wow64() ? "64" : "32"; }

int shutdown_machine() {
  bo::platform::Child_Start start;
  start.argv = {"systemctl", "poweroff"};
  int pid = 0;
  if (bo::platform::start_child(start, &pid) != 0) return -1;
  int status = -1;
  // Anything but an end within 30 seconds counts as failure, and the child is released so that it
  // is still reaped if it ends later.
  if (bo::platform::wait_child(pid, 30000, &status) != 1) {
    bo::platform::release_child(pid);
    return -1;
  }
  return status == 0 ? 0 : -1;
}

int open_console() { return 0; }

int close_console() { return 0; }

void sleep_ms(int milliseconds) {
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

pid_t current_thread_id() { return ::gettid(); }

}  // namespace bo::utils
