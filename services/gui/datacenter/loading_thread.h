#pragma once
// The data centre's worker thread. Its first turn loads every queued
// effect type; later turns download the material files of the effects the
// user asked for, one job a turn: each file is checked against the MD5 of
// the configuration file, the record marked, the screens told, and every
// successful download counted at the product's statistics endpoint.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QThread>

#include "services/gui/datacenter/data_center_options.h"
#include "services/gui/datacenter/effect_transfer.h"
#include "services/gui/datacenter/effect_types.h"

class DataCenterMgr;

class QLoadingThread : public QThread {
  Q_OBJECT
 public:
  // One material file of a job.
  struct DownloadItem {
    std::wstring url;
    std::wstring path;
    std::wstring md5;
  };

  QLoadingThread(DataCenterMgr& owner, const DataCenterOptions& options);
  // Stops and joins the thread; queued jobs are freed without events.
  ~QLoadingThread() override;

  // Marks the record downloading and queues the job (any thread); false
  // (the job freed) once the thread was told to stop.
  bool addJob(std::unique_ptr<EffectJob> job);
  void addConfigJob(int type, std::wstring version);
  std::size_t configJobCount() const;
  std::size_t queuedJobs() const;
  // Ends the loop and the running transfer at once (any thread).
  void requestStop();
  bool stopRequested() const { return m_stop.load(); }

  bool downloadFile(const std::wstring& url, const std::wstring& path);
  bool downloadMaterialFile(const DownloadItem& item);
  // Downloads what the job's effect still lacks; on failure failed names
  // the file that failed.
  bool runJob(EffectJob& job, DownloadItem* failed = nullptr);
  void postStatistics(const std::wstring& json);

  // The statistics text of one successful download.
  static std::wstring statisticsText(int type, const std::wstring& uuid);

 protected:
  void customEvent(QEvent* event) override;
  void run() override;

 private:
  struct ConfigJob {
    int type;
    std::wstring version;
  };

  void firstRun();
  void finishJob(EffectJob& job, bool ok, const DownloadItem& failed);

  DataCenterMgr& m_owner;
  DataCenterOptions m_options;

  mutable std::mutex m_lock;  // guards the queues
  std::condition_variable m_wake;
  bool m_firstRun = true;
  std::deque<std::unique_ptr<EffectJob>> m_jobs;
  std::vector<ConfigJob> m_configJobs;
  std::atomic<bool> m_stop{false};
  EffectTransfer m_transfer;
};
