/*
 * Runs a line-based shell over two descriptors. run() writes the prompt, read_line() assembles one
 * line from the bytes buffered in pending_, execute() looks up its first word and runs that
 * command into a string stream, and flush_output() writes the answer. The calls go init(),
 * start(), run(), each checked against the module state. lock_ guards the commands, prompt and
 * banner, while stop() reaches a waiting read from another thread through an atomic flag and a
 * pipe.
 */
#include "common/console/command_interpretor.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>

#include "common/module/module_manager.h"
#include "common/system/system_info.h"
#include "common/text/arg_list.h"
#include "common/time/time_helpers.h"

namespace bo::common {
namespace {

const char* const DEFAULT_PROMPT = "[Vesto]";
const char* const BANNER =
    "----------------------------------------------------\n"
    "---------------------  Welcome ---------------------\n"
    "----------------------------------------------------\n\n";
constexpr std::size_t READ_CHUNK = 4096;

// Carries on after short writes and interrupted calls; on another failure the remaining bytes are
// dropped without a report.
void write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace

Command_Interpretor::Command_Interpretor() {
  // Both ends are non-blocking: init() drains the pipe until a read would block, and stop() must
  // not hang on a full one. Without a pipe, a waiting read notices stop() only once its input
  // descriptor wakes it.
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
}

Command_Interpretor::~Command_Interpretor() {
  for (int fd : wake_) {
    if (fd >= 0) ::close(fd);
  }
}

int Command_Interpretor::init(std::intptr_t, std::intptr_t) {
  if (state() != FINISHED) return -1;
  set_state(INITIALIZING);
  set_name("shell");
  {
    std::lock_guard<std::mutex> guard(lock_);
    prompt_ = DEFAULT_PROMPT;
    banner_ = BANNER;
  }
  stop_requested_ = false;
  char drained[64];
  // A byte left by an earlier stop() would end the next run at its first wait.
  while (wake_[0] >= 0 && ::read(wake_[0], drained, sizeof(drained)) > 0) {
  }
  pending_.clear();
  discarding_ = false;
  input_ended_ = false;
  bo::utils::open_console();
  set_state(INITIALIZED);
  return 0;
}

int Command_Interpretor::start() {
  using namespace std::placeholders;
  // add_command() keeps the first entry of a name, so a "help" the owner registered before start()
  // stays in force, and starting again changes nothing here.
  add_command("help", std::bind(&Command_Interpretor::builtin_command, this, _1, _2, _3));
  add_command("module", std::bind(&Command_Interpretor::builtin_command, this, _1, _2, _3));
  if (state() != INITIALIZED) return -1;
  set_state(STARTED);
  return 0;
}

int Command_Interpretor::add_command(const std::string& name, Command command) {
  if (name.empty() || !command) return -1;
  std::lock_guard<std::mutex> guard(lock_);
  commands_.emplace(name, std::move(command));
  return 0;
}

void Command_Interpretor::set_prompt(const std::string& prompt) {
  std::lock_guard<std::mutex> guard(lock_);
  prompt_ = prompt;
}

std::string Command_Interpretor::prompt() const {
  std::lock_guard<std::mutex> guard(lock_);
  return prompt_;
}

void Command_Interpretor::set_banner(const std::string& banner) {
  std::lock_guard<std::mutex> guard(lock_);
  banner_ = banner;
}

void Command_Interpretor::set_streams(int input_fd, int output_fd) {
  input_fd_ = input_fd;
  output_fd_ = output_fd;
}

void Command_Interpretor::write_output(const std::string& text) {
  write_all(output_fd_, text.data(), text.size());
}

int Command_Interpretor::run() {
  if (state() != STARTED) return -1;
  set_state(RUNNING);
  std::string banner;
  {
    // Copied first, so the lock is not held during a write that may block.
    std::lock_guard<std::mutex> guard(lock_);
    banner = banner_;
  }
  write_output(banner);
  std::string line;
  while (state() == RUNNING && !stop_requested_) {
    write_output("[" + bo::utils::time_text() + "] " + prompt());
    const Read_Result result = read_line(line);
    if (result == Read_Result::stopped || result == Read_Result::end_of_input) break;
    if (result == Read_Result::too_long) {
      write_output(long_line_text);
      continue;
    }
    std::ostringstream answer;
    execute(line, answer);
    flush_output(answer);
  }
  set_state(STOPPED);
  return 0;
}

Command_Interpretor::Read_Result Command_Interpretor::read_line(std::string& line) {
  for (;;) {
    const std::size_t newline = pending_.find('\n');
    if (newline != std::string::npos) {
      // The newline may stand at index 1024 at most: 1023 characters and a '\r', which is removed
      // below. discarding_ matters because only the tail of an overlong line is left here, and it
      // may look short enough to run.
      const bool dropped = discarding_ || newline > max_line_chars + 1;
      line.assign(pending_, 0, newline);
      pending_.erase(0, newline + 1);
      discarding_ = false;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (dropped || line.size() > max_line_chars) return Read_Result::too_long;
      return Read_Result::line;
    }
    // 1024 bytes without a newline can still become a valid line if the last is a '\r'; one byte
    // more cannot, so pending_ stays bounded even when no line end ever comes.
    if (pending_.size() > max_line_chars + 1) {
      // The rest of this line is read and thrown away up to its end.
      pending_.clear();
      discarding_ = true;
    }
    if (input_ended_) {
      // An overlong line cut off by the end of the input is still reported once as too_long; the
      // next call then returns end_of_input.
      if (pending_.empty() && !discarding_) return Read_Result::end_of_input;
      // A last line without its line end still counts.
      const bool dropped = discarding_;
      line.swap(pending_);
      pending_.clear();
      discarding_ = false;
      if (dropped || line.size() > max_line_chars) return Read_Result::too_long;
      return Read_Result::line;
    }
    // With only one descriptor polled, watched[1].revents keeps its initial 0 and the stop test
    // below still holds. The wake byte is not consumed here, so later waits end at once too, until
    // init() drains it.
    pollfd watched[2] = {{input_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    const int ready = ::poll(watched, wake_[0] >= 0 ? 2 : 1, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return Read_Result::end_of_input;
    }
    if (stop_requested_ || (watched[1].revents & POLLIN)) return Read_Result::stopped;
    // Hang-ups and errors go on to read() as well, whose 0 or failure sets input_ended_; skipping
    // them would make poll() return at once forever.
    if (!(watched[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) continue;
    char chunk[READ_CHUNK];
    const ssize_t n = ::read(input_fd_, chunk, sizeof(chunk));
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      input_ended_ = true;
      continue;
    }
    pending_.append(chunk, static_cast<std::size_t>(n));
  }
}

int Command_Interpretor::execute(const std::string& line, std::ostream& stream) {
  bo::utils::Arg_List words(line.c_str());
  if (words.count == 0) return -1;
  // The command is copied under the lock and called after its release: "help" takes lock_ itself,
  // and the mutex is not recursive, so calling it while locked would deadlock.
  Command command;
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = commands_.find(words.arguments[0]);
    if (it != commands_.end()) command = it->second;
  }
  if (!command) {
    stream << unknown_command_text;
    return 0;
  }
  command(words.count, words.arguments, stream);
  return 0;
}

int Command_Interpretor::flush_output(std::ostringstream& stream) {
  write_output(stream.str());
  return 0;
}

int Command_Interpretor::stop() {
  // The flag is set before the byte is written, so a woken reader finds it. A write that fails
  // because the pipe is full does no harm: the bytes already there wake the reader.
  stop_requested_ = true;
  if (wake_[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_[1], &byte, 1);
  }
  if (state() == RUNNING) {
    set_state(STOPPING);
    bo::utils::close_console();
  }
  return 0;
}

int Command_Interpretor::fini() {
  if (state() == RUNNING) bo::utils::close_console();
  set_state(FINISHED);
  return 0;
}

// One handler is bound to both names and tells them apart by argv[0]. Its -1 has no effect on the
// shell, as execute() ignores what a command returns.
int Command_Interpretor::builtin_command(int argc, char** argv, std::ostream& stream) {
  if (argc < 1 || !argv || !argv[0]) return -1;
  const std::string word = argv[0];
  if (word == "help") {
    if (argc > 1) return -1;
    stream << "allowed commands:\n\n";
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& [name, command] : commands_) stream << name << "\n";
    stream << "\n";
    return -1;
  }
  if (word == "module") {
    const char* name = argc > 1 ? argv[1] : nullptr;
    // Text that does not start with a number counts as 0, and trailing characters are ignored:
    // "12abc" gives 12.
    const int arg = argc > 2 ? static_cast<int>(std::strtoul(argv[2], nullptr, 10)) : 0;
    Module_Manager::instance().print(stream, name, arg);
  }
  return -1;
}

}  // namespace bo::common
