/*
 * Keeps two views of one list in step: m_records, which holds the full records, and the table
 * rows, which refer to them by uuid. startLoad empties both and starts the loader thread; each
 * result then adds a record and a row in responsethreadresult, unless it belongs to an earlier
 * load. The table's signals come back with a kind and a uuid, and the action looks the record up
 * again, since the list may have been reloaded meanwhile. An import begun in the constructor ends
 * in responsethreadresultloadend, which forces a reload.
 */
#include "services/gui/works/works_client.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QResizeEvent>
#include <QHeaderView>
#include <QUrl>

#include <atomic>

#include "common/log/log_manager.h"
#include "common/stat/cstat.h"
#include "common/text/text_convert.h"
#include "services/gui/core/host_link.h"
#include "services/gui/core/app_folders.h"
#include "services/gui/upload/upload_helpers.h"
#include "services/gui/widgets/time_texts.h"
#include "services/gui/widgets/warning_wnd.h"
#include "services/gui/works/db/sqlite.h"
#include "services/gui/works/db/works_load_old_thread.h"
#include "services/gui/works/works_table_widget.h"

namespace {

using bo::common::LM_DEBUG;
using bo::common::LM_INFO;

const QColor k_name_colour(102, 102, 102);
const QColor k_detail_colour(153, 153, 153);

const char* const k_text_loading = "正在加载历史数据请稍后...";
const char* const k_text_upload_missing = "您要上传的文件不存在";
const char* const k_text_open_missing = "您要打开的文件不存在";
const char* const k_text_delete_question = "您确定要删除该视频吗？";
const char* const k_text_delete_file_too = "同时删除本地文件？";
const char* const k_text_delete_failed = "删除文件失败，请确认文件是否被占用";
const char* const k_text_delete_missing = "您要删除的文件不存在,将删除当前记录行";
const char* const k_text_open_failed = "打开文件失败，可能没有与之关联的应用程序";

// The desktop opens only these with their associated program: a catalogue
// row may name any file, and an executable must not be started by a click.
const char* const k_openable_suffixes[] = {
    "mp4", "flv", "avi",  "mkv", "mov", "wmv", "mpg", "mpeg", "m4v", "3gp", "webm", "ts",
    "vob", "rm",  "rmvb", "asf", "dv",  "f4v", "jpg", "jpeg", "png", "bmp", "gif",  "webp"};

// Each runner lives in a function-local static built on first use, so a setter may be called
// before any client exists. Callers test the function first: an empty one means the built-in
// behaviour.
WorksClient::PromptRunner& promptRunner() {
  static WorksClient::PromptRunner runner;
  return runner;
}
WorksClient::ConfirmRunner& confirmRunner() {
  static WorksClient::ConfirmRunner runner;
  return runner;
}
WorksClient::FolderOpener& folderOpener() {
  static WorksClient::FolderOpener opener;
  return opener;
}
WorksClient::FileOpener& fileOpener() {
  static WorksClient::FileOpener opener;
  return opener;
}
WorksClient::FileRemover& fileRemover() {
  static WorksClient::FileRemover remover;
  return remover;
}
// Read when a client starts its import, so a later change applies to the next import and not to
// the one under way.
std::chrono::milliseconds& importSettleTime() {
  static std::chrono::milliseconds time = WorksLoadOldthread::k_settle_time;
  return time;
}
// The older catalogues are imported by one client at a time.
std::atomic<bool> g_importRunning{false};

// An empty path and a folder both count as missing.
bool fileExists(const std::wstring& path) {
  return !path.empty() && QFileInfo(QString::fromStdWString(path)).isFile();
}

}  // namespace

void WorksClient::setPromptRunner(PromptRunner runner) { promptRunner() = std::move(runner); }
void WorksClient::setConfirmRunner(ConfirmRunner runner) { confirmRunner() = std::move(runner); }
void WorksClient::setFolderOpener(FolderOpener opener) { folderOpener() = std::move(opener); }
void WorksClient::setFileOpener(FileOpener opener) { fileOpener() = std::move(opener); }
void WorksClient::setFileRemover(FileRemover remover) { fileRemover() = std::move(remover); }
void WorksClient::setImportSettleTime(std::chrono::milliseconds time) { importSettleTime() = time; }

// Asks the file manager over D-Bus to select the file. Without a session bus, or when the call
// fails, it falls back to opening the folder, where nothing is selected.
void WorksClient::showInDesktopFolder(const QString& path) {
  const QString folder = QFileInfo(path).absolutePath();
  QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1",
                                                     "/org/freedesktop/FileManager1",
                                                     "org.freedesktop.FileManager1", "ShowItems");
  call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    return;
  }
  // The call is asynchronous, so a slow file manager does not block the UI; after 3000 ms without
  // an answer it ends as an error and the folder is opened. The watcher has no parent and deletes
  // itself in the handler, which holds its own copy of the folder because this function has
  // returned by then.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 3000));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished,
                   [folder](QDBusPendingCallWatcher* w) {
                     if (w->isError()) QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
                     w->deleteLater();
                   });
}

bool WorksClient::openWithDesktop(const QString& path) {
  // The suffix is what follows the last dot, in lower case: "clip.MP4" gives "mp4" and is opened,
  // while "clip.mp4.sh" gives "sh" and is refused. A name without a dot gives an empty suffix and
  // is refused too.
  const QString suffix = QFileInfo(path).suffix().toLower();
  bool openable = false;
  for (const char* known : k_openable_suffixes)
    if (suffix == QLatin1String(known)) openable = true;
  if (!openable) return false;
  return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

// The order counts: startLoad needs the table and the threadresult connection, so the first load
// is requested last. m_kind is still FeatureNone at that point, so works_save_completed takes its
// showKind branch and lists FeaturePhotoMv.
WorksClient::WorksClient(QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::CustomizeWindowHint) {
  QPalette look = palette();
  look.setColor(QPalette::Window, Qt::white);
  setPalette(look);
  setAutoFillBackground(true);
  setMouseTracking(true);
  qRegisterMetaType<WorksInfo>("WorksInfo");

  const std::wstring folder = AppFolders::saved_dir();
  const std::wstring path = folder + L"/Works.db";
  bo_log(LM_DEBUG, "[work_db_path] %s\n", bo::common::to_utf8_string(path).c_str());
  // Without the folder no database is created and no import starts, but the table is still built
  // and the first load still requested.
  if (AppFolders::exists(folder)) {
    const bool missing = !QFileInfo::exists(QString::fromStdWString(path));
    bool imported = false;
    if (!missing) {
      // The session lasts for this block, so it has ended before the import thread starts. A
      // database that cannot be opened leaves imported false and is treated like one whose import
      // did not finish.
      Sqlite::Session session(Sqlite::instance(), path);
      imported = session.isOpen() && Sqlite::instance().importFinished();
    }
    // exchange tests and claims the flag in one step. It stands last in the condition so that a
    // client with nothing to import does not claim it. A client that finds it taken skips the
    // import and the creation of the database as well.
    if ((missing || !imported) && !g_importRunning.exchange(true)) {
      m_loadingLabel = new QLabel(QString::fromUtf8(k_text_loading), this);
      m_loadingLabel->setObjectName("loading_WorksClient");
      m_loadingLabel->resize(300, 50);
      m_loadingLabel->show();
      if (missing) Sqlite::instance().createWorksDb(path);
      m_importThread = new WorksLoadOldthread(this);
      m_importThread->setSettleTime(importSettleTime());
      // Queued, so the slot runs from the UI event loop and not inside the emit: it waits for the
      // import thread and deletes it, which could not be done from within that thread.
      connect(m_importThread, &WorksLoadOldthread::notifythreadresult, this,
              &WorksClient::responsethreadresultloadend, Qt::QueuedConnection);
      m_importThread->start();
    }
  }

  m_table = new WorksTableWidget(this);
  m_table->lower();
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(m_table);
  connect(m_table, &QTableWidget::itemDoubleClicked, this, &WorksClient::double_click_item);
  connect(this, &WorksClient::notify_switch_feature, m_table, &WorksTableWidget::switch_feature);
  connect(this, &WorksClient::notify_click_header_section, m_table,
          &WorksTableWidget::click_header_section);
  connect(m_table, &WorksTableWidget::notify_upload_pl, this, &WorksClient::upload_pallo);
  connect(m_table, &WorksTableWidget::notify_open_file_path, this, &WorksClient::open_file_path);
  connect(m_table, &WorksTableWidget::notify_delete_works, this, &WorksClient::delete_works);
  connect(&m_thread, &Worksthread::threadresult, this, &WorksClient::responsethreadresult);

  // The notice was created before the table, so it is put back on top once the table is in place.
  if (m_loadingLabel) m_loadingLabel->raise();
  works_save_completed(FeaturePhotoMv, 1, false);
}

// Both threads are told to stop before the first wait, so they wind down side by side.
// m_importThread is still set here only if responsethreadresultloadend has not run; the flag
// released is therefore this client's own claim.
WorksClient::~WorksClient() {
  m_table->clearRows();
  m_thread.stop();
  if (m_importThread) m_importThread->stop();
  m_thread.wait();
  if (m_importThread) {
    m_importThread->wait();
    delete m_importThread;
    m_importThread = nullptr;
    g_importRunning = false;
  }
}

void WorksClient::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The notice exists only while an import runs. In an 800 x 600 client the 300 x 50 label goes to
  // (250, 275).
  if (m_loadingLabel)
    m_loadingLabel->move((width() - m_loadingLabel->width()) / 2,
                         (height() - m_loadingLabel->height()) / 2);
}

std::vector<WorksInfo> WorksClient::records() const {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  std::vector<WorksInfo> copies;
  copies.reserve(m_records.size());
  for (const auto& record : m_records) copies.push_back(*record);
  return copies;
}

// The running load is stopped and waited for before the list is emptied. Results it had already
// queued still arrive afterwards; responsethreadresult drops them by their load number.
void WorksClient::startLoad(FeatureType kind) {
  m_thread.stop();
  m_thread.wait();
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_records.clear();
    // delete_works removes a work from the database before its uuid is noted here, so the new load
    // no longer finds it and the old entries can go.
    m_deletedDuringLoad.clear();
  }
  m_table->clearRows();
  m_table->setKind(kind);
  m_thread.load(kind);
  // Sorts the still empty table by date. This shows the sort arrow, and while the arrow is shown
  // flushAppended sorts the rows that come in.
  emit notify_click_header_section(WorksTableWidget::DateColumn);
}

// Choosing the kind already on show does nothing unless loadagain is set. The table drops its sort
// arrow before startLoad asks for the date sort again.
void WorksClient::showKind(FeatureType kind, bool loadagain) {
  if (kind == m_kind && !loadagain) return;
  emit notify_switch_feature();
  m_kind = kind;
  startLoad(kind);
}

void WorksClient::click_photo_mv(bool loadagain) { showKind(FeaturePhotoMv, loadagain); }
void WorksClient::click_embelish_video() { showKind(FeatureEmbellish, false); }
void WorksClient::click_clip_video() { showKind(FeatureCut, false); }
void WorksClient::click_connect_video() { showKind(FeatureJoin, false); }
void WorksClient::click_Clipconnect_video() { showKind(FeatureCutJoin, false); }

// Adds one loaded work as a record and a table row. A result of an earlier load, or of a work
// deleted since this load began, is dropped before either list changes.
void WorksClient::responsethreadresult(const WorksInfo& work, quint64 load) {
  if (load != m_thread.loadNumber()) return;
  WorksInfo* record = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_deletedDuringLoad.count(work.file_uuid)) return;
    m_records.push_back(std::make_unique<WorksInfo>(work));
    record = m_records.back().get();
  }
  // The row number stays right while the cells are filled, because the table's automatic sorting
  // is off; with it on, setting a cell could move the row.
  const int row = m_table->rowCount();
  m_table->insertRow(row);

  auto* name =
      new QTableWidgetItem(QStringLiteral(" ") + QString::fromStdWString(record->file_name));
  name->setForeground(k_name_colour);
  // The uuid is the link from the row to its record: sorting moves rows but not m_records, so a
  // row number cannot serve as an index there.
  name->setData(WorksTableWidget::k_uuid_role, QString::fromStdWString(record->file_uuid));
  name->setData(WorksTableWidget::k_file_id_role, record->file_id);
  if (QFontMetrics(font()).horizontalAdvance(name->text()) >
      m_table->columnWidth(WorksTableWidget::NameColumn))
    name->setToolTip(name->text());
  m_table->setItem(row, WorksTableWidget::NameColumn, name);

  auto* date =
      new QTableWidgetItem(QStringLiteral(" ") + QString::fromStdWString(record->file_date));
  date->setForeground(k_detail_colour);
  m_table->setItem(row, WorksTableWidget::DateColumn, date);

  auto* size = new WorksSizeTableWidgetItem;
  // A negative size counts as 0. Cast directly, -1 would become the largest quint64 and sort as
  // the biggest file.
  size->setValue(static_cast<quint64>(std::max<int64_t>(record->file_size, 0)));
  size->setText(QStringLiteral(" ") + formatByteSize(size->value()));
  size->setForeground(k_detail_colour);
  m_table->setItem(row, WorksTableWidget::SizeColumn, size);

  auto* duration = new WorksDurationTableWidgetItem;
  duration->setValue(record->file_duration);
  QString text = formatDurationMicroseconds(record->file_duration);
  if (text.isEmpty()) text = QStringLiteral("00:00");
  duration->setText(QStringLiteral(" ") + text);
  duration->setForeground(k_detail_colour);
  m_table->setItem(row, WorksTableWidget::DurationColumn, duration);

  // Sorting and handing out button strips is left to the table, which does it once for a batch of
  // rows.
  m_table->rowsAppended();
}

// The pointer stays good while other records are added, since the vector holds unique_ptrs, but
// ends with a reload or a removal. Callers therefore hold m_lock while they use it; the mutex is
// recursive, so locking again here is fine.
WorksInfo* WorksClient::findRecord(const std::wstring& uuid) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  for (const auto& record : m_records)
    if (record->file_uuid == uuid) return record.get();
  return nullptr;
}

void WorksClient::prompt(const QString& text) {
  if (promptRunner()) {
    promptRunner()(this, text);
    return;
  }
  WarningWnd::askWarning(this, text, false, false, QString());
}

// Requests for another kind than the one on show are ignored, as are uuids no longer in the list.
void WorksClient::upload_pallo(FeatureType ft, int id, std::wstring uuid) {
  if (ft != m_kind) return;
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  WorksInfo* record = findRecord(uuid);
  if (!record) return;
  if (!fileExists(record->file_path)) {
    prompt(QString::fromUtf8(k_text_upload_missing));
    return;
  }
  // The strip's first button sends k_first_site in place of the file id, and this comparison is
  // how the target site is told apart.
  record->to_first_site = id == WorksOperateWidget::k_first_site;
  // Receivers get the list's own record, not a copy: the pointer ends with the next reload or when
  // the work is deleted.
  emit notify_upload_selected_file(ft, record);
}

void WorksClient::open_file_path(FeatureType ft, int, std::wstring uuid) {
  if (ft != m_kind) return;
  QString path;
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const WorksInfo* record = findRecord(uuid);
    if (!record) return;
    // The path is copied so that the lock is free before a prompt or the desktop is called.
    path = QString::fromStdWString(record->file_path);
  }
  if (!QFileInfo(path).isFile()) {
    prompt(QString::fromUtf8(k_text_open_missing));
    return;
  }
  if (folderOpener())
    folderOpener()(path);
  else
    showInDesktopFolder(path);
}

// Returns false when nothing was attempted because the kind or the uuid does not match the list.
// Every later way out returns true, also when the user declines or the file could not be removed.
bool WorksClient::delete_works(FeatureType ft, int, std::wstring uuid, QPoint) {
  if (ft != m_kind) return false;
  // The record may go while the box is open (a save reloads the list):
  // everything the deletion needs is copied now, and the row is found by
  // its uuid afterwards, never by where it was.
  WorksInfo work;
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const WorksInfo* record = findRecord(uuid);
    if (!record) return false;
    work = *record;
  }
  const QString path = QString::fromStdWString(work.file_path);
  // A work whose file exists is deleted after a question, with the file as an option. If the file
  // is already gone, the user gets a notice and the record is removed without a question.
  if (fileExists(work.file_path)) {
    WarningWnd::QWarningWnd box(this, QString::fromUtf8(k_text_delete_question), true, true,
                                QString::fromUtf8(k_text_delete_file_too));
    box.setChecked(readConfigFlag(L"works_delete_file"));
    const int result = confirmRunner()
                           ? confirmRunner()(box)
                           : box.execWithText(QString::fromUtf8(k_text_delete_question));
    if (result != 1) return true;
    if (box.isChecked()) {
      const bool removed = fileRemover() ? fileRemover()(path) : QFile::remove(path);
      host_link::put_config(L"works_delete_file", L"1");
      if (!removed) {
        prompt(QString::fromUtf8(k_text_delete_failed));
        // A file that could not be removed keeps its row and its database record, so the user can
        // try again.
        return true;
      }
    }
  } else {
    prompt(QString::fromUtf8(k_text_delete_missing));
  }
  {
    Sqlite::Session session(Sqlite::instance(), Sqlite::worksDbPath());
    Sqlite::instance().deleteWork(ft, work.file_uuid);
  }
  // The user may have switched kinds while the box was open. The database record goes under the
  // kind it was asked for, but the list is touched only if it still shows that kind.
  if (ft == m_kind) removeWork(work.file_uuid);
  return true;
}

void WorksClient::removeWork(const std::wstring& uuid) {
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Noted even if no record matches: after a reload the result for this work may still be on its
    // way, and responsethreadresult then skips it.
    m_deletedDuringLoad.insert(uuid);
    for (auto it = m_records.begin(); it != m_records.end(); ++it) {
      if ((*it)->file_uuid == uuid) {
        m_records.erase(it);
        break;
      }
    }
  }
  // rowOfUuid gives -1 when the work has no row, and removeWorkRow ignores that.
  m_table->removeWorkRow(m_table->rowOfUuid(uuid));
}

void WorksClient::double_click_item(QTableWidgetItem* item) {
  bo::common::CStat::instance().increase("mev-gui-tmp-works", 5);
  if (!item) return;
  // The uuid is stored on the name cell, so a double click in another column is led back to it by
  // the row.
  const QTableWidgetItem* name = m_table->item(item->row(), WorksTableWidget::NameColumn);
  if (!name) return;
  QString path;
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const WorksInfo* record =
        findRecord(name->data(WorksTableWidget::k_uuid_role).toString().toStdWString());
    if (!record) return;
    path = QString::fromStdWString(record->file_path);
  }
  if (!QFileInfo(path).isFile()) {
    prompt(QString::fromUtf8(k_text_open_missing));
    return;
  }
  const bool opened = fileOpener() ? fileOpener()(path) : openWithDesktop(path);
  if (!opened) prompt(QString::fromUtf8(k_text_open_failed));
}

// For the kind on show, without loadagain, the list is reloaded whatever show_type is. Otherwise
// the client switches, or reloads, only when show_type is 1 and ft lies between FeaturePhotoMv and
// FeatureCutJoin; a save of another kind with a different show_type leaves the list alone.
void WorksClient::works_save_completed(FeatureType ft, int show_type, bool loadagain) {
  if (ft == m_kind && !loadagain) {
    startLoad(ft);
    bo_log(LM_INFO,
           "[WorksClient::works_save_completed] ft = %d, works count = %d, load_state = %d\n",
           static_cast<int>(ft), static_cast<int>(records().size()), 1);
    return;
  }
  if (show_type == 1 && ft >= FeaturePhotoMv && ft <= FeatureCutJoin) showKind(ft, loadagain);
  bo_log(LM_INFO, "[WorksClient::works_save_completed end] ft = %d, works count = %d\n",
         static_cast<int>(ft), static_cast<int>(records().size()));
}

void WorksClient::responsethreadresultloadend() {
  if (m_importThread) {
    // The signal can arrive before the thread has quite ended, and a thread object must not be
    // deleted while its thread runs.
    m_importThread->wait();
    delete m_importThread;
    m_importThread = nullptr;
    g_importRunning = false;
  }
  if (m_loadingLabel) {
    m_loadingLabel->hide();
    delete m_loadingLabel;
    m_loadingLabel = nullptr;
  }
  bo_log(LM_INFO, "[WorksClient::responsethreadresultloadend] load old end\n");
  // Forced, because FeaturePhotoMv is usually on show already and showKind would otherwise return
  // without reading the imported works.
  click_photo_mv(true);
  bo_log(LM_INFO, "[WorksClient::works_save_completed end] ft = %d, works count = %d\n", 1,
         static_cast<int>(records().size()));
}

// Exactly "true" or "1" counts as set; other values, such as "TRUE" or an empty one, read as
// false.
bool WorksClient::readConfigFlag(const std::wstring& key) {
  const std::wstring value = host_link::get_config(key);
  return value == L"true" || value == L"1";
}
