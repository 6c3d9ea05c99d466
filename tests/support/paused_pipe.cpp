#include "tests/support/paused_pipe.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "tests/support/test_env.h"

namespace aro::test {

namespace {

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

Paused_Pipe::Paused_Pipe(const std::filesystem::path& path, const std::filesystem::path& source,
                         std::size_t pause_after, std::chrono::milliseconds pause)
    : path_(path) {
  made_ = ::mkfifo(path.c_str(), 0600) == 0;
  if (!made_) return;
  writer_ = std::thread(
      [this, bytes = read_file(source), pause_after, pause] { feed(bytes, pause_after, pause); });
}

Paused_Pipe::~Paused_Pipe() {
  if (!writer_.joinable()) return;
  // A reader that never came: this end lets the writer's open return, and
  // closing it ends the writer's writes.
  const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
  writer_.join();
  if (fd >= 0) ::close(fd);
  std::error_code error;
  std::filesystem::remove(path_, error);
}

void Paused_Pipe::feed(std::string bytes, std::size_t pause_after,
                       std::chrono::milliseconds pause) {
  // A reader that leaves early makes the writes fail instead of ending the
  // test program.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  const int fd = ::open(path_.c_str(), O_WRONLY);
  if (fd < 0) return;
  const std::size_t first = std::min(pause_after, bytes.size());
  if (write_all(fd, bytes.data(), first)) {
    // The time the source stands still is what the test is about.
    std::this_thread::sleep_for(pause);
    write_all(fd, bytes.data() + first, bytes.size() - first);
  }
  ::close(fd);
}

}  // namespace aro::test
