/*
 * Fills and drives the second site's three tables (uploading, uploaded, failed) from JSON texts
 * and turns the strip's button codes into service requests. A host message is matched by its name,
 * its text is copied into a job, and the posted job runs one of the load, update or refresh
 * methods, which change the models. Rows are matched across messages by the id text in column 15.
 * A finished upload moves to the top of the uploaded table, while a failed one keeps its uploading
 * row and is also listed in the failed table through m_failedTasks. Pause marks hide late reports
 * of running after a stop.
 */
#include "services/gui/works/upload_pallo_panel.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "common/io/memory_buffer.h"
#include "common/json/json_document.h"
#include "common/log/log_manager.h"
#include "common/text/text_convert.h"
#include "services/gui/core/gui_service.h"
#include "services/gui/upload/select_video_dialog.h"
#include "services/gui/upload/upload_commands.h"
#include "services/gui/upload/upload_helpers.h"
#include "services/gui/upload/upload_runners.h"
#include "services/gui/widgets/dialog_anchor.h"
#include "services/gui/widgets/qdialog_ui_parent.h"
#include "services/gui/widgets/time_texts.h"
#include "services/gui/works/qworks_manager.h"
#include "services/gui/works/upload_row_widgets.h"
#include "services/gui/works/upload_task_states.h"
#include "services/gui/works/works_manager_holder.h"

using upload_page::numberCell;
using upload_page::textCell;

namespace {

// One clock for the whole process, empty until setClock puts one in; now() then uses the steady
// clock. The refresh interval is measured with it.
QUploadPaLloPanel::Clock& clock_fn() {
  static QUploadPaLloPanel::Clock clock;
  return clock;
}

std::chrono::steady_clock::time_point now() {
  return clock_fn() ? clock_fn()() : std::chrono::steady_clock::now();
}

QString qs(const std::wstring& text) { return QString::fromStdWString(text); }

constexpr int STATE_UPLOADING = 1;
constexpr int STATE_FAILED = 3;
constexpr int STATE_STOPPED = 4;
// Not only reported by the service: updateUploadingTasks puts it in place of a reported 1 while
// the task carries a pause mark.
constexpr int STATE_STOP_REQUESTED = 6;

// One uploading task as the load messages carry it.
struct NewTask {
  int64_t id = 0;
  int state = 0;
  int64_t size = 0;
  QString title;
  // Percent, held to 0 to 100 by read_new_tasks; the progress cell stores ten times this as a
  // whole number.
  double progress = 0;
  int64_t error_code = 0;
  QString reason;
  QString file;
};

// What the service tells of a task besides its state: a failure with its
// reason (the service's own words, else its error code's), a stopped one,
// a task that waits for the server to come back, or the speed of a running
// one.
upload_page::TaskCondition condition_of(int state, double speed, int64_t error_code,
                                        const QString& reason, const QString& file,
                                        const UploadTaskInfo* wait = nullptr) {
  upload_page::TaskCondition c;
  // The order of the tests decides: a failed or stopped task is shown as such even if its wait
  // fields are still filled, and a waiting one is not shown as moving though its state is 1.
  if (state == STATE_FAILED) {
    c.kind = upload_page::TaskCondition::Failed;
    c.reason = reason.isEmpty() ? upload_page::secondSiteFailureReason(error_code, file) : reason;
  } else if (state == STATE_STOPPED || state == STATE_STOP_REQUESTED) {
    c.kind = upload_page::TaskCondition::Paused;
  } else if (wait && !wait->waiting.empty() && wait->waiting != L"0") {
    c.kind = upload_page::TaskCondition::Waiting;
    // The service's words win, then the text for the wait error; with neither the task waits
    // without a reason.
    c.reason = !reason.isEmpty()       ? reason
               : wait->wait_error != 0 ? upload_page::secondSiteFailureReason(wait->wait_error)
                                       : QString();
    c.retry_in_s = std::max<int64_t>(0, wait->retry_in);
  } else if (state == STATE_UPLOADING) {
    c.kind = upload_page::TaskCondition::Moving;
    // A speed that is NaN, infinite or negative counts as 0, as a non-finite double has no integer
    // value to convert to.
    c.bytes_per_second = std::isfinite(speed) && speed > 0 ? static_cast<int64_t>(speed) : 0;
  }
  return c;
}

// Reads the number at the start of the text whatever the locale: "12.5%" gives 12.5, while an
// empty text, a leading space or "inf" gives 0. The result is finite, so callers may clamp it and
// convert it.
double number_of(const std::wstring& text) {
  const std::string narrow = bo::common::to_utf8_string(text);
  double value = 0;
  const auto [end, ec] = std::from_chars(narrow.data(), narrow.data() + narrow.size(), value);
  return ec == std::errc() && std::isfinite(value) ? value : 0;
}

// The tasks of a load message; empty for a text that is not JSON or has
// no tasks.
std::vector<NewTask> read_new_tasks(const std::wstring& json) {
  std::vector<NewTask> tasks;
  bo::common::Json_Document d;
  if (!d.parse(json) || !d.select(L"tasks")) return tasks;
  do {
    // Tested before a task is read, so a list of exactly the maximum length passes without the
    // warning.
    if (static_cast<int>(tasks.size()) >= QUploadPaLloPanel::MAX_TASKS_PER_MESSAGE) {
      bo_log(bo::common::LM_WARNING, "QUploadPaLloPanel: more than %d tasks, the rest dropped\n",
             QUploadPaLloPanel::MAX_TASKS_PER_MESSAGE);
      break;
    }
    NewTask t;
    t.id = d.item_int64(L"id");
    t.state = d.item_int(L"state");
    // A negative size would turn into a huge one when loadUploadingTasks casts it to unsigned for
    // the size text.
    t.size = std::max<int64_t>(0, d.item_int64(L"file_size"));
    t.title = qs(d.item_string(L"info_title"));
    t.progress = std::clamp(number_of(d.item_string(L"progress")), 0.0, 100.0);
    t.error_code = d.item_int64(L"error_code");
    t.reason = qs(d.item_string(L"reason"));
    t.file = qs(d.item_string(L"file_name"));
    tasks.push_back(t);
  } while (d.next());
  return tasks;
}

// The same limit as in read_new_tasks, for lists that a parser has already filled: the first tasks
// stay and the tail is cut off.
template <typename T>
void cap(std::vector<T>& list) {
  if (static_cast<int>(list.size()) <= QUploadPaLloPanel::MAX_TASKS_PER_MESSAGE) return;
  bo_log(bo::common::LM_WARNING, "QUploadPaLloPanel: more than %d tasks, the rest dropped\n",
         QUploadPaLloPanel::MAX_TASKS_PER_MESSAGE);
  list.resize(QUploadPaLloPanel::MAX_TASKS_PER_MESSAGE);
}

void set_cell(QStandardItemModel* model, int row, int column, QStandardItem* item) {
  model->setItem(row, column, item);
}

// The ids of rows as the service takes them: numbers only.
std::vector<uint64_t> numeric_ids(const std::vector<QUploadingTableView::CheckedRow>& rows) {
  // Rows whose id is not a decimal number are left out, so the result can be shorter than the
  // rows, or empty.
  std::vector<uint64_t> ids;
  for (const auto& r : rows)
    if (auto id = upload_page::decimalId(r.id)) ids.push_back(static_cast<uint64_t>(*id));
  return ids;
}

}  // namespace

void QUploadPaLloPanel::setClock(Clock clock) { clock_fn() = std::move(clock); }

QUploadPaLloPanel::QUploadPaLloPanel(QWidget* parent) : QUploadPanelBase(parent) {
  setObjectName("QUploadPaLloPanel");
  createTables();
}

void QUploadPaLloPanel::createTables() {
  buildTables(PaLloUploadingTable, PaLloUploadedTable, PaLloFailedTable);
  // Counts as a refresh time, so that mayRefresh has a starting point for its interval before any
  // refresh was sent.
  m_lastRefresh = now();
}

// Maps a state to the key stored in the state cell and the text a failed row shows. States 0 to 6
// come with uploading tasks, 11 and up with the site's items. An unlisted state gives two empty
// strings; 2 and 8 are absent because updateUploadingTasks takes such rows out of the table.
StateTextPair QUploadPaLloPanel::stateKeyText(int state) {
  switch (state) {
    case 0: return {"queue", QString::fromUtf8("排队中")};
    case 1: return {"uploading", {}};
    case 3: return {"error", QString::fromUtf8("上传失败")};
    case 4:
    case 6: return {"pause", {}};  // stopped, or stopping
    case 11: return {"normal", {}};
    case 12: return {"checking", {}};
    case 13: return {"encoding", {}};
    case 15: return {"repeated", QString::fromUtf8("重复上传")};
    case 16: return {"error", QString::fromUtf8("审核失败")};
    default: return {};
  }
}

QString QUploadPaLloPanel::stateText(int state) { return stateKeyText(state).text; }

// Runs on the router's thread, so it touches no widget: it picks the method, copies the text and
// posts both. Code 0 goes to the base class; of the rest only code 100 with a known name is taken.
void QUploadPaLloPanel::handleMessage(int code, void* buffer, void* name, void* payload,
                                      bool* handled) {
  if (code == 0) {
    QUploadPanelBase::handleMessage(code, buffer, name, payload, handled);
    return;
  }
  if (code != 100 || !name) return;
  const char* message = static_cast<const char*>(name);
  // The guarded pointer lets the job find out that the panel was destroyed between posting and
  // running.
  PaLloJsonForwarder job{QPointer<QUploadPaLloPanel>(this), nullptr, {}};
  // Left before the handled flag is touched: the rows were already removed by the delete methods
  // here.
  if (std::strcmp(message, "gui.upload.delete_uploading_task") == 0) return;
  if (std::strcmp(message, "gui.upload.create_new_task") == 0) {
    job.operation = &QUploadPaLloPanel::loadUploadingTasks;
    // This message brings its text as a null-terminated wide string in the payload; the internal
    // ones below bring theirs in the buffer.
    job.json = payload ? std::wstring(static_cast<const wchar_t*>(payload)) : std::wstring();
  } else {
    if (std::strcmp(message, "internal.uploading-update") == 0)
      job.operation = &QUploadPaLloPanel::updateUploadingTasks;
    else if (std::strcmp(message, "internal.uploading-load") == 0)
      job.operation = &QUploadPaLloPanel::loadUploadingTasks;
    else if (std::strcmp(message, "internal.uploaded-load") == 0)
      job.operation = &QUploadPaLloPanel::loadUploadedTasks;
    else if (std::strcmp(message, "internal.uploaded-refresh") == 0)
      job.operation = &QUploadPaLloPanel::refreshUploadedTasks;
    else
      return;
    job.json = upload_page::wideBufferText(buffer);
  }
  // Set only for a message that becomes a job; for unknown names the caller's flag stays as it
  // was.
  if (handled) *handled = true;
  works_post(job);
}

// Adds tasks or overwrites their rows and removes none, so it serves both a whole list and a
// single new task. An empty or unreadable text leaves the table alone.
void QUploadPaLloPanel::loadUploadingTasks(const std::wstring& json) {
  const std::vector<NewTask> tasks = read_new_tasks(json);
  if (tasks.empty()) return;
  QUploadingTableView* view = uploadingTable()->table();
  QStandardItemModel* model = view->uploadModel();
  for (const NewTask& t : tasks) {
    const QString id = QString::number(t.id);
    // A task the table has already (a repeated load, or a new task that a
    // load lists again) keeps its row.
    int row = view->findRowById(id);
    if (row < 0) {
      // The count before appending is the index the new row will have.
      row = model->rowCount();
      model->appendRow(upload_page::emptyRow());
    }
    upload_page::cellAt(model, row, 1)->setData(stateKeyText(t.state).key, UploadRoleStateKey);
    set_cell(model, row, 2, textCell(t.title));
    set_cell(model, row, 3, numberCell(formatByteSize(static_cast<uint64_t>(t.size)), t.size));
    // Per mille in a whole number: the bar reads one (a task that failed at
    // 12.345 % shows 12.3 %, not 0).
    upload_page::cellAt(model, row, 4)
        ->setData(QString::number(static_cast<int>(t.progress * 10)), UploadRoleProgress);
    // Must be written before showCondition, which reads the id from this cell to file the task
    // under the failed ones or take it out.
    set_cell(model, row, 15, textCell(id));
    // A task that failed before (in an earlier run of the program, too)
    // says so, and is listed under 上传失败.
    showCondition(row, condition_of(t.state, 0, t.error_code, t.reason, t.file));
  }
  updateNavigationCount();
}

// Shows the condition in the uploading row and keeps the failed table in step. A failure puts the
// task there with its title and reason; every other kind removes it, so a restarted task leaves
// the failed table with its next report.
void QUploadPaLloPanel::showCondition(int row, const upload_page::TaskCondition& condition) {
  QStandardItemModel* model = uploadingTable()->model();
  upload_page::showTaskCondition(model, row, condition);
  const QStandardItem* id = model->item(row, 15);
  // Without an id the task cannot be matched in the failed table, so only its own row is changed.
  if (!id) return;
  if (condition.kind == upload_page::TaskCondition::Failed) {
    const QStandardItem* title = model->item(row, 2);
    m_failedTasks.put(failedTable(), id->text().toStdString(),
                      {title ? title->text() : QString(), condition.reason});
  } else {
    m_failedTasks.remove(failedTable(), id->text().toStdString());
  }
}

// Applies a progress report to rows that exist already; ids the table does not hold are skipped,
// not added. States 2 and 8 mean finished and move the row to the uploaded table, other states
// update it in place.
void QUploadPaLloPanel::updateUploadingTasks(const std::wstring& json) {
  std::vector<UploadTaskInfo> tasks;
  parseUploadingTasks(json, tasks);
  cap(tasks);
  QUploadingTableView* view = uploadingTable()->table();
  QStandardItemModel* model = view->uploadModel();
  if (tasks.empty() || model->rowCount() == 0) return;
  // Finished rows are only noted in the loop, so the indexes found for the later tasks stay right;
  // they are removed after it.
  std::set<int> finished;
  for (const UploadTaskInfo& t : tasks) {
    const QString id = QString::number(t.id);
    // The table's id index: a report of many tasks costs one look-up each.
    const int row = view->findRowById(id);
    if (row < 0) continue;
    if (t.state == 2 || t.state == 8) {
      // A task reported as finished twice in one message gets one uploaded row.
      if (!finished.insert(row).second) continue;
      m_failedTasks.remove(failedTable(), id.toStdString());
      QStandardItemModel* uploaded = uploadedTable()->model();
      const QString item_id = qs(t.item_id);
      const int old = uploadedTable()->table()->findRowById(item_id);
      // An item listed already is replaced by the new row at the top instead of showing twice. An
      // empty item id matches nothing, so it removes no row.
      if (!item_id.isEmpty() && old >= 0) uploaded->removeRow(old);
      uploaded->insertRow(0, upload_page::emptyRow());
      set_cell(uploaded, 0, 2, textCell(qs(t.title)));
      set_cell(uploaded, 0, 15, textCell(item_id));
      // The same key stateKeyText gives for state 12, until a load or refresh brings the item's
      // real state.
      upload_page::cellAt(uploaded, 0, 1)->setData(QStringLiteral("checking"), UploadRoleStateKey);
      if (QWorksManager* manager = worksManagerHolder().manager()) manager->showNewPaLloTaskMark();
    } else {
      // The finite test comes first because clamp would pass NaN through to the integer conversion
      // below.
      const double progress = std::clamp(std::isfinite(t.progress) ? t.progress : 0, 0.0, 100.0);
      // Per mille, as a loaded task shows it: a run that ended at 8.3 %
      // shows 8.3 %, before a restart as after it.
      upload_page::cellAt(model, row, 4)
          ->setData(QString::number(static_cast<int>(progress * 10)), UploadRoleProgress);
      // A task the person stopped shows stopped while a report sent before
      // the stop took may still come.
      const std::string key = id.toStdString();
      // With a pause mark set, a reported 1 is shown as 6, which gives the "pause" key and the
      // Paused condition. Any other reported state, such as 4 or 3, clears the mark, and later
      // reports are shown as they come.
      const bool stopping = t.state == STATE_UPLOADING && m_pauseMarks.marked(key);
      if (!stopping) m_pauseMarks.clear(key);
      const int state = stopping ? STATE_STOP_REQUESTED : t.state;
      upload_page::cellAt(model, row, 1)->setData(stateKeyText(state).key, UploadRoleStateKey);
      showCondition(row,
                    condition_of(state, t.speed, t.error_code, qs(t.reason), qs(t.file_path), &t));
      view->viewport()->update();
    }
  }
  // From the highest row down, as each removal shifts the rows below it: with 2 and 5 finished,
  // removing 2 first would leave the other at 4.
  for (auto it = finished.rbegin(); it != finished.rend(); ++it) model->removeRow(*it);
  // Tasks that ended, failed, stopped or go on again count apart.
  updateNavigationCount();
}

// Overwrites the row with this id or appends one; an empty id always appends. Only a refresh
// passes a link and left-aligns the date, so a plain load leaves the link of an existing row
// untouched.
void QUploadPaLloPanel::addUploadedRow(const QString& id, const QString& title, int state,
                                       const QString& date, int64_t seconds, const QString& url,
                                       bool refreshed) {
  QStandardItemModel* model = uploadedTable()->model();
  int row = uploadedTable()->table()->findRowById(id);
  if (id.isEmpty() || row < 0) {
    row = model->rowCount();
    model->appendRow(upload_page::emptyRow());
  }
  upload_page::cellAt(model, row, 1)->setData(stateKeyText(state).key, UploadRoleStateKey);
  set_cell(model, row, 2, textCell(title));
  set_cell(
      model, row, 6,
      textCell(date, refreshed ? int(Qt::AlignLeft | Qt::AlignVCenter) : int(Qt::AlignCenter)));
  set_cell(model, row, 7, numberCell(formatDurationSeconds(seconds), seconds));
  if (refreshed) upload_page::cellAt(model, row, 13)->setData(url, UploadRolePlayLink);
  set_cell(model, row, 15, textCell(id));
}

// Lists an item the site did not accept. The state's text goes into both the tooltip and column 5;
// a state stateKeyText does not know leaves both blank.
void QUploadPaLloPanel::addFailedRow(const QString& id, const QString& title, int state) {
  QStandardItemModel* model = failedTable()->model();
  int row = failedTable()->table()->findRowById(id);
  if (id.isEmpty() || row < 0) {
    row = model->rowCount();
    model->appendRow(upload_page::emptyRow());
  }
  const StateTextPair pair = stateKeyText(state);
  QStandardItem* state_cell = upload_page::cellAt(model, row, 1);
  state_cell->setData(pair.key, UploadRoleStateKey);
  state_cell->setData(pair.text, Qt::ToolTipRole);
  set_cell(model, row, 2, textCell(title));
  set_cell(model, row, 5, textCell(pair.text));
  set_cell(model, row, 15, textCell(id));
}

// Merges the items into the tables without clearing them, unlike refreshUploadedTasks.
void QUploadPaLloPanel::loadUploadedTasks(const std::wstring& json) {
  std::vector<UploadedItemInfo> tasks;
  parseUploadedTasks(json, tasks);
  cap(tasks);
  for (const UploadedItemInfo& t : tasks) {
    // States 11 to 13 belong to the uploaded table, the others here to the failed one.
    if (t.item_state >= 11 && t.item_state <= 13) {
      // The duration comes in thousandths of a second: 61500 gives 61, and a negative one gives 0.
      const int64_t seconds = std::max(0, t.item_duration) / 1000;
      addUploadedRow(qs(t.item_id), qs(t.title), t.item_state, qs(t.release_date), seconds, {},
                     false);
    } else {
      addFailedRow(qs(t.item_id), qs(t.title), t.item_state);
    }
  }
}

// Replaces both lists with the site's answer. A text without items therefore leaves the uploaded
// table empty.
void QUploadPaLloPanel::refreshUploadedTasks(const std::wstring& json) {
  std::vector<UploadedItemInfo> tasks;
  parseUploadedTasks(json, tasks);
  cap(tasks);
  uploadedTable()->clearTable();
  failedTable()->clearTable();
  // Clearing also wiped the failed upload tasks, which belong to the service and not to the site's
  // list; they are put back from m_failedTasks.
  m_failedTasks.restore(failedTable());
  for (const UploadedItemInfo& t : tasks) {
    if (t.item_state >= 11 && t.item_state <= 13) {
      int64_t seconds = t.item_duration / 1000;
      // A length over 72000 seconds, which is 20 hours, or below zero is shown as 0.
      if (seconds > 72000 || seconds < 0) seconds = 0;
      addUploadedRow(qs(t.item_id), qs(t.title), t.item_state, qs(t.release_date), seconds,
                     qs(t.item_url), true);
    } else if (t.item_state != 14) {
      // State 14 is the one left out: after a refresh such an item is in neither table.
      addFailedRow(qs(t.item_id), qs(t.title), t.item_state);
    }
  }
  // The answer has come, so the next refresh click need not wait for the interval.
  m_refreshAllowed = true;
}

void QUploadPaLloPanel::selectPage(int code) {
  switch (code) {
    case 9: showOnly(uploadingTable()); break;
    case 10: showOnly(uploadedTable()); break;
    case 11: showOnly(failedTable()); break;
    default: break;
  }
}

// Returns true for every code, also for those it does nothing with.
bool QUploadPaLloPanel::handleCommand(int code) {
  switch (code) {
    case 12: startStopSelected(true); break;
    case 13: startStopSelected(false); break;
    case 14: deleteSelected(); break;
    case 15: openUploadDialog(std::wstring()); break;
    case 18:
      if (mayRefresh()) {
        sendUploadPlRefresh();
        // Cleared after mayRefresh, which sets it when the interval has passed. Further clicks are
        // then refused until refreshUploadedTasks runs or the interval ends.
        m_refreshAllowed = false;
      }
      break;
    default: break;
  }
  return true;
}

// Allows a refresh when the last one was answered, or when REFRESH_INTERVAL has passed since the
// last one allowed, so an answer that never comes cannot block the button for good. A refused
// click does not move the time and so does not lengthen the wait.
bool QUploadPaLloPanel::mayRefresh() {
  const auto at = now();
  if (m_refreshAllowed) {
    m_lastRefresh = at;
    return true;
  }
  if (at - m_lastRefresh < REFRESH_INTERVAL) return false;
  m_lastRefresh = at;
  m_refreshAllowed = true;
  return true;
}

void QUploadPaLloPanel::startStopSelected(bool start) {
  if (!m_current) return;
  auto rows = m_current->table()->checkedRows();
  // Under 上传失败 only the failed uploads are tasks of the service.
  if (m_current == failedTable()) {
    // The other rows there are items from the site's list, whose ids must not be sent as task ids.
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [&](const QUploadingTableView::CheckedRow& r) {
                                return !upload_page::Failed_Task_Rows::isTaskRow(m_current, r.row);
                              }),
               rows.end());
  }
  const std::vector<uint64_t> ids = numeric_ids(rows);
  if (ids.empty()) return;
  sendUploadPlStartStop(ids, start);
  std::vector<std::string> keys;
  for (uint64_t id : ids) keys.push_back(std::to_string(id));
  if (start) {
    // Otherwise the next report of state 1 would still be shown as paused.
    for (const std::string& key : keys) m_pauseMarks.clear(key);
  } else {
    // Said at once: the service stops the task's pieces in flight first.
    upload_page::showPausedAtOnce(uploadingTable(), m_pauseMarks, keys);
    updateNavigationCount();
  }
}

// Forgets everything tied to the account. The stored failures must go too, or the next refresh
// would restore them into the failed table, and resetting m_loadedFor makes the next login load
// its tasks even if it is the same account.
void QUploadPaLloPanel::clearTables() {
  m_failedTasks.clear();
  m_pauseMarks.clearAll();
  m_loadedFor.reset();
  QUploadPanelBase::clearTables();
}

void QUploadPaLloPanel::setLoginInfo(const LoginSnapshot& login) {
  // The service reads an account's task files only when asked; a second
  // login broadcast of the same account (a renewed login) asks nothing, as
  // the tasks in hand are running.
  const std::string account = login.user_id + "/" + login.user_name;
  if (m_loadedFor == account) return;
  // Holds until another account logs in or clearTables resets it.
  m_loadedFor = account;
  sendUploadPlRequest("upload_pl.load_old_tasks", L"{\"load_old_tasks\":\"1\"}");
}

// Deletes the checked rows of the shown table after a question. Failed tasks are listed in two
// tables, so deleting in one also removes them from the other.
void QUploadPaLloPanel::deleteSelected() {
  if (!m_current) return;
  const auto rows = m_current->table()->checkedRows();
  if (rows.empty()) return;
  for (const auto& r : rows) {
    // One row that may not be deleted stops the whole deletion before anything is sent.
    if (!isRowDeletable(this, QString::fromStdString(r.state_key))) {
      upload_runners::askWarning(this, QString::fromUtf8("不能删除审核中的视频"));
      return;
    }
  }
  // Taken before the question, since the shown table can change while the box is open.
  const bool uploaded = m_current == uploadedTable();
  QTableViewWithPageNumber* table = m_current;
  if (upload_runners::askWarning(this, QString::fromUtf8("确定要删除选中的视频吗?"), true) == 1) {
    // The rows are found again by id: the box let other work run.
    QList<int> gone;
    std::vector<uint64_t> ids;
    for (const auto& r : rows) {
      const int row = table->table()->findRowById(QString::fromStdString(r.id));
      // A row that went away meanwhile is neither removed nor sent to the service.
      if (row < 0) continue;
      gone << row;
      if (auto id = upload_page::decimalId(r.id)) ids.push_back(static_cast<uint64_t>(*id));
    }
    std::sort(gone.begin(), gone.end());
    gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
    sendPaLloDeleteTasks(ids, uploaded);
    // A failed upload goes from 上传中 too, and the other way round.
    std::vector<std::string> tasks;
    if (table == failedTable()) {
      // The ids must be collected before the rows are removed, as afterwards the indexes point at
      // other rows.
      for (int row : gone)
        if (upload_page::Failed_Task_Rows::isTaskRow(table, row))
          tasks.push_back(table->model()->item(row, 15)->text().toStdString());
    }
    removeSelectedRows(table->table(), gone);
    if (table == uploadingTable()) {
      for (const auto& r : rows) m_failedTasks.remove(failedTable(), r.id);
    }
    for (const std::string& id : tasks) {
      m_failedTasks.remove(failedTable(), id);
      // Looked up anew for each id, because every removal shifts the rows after it.
      const int row = uploadingTable()->table()->findRowById(QString::fromStdString(id));
      if (row >= 0) removeSelectedRows(uploadingTable()->table(), {row});
    }
  }
  updateNavigationCount();
}

// Remembers the row under the mouse for slotClickDeleteBtn and slotPlay, which get no row of their
// own. A negative answer keeps the last one.
void QUploadPaLloPanel::slotUploadingListOperation(const QModelIndex& index, int) {
  const int row = showRowButtons(index);
  if (row >= 0) m_hoveredRow = row;
}

void QUploadPaLloPanel::slotClickDeleteBtn() {
  if (!m_current) return;
  QTableViewWithPageNumber* table = m_current;
  // Null when the remembered row no longer exists, for example after the table was cleared.
  const QStandardItem* item = table->model()->item(m_hoveredRow, 15);
  if (!item) return;
  // Copied out before the question: the item itself may be deleted while the box is open.
  const QString id = item->text();
  const auto number = upload_page::decimalId(id.toStdString());
  if (upload_runners::askWarning(this, QString::fromUtf8("确定要删除选中的视频吗?"), true) != 1)
    return;
  // The box let other work run: the row is found again by its id.
  const int row = table->table()->findRowById(id);
  // Sent even if the row has gone from the table in the meantime, as the person agreed to delete
  // this id.
  if (number) sendPaLloDeleteTasks({static_cast<uint64_t>(*number)}, true);
  if (row >= 0) removeSelectedRows(table->table(), {row});
}

void QUploadPaLloPanel::slotPlay() {
  if (!m_current) return;
  // The link is stored by a refresh only, so a row that came from a plain load has an empty cell
  // here.
  const QStandardItem* item = m_current->model()->item(m_hoveredRow, 13);
  if (!item) return;
  upload_page::openVideoLink(item->data(UploadRolePlayLink).toString());
}

// False means that nobody is logged in (state neither 1 nor 2) and no dialog was opened. True says
// only that the request was taken, not that an upload was started: the person may still have
// cancelled.
bool QUploadPaLloPanel::uploadLocalFile(const std::wstring& path) {
  const auto record = loginRecord();
  if (!record || (record->login_state != 1 && record->login_state != 2)) return false;
  openUploadDialog(path);
  return true;
}

// Opens the dialog once, for the first file with an uploadable suffix; the files after it are
// ignored, and without such a file nothing happens.
void QUploadPaLloPanel::uploadDroppedFiles(const QStringList& files) {
  for (const QString& file : files) {
    if (isUploadableVideoSuffix(QFileInfo(file).suffix())) {
      openUploadDialog(file.toStdWString());
      return;
    }
  }
}

// Only a single file is filled in; for none or several the dialog opens without a file.
void QUploadPaLloPanel::uploadFileList(const QStringList& files) {
  openUploadDialog(files.size() == 1 ? files.front().toStdWString() : std::wstring());
}

void QUploadPaLloPanel::clearUploadedTable() { uploadedTable()->clearTable(); }

// True lets openUploadDialog go on, which includes the case of nobody being logged in. Only a
// logged-in account whose plid is "0" is asked to switch.
bool QUploadPaLloPanel::askForSecondSiteAccount() {
  const std::optional<LoginSnapshot> record = loginRecord();
  // The user service writes "0" for an account with no second-site id: a
  // first-site account not bound to one has nothing to upload there with.
  if (!record || (record->login_state != 1 && record->login_state != 2) || record->plid != "0") {
    return true;
  }
  if (upload_runners::askWarning(
          this, QString::fromUtf8("上传到Pallo,需要使用Pallo账号,\n您确定要切换账号吗?"), true) ==
      1) {
    Memory_Buffer reply(nullptr, 1024, 1);
    // The current account is logged out before the login window is asked for; the reply is not
    // read.
    gui_service::call_service(&reply, "user_pl.logout", std::wstring());
    if (QWorksManager* manager = worksManagerHolder().manager()) manager->openLoginWindow();
  }
  // Also after agreeing to switch: this upload ends here and has to be begun again under the new
  // account.
  return false;
}

void QUploadPaLloPanel::openUploadDialog(const std::wstring& path) {
  if (!askForSecondSiteAccount()) return;
  auto* form = new SelectVideoDialog(this);
  QWidget* main_window = dialogAnchor();
  // The dialog is placed over the main window, or over this panel's own window when there is no
  // anchor.
  QDialogUIParent frame(main_window ? main_window : window(), form);
  // The form gets what the title bar leaves of the 480 high frame, less one: a bar of 30 gives
  // 449.
  form->resize(630, 479 - frame.titleBarHeight());
  if (!path.empty()) form->setVideoFile(path, 0, L"", 0);
  frame.setTitle(QString::fromUtf8("上传视频到Pallo"));
  frame.resize(630, 480);
  const int result = upload_runners::runDialog(&frame);
  // Result 1 leads to the uploading tab, code 9, where the new task will be listed; any other
  // result leaves the page as it was.
  if (result == 1) {
    if (QWorksManager* manager = worksManagerHolder().manager()) manager->slotResponseClicked(9);
  }
}
