#include "services/gui/widgets/picture_load.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "common/platform/process.h"
#include "services/gui/widgets/picture_workers.h"

// What a load and the thread that decodes for it share. The thread posts
// the result while holding the lock and the load takes it under the lock:
// the load cannot go while the thread posts to it, and the hand-over is
// ordered for ThreadSanitizer too (Qt's event queue orders it through
// locks it does not see).
struct PictureLoad::Handover {
  QString path;
  QSize box;
  std::atomic<bool> abandoned{false};
  std::mutex lock;
  // Under lock: null once the load is gone.
  PictureLoad* target = nullptr;
  BoundedPicture result;
};

namespace {

using Job = std::shared_ptr<PictureLoad::Handover>;

// The threads that have pictures decoded, started on the first load, each
// waiting on one picture decoder process at a time (picture_workers.h) and
// ending it once its load is abandoned. Made once: its destruction at the
// program's end joins whatever shutdownPictureDecoder() did not.
class PictureDecoder {
 public:
  static constexpr int k_threads = 2;

  static PictureDecoder& instance() {
    static PictureDecoder decoder;
    return decoder;
  }

  PictureDecoder() {
    // The children's supervisor and the decoder processes' keeper are made
    // first, so that they outlive the threads that end their decoders
    // (statics go in reverse order).
    bo::platform::kill_child(0);
    endPictureWorkers();
  }

  ~PictureDecoder() { shutdown(); }

  void post(Job job) {
    std::lock_guard<std::mutex> guard(m_lock);
    startThreads();
    m_queue.push_back(std::move(job));
    m_wake.notify_one();
  }

  void start() {
    std::lock_guard<std::mutex> guard(m_lock);
    startThreads();
    m_ready_owed = true;
    m_wake.notify_one();
  }

  void shutdown() {
    std::vector<std::thread> threads;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_stopping = true;
      m_abandon = true;
      m_ready_owed = false;
      m_queue.clear();
      threads = std::move(m_threads);
      m_threads.clear();
    }
    m_wake.notify_all();
    // The decoders end here, wherever they are; the threads see it at once.
    endPictureWorkers();
    for (std::thread& thread : threads) thread.join();
  }

  void setHook(std::function<void(const QString&)> hook) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_hook = std::move(hook);
  }

 private:
  // Under m_lock.
  void startThreads() {
    if (!m_threads.empty()) return;
    m_stopping = false;
    m_abandon = false;
    for (int i = 0; i < k_threads; ++i) m_threads.emplace_back([this] { run(); });
  }

  void run() {
    for (;;) {
      Job job;
      std::function<void(const QString&)> hook;
      {
        std::unique_lock<std::mutex> guard(m_lock);
        m_wake.wait(guard, [this] { return m_stopping || m_ready_owed || !m_queue.empty(); });
        if (m_stopping) return;
        if (m_ready_owed) {
          m_ready_owed = false;
          guard.unlock();
          // A stop meanwhile ends those started (picture_workers.h).
          readyBoundedPictureDecoders([this] { return m_abandon.load(); });
          continue;
        }
        job = std::move(m_queue.front());
        m_queue.pop_front();
        hook = m_hook;
      }
      if (job->abandoned) continue;
      if (hook) hook(job->path);
      BoundedPicture picture = readBoundedPicture(
          job->path, job->box, [this, &job] { return job->abandoned || m_abandon; });
      std::lock_guard<std::mutex> guard(job->lock);
      if (!job->target) continue;
      job->result = std::move(picture);
      QMetaObject::invokeMethod(job->target, "deliver", Qt::QueuedConnection);
    }
  }

  std::mutex m_lock;
  std::condition_variable m_wake;
  std::deque<Job> m_queue;
  std::vector<std::thread> m_threads;
  bool m_stopping = false;
  // start() asked for the decoder processes.
  bool m_ready_owed = false;
  std::atomic<bool> m_abandon{false};
  std::function<void(const QString&)> m_hook;
};

}  // namespace

PictureLoad::PictureLoad(const QString& path, const QSize& box, QObject* parent)
    : QObject(parent), m_handover(std::make_shared<Handover>()) {
  m_handover->path = path;
  m_handover->box = box;
  m_handover->target = this;
  PictureDecoder::instance().post(m_handover);
}

PictureLoad::~PictureLoad() {
  m_handover->abandoned = true;
  std::lock_guard<std::mutex> guard(m_handover->lock);
  m_handover->target = nullptr;
}

void PictureLoad::deliver() {
  BoundedPicture picture;
  {
    std::lock_guard<std::mutex> guard(m_handover->lock);
    picture = std::move(m_handover->result);
  }
  emit loaded(picture);
}

void startPictureDecoder() { PictureDecoder::instance().start(); }

void shutdownPictureDecoder() { PictureDecoder::instance().shutdown(); }

void setPictureDecodeHook(std::function<void(const QString& path)> hook) {
  PictureDecoder::instance().setHook(std::move(hook));
}
