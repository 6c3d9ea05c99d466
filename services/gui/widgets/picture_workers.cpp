#include "services/gui/widgets/picture_workers.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/platform/process.h"
#include "services/gui/widgets/picture_frame.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int k_workers = 2;
// How often a decoding, or a wait for a free decoder, asks whether it is
// abandoned.
constexpr int k_cancel_poll_ms = 50;
// Once a decoder is killed its socket closes at once; this bounds the wait
// for its status all the same.
constexpr int k_after_kill_ms = 2000;
// A decoder that spent less processor time than this in
// k_picture_decode_wall_ms waits rather than works.
constexpr int64_t k_working_ns = 10'000'000;

std::atomic<int> g_wall_ms{0};

struct Worker {
  int pid = 0;
  int fd = -1;
  // The program it runs: a decoder of another (a test's) is not taken for
  // one of this.
  std::string program;
};

// Ends the worker's process, closes its socket and gives its status (-1
// when unknown); killed, when it may still work, or left to its end.
int endWorker(const Worker& worker, bool kill) {
  if (kill) bo::platform::kill_child(worker.pid);
  ::close(worker.fd);
  int status = -1;
  if (bo::platform::wait_child(worker.pid, k_after_kill_ms, &status) != 1) {
    bo::platform::kill_child(worker.pid);
    bo::platform::release_child(worker.pid);
    status = -1;
  }
  return status;
}

// Whether a worker waiting for a request still does: one that ended or
// says something unasked does not.
bool waiting(const Worker& worker) {
  pollfd ready{worker.fd, POLLIN, 0};
  return ::poll(&ready, 1, 0) == 0;
}

// The workers, each out for one decode or waiting for the next. Made once:
// its destruction at the program's end ends those left.
class Workers {
 public:
  enum class Taken { worker, cancelled, not_started };

  static Workers& instance() {
    static Workers workers;
    return workers;
  }

  Workers() {
    // The children's supervisor is made first, so that it outlives this
    // (statics go in reverse order).
    bo::platform::kill_child(0);
  }

  ~Workers() { endAll(); }

  // A worker of program for one decode: a waiting one, or one started.
  // *stop is what identifies the stops to come.
  Taken take(const std::string& program, const std::function<bool()>& cancelled, Worker* worker,
             uint64_t* stop, int* start_result) {
    std::unique_lock<std::mutex> guard(m_lock);
    for (;;) {
      if (cancelled && cancelled()) return Taken::cancelled;
      if (!m_waiting.empty()) {
        *worker = m_waiting.back();
        m_waiting.pop_back();
        m_out.insert(worker->pid);
        *stop = m_stops;
        if (worker->program == program && waiting(*worker)) return Taken::worker;
        // It ended while it waited: a fresh one takes its place.
        m_out.erase(m_out.find(worker->pid));
        m_out.insert(0);
        guard.unlock();
        endWorker(*worker, true);
        guard.lock();
        break;
      }
      if (m_out.size() < static_cast<std::size_t>(k_workers)) {
        // The place is held while the worker starts.
        m_out.insert(0);
        break;
      }
      m_freed.wait_for(guard, std::chrono::milliseconds(k_cancel_poll_ms));
    }
    *stop = m_stops;
    switch (startHeld(program, {program}, *stop, &guard, worker, start_result)) {
      case Started::started: m_out.insert(worker->pid); return Taken::worker;
      case Started::stopped: return Taken::cancelled;
      case Started::failed: break;
    }
    return Taken::not_started;
  }

  // Starts workers of program, each told to ready the memory of a picture
  // of pixels, until there are k_workers; they wait for a picture.
  void ready(const std::string& program, uint64_t pixels, const std::function<bool()>& cancelled) {
    std::unique_lock<std::mutex> guard(m_lock);
    while (m_waiting.size() + m_out.size() < static_cast<std::size_t>(k_workers)) {
      // Asked under the lock: a stop that came after it is seen below.
      if (cancelled && cancelled()) return;
      m_out.insert(0);
      const uint64_t stop = m_stops;
      Worker started;
      int start_result = 0;
      if (startHeld(program, {program, std::to_string(pixels)}, stop, &guard, &started,
                    &start_result) != Started::started)
        return;
      m_waiting.push_back(started);
      m_freed.notify_one();
    }
  }

  // The worker is done with its decode and waits for the next.
  void giveBack(const Worker& worker, uint64_t stop) {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_out.erase(m_out.find(worker.pid));
      m_freed.notify_one();
      if (stop == m_stops) {
        m_waiting.push_back(worker);
        return;
      }
    }
    endWorker(worker, true);
  }

  // The worker is let go (killed when it may still work); its status.
  int letGo(const Worker& worker, bool kill) {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_out.erase(m_out.find(worker.pid));
      m_freed.notify_one();
    }
    return endWorker(worker, kill);
  }

  // Whether the plug-in stopped since stop was given.
  bool stoppedSince(uint64_t stop) {
    std::lock_guard<std::mutex> guard(m_lock);
    return stop != m_stops;
  }

  void endAll() {
    std::vector<Worker> waiting;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      ++m_stops;
      // Those out end here; their decodes see their sockets close.
      for (int pid : m_out)
        if (pid != 0) bo::platform::kill_child(pid);
      waiting.swap(m_waiting);
      m_freed.notify_all();
    }
    for (const Worker& worker : waiting) {
      bo::platform::kill_child(worker.pid);
      ::close(worker.fd);
      bo::platform::release_child(worker.pid);
    }
  }

 private:
  enum class Started { started, stopped, failed };

  // Starts a worker on argv in the place (a 0 in m_out) the caller holds,
  // unlocked meanwhile, and gives the place back; the worker when it
  // started and no stop came since stop (one that came ends it).
  Started startHeld(const std::string& program, std::vector<std::string> argv, uint64_t stop,
                    std::unique_lock<std::mutex>* guard, Worker* worker, int* start_result) {
    guard->unlock();
    Worker started;
    started.program = program;
    bo::platform::Child_Start start;
    start.argv = std::move(argv);
    start.die_with_parent = true;
    *start_result = bo::platform::start_child_connected(start, &started.pid, &started.fd);
    guard->lock();
    m_out.erase(m_out.find(0));
    if (*start_result != 0) {
      m_freed.notify_one();
      return Started::failed;
    }
    if (stop != m_stops) {
      // The plug-in stopped while it started.
      m_freed.notify_one();
      guard->unlock();
      endWorker(started, true);
      guard->lock();
      return Started::stopped;
    }
    *worker = started;
    return Started::started;
  }

  std::mutex m_lock;
  std::condition_variable m_freed;
  std::vector<Worker> m_waiting;
  // The pids of the workers out for a decode, 0 for each being started:
  // the places taken.
  std::multiset<int> m_out;
  uint64_t m_stops = 0;
};

// The processor time the process has spent; -1 when it cannot be read.
int64_t spentNs(int pid) {
  clockid_t clock{};
  timespec spent{};
  if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &spent) != 0) return -1;
  return int64_t{spent.tv_sec} * 1'000'000'000 + spent.tv_nsec;
}

// Sends the whole frame; false when the worker is gone.
bool sendAll(int fd, const QByteArray& bytes) {
  const char* at = bytes.constData();
  std::size_t left = static_cast<std::size_t>(bytes.size());
  while (left > 0) {
    const ssize_t n = ::send(fd, at, left, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

int pictureDecodeWallMs() {
  const int set = g_wall_ms.load();
  return set > 0 ? set : k_picture_decode_wall_ms;
}

void setPictureDecodeWallMs(int wall_ms) { g_wall_ms = wall_ms; }

namespace {

// One try at the picture, in one worker.
Picture_Decode decodeOnce(const std::string& program, const QByteArray& frame, qint64 most_pixels,
                          const QSize& box, const std::function<bool()>& cancelled) {
  Workers& workers = Workers::instance();
  Picture_Decode decode;
  Worker worker;
  uint64_t stop = 0;
  switch (workers.take(program, cancelled, &worker, &stop, &decode.start_result)) {
    case Workers::Taken::cancelled: decode.cancelled = true; return decode;
    case Workers::Taken::not_started: return decode;
    case Workers::Taken::worker: break;
  }
  Picture_Frame_Reader answer(mostPictureAnswerBytes(most_pixels));
  const auto wall = std::chrono::milliseconds(pictureDecodeWallMs());
  Clock::time_point deadline = Clock::now() + wall;
  int64_t spent_at_deadline = spentNs(worker.pid);
  std::vector<char> block(65536);
  bool sent = sendAll(worker.fd, frame);
  while (sent && !answer.whole()) {
    if (cancelled && cancelled()) {
      decode.cancelled = true;
      workers.letGo(worker, true);
      return decode;
    }
    if (Clock::now() >= deadline) {
      // A busy machine slows a decoder down but never stops it: one that
      // still works has the time again (its processor time bounds it).
      const int64_t spent = spentNs(worker.pid);
      if (spent >= 0 && spent - spent_at_deadline >= k_working_ns) {
        spent_at_deadline = spent;
        deadline = Clock::now() + wall;
        continue;
      }
      decode.timed_out = true;
      workers.letGo(worker, true);
      return decode;
    }
    pollfd ready{worker.fd, POLLIN, 0};
    const int r = ::poll(&ready, 1, k_cancel_poll_ms);
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) continue;
    const ssize_t n =
        r < 0 ? -1 : ::read(worker.fd, block.data(), std::min(answer.wanted(), block.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) sent = false;
    if (n > 0 && !answer.take(std::string_view(block.data(), static_cast<std::size_t>(n)))) break;
  }
  if (!sent) {
    // It ended before it answered: with the picture, by the stop, or
    // before it had read the request.
    decode.exit_status = workers.letGo(worker, false);
    decode.cancelled = workers.stoppedSince(stop);
    return decode;
  }
  if (!answer.whole() || !readPictureAnswer(answer.body(), most_pixels, box, &decode.answer)) {
    decode.garbled = true;
    decode.exit_status = workers.letGo(worker, true);
    return decode;
  }
  decode.answered = true;
  if (decode.answer.spent) {
    workers.letGo(worker, true);
  } else {
    workers.giveBack(worker, stop);
  }
  return decode;
}

}  // namespace

Picture_Decode decodeInPictureWorker(const std::string& program, const Picture_Request& request,
                                     qint64 most_pixels, const QSize& box,
                                     const std::function<bool()>& cancelled) {
  const QByteArray frame = framedPicture(writePictureRequest(request));
  Picture_Decode decode = decodeOnce(program, frame, most_pixels, box, cancelled);
  // A worker that ended without an answer may have ended before it read
  // the request (killed while it waited): the picture has one more try in
  // a fresh one, unless it went past its processor time.
  const bool ended = !decode.answered && !decode.cancelled && decode.start_result == 0 &&
                     !decode.timed_out && !decode.garbled;
  if (ended && decode.exit_status != 128 + SIGPROF && decode.exit_status != 128 + SIGXCPU)
    decode = decodeOnce(program, frame, most_pixels, box, cancelled);
  return decode;
}

void readyPictureWorkers(const std::string& program, qint64 most_pixels,
                         const std::function<bool()>& cancelled) {
  Workers::instance().ready(program, static_cast<uint64_t>(std::max<qint64>(most_pixels, 1)),
                            cancelled);
}

void endPictureWorkers() { Workers::instance().endAll(); }
