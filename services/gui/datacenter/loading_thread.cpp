/*
 * Runs the worker loop that loads the queued effect types once and downloads effect materials, one
 * job a turn. run() takes the front job, runJob() picks the files its type needs and gets each
 * through downloadMaterialFile(), and finishJob() updates the record and posts the result through
 * the owner's relay. m_lock covers the two job lists and is not held during transfers, type
 * loading or the statistics POST, so adding a job does not wait for the network.
 */
#include "services/gui/datacenter/loading_thread.h"

#include <boost/property_tree/ptree.hpp>

#include "common/config/settings_catalogue.h"
#include "common/json/json_put.h"
#include "common/log/log_manager.h"
#include "common/peer/peer_share_block.h"
#include "common/text/text_convert.h"
#include "common/text/text_helpers.h"
#include "common/webapi/pallo_api_caller.h"
#include "services/gui/datacenter/data_center_mgr.h"
#include "services/gui/datacenter/effect_digest.h"
#include "services/gui/datacenter/effect_paths.h"
#include "services/gui/datacenter/loaded_event_relay.h"
#include "services/gui/core/gui_events.h"
#include "services/gui/core/app_folders.h"

using bo::common::LM_INFO;
using bo::common::to_utf8_string;

namespace {

constexpr int kTypeLoaded = 1;
constexpr int kDownloadEnded = 5;
constexpr char kStatisticsPath[] = "/aro/stat/effect";
constexpr wchar_t kProgramVersion[] = L"2.0.1.1200";

// The statistics POST; a stop of the thread ends it at once.
class Statistics_Caller : public Pallo_Api_Caller {
 public:
  explicit Statistics_Caller(const std::atomic<bool>& stop) : stop_(stop) {}
  int progress(double, double, double, double) override { return stop_.load() ? 1 : 0; }

 private:
  // Refers to the thread's own flag, so a stop is seen in the middle of a POST.
  const std::atomic<bool>& stop_;
};

}  // namespace

QLoadingThread::QLoadingThread(DataCenterMgr& owner, const DataCenterOptions& options)
    : m_owner(owner), m_options(options), m_transfer(options.receive_timeout_ms) {}

QLoadingThread::~QLoadingThread() {
  // Joining here keeps the lists, the lock and the transfer alive until run() has returned.
  requestStop();
  wait();
}

bool QLoadingThread::addJob(std::unique_ptr<EffectJob> job) {
  if (!job) return false;
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_stop) return false;
  // Marked after the stop test, so a refused job leaves its record alone, and before the job is
  // queued, so the worker cannot clear the mark first.
  if (job->effect) job->effect->downloading = true;
  m_jobs.push_back(std::move(job));
  return true;
}

// firstRun() copies this list once; a type added after that copy is not loaded by this thread.
void QLoadingThread::addConfigJob(int type, std::wstring version) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_configJobs.push_back({type, std::move(version)});
}

std::size_t QLoadingThread::configJobCount() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_configJobs.size();
}

std::size_t QLoadingThread::queuedJobs() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_jobs.size();
}

void QLoadingThread::requestStop() {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_stop = true;
  }
  m_transfer.stop();
  m_wake.notify_all();
}

void QLoadingThread::customEvent(QEvent* event) {
  if (event->type() != gui_events::LOADING) return;
  auto* e = static_cast<QLoadingEvent*>(event);
  if (e->code != 5 || !e->value) return;
  // The job must leave the event, which deletes whatever job it still holds.
  addJob(std::unique_ptr<EffectJob>(e->takeJob()));
}

void QLoadingThread::run() {
  for (;;) {
    EffectJob* job = nullptr;
    {
      std::unique_lock<std::mutex> lock(m_lock);
      m_wake.wait_for(lock, std::chrono::milliseconds(m_options.turn_ms),
                      [this] { return m_stop.load(); });
      if (m_stop) break;
      // The job stays at the front while it runs and still counts in queuedJobs(). Other threads
      // only append, so the pointer remains good until the pop below.
      if (!m_jobs.empty()) job = m_jobs.front().get();
    }
    if (job) {
      DownloadItem failed;
      const bool ok = runJob(*job, &failed);
      // A stop ends the job without a report; the screens are going away.
      if (m_stop) break;
      // The pop must come after this call, because it frees the job whose type and category are
      // reported here.
      finishJob(*job, ok, failed);
      std::lock_guard<std::mutex> guard(m_lock);
      m_jobs.pop_front();
    }
    bool first = false;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      first = m_firstRun;
    }
    // Comes after the job step, so a job already queued in the first turn is handled before the
    // types are loaded.
    if (first) {
      firstRun();
      std::lock_guard<std::mutex> guard(m_lock);
      bo_log(LM_INFO, "data center : the first time to download config files, count = %d\n",
             static_cast<int>(m_configJobs.size()));
      m_firstRun = false;
    }
  }
  bo_log(LM_INFO, " QLoadingThread::exit\n");
}

void QLoadingThread::finishJob(EffectJob& job, bool ok, const DownloadItem& failed) {
  EffectInfo* record = job.effect;
  // The flags are settled before the event is posted, so a screen that reacts to it reads the
  // final state. On success runJob() has already set downloaded.
  if (record) record->downloading = false;
  if (ok) {
    m_owner.relay().post(kDownloadEnded, job.type, job.category_id, true, record);
    return;
  }
  bo_log(LM_INFO, "data center: download %s failed (%s)\n", to_utf8_string(failed.path).c_str(),
         to_utf8_string(failed.url).c_str());
  if (record) record->downloaded = false;
  m_owner.relay().post(kDownloadEnded, job.type, job.category_id, false, record);
}

void QLoadingThread::firstRun() {
  std::vector<ConfigJob> jobs;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // Works on a copy, so that the lock is free while the types load.
    jobs = m_configJobs;
  }
  for (const ConfigJob& job : jobs) {
    if (m_stop) return;
    const bool loaded = m_owner.loadType(job.type);
    // A type that failed to load is reported too, with success false; no record or category
    // belongs to this event.
    m_owner.relay().post(kTypeLoaded, job.type, std::wstring(), loaded, nullptr);
  }
  std::lock_guard<std::mutex> guard(m_lock);
  std::erase_if(m_configJobs, [](const ConfigJob& j) { return j.type == EffectMusic; });
}

bool QLoadingThread::downloadFile(const std::wstring& url, const std::wstring& path) {
  return m_transfer.download(url, path, m_owner.effectsRoot(),
                             bo::config::setting_int(bo::config::settings::material_max_bytes));
}

bool QLoadingThread::downloadMaterialFile(const DownloadItem& item) {
  const std::wstring& root = m_owner.effectsRoot();
  // A file on disk with the right digest needs no transfer; one with a wrong digest falls through
  // and is fetched again.
  if (effect_paths::exists(item.path) && checkFileMd5(item.path, item.md5, root)) return true;
  if (downloadFile(item.url, item.path)) {
    bo_log(LM_INFO, "data center:download success\n");
    // A completed transfer only means that the whole body came, so the digest still decides.
    return checkFileMd5(item.path, item.md5, root);
  }
  bo_log(LM_INFO, "data center:download falied %s from %s\n", to_utf8_string(item.path).c_str(),
         to_utf8_string(item.url).c_str());
  return false;
}

bool QLoadingThread::runJob(EffectJob& job, DownloadItem* failed) {
  EffectInfo* record = job.effect;
  // Such a job fails before any transfer. Without a record, failed keeps whatever the caller put
  // in it.
  if (!record || record->uuid == L"-1") {
    if (failed && record) *failed = {record->logo.url, record->logo.path, record->logo.md5};
    return false;
  }
  std::vector<const EffectFile*> files;
  // The files follow the job's type; a record of another type has none of
  // them.
  if (record->effect_type == job.type) {
    // The casts rely on effect_type matching the record's real class, as the constructors set it:
    // ThemeInfo passes EffectTheme, and AnimationInfo takes either of its two types.
    switch (job.type) {
      case EffectTheme: {
        auto& r = static_cast<ThemeInfo&>(*record);
        files = {&r.prevideo, &r.postvideo};
        break;
      }
      case EffectSubtitle: {
        auto& r = static_cast<SubtitleInfo&>(*record);
        files = {&r.font, &r.overlay};
        break;
      }
      case EffectAnimation:
      case EffectDecoration: files = {&static_cast<AnimationInfo&>(*record).overlay}; break;
      case EffectSound: {
        auto& r = static_cast<SoundInfo&>(*record);
        files = {&r.overlay, &r.sound};
        break;
      }
      case EffectBorder: files = {&static_cast<BorderInfo&>(*record).file}; break;
      case EffectColor: files = {&static_cast<FilterInfo&>(*record).file}; break;
      case EffectTransitions: files = {&static_cast<TransitionInfo&>(*record).file}; break;
      default: break;
    }
  }
  // Reached for music, which has no case above, and for a job whose type differs from its
  // record's.
  if (files.empty()) {
    bo_log(LM_INFO, "data center:impossible@@@@@@@@@@@@@@@@\n");
    if (failed) *failed = {record->logo.url, record->logo.path, record->logo.md5};
    record->downloaded = false;
    return false;
  }
  bool ok = true;
  // The first failure ends the loop, but files already fetched stay. If a sound effect's overlay
  // arrives and its sound fails, a retry finds the overlay valid and fetches only the sound.
  for (const EffectFile* f : files) {
    const DownloadItem item{f->url, f->path, f->md5};
    if (!downloadMaterialFile(item)) {
      if (failed) *failed = item;
      ok = false;
      break;
    }
  }
  record->downloaded = ok;
  // The POST runs on this thread before the job returns, so the screens hear of the success only
  // after it ends.
  if (ok) postStatistics(statisticsText(job.type, record->uuid));
  return ok;
}

std::wstring QLoadingThread::statisticsText(int type, const std::wstring& uuid) {
  boost::property_tree::wptree root;
  bo::common::json_put_wstring(root, L"version", kProgramVersion);
  bo::common::json_put_wstring(root, L"peer_id", bo::common::to_wide(peer_id_text()));
  boost::property_tree::wptree entry;
  bo::common::json_put_wstring(entry, L"uuid", uuid);
  bo::common::json_put_wstring(entry, L"operation", L"download");
  bo::common::json_put_wstring(entry, L"module", effectTypeName(type));
  bo::common::json_put_value(entry, L"count", 1);
  boost::property_tree::wptree list;
  // A child with an empty key is how a property tree represents an array element, so the list is
  // an array with one entry.
  list.push_back(std::make_pair(std::wstring(), entry));
  root.add_child(L"effect_operation_list", list);
  return bo::common::json_to_wstring(root);
}

void QLoadingThread::postStatistics(const std::wstring& json) {
  if (m_stop) return;
  // All trailing slashes go, because the path begins with one: a base ending in two still joins
  // with a single slash.
  std::string base = bo::config::setting(bo::config::settings::product_base);
  while (!base.empty() && base.back() == '/') base.pop_back();
  // A failed POST is only logged. The materials are already in place, so it must neither fail the
  // job nor let the exception leave run().
  try {
    Statistics_Caller caller(m_stop);
    caller.set_retry_pause_ms(m_options.stats_retry_pause_ms);
    caller.post_with_auth(base + kStatisticsPath, "", "", to_utf8_string(json));
  } catch (const std::exception& e) {
    bo_log(bo::common::LM_WARNING, "data center: statistics not sent: %s\n", e.what());
  }
}
