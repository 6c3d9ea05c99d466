#pragma once
// Small operating-system services for reports and the host: the system
// text and bitness, shutting the machine down, the console, sleeping and
// thread ids. None of them throws.

#include <sys/types.h>

#include <string>

namespace bo::utils {

// "linux_" + major.minor of the kernel release (such as "linux_6.1"), or
// "linux_unknown" when it cannot be learned. Computed once, then cached.
// The flag is kept for callers; there is nothing to initialise here.
std::string os_text(bool com_flag);

// The version rule applied to a version text: the leading run of digits
// and dots, cut before its last dot when it holds at least two dots
// ("10.0.19045" gives "10.0", "6.1.0-13-amd64" gives "6.1"); empty when
// it holds fewer.
std::string os_version_from_release(const std::string& release);

// True for a 32-bit process on a 64-bit kernel.
bool is_wow64();

// "64" when the system is 64-bit (a 64-bit process, or a 32-bit one on a
// 64-bit kernel), else "32".
std::string platform_bits();

// Asks the system to power off ("systemctl poweroff"); 0 when the request
// was accepted, -1 otherwise.
int shutdown_machine();

// The process keeps the standard streams it was started with (a terminal
// when started from one); there is no console to allocate. Both answer 0.
int open_console();
int close_console();

void sleep_ms(int milliseconds);

// The kernel id of the calling thread (gettid).
pid_t current_thread_id();

}  // namespace bo::utils
