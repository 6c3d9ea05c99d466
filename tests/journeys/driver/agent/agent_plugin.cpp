// The journey agent: a module that only the journey tests put beside the
// program. At start it connects to the Unix socket named by
// ARO_JOURNEY_SOCKET (the test listens there) and answers the test's
// commands, one JSON object per line each way, by running them on the
// window thread (agent_commands.h). Without that variable it does nothing.
// Module "journey_agent", nick "mev_test_journey".

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include "common/module/module_descriptor.h"
#include "tests/journeys/driver/agent/agent_commands.h"

namespace {

// How long answer() sleeps between looks at stopping_ and the deadline. A stop during a pending
// command is noticed within about one slice instead of after the full 30 s.
constexpr auto kSlice = std::chrono::milliseconds(100);
// A window thread busy for longer than this is reported, not waited for.
constexpr auto kAnswerBound = std::chrono::seconds(30);

// One connection and the one thread that reads and writes it. Requests are served strictly one
// after another: serve() takes the next line only once the previous answer is written. Only the
// command itself crosses over to the window thread.
class Agent_Link {
 public:
  void start(const std::string& socket_path);
  void stop();

 private:
  void serve();
  bool read_line(std::string* line);
  void write_line(const QJsonObject& answer);
  QJsonObject answer(const QJsonObject& request);

  // -1 means no connection. It is set before thread_ starts and cleared after the join, so it does
  // not change while serve() uses it.
  int fd_ = -1;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  // Bytes received but not yet handed out as lines; only the serving thread touches them.
  std::string pending_;
};

Agent_Link g_link;

void Agent_Link::start(const std::string& socket_path) {
  sockaddr_un address{};
  // The length must stay below the size of sun_path so that a terminating zero remains from the
  // zeroed address. On Linux, with 108 bytes, the longest path that fits has 107.
  if (socket_path.empty() || socket_path.size() >= sizeof(address.sun_path)) return;
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socket_path.data(), socket_path.size());
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    std::fprintf(stderr, "Agent_Link::start: cannot reach %s: %s\n", socket_path.c_str(),
                 std::strerror(errno));
    ::close(fd_);
    fd_ = -1;
    return;
  }
  thread_ = std::thread([this] { serve(); });
}

void Agent_Link::stop() {
  stopping_.store(true);
  // The thread may be blocked in read(); shutting the socket down wakes it with end of input,
  // without which the join could wait forever. The close comes after the join, so the descriptor's
  // number cannot be reused under a running read.
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Hands out one line without its newline, reading more only when pending_ holds no complete one.
// If a single read brings two requests, the second call returns without touching the socket. False
// means end of input or a read error, and an unfinished last line is then dropped.
bool Agent_Link::read_line(std::string* line) {
  for (;;) {
    const std::size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      *line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return true;
    }
    char buffer[4096];
    const ssize_t n = ::read(fd_, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

void Agent_Link::write_line(const QJsonObject& answer) {
  // Compact JSON has no raw line breaks, since those inside strings are escaped, so the added
  // newline is the only one and marks the end of the answer.
  std::string text = QJsonDocument(answer).toJson(QJsonDocument::Compact).toStdString() + "\n";
  std::size_t done = 0;
  while (done < text.size()) {
    // send() may take only part of the text, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error return; otherwise SIGPIPE could end the whole program.
    const ssize_t n = ::send(fd_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

QJsonObject Agent_Link::answer(const QJsonObject& request) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return {{"ok", false}, {"error", "the window system has not started yet"}};
  auto promise = std::make_shared<std::promise<QJsonObject>>();
  // A promise throws when it is set twice, so only the first reply gets through.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  std::future<QJsonObject> future = promise->get_future();
  // Queued, so the command runs in the event loop of the application object's thread and not on
  // this one. The captures are copies and shared pointers because answer() may return on a stop or
  // time-out while the command is still queued.
  QMetaObject::invokeMethod(
      app,
      [request, promise, answered] {
        journey_agent::run_command(request, [promise, answered](const QJsonObject& a) {
          if (!answered->exchange(true)) promise->set_value(a);
        });
      },
      Qt::QueuedConnection);
  const auto deadline = std::chrono::steady_clock::now() + kAnswerBound;
  while (future.wait_for(kSlice) != std::future_status::ready) {
    if (stopping_.load()) return {{"ok", false}, {"error", "the program is stopping"}};
    // Giving up does not withdraw the command: it may still run later, and its reply then goes
    // into a promise nobody reads.
    if (std::chrono::steady_clock::now() >= deadline) {
      return {{"ok", false}, {"error", "the window thread did not answer within 30 s"}};
    }
  }
  try {
    return future.get();
  } catch (const std::future_error&) {
    // The application went away with the command still queued.
    return {{"ok", false}, {"error", "the window system has ended"}};
  }
}

void Agent_Link::serve() {
  std::string line;
  while (!stopping_.load() && read_line(&line)) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
    QJsonObject reply;
    if (!document.isObject()) {
      reply = {{"ok", false}, {"error", "not a JSON object: " + error.errorString()}};
    } else {
      reply = answer(document.object());
      // The request's id goes back with the answer so that the two can be paired. A line that is
      // not a JSON object has no id to return.
      reply["id"] = document.object()["id"];
    }
    write_line(reply);
  }
}

int callback(const char* message, std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t) {
  const std::string m = message ? message : "";
  if (m == "internal.start") {
    const char* path = std::getenv("ARO_JOURNEY_SOCKET");
    if (path) g_link.start(path);
  } else if (m == "internal.stop") {
    g_link.stop();
  }
  return 0;
}

}  // namespace

extern "C" int EBOStartup(Module_Descriptor* descriptor, int index) {
  if (!descriptor || index != 0) return -1;
  descriptor->version = Version(2, 0, 1, 1200);
  descriptor->id = 20910;
  std::snprintf(descriptor->family, sizeof(descriptor->family), "MEV");
  std::snprintf(descriptor->name, sizeof(descriptor->name), "journey_agent");
  std::snprintf(descriptor->nick, sizeof(descriptor->nick), "mev_test_journey");
  descriptor->reserved[0] = '\0';
  descriptor->order = 20910;
  // Keeps the callback bit only if the host had set it, and clears all other bits. The callback is
  // handed over only when that bit remains.
  descriptor->flags &= Module_Descriptor::FLAG_CALLBACK;
  descriptor->callback = descriptor->flags ? &callback : nullptr;
  return 0;
}
