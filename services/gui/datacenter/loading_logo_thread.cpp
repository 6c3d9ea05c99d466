/*
 * Downloads queued logos on its own thread and reports each outcome through the relay. run()
 * starts one pass a turn; onePass() serves the priority type's queue first and then the others in
 * key order, and serve() works one queue from the front. The lock is released during a download,
 * so jobs and priority changes can come in meanwhile; a change ends the pass early and a stop ends
 * the loop.
 */
#include "services/gui/datacenter/loading_logo_thread.h"

#include "common/config/settings_catalogue.h"
#include "common/log/log_manager.h"
#include "common/text/text_convert.h"
#include "services/gui/datacenter/effect_digest.h"
#include "services/gui/datacenter/effect_paths.h"
#include "services/gui/datacenter/loaded_event_relay.h"
#include "services/gui/core/gui_events.h"

namespace {
constexpr int kLogoLoaded = 3;
}  // namespace

QLoadingLogoThread::QLoadingLogoThread(LoadedEventRelay& relay, std::wstring effects_root,
                                       int turn_ms, int receive_timeout_ms)
    : m_relay(relay),
      m_root(std::move(effects_root)),
      m_turnMs(turn_ms),
      m_transfer(receive_timeout_ms) {}

QLoadingLogoThread::~QLoadingLogoThread() {
  // The thread must be joined here, while the queues, the lock and the transfer it uses still
  // exist.
  requestStop();
  wait();
}

bool QLoadingLogoThread::addJob(std::unique_ptr<EffectJob> job) {
  if (!job) return false;
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_stop) return false;
  const int type = job->type;
  m_queues[type].push_back(std::move(job));
  return true;
}

void QLoadingLogoThread::setPriorityType(int type) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_priorityType = type;
  m_priorityFlag = true;
}

void QLoadingLogoThread::requestStop() {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // Set under the lock, so that the flag cannot change between the waiting thread's test of it
    // and its sleep, which would lose the wake-up.
    m_stop = true;
  }
  m_transfer.stop();
  m_wake.notify_all();
}

std::size_t QLoadingLogoThread::queuedJobs() const {
  std::lock_guard<std::mutex> guard(m_lock);
  std::size_t n = 0;
  for (const auto& [type, queue] : m_queues) n += queue.size();
  return n;
}

void QLoadingLogoThread::customEvent(QEvent* event) {
  if (event->type() != gui_events::LOADING) return;
  auto* e = static_cast<QLoadingEvent*>(event);
  if (e->code == 3) {
    // takeJob() empties the event, whose destructor would otherwise delete the job a second time.
    addJob(std::unique_ptr<EffectJob>(e->takeJob()));
  } else if (e->code == 4) {
    setPriorityType(static_cast<int>(e->value));
  }
}

void QLoadingLogoThread::run() {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(m_lock);
      // Only a stop cuts the wait short; a new job is picked up when the turn has passed.
      m_wake.wait_for(lock, std::chrono::milliseconds(m_turnMs), [this] { return m_stop.load(); });
      if (m_stop) break;
      if (m_queues.empty()) continue;
    }
    onePass();
    std::lock_guard<std::mutex> guard(m_lock);
    // Only the flag is cleared. m_priorityType stays, so the next pass begins with the chosen
    // type.
    m_priorityFlag = false;
  }
  bo_log(bo::common::LM_INFO, " QLoadingLogoThread::exit\n");
}

void QLoadingLogoThread::dropIfEmpty(int type) {
  const auto it = m_queues.find(type);
  if (it != m_queues.end() && it->second.empty()) m_queues.erase(it);
}

void QLoadingLogoThread::onePass() {
  int priority = 0;
  bool has_priority_queue = false;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    priority = m_priorityType;
    has_priority_queue = m_queues.count(priority) != 0;
  }
  if (has_priority_queue) {
    serve(priority);
    std::lock_guard<std::mutex> guard(m_lock);
    dropIfEmpty(priority);
  }
  // The walk goes by key, so that queues added meanwhile are met in order.
  bool first = true;
  int type = 0;
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      // No iterator is kept while the lock is released. With queues 0, 3 and 5, a queue 4 added
      // while 3 is served comes next, but a queue 1 waits for the next pass.
      const auto it = first ? m_queues.begin() : m_queues.upper_bound(type);
      first = false;
      if (it == m_queues.end()) return;
      type = it->first;
      if (it->second.empty()) {
        m_queues.erase(it);
        continue;
      }
    }
    serve(type);
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_stop || m_priorityFlag) return;
  }
}

void QLoadingLogoThread::serve(int type) {
  const std::int64_t max_bytes = bo::config::setting_int(bo::config::settings::logo_max_bytes);
  for (;;) {
    EffectJob* job = nullptr;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      if (m_stop || m_priorityFlag) return;
      const auto it = m_queues.find(type);
      if (it == m_queues.end() || it->second.empty()) return;
      // The job stays queued during the download. The pointer holds because addJob() only appends
      // and only this thread removes jobs.
      job = it->second.front().get();
      if (!job->effect) {
        // A job without a record has nothing to fetch.
        it->second.pop_front();
        continue;
      }
    }
    EffectInfo& record = *job->effect;
    --record.logo_tries;
    const EffectFile& logo = record.logo;
    const std::string path = bo::common::to_utf8_string(logo.path);
    bool good = m_transfer.download(logo.url, logo.path, m_root, max_bytes);
    // A stop leaves the job where it is; nothing more is reported.
    if (m_stop) return;
    if (good) {
      good = fileMd5Matches(logo.path, logo.md5);
      if (!good) effect_paths::removeFileUnder(m_root, logo.path);
    }
    // The counter starts at 2 and reads 1, 0 and -1 after three failed attempts; the first two
    // come back here for the same job, the third gives it up.
    if (!good && record.logo_tries >= 0) continue;

    std::unique_ptr<EffectJob> done;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      auto& queue = m_queues[type];
      // Keeps the job alive until its type and category have been posted below.
      done = std::move(queue.front());
      queue.pop_front();
    }
    if (good) {
      bo_log(bo::common::LM_INFO, "data center: download logo %s success \n", path.c_str());
      m_relay.post(kLogoLoaded, record.effect_type, record.category_id, true, &record);
    } else {
      bo_log(bo::common::LM_INFO, "data center: download logo %s failed \n", path.c_str());
      m_relay.post(kLogoLoaded, done->type, done->category_id, false, &record);
    }
  }
}
