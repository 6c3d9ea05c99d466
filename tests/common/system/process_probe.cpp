// Child program of the process tests.
//   process_probe args <file> [arg...]   writes the arguments, each ended by a NUL, to file; exit 0
//   process_probe exit <code>            exits with code
//   process_probe signal <number>        ends by that signal
//   process_probe hang                   waits until killed
//   process_probe bound <file> <0|1>     starts "process_probe hang-record <file>" (bound to this
//                                        process when 1), then waits until killed
//   process_probe hang-record <file>     writes its pid to file, then waits until killed
//   process_probe report <out> <err>     writes out to standard output and err to standard
//                                        error, then how many bytes standard input held and
//                                        its nice value to standard output; exit 0
//   process_probe chatter <bytes>        writes that many bytes to standard output; exit 0
//   process_probe spin                   uses the processor until killed
//   process_probe work <rounds> <ms>     in each round uses 20 ms of processor time, then
//                                        sleeps ms; then writes "worked" and exits 0

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "common/system/process_start.h"

namespace {

void write_atomically(const std::string& path, const std::string& bytes) {
  std::string temp = path + ".part";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  std::rename(temp.c_str(), path.c_str());
}

// This process's own processor time.
std::chrono::nanoseconds processor_time() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

void use_processor(std::chrono::nanoseconds amount) {
  const auto until = processor_time() + amount;
  volatile unsigned sink = 0;
  while (processor_time() < until) {
    for (int i = 0; i < 10000; ++i) sink = sink + static_cast<unsigned>(i);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 100;
  std::string mode = argv[1];
  if (mode == "args" && argc >= 3) {
    std::string bytes;
    for (int i = 3; i < argc; ++i) {
      bytes += argv[i];
      bytes += '\0';
    }
    write_atomically(argv[2], bytes);
    return 0;
  }
  if (mode == "exit" && argc >= 3) return std::atoi(argv[2]);
  if (mode == "signal" && argc >= 3) {
    ::signal(std::atoi(argv[2]), SIG_DFL);
    ::raise(std::atoi(argv[2]));
    return 101;
  }
  if (mode == "hang") {
    for (;;) ::pause();
  }
  if (mode == "bound" && argc >= 4) {
    char self[4096] = {};
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 102;
    bo::utils::Process_Start start;
    start.argument_list = {std::string(self, static_cast<std::size_t>(n)), "hang-record", argv[2]};
    start.bind_to_host = std::string(argv[3]) == "1";
    if (bo::utils::start_process_in_job(start) != 0) return 103;
    for (;;) ::pause();
  }
  if (mode == "report" && argc >= 4) {
    std::fputs(argv[2], stdout);
    std::fflush(stdout);
    std::fputs(argv[3], stderr);
    std::fflush(stderr);
    std::size_t in = 0;
    char block[256];
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, stdin)) > 0;) in += n;
    std::printf("|stdin=%zu|nice=%d", in, ::getpriority(PRIO_PROCESS, 0));
    return 0;
  }
  if (mode == "chatter" && argc >= 3) {
    const std::string line(1000, 'c');
    for (long left = std::atol(argv[2]); left > 0; left -= 1000) {
      std::fwrite(line.data(), 1, static_cast<std::size_t>(std::min(left, 1000L)), stdout);
    }
    return 0;
  }
  if (mode == "spin") {
    for (;;) use_processor(std::chrono::seconds(1));
  }
  if (mode == "work" && argc >= 4) {
    for (int round = std::atoi(argv[2]); round > 0; --round) {
      use_processor(std::chrono::milliseconds(20));
      ::usleep(static_cast<useconds_t>(std::atoi(argv[3])) * 1000);
    }
    std::fputs("worked", stdout);
    return 0;
  }
  if (mode == "hang-record" && argc >= 3) {
    write_atomically(argv[2], std::to_string(::getpid()));
    for (;;) ::pause();
  }
  return 100;
}
