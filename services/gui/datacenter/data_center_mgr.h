#pragma once
// The one owner of the effect catalogue in the window plug-in: every type's
// records read from its configuration file, their grouping by category,
// the category lists the screens show as sub-tabs and an index of all
// records by uuid; and the loader and the two background threads that load
// the types, download materials and fetch logos.
//
// A type becomes visible at once and whole: the loading thread builds it
// aside and publishes it under the write lock; lookups take the read lock.
// A published type is never changed or dropped in the run, so the lists
// and records handed out stay valid until the data centre goes.

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

#include "services/gui/datacenter/data_center_options.h"
#include "services/gui/datacenter/effect_loader.h"
#include "services/gui/datacenter/effect_types.h"
#include "services/gui/datacenter/loaded_event_relay.h"
#include "services/gui/datacenter/loading_logo_thread.h"
#include "services/gui/datacenter/loading_thread.h"

class DataCenterMgr {
 public:
  // The plug-in's data centre, made on first use from any thread.
  static DataCenterMgr& instance();
  // Replaces the instance (the previous one is stopped and deleted); null
  // makes the next instance() build a new default one.
  static void install(std::unique_ptr<DataCenterMgr> next);

  explicit DataCenterMgr(DataCenterOptions options = {});
  // Stops and joins the threads first.
  ~DataCenterMgr();
  DataCenterMgr(const DataCenterMgr&) = delete;
  DataCenterMgr& operator=(const DataCenterMgr&) = delete;

  // Lookups (any thread; the UI's).
  std::wstring typeName(int type) const;
  const std::vector<EffectCategory>* subTabNames(int type) const;
  const std::vector<EffectInfo*>* effects(int type, const std::wstring& category_name) const;
  const std::vector<EffectInfo*>* effectsByCategoryId(int type,
                                                      const std::wstring& category_id) const;
  EffectInfo* findByUuid(const std::wstring& uuid) const;

  // Deletes the local files of a downloaded material.
  void removeMaterial(int type, const std::wstring& uuid);
  // The job goes to the loading thread (a download) or the logo thread,
  // which own it from now on.
  void postDownloadJob(EffectJob* job);
  void postLogoJob(EffectJob* job);
  // The type now on screen: its logos are fetched first.
  void postLogoPriority(int type);

  // queueConfigFiles and startThreads, once per data centre: a later
  // call (another effect pack arrived) changes nothing in this run, and
  // nothing starts after stopThreads.
  void start();
  void queueConfigFiles();
  void startThreads();
  // Ends both threads (their running transfers too) and waits for them.
  void stopThreads();
  // Loads one type from its file and publishes it; false when the file
  // gave nothing (or the type is published already).
  bool loadType(int type);
  // The type was loaded and gave nothing (a later load that succeeds
  // clears it).
  bool loadFailed(int type) const;
  // Types were loaded and none of them gave anything: there is no pack.
  bool nothingLoaded() const;
  // start() or startThreads() ran: the effects on the disk are loaded or
  // being loaded. Until then a first start waits for its first pack.
  bool started() const { return m_started.load(); }

  const std::wstring& effectsRoot() const { return m_root; }
  LoadedEventRelay& relay() { return m_relay; }
  QLoadingThread& loadingThread() { return m_loadingThread; }
  QLoadingLogoThread& logoThread() { return m_logoThread; }
  QEffectLoader& loader() { return m_loader; }

 private:
  const std::vector<EffectInfo*>* effectsLocked(int type, const std::wstring& name) const;
  void removeFile(const EffectFile& file) const;
  bool otherThemeUses(const std::wstring& theme_uuid, const std::wstring& uuid, int type) const;

  DataCenterOptions m_options;
  std::wstring m_root;
  // The records outlive the threads and the relay that point at them.
  std::vector<std::unique_ptr<EffectInfo>> m_records;
  LoadedEventRelay m_relay;
  QLoadingThread m_loadingThread;
  QLoadingLogoThread m_logoThread;
  QEffectLoader m_loader;

  mutable std::shared_mutex m_mapsLock;
  std::map<std::wstring, EffectCategoryMap> m_effectsByType;
  std::map<int, std::wstring> m_typeNames;
  EffectCategoryLists m_categoryLists;
  EffectUuidIndex m_uuidIndex;
  std::set<int> m_failedTypes;

  std::mutex m_lifecycleLock;
  std::atomic<bool> m_started{false};
  bool m_stopped = false;
};
