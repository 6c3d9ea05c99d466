/*
 * Loads effect types into shared maps and serves lookups on them, while two background threads
 * take config, download and logo jobs. start() queues the config jobs and starts the threads;
 * loadType builds one type in local containers and merges them under the exclusive side of
 * m_mapsLock. Lookups by type go from number to type name and then to the lists, under the shared
 * side. Jobs reach the threads as Qt events, or directly when there is no application object.
 * Stopping is final for an instance.
 */
#include "services/gui/datacenter/data_center_mgr.h"

#include <QCoreApplication>

#include "common/log/log_manager.h"
#include "common/text/text_convert.h"
#include "services/gui/datacenter/effect_paths.h"
#include "services/gui/core/gui_events.h"
#include "services/gui/core/app_folders.h"

using bo::common::LM_INFO;

namespace {

std::mutex& holder_lock() {
  static std::mutex lock;
  return lock;
}

std::unique_ptr<DataCenterMgr>& holder() {
  static std::unique_ptr<DataCenterMgr> instance;
  return instance;
}

std::wstring root_of(const DataCenterOptions& options) {
  return options.effects_root.empty() ? AppFolders::effects_dir() : options.effects_root;
}

// Events for the threads are delivered by the application's thread; the
// thread objects live there whatever thread made the data centre.
void move_to_application(QObject& object) {
  // Qt lets an object be moved only from the thread it lives in; this holds here because the
  // constructor calls it on objects it has just made.
  if (QCoreApplication* app = QCoreApplication::instance()) {
    if (object.thread() != app->thread()) object.moveToThread(app->thread());
  }
}

}  // namespace

DataCenterMgr& DataCenterMgr::instance() {
  // The data centre is built while this lock is held, so its constructor must not call instance(),
  // which would lock the same mutex again.
  std::lock_guard<std::mutex> guard(holder_lock());
  if (!holder()) holder() = std::make_unique<DataCenterMgr>();
  return *holder();
}

void DataCenterMgr::install(std::unique_ptr<DataCenterMgr> next) {
  // Declared outside the locked block so that the old data centre is destroyed after the unlock.
  // Its destructor joins the threads, and a thread calling instance() at that moment would
  // otherwise deadlock with the join.
  std::unique_ptr<DataCenterMgr> previous;
  {
    std::lock_guard<std::mutex> guard(holder_lock());
    previous = std::move(holder());
    holder() = std::move(next);
  }
}

// Members are initialised in the order the class declares them, so m_options, m_root and m_relay
// are ready before the threads and the loader that receive them. The threads are not started here.
DataCenterMgr::DataCenterMgr(DataCenterOptions options)
    : m_options(std::move(options)),
      m_root(root_of(m_options)),
      m_loadingThread(*this, m_options),
      m_logoThread(m_relay, m_root, m_options.logo_turn_ms, m_options.receive_timeout_ms),
      m_loader(&m_logoThread, m_root) {
  move_to_application(m_loadingThread);
  move_to_application(m_logoThread);
  bo_log(LM_INFO, "data center: DataCenterMgr Structor \n");
}

// The maps, their lock and the loader are declared after the threads and so are destroyed before
// them; joining first keeps a running thread from using them.
DataCenterMgr::~DataCenterMgr() { stopThreads(); }

std::wstring DataCenterMgr::typeName(int type) const {
  std::shared_lock<std::shared_mutex> lock(m_mapsLock);
  const auto it = m_typeNames.find(type);
  return it == m_typeNames.end() ? std::wstring() : it->second;
}

// The pointer is used after the lock is released. That holds because loadType only adds entries
// and never replaces a published list; code that erased or rewrote one would break the callers.
const std::vector<EffectCategory>* DataCenterMgr::subTabNames(int type) const {
  const std::vector<EffectCategory>* list = nullptr;
  {
    std::shared_lock<std::shared_mutex> lock(m_mapsLock);
    const auto name = m_typeNames.find(type);
    if (name != m_typeNames.end()) {
      const auto it = m_categoryLists.find(name->second);
      if (it != m_categoryLists.end()) list = &it->second;
    }
  }
  if (list) {
    bo_log(LM_INFO, "data center: get sub tab names %d success\n", type);
  } else {
    bo_log(LM_INFO, "data center: get sub tab names %d failed!!!!!!!\n", type);
  }
  return list;
}

// The caller must hold m_mapsLock; locking it here again on the same thread would be undefined.
// Null results when the type, its categories or the name is missing.
const std::vector<EffectInfo*>* DataCenterMgr::effectsLocked(int type,
                                                             const std::wstring& name) const {
  const auto type_name = m_typeNames.find(type);
  if (type_name == m_typeNames.end()) return nullptr;
  const auto categories = m_effectsByType.find(type_name->second);
  if (categories == m_effectsByType.end()) return nullptr;
  const auto it = categories->second.find(name);
  return it == categories->second.end() ? nullptr : &it->second;
}

const std::vector<EffectInfo*>* DataCenterMgr::effects(int type,
                                                       const std::wstring& category_name) const {
  const std::vector<EffectInfo*>* list = nullptr;
  {
    std::shared_lock<std::shared_mutex> lock(m_mapsLock);
    list = effectsLocked(type, category_name);
  }
  if (list) {
    bo_log(LM_INFO, "data center:get effect %d success\n", type);
  } else {
    bo_log(LM_INFO, "data center: get effect %d failed!!!!!!!\n", type);
  }
  return list;
}

// The effects are keyed by category name, so the id is first translated through the sub-tab list;
// the first matching id wins. Both calls lock for themselves, so no lock may be held here.
const std::vector<EffectInfo*>* DataCenterMgr::effectsByCategoryId(
    int type, const std::wstring& category_id) const {
  const std::vector<EffectCategory>* categories = subTabNames(type);
  if (!categories) return nullptr;
  for (const EffectCategory& c : *categories)
    if (c.category_id == category_id) return effects(type, c.category_name);
  return nullptr;
}

EffectInfo* DataCenterMgr::findByUuid(const std::wstring& uuid) const {
  // An empty uuid and "-1" both count as no reference.
  if (uuid.empty() || uuid == L"-1") return nullptr;
  std::shared_lock<std::shared_mutex> lock(m_mapsLock);
  const auto it = m_uuidIndex.find(uuid);
  return it == m_uuidIndex.end() ? nullptr : it->second;
}

void DataCenterMgr::removeFile(const EffectFile& file) const {
  effect_paths::removeFileUnder(m_root, file.path);
}

// Example: downloaded themes A and B both name border X. Removing A finds B and keeps X; removing
// B afterwards skips A, no longer downloaded, and X goes too. Any type other than EffectBorder is
// compared with the theme's color.
bool DataCenterMgr::otherThemeUses(const std::wstring& theme_uuid, const std::wstring& uuid,
                                   int type) const {
  std::shared_lock<std::shared_mutex> lock(m_mapsLock);
  const auto themes = m_effectsByType.find(effectTypeName(EffectTheme));
  if (themes == m_effectsByType.end()) return false;
  for (const auto& [name, records] : themes->second) {
    for (const EffectInfo* record : records) {
      const auto& theme = static_cast<const ThemeInfo&>(*record);
      if (theme.uuid == theme_uuid || !theme.downloaded) continue;
      if ((type == EffectBorder ? theme.border : theme.color) == uuid) return true;
    }
  }
  return false;
}

// Holds no lock across its steps: findByUuid and otherThemeUses each lock and release. This lets
// the theme case call the method again for its border and filter, which go no deeper.
void DataCenterMgr::removeMaterial(int type, const std::wstring& uuid) {
  EffectInfo* record = findByUuid(uuid);
  if (!record) return;
  record->downloaded = false;
  // The files are those of the type asked for; a record of another type
  // has none of them.
  if (record->effect_type != type) {
    bo_log(LM_INFO, "data center: remove material %d: the record is of type %d\n", type,
           record->effect_type);
    return;
  }
  // The casts below rely on the type test above, since effect_type decides which record structure
  // this is.
  switch (type) {
    case EffectTheme: {
      const auto& theme = static_cast<const ThemeInfo&>(*record);
      removeFile(theme.logo);
      removeFile(theme.prevideo);
      removeFile(theme.postvideo);
      // A border or filter that another downloaded theme names stays.
      if (!otherThemeUses(theme.uuid, theme.border, EffectBorder))
        removeMaterial(EffectBorder, theme.border);
      // A theme with an empty color removes nothing more, because findByUuid then returns null.
      if (!otherThemeUses(theme.uuid, theme.color, EffectColor))
        removeMaterial(EffectColor, theme.color);
      break;
    }
    case EffectSubtitle: {
      const auto& r = static_cast<const SubtitleInfo&>(*record);
      removeFile(r.logo);
      removeFile(r.overlay);
      break;
    }
    case EffectAnimation:
    case EffectDecoration: {
      const auto& r = static_cast<const AnimationInfo&>(*record);
      removeFile(r.logo);
      removeFile(r.overlay);
      break;
    }
    case EffectSound: {
      const auto& r = static_cast<const SoundInfo&>(*record);
      removeFile(r.logo);
      removeFile(r.overlay);
      removeFile(r.sound);
      break;
    }
    case EffectBorder:
      removeFile(static_cast<const BorderInfo&>(*record).file);
      removeFile(record->logo);
      break;
    case EffectColor:
      removeFile(static_cast<const FilterInfo&>(*record).file);
      removeFile(record->logo);
      break;
    case EffectTransitions:
      removeFile(static_cast<const TransitionInfo&>(*record).file);
      removeFile(record->logo);
      break;
    // Other types lose only their downloaded mark.
    default: break;
  }
}

void DataCenterMgr::postDownloadJob(EffectJob* job) {
  if (!job) return;
  // Posted events need an application to deliver them; without one the job is handed over
  // directly.
  if (!QCoreApplication::instance()) {
    m_loadingThread.addJob(std::unique_ptr<EffectJob>(job));
    return;
  }
  // The event carries the pointer as a plain integer, so no smart pointer owns the job on its way.
  // The caller must neither use nor delete it after this call.
  QCoreApplication::postEvent(&m_loadingThread,
                              new QLoadingEvent(reinterpret_cast<std::intptr_t>(job), 5));
}

void DataCenterMgr::postLogoJob(EffectJob* job) {
  if (!job) return;
  if (!QCoreApplication::instance()) {
    m_logoThread.addJob(std::unique_ptr<EffectJob>(job));
    return;
  }
  QCoreApplication::postEvent(&m_logoThread,
                              new QLoadingEvent(reinterpret_cast<std::intptr_t>(job), 3));
}

void DataCenterMgr::postLogoPriority(int type) {
  if (!QCoreApplication::instance()) {
    m_logoThread.setPriorityType(type);
    return;
  }
  // Takes the same event queue as postLogoJob, so it arrives after the logo jobs the caller posted
  // earlier.
  QCoreApplication::postEvent(&m_logoThread, new QLoadingEvent(type, 4));
}

void DataCenterMgr::start() {
  std::lock_guard<std::mutex> guard(m_lifecycleLock);
  if (m_started || m_stopped) return;
  m_started = true;
  // Queued before the threads start, so the loading thread finds its jobs waiting.
  queueConfigFiles();
  m_loadingThread.start();
  m_logoThread.start();
}

void DataCenterMgr::queueConfigFiles() {
  for (int type = 0; type <= EffectSize; ++type) {
    const std::wstring version = m_loader.configVersion(type);
    bo_log(LM_INFO, "data center: config version = %s\n",
           bo::common::to_utf8_string(version).c_str());
    // A type without a version gets no job and is not marked as failed, so this step leaves
    // loadFailed unchanged.
    if (version.empty()) continue;
    m_loadingThread.addConfigJob(type, version);
    bo_log(LM_INFO, "data center: add cofig file to queue %d\n", type);
  }
}

// Does not queue the config files, and since it sets m_started, a later start() will not queue
// them either. Call queueConfigFiles first when they are wanted.
void DataCenterMgr::startThreads() {
  std::lock_guard<std::mutex> guard(m_lifecycleLock);
  if (m_stopped) return;
  m_started = true;
  m_loadingThread.start();
  m_logoThread.start();
}

void DataCenterMgr::stopThreads() {
  std::lock_guard<std::mutex> guard(m_lifecycleLock);
  m_stopped = true;
  // Both threads are asked to stop before either is waited for, so they wind down side by side.
  // The lifecycle lock stays held during the waits; a thread calling start() or stopThreads() here
  // would deadlock.
  m_loadingThread.requestStop();
  m_logoThread.requestStop();
  m_loadingThread.wait();
  m_logoThread.wait();
}

bool DataCenterMgr::loadFailed(int type) const {
  std::shared_lock<std::shared_mutex> lock(m_mapsLock);
  return m_failedTypes.count(type) > 0;
}

// False before the first load attempt. One failed type with none published gives true; the first
// type that loads turns it false again.
bool DataCenterMgr::nothingLoaded() const {
  std::shared_lock<std::shared_mutex> lock(m_mapsLock);
  return !m_failedTypes.empty() && m_typeNames.empty();
}

bool DataCenterMgr::loadType(int type) {
  const std::wstring name = effectTypeName(type);
  if (name.empty()) return false;
  {
    std::shared_lock<std::shared_mutex> lock(m_mapsLock);
    if (m_typeNames.count(type)) {
      bo_log(LM_INFO, "data center: load %d data: loaded already\n", type);
      return false;
    }
  }
  // Built in locals without the lock, so lookups go on while the file is read.
  EffectUuidIndex index;
  EffectCategoryLists lists;
  std::optional<LoadedEffectType> loaded = m_loader.load(type, index, lists);
  if (!loaded) {
    bo_log(LM_INFO, "data center: load %d data failed!!!!!\n", type);
    std::unique_lock<std::shared_mutex> lock(m_mapsLock);
    // The type gets no entry in m_typeNames, so a later call may try it again.
    m_failedTypes.insert(type);
    return false;
  }
  bo_log(LM_INFO, "data center: load %d data success!, count = %d \n", type,
         static_cast<int>(loaded->categories.size()));
  std::unique_lock<std::shared_mutex> lock(m_mapsLock);
  // emplace keeps an existing entry: when two types share a uuid, findByUuid goes on returning the
  // record published first.
  for (auto& [uuid, record] : index) m_uuidIndex.emplace(uuid, record);
  for (auto& [key, list] : lists) m_categoryLists.emplace(key, std::move(list));
  // Moving the unique_ptr leaves the record at its address, so the raw pointers in the index and
  // the categories stay valid, also when m_records grows.
  for (auto& record : loaded->records) m_records.push_back(std::move(record));
  m_effectsByType.emplace(name, std::move(loaded->categories));
  // This entry marks the type as loaded, and the lookups by type start from it.
  m_typeNames.emplace(type, name);
  m_failedTypes.erase(type);
  return true;
}
