// A test module that crashes one of its pump threads on its first pulse, in
// the way the environment variable ARO_TEST_CRASH names:
//   segv         a write through a null pointer
//   fpe          an integer division by zero
//   stack        a recursion without end
//   throw        an exception that reaches a noexcept function
//   double_free  a block freed twice (glibc aborts inside free)
//   log_lock     a write through a null pointer while another thread is
//                stuck inside the program log (its standard output is a
//                pipe nobody reads)
// When ARO_TEST_CRASH_STAMP names a file, the moment of the fault (the
// monotonic clock in nanoseconds) is written there first.
// Module "crash_test", nick "mev_test_crash".

#include <fcntl.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "common/log/log_manager.h"
#include "common/module/module_descriptor.h"
#include "common/pump/mpm.h"

namespace {

bo::common::Mpm g_pump;
std::atomic<bool> g_armed{false};
std::thread g_blocker;

__attribute__((noinline)) void write_through_null() {
  volatile int* volatile target = nullptr;
  *target = 1;
}

__attribute__((noinline)) int divide_by_zero() {
  volatile int zero = 0;
  volatile int one = 1;
  return one / zero;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
__attribute__((noinline)) int recurse(int depth) {
  volatile char pad[512];
  pad[depth % sizeof(pad)] = static_cast<char>(depth);
  // Used after the call, so it cannot become a loop.
  return recurse(depth + 1) + pad[0];
}
#pragma GCC diagnostic pop

__attribute__((noinline)) void throw_error() { throw std::runtime_error("the test module throws"); }

__attribute__((noinline)) void no_exceptions_here() noexcept {
  // Calls through a pointer, so the compiler cannot see that it throws.
  void (*volatile thrower)() = &throw_error;
  thrower();
}

__attribute__((noinline)) void free_twice() {
  // Too large for the per-thread cache: the second free is caught by the
  // arena's checks while it holds the arena's lock.
  void* volatile block = malloc(4096);
  void* volatile guard = malloc(64);
  free(block);
  free(block);
  free(guard);
}

void stamp_fault() {
  const char* path = getenv("ARO_TEST_CRASH_STAMP");
  if (!path) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const std::string text =
      std::to_string(static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec) + "\n";
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  (void)!write(fd, text.data(), text.size());
  close(fd);
}

void crash(const std::string& kind) {
  stamp_fault();
  if (kind == "segv" || kind == "log_lock") write_through_null();
  if (kind == "fpe") std::printf("%d\n", divide_by_zero());
  if (kind == "stack") std::printf("%d\n", recurse(0));
  if (kind == "throw") no_exceptions_here();
  if (kind == "double_free") free_twice();
}

int callback(const char* message, std::intptr_t, std::intptr_t, std::intptr_t p3, std::intptr_t) {
  const std::string m = message ? message : "";
  if (m == "internal.logm") {
    bo::common::install_log(reinterpret_cast<bo::common::Log_Manager*>(p3), false);
  } else if (m == "internal.start") {
    g_pump.prepare(1, 1, 1, "mpm_crash");
    g_pump.start();
  } else if (m == "internal.pulse" && !g_armed.exchange(true)) {
    const char* chosen = getenv("ARO_TEST_CRASH");
    const std::string kind = chosen ? chosen : "segv";
    if (kind == "log_lock") {
      // Fills the log's standard output until the write blocks, inside
      // the log's lock; the thread is never joined, the process dies.
      g_blocker = std::thread([] {
        const std::string line(1024, 'x');
        for (;;) bo_log(bo::common::LM_ERROR, "%s\n", line.c_str());
      });
    }
    g_pump.dispatch([kind] {
      if (kind == "log_lock") usleep(300000);
      crash(kind);
    });
  }
  return 0;
}

}  // namespace

extern "C" int EBOStartup(Module_Descriptor* descriptor, int index) {
  if (!descriptor || index != 0) return -1;
  descriptor->version = Version(2, 0, 1, 1200);
  descriptor->id = 20900;
  std::snprintf(descriptor->family, sizeof(descriptor->family), "MEV");
  std::snprintf(descriptor->name, sizeof(descriptor->name), "crash_test");
  std::snprintf(descriptor->nick, sizeof(descriptor->nick), "mev_test_crash");
  descriptor->reserved[0] = '\0';
  descriptor->order = 20900;
  descriptor->flags &= Module_Descriptor::FLAG_CALLBACK;
  descriptor->callback = descriptor->flags ? &callback : nullptr;
  return 0;
}
