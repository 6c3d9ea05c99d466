#include "common/pump/mpm.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <exception>
#include <sstream>
#include <string>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/thread/thread.hpp>

#include "common/log/log_manager.h"
#include "common/platform/alt_signal_stack.h"
#include "common/system/thread_times.h"

namespace bo::common {
namespace {

using Io_Context = boost::asio::io_context;
using Work_Guard = boost::asio::executor_work_guard<Io_Context::executor_type>;

// One worker thread with what the statistics need to find it again.
struct Worker {
  std::shared_ptr<boost::thread> thread;
  boost::thread::id id;
  // Kernel thread id, written by the thread itself once it runs.
  std::shared_ptr<std::atomic<pid_t>> tid = std::make_shared<std::atomic<pid_t>>(0);
};

bool is_calling_thread(const Worker& w) { return w.id == boost::this_thread::get_id(); }

// Joins the workers in order, skipping the calling thread (a worker that
// stops or finishes its own pump). A negative time waits without limit;
// otherwise each thread gets that many milliseconds.
void join_workers(const std::vector<std::shared_ptr<Worker>>& workers, int milliseconds) {
  // A worker stopping its own pump may have been interrupted; joining is an
  // interruption point and must not throw here.
  boost::this_thread::disable_interruption no_interrupt;
  for (const auto& w : workers) {
    if (!w->thread || is_calling_thread(*w) || !w->thread->joinable()) continue;
    try {
      if (milliseconds < 0) {
        w->thread->join();
      } else {
        // The posix_time form keeps Boost.Chrono out of the link.
        w->thread->timed_join(boost::posix_time::milliseconds(milliseconds));
      }
    } catch (const std::exception& e) {
      bo_log(LM_ERROR, "Mpm::join: %s\n", e.what());
    }
  }
}

std::string decimal(int64_t value) {
  char text[24];
  auto [end, ec] = std::to_chars(text, text + sizeof(text), value);
  return std::string(text, end);
}

}  // namespace

struct Mpm::Impl {
  std::vector<std::shared_ptr<Io_Context>> io_services;
  std::vector<std::shared_ptr<Work_Guard>> works;
  std::vector<std::shared_ptr<Worker>> workers;
  // Workers that were still running when the pump was finished from one of
  // them; joined when the pump is destroyed.
  std::vector<std::shared_ptr<Worker>> leftovers;
  // Set by a stop that lets the queued handlers finish.
  std::atomic<bool> draining{false};

  // Tops the I/O services up to min(max(thread_count, 1), max_io_services).
  void add_io_services(int thread_count, int max_io_services) {
    int wanted = std::min(std::max(thread_count, 1), max_io_services);
    int missing = wanted - static_cast<int>(io_services.size());
    for (int i = 0; i < missing; ++i) {
      auto io = std::make_shared<Io_Context>(std::max(thread_count, 1));
      works.push_back(std::make_shared<Work_Guard>(io->get_executor()));
      io_services.push_back(std::move(io));
    }
  }
};

Mpm::Mpm(int flags) : impl_(std::make_unique<Impl>()), flags_(flags) {}

Mpm::~Mpm() {
  std::vector<std::shared_ptr<Worker>> workers;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    impl_->draining = false;
    if (state() != FINISHED) set_state(STOPPING);
    impl_->works.clear();
    for (auto& io : impl_->io_services) io->stop();
    workers = impl_->workers;
    workers.insert(workers.end(), impl_->leftovers.begin(), impl_->leftovers.end());
  }
  for (auto& w : workers) {
    if (!is_calling_thread(*w)) w->thread->interrupt();
  }
  join_workers(workers, -1);
}

int Mpm::prepare(int thread_count, int second_arg, int max_io_services, const char* name) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (state() != FINISHED) return -1;
  set_state(INITIALIZING);
  if (name) set_name(name);
  thread_count_ = thread_count;
  second_arg_ = second_arg;
  max_io_services_ = max_io_services;
  next_index_ = 0;
  impl_->draining = false;
  impl_->add_io_services(thread_count_, max_io_services_);
  set_state(INITIALIZED);
  return 0;
}

int Mpm::start() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (state() != INITIALIZED) return 0;
  set_state(STARTING);
  if (thread_count_ <= 0 && max_io_services_ <= 0) return 0;

  impl_->add_io_services(thread_count_, max_io_services_);
  set_state(STARTED);
  const auto& ios = impl_->io_services;
  // Without an I/O service a thread would have nothing to run.
  if (ios.empty()) return 0;
  for (int i = static_cast<int>(impl_->workers.size()); i < thread_count_; ++i) {
    auto io = ios[static_cast<std::size_t>(i) % ios.size()];
    auto w = std::make_shared<Worker>();
    auto tid = w->tid;
    try {
      w->thread = std::make_shared<boost::thread>([this, io, tid] {
        tid->store(gettid());
        // A crash handler must still run when this thread's stack overflows.
        bo::platform::Alt_Signal_Stack alt_stack;
        worker(io.get());
      });
    } catch (const std::exception& e) {
      bo_log(LM_ERROR, "Mpm::start: %s: cannot create a worker thread: %s\n", name(), e.what());
      return -1;
    }
    w->id = w->thread->get_id();
    impl_->workers.push_back(std::move(w));
  }
  return 0;
}

int Mpm::run() {
  std::shared_ptr<Io_Context> io;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (impl_->io_services.empty()) return 0;
    io = impl_->io_services.front();
  }
  if (!io) return -1;
  worker(io.get());
  return 0;
}

void Mpm::worker(boost::asio::io_context* io) {
  if (!io) return;
  for (;;) {
    int s = state();
    bool serving = s == STARTED || (s == STOPPING && impl_->draining);
    if (!serving) return;
    // A handler's exception leaves run() without stopping the I/O service,
    // so run() is simply entered again; other threads may still be inside
    // it, which rules out a restart().
    try {
      io->run();
      return;
    } catch (const boost::thread_interrupted&) {
      // A handler waiting at an interruption point while the pump stops.
    } catch (const std::exception& e) {
      bo_log(LM_ERROR, "Mpm::worker: %s: handler failed: %s\n", name(), e.what());
    } catch (...) {
      bo_log(LM_ERROR, "Mpm::worker: %s: handler failed with an unknown exception\n", name());
    }
  }
}

int Mpm::stop(int flags) {
  std::vector<std::shared_ptr<Worker>> workers;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    int s = state();
    if (s == STOPPING || s == STOPPED) return 0;
    impl_->draining = (flags & 2) != 0;
    set_state(STOPPING);
    try {
      impl_->works.clear();
      if (!(flags & 2)) {
        for (auto& io : impl_->io_services) io->stop();
        for (auto& w : impl_->workers) {
          if (!is_calling_thread(*w)) w->thread->interrupt();
        }
      }
    } catch (const std::exception& e) {
      bo_log(LM_ERROR, "Mpm::stop: %s: %s\n", name(), e.what());
    }
    workers = impl_->workers;
  }
  // Joined outside the lock: handlers that are still running may post.
  if (flags & 7) join_workers(workers, (flags & 4) ? 1000 : -1);
  set_state(STOPPED);
  return 0;
}

int Mpm::join(int milliseconds) {
  std::vector<std::shared_ptr<Worker>> workers;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    workers = impl_->workers;
  }
  join_workers(workers, milliseconds);
  return 0;
}

int Mpm::fini() {
  std::vector<std::shared_ptr<Worker>> workers;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (state() != STOPPED) return 0;
    set_state(FINISHING);
    workers.swap(impl_->workers);
  }
  // Threads that outlived a bounded stop end here; nothing of the pump runs
  // once it is finished (except the calling worker itself).
  join_workers(workers, -1);
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (auto& w : workers) {
    if (w->thread->joinable()) impl_->leftovers.push_back(w);
  }
  impl_->works.clear();
  impl_->io_services.clear();
  next_index_ = 0;
  set_state(FINISHED);
  return 0;
}

boost::asio::io_context* Mpm::next_io_service() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const auto& ios = impl_->io_services;
  if (ios.empty()) return nullptr;
  std::size_t index = next_index_ % ios.size();
  next_index_ = (index + 1) % ios.size();
  return ios[index].get();
}

int Mpm::get_io_service(boost::asio::io_context** out, int) {
  if (!out) return -1;
  *out = next_io_service();
  return 0;
}

std::size_t Mpm::io_service_count() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return impl_->io_services.size();
}

int Mpm::dispatch(std::function<void()> handler) {
  // The lock keeps the I/O service alive against a concurrent fini while
  // posting; posting never runs the handler here.
  std::lock_guard<std::recursive_mutex> guard(lock_);
  int s = state();
  if (s == STOPPING || s == STOPPED || s == FINISHING) {
    bo_log(LM_ERROR, "Mpm::dispatch: %s: the pump is stopped\n", name());
    return -1;
  }
  return dispatch(next_io_service(), std::move(handler));
}

int Mpm::dispatch(boost::asio::io_context* io, std::function<void()> handler) {
  if (!io) {
    bo_log(LM_ERROR, "Mpm::dispatch: no io service\n");
    return -1;
  }
  if (!handler) {
    bo_log(LM_ERROR, "Mpm::dispatch: empty handler\n");
    return -1;
  }
  try {
    boost::asio::post(*io, std::move(handler));
  } catch (...) {
    bo_log(LM_ERROR, "Mpm::dispatch:too many handler pending in io service\n");
    return -1;
  }
  return 0;
}

std::ostream& Mpm::print(std::ostream& stream, int verbose) {
  std::vector<std::shared_ptr<Worker>> workers;
  int io_count = 0;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    workers = impl_->workers;
    io_count = static_cast<int>(impl_->io_services.size());
  }
  char line[1024];
  int64_t total_sum = 0;
  for (const auto& w : workers) {
    std::ostringstream id;
    id.imbue(std::locale::classic());
    id << w->id;
    bo::utils::Thread_Times times;
    if (bo::utils::thread_times(w->tid->load(), &times) != 1) {
      if (verbose > 0) stream << "\t" << id.str() << " ERROR\n";
      continue;
    }
    int64_t total = times.user_us + times.kernel_us;
    total_sum += total;
    if (verbose > 0) {
      std::snprintf(
          line, sizeof(line), " total-time=%16s, user-time=%16s,  kernel-time=%16s [microseconds]",
          decimal(total).c_str(), decimal(times.user_us).c_str(), decimal(times.kernel_us).c_str());
      stream << "\t" << id.str() << line << "\n";
    }
  }
  std::snprintf(line, sizeof(line),
                " name=%12s, thread-count=%3d, ios-count=%3d total-time=%16s microseconds", name(),
                static_cast<int>(workers.size()), io_count, decimal(total_sum).c_str());
  stream << line << "\n";
  return stream;
}

}  // namespace bo::common
