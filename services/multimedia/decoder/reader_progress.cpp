#include "services/multimedia/decoder/reader_progress.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace mev::svc::multimedia {

namespace {

std::atomic<uint64_t> g_work{0};
// Consumers inside wait_past: note() takes the lock and signals only when
// there are some, so the readers' hot path stays one atomic add.
std::atomic<int> g_waiters{0};
std::mutex g_lock;
std::condition_variable g_moved;
int g_inside = 0;  // under g_lock

}  // namespace

void Reader_Progress::note() {
  g_work.fetch_add(1);
  // Sequentially consistent with the waiter's count of itself and its test
  // of the count: either it sees this work, or this sees it waiting.
  if (g_waiters.load() == 0) return;
  { std::lock_guard<std::mutex> guard(g_lock); }
  g_moved.notify_all();
}

uint64_t Reader_Progress::count() { return g_work.load(std::memory_order_relaxed); }

bool Reader_Progress::wait_past(uint64_t seen, std::chrono::milliseconds limit,
                                const std::function<bool()>& stopped) {
  g_waiters.fetch_add(1);
  bool moved = false;
  {
    std::unique_lock<std::mutex> lock(g_lock);
    ++g_inside;
    g_moved.wait_for(lock, limit, [&] {
      moved = g_work.load() != seen;
      return moved || (stopped && stopped());
    });
    --g_inside;
  }
  g_waiters.fetch_sub(1);
  return moved;
}

int Reader_Progress::waiting() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_inside;
}

void Reader_Progress::wake_all() {
  { std::lock_guard<std::mutex> guard(g_lock); }
  g_moved.notify_all();
}

}  // namespace mev::svc::multimedia
