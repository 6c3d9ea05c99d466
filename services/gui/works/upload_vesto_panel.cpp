/*
 * Runs the first site's page of the works manager. Service messages are parsed where they arrive
 * and posted as table operations; the site's listings and deletions are answered on a pool thread
 * and posted the same way, so each posted step first checks that the page still exists. Reports of
 * a task without a row wait in a bounded store until the row is added. Pause marks and the failed
 * list correct what a report shows, and a finished task leaves its row and asks for a reload of
 * the uploaded list.
 */
#include "services/gui/works/upload_vesto_panel.h"

#include <QFileInfo>
#include <QFontMetrics>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <any>
#include <memory>

#include "common/log/log_manager.h"
#include "common/text/text_helpers.h"
#include "common/xml/command_packet.h"
#include "services/gui/upload/edit_upload_video.h"
#include "services/gui/upload/upload_commands.h"
#include "services/gui/upload/upload_pools.h"
#include "services/gui/upload/upload_runners.h"
#include "services/gui/upload/vs_upload_add_dialog.h"
#include "services/gui/widgets/time_texts.h"
#include "services/gui/works/qworks_manager.h"
#include "services/gui/works/upload_row_widgets.h"
#include "services/gui/works/upload_task_states.h"
#include "services/gui/works/works_manager_holder.h"

using upload_page::numberCell;
using upload_page::textCell;

namespace {

// Milliseconds before the uploaded list is asked for again, after a finished task and after many
// deletions. They are shared by the pages of this class.
int g_afterFinishMs = 1000;
int g_afterDeletionsMs = 3000;

// Besides the empty filter of the uploaded list, this is the one filter requestVideos accepts.
const char* const FAILED_FILTER = "fail,blocked";

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Shown over a list the site did not give (no answer, or an error).
QString listFailureText() {
  return QString::fromUtf8("视频列表获取失败，请检查网络后点击“刷新”重试");
}

int64_t number_of(const std::string& text) { return upload_page::decimalId(text).value_or(0); }

// Whole seconds of a duration text ("12.5"); 0 for what is not a number.
int64_t seconds_of(const std::string& text) {
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || !std::isfinite(value) || value < 0) return 0;
  // Fractions are cut: "12.5" gives 12. The cap of 100 years, 3153600000 seconds, keeps both the
  // cast and the later conversion to microseconds within 64 bits.
  return static_cast<int64_t>(std::min(value, 100.0 * 365 * 86400));
}

// The states in which editChecked lets a video be edited.
bool published(const std::string& state) { return state == "normal" || state == "limited"; }

constexpr int STATUS_UPLOADING = 2;
constexpr int STATUS_PAUSED = 5;
constexpr int STATUS_FAILED = 11;
// Work is stopping: a paused task finishing its slices in flight, among
// other ends.
constexpr int STATUS_FINISHING = 99;

// What a state entry of the service tells besides the status: a failure
// with the words of its error code (the service's "reason" is its
// technical note, such as "net_down:7", kept for the log; its tag tells a
// refused login apart), a task that waits for the server to come back, a
// paused one, or the speed.
upload_page::TaskCondition condition_of(const Command_Packet_Entry& entry, int status) {
  // Failure and pause are tested before the "waiting" field, so a paused task does not announce a
  // retry. The status is passed separately because the caller may show a running task as paused. A
  // status with no branch here leaves the condition idle, which empties column 5.
  upload_page::TaskCondition c;
  const std::string waiting = entry.value("waiting");
  if (status == STATUS_FAILED) {
    c.kind = upload_page::TaskCondition::Failed;
    c.reason = upload_page::firstSiteFailureReason(
        bo::utils::lexical_cast_to_int(entry.value("errorcode")), entry.value("reason"));
  } else if (status == STATUS_PAUSED) {
    c.kind = upload_page::TaskCondition::Paused;
  } else if (!waiting.empty() && waiting != "0") {
    c.kind = upload_page::TaskCondition::Waiting;
    c.retry_in_s = std::max<int64_t>(0, number_of(entry.value("retry_in")));
  } else if (status == STATUS_UPLOADING) {
    c.kind = upload_page::TaskCondition::Moving;
    c.bytes_per_second = number_of(entry.value("speed"));
  }
  return c;
}

}  // namespace

// Zero or a negative value puts the default back: setReloadDelays(0, 500) gives 1000 and 500.
void QUploadVesToPanel::setReloadDelays(int afterFinishMs, int afterDeletionsMs) {
  g_afterFinishMs = afterFinishMs > 0 ? afterFinishMs : 1000;
  g_afterDeletionsMs = afterDeletionsMs > 0 ? afterDeletionsMs : 3000;
}

// In a constructor the virtual call runs this class's createTables, so the tables exist before the
// first message or login comes in.
QUploadVesToPanel::QUploadVesToPanel(QWidget* parent) : QUploadPanelBase(parent) {
  setObjectName("QUploadVesToPanel");
  createTables();
}

// Requests hold the counters by shared pointer, so their check can still read them after the page
// is gone; raising both counters makes that check fail.
QUploadVesToPanel::~QUploadVesToPanel() {
  // Listings still queued for this page are not sent.
  for (std::atomic<unsigned>& serial : m_listSerials->serial) ++serial;
}

void QUploadVesToPanel::createTables() {
  buildTables(VesToUploadingTable, VesToUploadedTable, VesToFailedTable);
}

// "finish" is more than an icon key: applyTaskState removes the row on it. A status without a
// case, such as 99, gives a null key.
QString QUploadVesToPanel::uploadStateKey(int status) {
  switch (status) {
    case 0: return "hashing";
    case 2: return "uploading";
    case 3:
    case 4:
    case 9: return "finish";
    case 5: return "pause";
    case 7: return "queue";
    case 11: return "error";
    default: return {};
  }
}

QString QUploadVesToPanel::speedText(int64_t value) { return upload_page::speedText(value); }

// ---------------------------------------------------------------- messages

void QUploadVesToPanel::handleMessage(int code, void* buffer, void* name, void* payload,
                                      bool* handled) {
  // The base gets a flag of its own, so the caller's flag is written only when the message was
  // taken, by the base or here.
  bool done = false;
  QUploadPanelBase::handleMessage(code, buffer, name, payload, &done);
  if (done) {
    if (handled) *handled = true;
    return;
  }
  if (code == 0) return;
  // The packet is shared with the posted operation, which runs after this call returned; the
  // buffer is read before that and not kept.
  auto packet = std::make_shared<Command_Packet>();
  if (!Command_Packet::parse_text(upload_page::narrowBufferText(buffer), *packet)) return;
  QPointer<QUploadVesToPanel> page(this);
  if (packet->s == "upload.updateupload") {
    works_post([page, packet] {
      if (page) page->onUpdateUpload(*packet);
    });
  } else if (packet->s == "upload.syncuploadlist") {
    works_post([page, packet] {
      if (page) page->onSyncUploadList(*packet);
    });
  } else {
    return;
  }
  if (handled) *handled = true;
}

// A report can overtake the row it belongs to, for instance while the add dialog's results are
// still being handled. Its entry is then kept under the id until addTaskRow picks it up. The id is
// rebuilt from its number, the form column 15 holds.
void QUploadVesToPanel::onUpdateUpload(const Command_Packet& packet) {
  constexpr std::size_t MAX_EARLY_STATES = 512;
  const auto list = packet.lists.find("states");
  if (list == packet.lists.end()) return;
  QUploadingTableView* view = uploadingTable()->table();
  for (const Command_Packet_Entry& entry : list->second.entries) {
    const auto id = upload_page::decimalId(entry.value("id"));
    if (!id) continue;
    const std::string text = std::to_string(*id);
    const int row = view->findRowById(qs(text));
    if (row >= 0) {
      applyTaskState(row, entry);
      continue;
    }
    // An id enters the order once, at its first early report, and later reports replace the stored
    // entry. With 512 ids waiting, a 513th pushes out the one that has waited longest.
    if (m_earlyStates.find(text) == m_earlyStates.end()) m_earlyOrder.push_back(text);
    m_earlyStates[text] = entry;
    while (m_earlyOrder.size() > MAX_EARLY_STATES) {
      m_earlyStates.erase(m_earlyOrder.front());
      m_earlyOrder.pop_front();
    }
  }
}

// Shows one report on a row and brings the failed list and the counts in line with it. A finished
// task's row is removed here, so the row number may name another task, or none, when this returns.
void QUploadVesToPanel::applyTaskState(int row, const Command_Packet_Entry& entry) {
  QUploadingTableView* view = uploadingTable()->table();
  QStandardItemModel* model = view->uploadModel();
  const int status = bo::utils::lexical_cast_to_int(entry.value("status"));
  const QStandardItem* id_cell = model->item(row, 15);
  // The id is copied because the finish branch below deletes the cell with its row.
  const std::string id = id_cell ? id_cell->text().toStdString() : std::string();
  // A task the person paused shows paused while it finishes its slices in
  // flight, and while reports sent before the pause took still come.
  const bool pausing =
      (status == STATUS_FINISHING || status == STATUS_UPLOADING) && m_pauseMarks.marked(id);
  // A report that is not held back ends the mark, the service's own "paused" included. From then
  // on the row follows the reports again.
  if (!pausing) m_pauseMarks.clear(id);
  const int shown = pausing ? STATUS_PAUSED : status;
  const QString key = uploadStateKey(shown);
  // Progress is in thousandths here: 250 is a quarter, and 1200 is cut to 1000.
  const int progress = std::clamp(bo::utils::lexical_cast_to_int(entry.value("progress")), 0, 1000);
  upload_page::cellAt(model, row, 4)->setData(QString("%1").arg(progress), UploadRoleProgress);
  upload_page::cellAt(model, row, 1)->setData(key, UploadRoleStateKey);
  if (key == QLatin1String("finish")) {
    model->removeRow(row);
    m_failedTasks.remove(failedTable(), id);
    // Read by selectPage, which reloads the uploaded list the next time that tab is opened.
    m_reload = true;
    if (QWorksManager* manager = worksManagerHolder().manager()) manager->showNewVesToTaskMark();
    updateNavigationCount();
  } else {
    // Built from the status shown, not the one reported, so a task held as paused shows no speed.
    const upload_page::TaskCondition condition = condition_of(entry, shown);
    upload_page::showTaskCondition(model, row, condition);
    if (condition.kind == upload_page::TaskCondition::Failed) {
      const QStandardItem* title = model->item(row, 2);
      // The table is null while the failed list is on a later page; the task is then only stored,
      // and gets its row when the first page is filled.
      m_failedTasks.put(failedTaskTable(), id,
                        {title ? title->text() : QString(), condition.reason});
    } else {
      m_failedTasks.remove(failedTable(), id);
    }
    // A task that failed, was paused or goes on again counts apart.
    updateNavigationCount();
  }
  view->viewport()->update();
}

// Puts the service's task list into the table in the service's order. A packet without an index
// counts as the first and starts at row 0; a later one goes on where the last stopped.
void QUploadVesToPanel::onSyncUploadList(const Command_Packet& packet) {
  const auto list = packet.lists.find("uploading");
  if (list == packet.lists.end()) return;
  // A long list comes in packets numbered from 0, in the task file's
  // order: the rows of each follow those of the one before.
  const auto index = packet.items.find("index");
  const bool first = index == packet.items.end() || index->second.text == "0";
  // Rows may have gone between two packets, so the remembered place is capped at the row count.
  int at = first ? 0 : std::min(m_syncNextRow, uploadingTable()->rowCount());
  for (const Command_Packet_Entry& entry : list->second.entries) {
    const auto id = upload_page::decimalId(entry.value("id"));
    if (!id) continue;
    UploadRowRecord record;
    record.id = std::to_string(*id);
    const QString file = QString::fromStdString(entry.value("file"));
    QString title = QFileInfo(file).completeBaseName();
    if (title.isEmpty()) title = fileTitleFromPath(file);
    record.title = title.toStdString();
    const int64_t size = std::max<int64_t>(0, number_of(entry.value("size")));
    // Progress is a byte count in this packet and must lie within the size: 50 of 200 bytes
    // becomes 250 thousandths.
    const int64_t done = std::clamp<int64_t>(number_of(entry.value("progress")), 0, size);
    record.size = formatByteSize(static_cast<uint64_t>(size));
    // An empty file has made no progress (and is no division).
    record.progress = size > 0 ? static_cast<int>(done * 1000 / size) : 0;
    // A task the table shows already is updated where it is.
    const int existing = uploadingTable()->table()->findRowById(qs(record.id));
    // The old row is taken out and a new one put in at the task's place in the list, which also
    // brings the order up to date.
    if (existing >= 0) uploadingTable()->model()->removeRow(existing);
    // The removal may have shortened the table: with one row, at 1 and that row removed, the new
    // row goes in at 0.
    const int row = std::min(at, uploadingTable()->rowCount());
    addTaskRow(row, record);
    ++at;
    // A task that failed before (in an earlier run of the program, too)
    // says so, and is listed under 上传失败.
    if (bo::utils::lexical_cast_to_int(entry.value("state")) == STATUS_FAILED) {
      // The list names the status "state" and gives progress in bytes, while applyTaskState reads
      // "status" and thousandths. The copy translates one into the other.
      Command_Packet_Entry state = entry;
      state.attributes["id"] = record.id;
      state.attributes["status"] = entry.value("state");
      state.attributes["progress"] = std::to_string(record.progress);
      applyTaskState(row, state);
    }
  }
  m_syncNextRow = at;
  updateNavigationCount();
}

void QUploadVesToPanel::addTaskRow(int row, const UploadRowRecord& record) {
  QStandardItemModel* model = uploadingTable()->model();
  model->insertRow(row, upload_page::emptyRow());
  model->setItem(row, 2, textCell(qs(record.title)));
  const std::string size = record.size.toStdString();
  auto* size_cell = numberCell(record.size, number_of(size));
  model->setItem(row, 3, size_cell);
  upload_page::cellAt(model, row, 4)
      ->setData(QString("%1").arg(record.progress), UploadRoleProgress);
  // The id must be in place before a waiting report is applied, since applyTaskState reads it from
  // this cell.
  model->setItem(row, 15, textCell(qs(record.id)));
  const auto early = m_earlyStates.find(record.id);
  if (early == m_earlyStates.end()) return;
  // Copied, because the stored entry is erased before it is used. The map and the order list are
  // trimmed together, or the bound in onUpdateUpload would count ids that no longer wait.
  const Command_Packet_Entry entry = early->second;
  m_earlyStates.erase(early);
  m_earlyOrder.erase(std::find(m_earlyOrder.begin(), m_earlyOrder.end(), record.id));
  applyTaskState(row, entry);
}

bool QUploadVesToPanel::appendFinishedTasks(const std::vector<UploadRowRecord>& records) {
  for (const UploadRowRecord& r : records)
    if (r.result == 100) addTaskRow(uploadingTable()->rowCount(), r);
  // Tells whether there were results, not whether rows were added: a batch in which each file was
  // refused still returns true.
  return !records.empty();
}

// ---------------------------------------------------------------- listings

void QUploadVesToPanel::setLoginInfo(const LoginSnapshot&) {
  // The snapshot is not read; requestVideos takes the current login record itself.
  sendVesToGetUploadList();
  requestVideos(1, "");
}

// The failed list goes together with the tables' rows, as Failed_Task_Rows expects: a task it no
// longer lists is not searched for in the table.
void QUploadVesToPanel::clearTables() {
  m_earlyStates.clear();
  m_earlyOrder.clear();
  m_failedTasks.clear();
  m_pauseMarks.clearAll();
  QUploadPanelBase::clearTables();
}

// The failed tasks have rows on page 1 alone, so this is null on later pages. Code that takes a
// row away uses failedTable() instead.
QTableViewWithPageNumber* QUploadVesToPanel::failedTaskTable() const {
  return m_failedPage == 1 ? failedTable() : nullptr;
}

// Asks for one page, counted from 1, of the uploaded or the failed list. The page number is stored
// at once, before the answer, because the answer's handler and later refreshes read it. Without a
// login, or with an unknown filter, nothing changes.
void QUploadVesToPanel::requestVideos(int page, const std::string& filter) {
  const auto record = loginRecord();
  if (!record) return;
  if (!filter.empty() && filter != FAILED_FILTER) return;
  const bool failed = !filter.empty();
  (failed ? m_failedPage : m_currentPage) = page;
  const std::shared_ptr<ListSerials> serials = m_listSerials;
  // Each list has its own counter, so asking for one does not cancel the other. If requests 4 and
  // 5 follow each other quickly, the answer to 4 finds the counter at 5 and is dropped, whichever
  // comes first.
  const unsigned serial = ++serials->serial[failed ? 1 : 0];
  const auto latest = [serials, failed, serial] {
    return serial == serials->serial[failed ? 1 : 0].load();
  };
  QPointer<QUploadVesToPanel> self(this);
  ARO::AsyncVestoOpenApi::instance().videosByMe(
      record->access_token,
      [self, latest, failed](std::any& result) {
        // The pool's thread: the answer is copied and handed over.
        auto answer =
            std::make_shared<ARO::oa_videos_by_me>(std::any_cast<ARO::oa_videos_by_me&>(result));
        // The page and the serial are tested when the posted step runs, since a newer request may
        // have been made after the answer came in.
        works_post([self, latest, failed, answer] {
          if (!self || !latest()) return;
          if (failed)
            self->onFailedListResult(*answer);
          else
            self->onVideoListResult(*answer);
        });
      },
      "published", filter, page, PAGE_COUNT, latest);
}

void QUploadVesToPanel::fillVideoRow(QStandardItemModel* model, int row,
                                     const ARO::oa_video_item& video, bool failed) {
  const QString state = qs(video.state);
  QStandardItem* state_cell = upload_page::cellAt(model, row, 1);
  state_cell->setData(state, UploadRoleStateKey);
  auto* title = textCell(qs(video.title));
  if (failed) {
    state_cell->setData(video.state == "fail"      ? QString::fromUtf8("转码失败")
                        : video.state == "blocked" ? QString::fromUtf8("已屏蔽")
                                                   : QString(),
                        Qt::ToolTipRole);
    title->setData(QString(), Qt::ToolTipRole);
  }
  model->setItem(row, 2, title);
  model->setItem(row, 6, textCell(qs(video.published)));
  const int64_t seconds = seconds_of(video.duration);
  // The duration is cut to whole seconds before it is formatted: "12.5" is passed on as 12000000
  // microseconds.
  model->setItem(row, 7, numberCell(formatDurationMicroseconds(seconds * 1000000), seconds));
  if (!failed) {
    model->setItem(row, 9, numberCell(qs(video.view_count), number_of(video.view_count)));
    model->setItem(row, 10, numberCell(qs(video.comment_count), number_of(video.comment_count)));
    upload_page::cellAt(model, row, 13)->setData(qs(video.link), UploadRolePlayLink);
  } else {
    // Column 5 repeats the tip set on the state cell above, so that has to be set first.
    model->setItem(row, 5, textCell(state_cell->data(Qt::ToolTipRole).toString()));
  }
  // This cell carries no task flag, which is how isTaskRow tells a video of the site from a failed
  // upload.
  model->setItem(row, 15, textCell(qs(video.id)));
}

void QUploadVesToPanel::onVideoListResult(const ARO::oa_videos_by_me& answer) {
  if (answer.code != 0) {
    bo_log(bo::common::LM_WARNING, "QUploadVesToPanel: videos by me failed: %d %s\n", answer.code,
           answer.description.c_str());
    // On an error the handler leaves before m_videos is touched, so the last good answer's videos
    // stay known.
    uploadedTable()->showNotice(listFailureText());
    return;
  }
  // Holds the videos of the page on show; editChecked can open no others.
  m_videos.clear();
  // The rows are the answer's: a shorter page leaves no rows of the last.
  uploadedTable()->clearTable();
  QStandardItemModel* model = uploadedTable()->model();
  int row = 0;
  for (const ARO::oa_video_item& video : answer.videos) {
    if (video.state == "fail" || video.state == "blocked") continue;
    model->appendRow(upload_page::emptyRow());
    fillVideoRow(model, row++, video, false);
    m_videos[video.id] = video;
  }
  const int64_t total = std::max<int64_t>(0, number_of(answer.total));
  // A started page counts as a whole one: with 20 to a page, 41 videos would make 3 pages. The cap
  // keeps the number within an int.
  const int pages = static_cast<int>(
      std::min<int64_t>(total / PAGE_COUNT + (total % PAGE_COUNT ? 1 : 0), 1 << 20));
  // The table counts pages from 0, requestVideos from 1.
  uploadedTable()->setPageCount(pages, m_currentPage - 1);
}

void QUploadVesToPanel::onFailedListResult(const ARO::oa_videos_by_me& answer) {
  if (answer.code != 0) {
    bo_log(bo::common::LM_WARNING, "QUploadVesToPanel: failed videos failed: %d %s\n", answer.code,
           answer.description.c_str());
    failedTable()->showNotice(listFailureText());
    return;
  }
  failedTable()->clearTable();
  QStandardItemModel* model = failedTable()->model();
  int row = 0;
  for (const ARO::oa_video_item& video : answer.videos) {
    model->appendRow(upload_page::emptyRow());
    fillVideoRow(model, row++, video, true);
  }
  // Comes after the site's rows, since restore inserts at the top and the table was just emptied.
  if (QTableViewWithPageNumber* table = failedTaskTable()) m_failedTasks.restore(table);
  // The site's total counts its videos of every state, not the failed ones:
  // a full page is all that tells of a next one.
  const int64_t total = std::max<int64_t>(0, number_of(answer.total));
  const int64_t full = answer.videos.size() >= static_cast<std::size_t>(PAGE_COUNT) ? 1 : 0;
  // On page 2, a full answer offers page 3 if the site's total allows one, and a short answer ends
  // the list at 2.
  const int pages = static_cast<int>(std::min<int64_t>(
      {m_failedPage + full, total / PAGE_COUNT + (total % PAGE_COUNT ? 1 : 0), 1 << 20}));
  // Never fewer pages than the one on show, so the index passed with it exists.
  failedTable()->setPageCount(std::max(pages, m_failedPage), m_failedPage - 1);
}

// The page counts from 0 here. Failed tasks are put back at once, so they are visible while the
// request runs; the answer empties the table and restores them again.
void QUploadVesToPanel::gotoPage(int page) {
  if (!m_current) return;
  m_current->clearTable();
  // The failed tasks head the failed list's first page only.
  if (m_current == failedTable() && page == 0) m_failedTasks.restore(failedTable());
  requestVideos(page + 1, m_current == uploadedTable() ? "" : FAILED_FILTER);
}

void QUploadVesToPanel::refreshCurrentTable() {
  if (m_current == uploadedTable()) {
    uploadedTable()->clearTable();
    requestVideos(m_currentPage, "");
    selectPage(6);
  } else if (m_current == failedTable()) {
    failedTable()->clearTable();
    m_failedTasks.restore(failedTable());
    // The failed list returns to page 1, the one that carries the failed tasks, while the uploaded
    // list stays on its page.
    requestVideos(1, FAILED_FILTER);
    selectPage(7);
  }
}

void QUploadVesToPanel::selectPage(int code) {
  switch (code) {
    case 5: showOnly(uploadingTable()); break;
    case 6:
      // A finished task asks for one delayed reload. If a timer already runs, its reload serves
      // for this too, so the flag is cleared either way.
      if (m_reload) {
        if (!m_reloadTimer) startReloadTimer(g_afterFinishMs);
        m_reload = false;
      }
      showOnly(uploadedTable());
      break;
    case 7: showOnly(failedTable()); break;
    default: break;
  }
}

// Call it only while m_reloadTimer is null, as both callers check: a second timer would replace
// the pointer while the first still runs.
void QUploadVesToPanel::startReloadTimer(int ms) {
  m_reloadTimer = new QTimer(this);
  m_reloadTimer->setSingleShot(true);
  connect(m_reloadTimer, &QTimer::timeout, this, &QUploadVesToPanel::slotDelayDownloadDatasByMe);
  m_reloadTimer->start(ms);
}

// Ends both kinds of delay, after a finished task and after many deletions. The timer is deleted
// later because this runs inside its own signal, and the null pointer lets the next delay start.
void QUploadVesToPanel::slotDelayDownloadDatasByMe() {
  requestVideos(m_currentPage, "");
  if (m_reloadTimer) {
    m_reloadTimer->deleteLater();
    m_reloadTimer = nullptr;
  }
  if (m_tip) m_tip->hide();
}

// ---------------------------------------------------------------- commands

bool QUploadVesToPanel::handleCommand(int code) {
  switch (code) {
    case 7:
    case 18: refreshCurrentTable(); break;
    case 12:
    case 13: {
      // Under 上传失败 only the failed uploads among the checked rows.
      const bool failed = m_current == failedTable();
      QTableViewWithPageNumber* table = failed ? failedTable() : uploadingTable();
      std::vector<std::string> ids;
      for (const auto& r : table->table()->checkedRows()) {
        if (!failed || upload_page::Failed_Task_Rows::isTaskRow(table, r.row)) ids.push_back(r.id);
      }
      // Code 12 starts the tasks, code 13 pauses them.
      sendUploadVsPauseRestart(code == 12, ids);
      if (code == 13) {
        upload_page::showPausedAtOnce(uploadingTable(), m_pauseMarks, ids);
        updateNavigationCount();
      } else {
        // Without this a task started soon after a pause would go on showing as paused, because
        // its "uploading" reports would still be held back by the mark.
        for (const std::string& id : ids) m_pauseMarks.clear(id);
      }
      break;
    }
    case 14: deleteChecked(); break;
    case 15: chooseFiles(); break;
    case 17: editChecked(); break;
    default: break;
  }
  // True for codes without a case as well.
  return true;
}

void QUploadVesToPanel::deleteChecked() {
  if (!m_current) return;
  const auto rows = m_current->table()->checkedRows();
  if (rows.empty()) return;
  // A single row that may not be deleted gets an explanation. In a larger selection such rows are
  // just left out below.
  if (rows.size() == 1 && m_current != failedTable() &&
      !isRowDeletable(this, qs(rows[0].state_key))) {
    upload_runners::askWarning(this, QString::fromUtf8("转码中、审核中的视频不能删除"));
    return;
  }
  std::vector<std::string> ids;
  // Kept apart because they are deleted differently: a failed upload is removed from the service,
  // a listed video from the site.
  std::vector<std::string> tasks;  // failed uploads listed under 上传失败
  for (const auto& r : rows) {
    if (m_current == failedTable() && upload_page::Failed_Task_Rows::isTaskRow(m_current, r.row))
      tasks.push_back(r.id);
    else if (isRowDeletable(this, qs(r.state_key)))
      ids.push_back(r.id);
  }
  if (ids.empty() && tasks.empty()) return;
  if (upload_runners::askWarning(this, QString::fromUtf8("确定要删除选中的视频吗?"), true) != 1)
    return;
  if (!tasks.empty()) removeTasks(tasks);
  if (!ids.empty()) deleteVideos(ids);
}

void QUploadVesToPanel::removeTasks(const std::vector<std::string>& ids) {
  sendUploadVsRemove(ids);
  // Rows are collected first and removed together, so no row number shifts while the ids are still
  // being looked up.
  QList<int> rows;
  for (const std::string& id : ids) {
    m_failedTasks.remove(failedTable(), id);
    const int row = uploadingTable()->table()->findRowById(qs(id));
    if (row >= 0) rows << row;
  }
  std::sort(rows.begin(), rows.end());
  // An id given twice would name its row twice; after this each row stands once, in rising order.
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  removeSelectedRows(uploadingTable()->table(), rows);
  updateNavigationCount();
}

void QUploadVesToPanel::slotClickDeleteBtn() {
  if (!m_current) return;
  const QStandardItem* item = m_current->model()->item(m_hoveredRow, 15);
  if (!item) return;
  // The id, not the row, is carried past the question, so a table that changes meanwhile does not
  // change what is deleted.
  const std::string id = item->text().toStdString();
  // A click on the row's button deletes a published video for good: asked
  // first, as the strip's delete does.
  if (upload_runners::askWarning(this, QString::fromUtf8("确定要删除选中的视频吗?"), true) != 1)
    return;
  deleteVideos({id});
}

void QUploadVesToPanel::deleteVideos(const std::vector<std::string>& ids) {
  if (!m_current || ids.empty()) return;
  QTableViewWithPageNumber* table = m_current;
  // Videos are deleted at the site, one request per id; rows of the uploading table are tasks and
  // go to the service through removeTasks.
  if (table == uploadedTable() || table == failedTable()) {
    const auto record = loginRecord();
    if (!record) return;
    m_manyDeleted = ids.size() > static_cast<std::size_t>(MANY_DELETED);
    // Added to, not set: a second batch started before the first is answered joins it, and the
    // summary waits for the last answer of both.
    m_destroysPending += static_cast<int>(ids.size());
    QPointer<QUploadVesToPanel> self(this);
    QPointer<QTableViewWithPageNumber> where(table);
    // Each row goes once the site confirms its deletion.
    for (const std::string& id : ids) {
      ARO::AsyncVestoOpenApi::instance().videosDestroy(
          record->access_token, id, [self, where, id](std::any& result) {
            const int code = std::any_cast<ARO::oa_videos_destroy&>(result).code;
            works_post([self, where, id, code] {
              if (self) self->onDestroyResult(id, code, where.data());
            });
          });
    }
  } else {
    removeTasks(ids);
  }
  updateNavigationCount();
}

// Takes one answer of a batch. Rows go one by one as deletions are confirmed; refusals are
// collected and reported together once nothing is pending.
void QUploadVesToPanel::onDestroyResult(const std::string& id, int code,
                                        QTableViewWithPageNumber* table) {
  m_destroysPending = std::max(0, m_destroysPending - 1);
  if (code == 0) {
    if (table) {
      // Looked up now, because earlier answers have moved the rows since the request was sent.
      const int row = table->table()->findRowById(qs(id));
      if (row >= 0) removeSelectedRows(table->table(), {row});
    }
    m_videos.erase(id);
  } else {
    m_destroyFailures.push_back(id);
  }
  if (m_destroysPending > 0) return;
  // The list is emptied as it is read, before the warning is shown, so refusals of a later batch
  // start a new one.
  const std::vector<std::string> failures = std::exchange(m_destroyFailures, {});
  if (!failures.empty()) {
    // What the site refused stays on it: the list is reloaded to show it.
    QStringList lines;
    for (const std::string& f : failures) lines << qs(f);
    upload_runners::askWarning(
        this, QString::fromUtf8("删除视频失败: ") + lines.join(QStringLiteral(", ")));
    refreshCurrentTable();
    return;
  }
  if (m_manyDeleted && m_current == uploadedTable() && !m_reloadTimer) {
    // The site lists many deletions only after some seconds.
    if (!m_tip) {
      m_tip = new QDeletingTipWnd(this);
      m_tip->resize(180, 70);
    }
    // The tip has no end of its own: the timer's slot hides it after asking for the list.
    startReloadTimer(g_afterDeletionsMs);
    m_tip->showCentred();
  }
}

void QUploadVesToPanel::editChecked() {
  if (!m_current) return;
  const auto rows = m_current->table()->checkedRows();
  if (rows.size() != 1) return;
  // Ids of tasks and of failed videos are not in m_videos, so for them this ends without a word.
  const auto found = m_videos.find(rows[0].id);
  if (found == m_videos.end()) return;
  if (!published(found->second.state)) {
    upload_runners::askWarning(this, QString::fromUtf8("转码中、审核中的视频不能编辑"));
    return;
  }
  QPointer<QUploadVesToPanel> self(this);
  // The listing's copy decides whether editing is allowed; the editor itself is filled from the
  // video as the site gives it now, and opens when that answer arrives.
  ARO::AsyncVestoOpenApi::instance().videosShow(
      found->first,
      [self](std::any& result) {
        auto video =
            std::make_shared<ARO::oa_videos_show>(std::any_cast<ARO::oa_videos_show&>(result));
        works_post([self, video] {
          if (self) self->showEditor(*video);
        });
      },
      "", false);
}

void QUploadVesToPanel::showEditor(const ARO::oa_videos_show& video) {
  // Read anew, since the login may have ended while the answer was on its way.
  const auto record = loginRecord();
  if (!record) return;
  if (!m_editor)
    m_editor = new edituploadvideo(this, loginUserText(), edituploadvideo::UploadedVideo);
  // The editor is created once and used again, so the account's token and rights are set before
  // each run.
  m_editor->setToken(loginUserText());
  m_editor->setShareAllowed(record->is_share == 1);
  m_editor->setSyncAllowed(record->is_share == 1 && record->is_verified == 1 &&
                           record->plid.size() > 1);
  m_editor->setUploadedVideo(video);
  upload_runners::runDialog(m_editor);
}

// ---------------------------------------------------------------- row buttons

void QUploadVesToPanel::slotUploadingListOperation(const QModelIndex& index, int) {
  const int row = showRowButtons(index);
  // When no row is reported the last one is kept; slotPlay and slotClickDeleteBtn act on it.
  if (row >= 0) m_hoveredRow = row;
}

void QUploadVesToPanel::slotPlay() {
  if (!m_current) return;
  // The row may have gone since the mouse was over it; the missing cell then ends the click. The
  // link is stored by fillVideoRow for the uploaded list.
  const QStandardItem* item = m_current->model()->item(m_hoveredRow, 13);
  if (item) upload_page::openVideoLink(item->data(UploadRolePlayLink).toString());
}

// ---------------------------------------------------------------- new uploads

void QUploadVesToPanel::chooseFiles() {
  const QStringList files = upload_runners::chooseFiles(
      this, QString::fromUtf8("选择视频"), QString(),
      "videos (*.mp4 *.flv *.avi *.wmv *.3gp *.mov *.mkv *.rmvb *.mpg *.mts)");
  // A cancelled choice arrives as an empty list, which openAddDialog ignores.
  openAddDialog(files);
}

bool QUploadVesToPanel::uploadLocalFile(const std::wstring& path) {
  const auto record = loginRecord();
  // False means that no suitable login exists. A missing file below still counts as handled and
  // returns true.
  if (!record || (record->login_state != 1 && record->login_state != 2)) return false;
  const QString file = QString::fromStdWString(path);
  if (!QFileInfo::exists(file)) return true;
  openAddDialog({file});
  return true;
}

void QUploadVesToPanel::uploadDroppedFiles(const QStringList& files) { openAddDialog(files); }

void QUploadVesToPanel::uploadFileList(const QStringList& files) { openAddDialog(files); }

namespace {

// Joins the service's results with the dialog's rows by file title, to get the size text. A result
// without a matching row keeps an empty size.
std::vector<UploadRowRecord> records_of(const std::vector<UploadParamEntry>& results,
                                        const std::vector<AddUploadRow>& rows) {
  std::vector<UploadRowRecord> records;
  for (const UploadParamEntry& e : results) {
    UploadRowRecord r;
    r.id = e.id;
    r.title = e.title;
    r.result = e.code;
    r.message = e.errorText;
    for (const AddUploadRow& row : rows)
      if (fileTitleFromPath(row.path).toStdString() == e.title) r.size = row.sizeText;
    records.push_back(r);
  }
  return records;
}

}  // namespace

void QUploadVesToPanel::openAddDialog(const QStringList& files) {
  // One add dialog at a time: files dropped while it is open are ignored.
  if (files.isEmpty() || QVsUploadAddDialog::isOpen()) return;
  auto dialog = std::make_unique<QVsUploadAddDialog>(this);
  dialog->addVideos(files);
  if (upload_runners::runDialog(dialog.get()) != 1) return;
  // Copied out of the dialog, which is destroyed on return while the posted batch editing still
  // needs the rows.
  const std::vector<AddUploadRow> rows = dialog->resultList();
  if (dialog->resultMode() == 1) {
    // Batch editing runs after the add dialog is gone.
    const int edit_row = dialog->editRow();
    QPointer<QUploadVesToPanel> self(this);
    works_post([self, rows, edit_row] {
      if (!self) return;
      const auto record = loginRecord();
      edituploadvideo editor(self, loginUserText(), edituploadvideo::NewUploads);
      editor.setShareAllowed(record && record->is_share == 1);
      editor.setSyncAllowed(record && record->is_share == 1 && record->is_verified == 1 &&
                            record->plid.size() > 1);
      editor.setAddRows(edit_row, rows);
      if (upload_runners::runDialog(&editor) == 1)
        self->handleAddResults(records_of(editor.uploadResults(), rows));
    });
    return;
  }
  handleAddResults(records_of(dialog->uploadResults(), rows));
}

// Result 100 means the task was accepted and gets a row; the other results are gathered into one
// warning, a line each. The uploading tab, code 5, is opened first, so the warning appears over
// it.
void QUploadVesToPanel::handleAddResults(const std::vector<UploadRowRecord>& records) {
  if (appendFinishedTasks(records)) {
    if (QWorksManager* manager = worksManagerHolder().manager()) manager->slotResponseClicked(5);
    updateNavigationCount();
  }
  QString lines;
  const QFontMetrics metrics(font());
  for (const UploadRowRecord& r : records) {
    if (r.result == 100) continue;
    const QString name = QFileInfo(qs(r.title)).fileName();
    // Names are cut to a width of 150 pixels in the page's font, not to a number of characters.
    lines += metrics.elidedText(name, Qt::ElideRight, 150) + QString::fromUtf8("上传错误:") +
             QString("%1 ").arg(r.result) + r.message + "\n";
  }
  if (!lines.isEmpty()) upload_runners::askWarning(this, lines);
}
