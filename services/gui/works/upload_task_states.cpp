/*
 * Turns what the upload services report of a task into the words and tips of its row, and keeps
 * two lists that outlive the rows: the tasks paused a moment ago and the failed ones. A condition
 * is written over columns 1, 4 and 5 of the uploading row. A failed task is stored first and shown
 * second, so its row can be built again after the table was emptied. Rows are looked up by the
 * task id in column 15, which a failed task's row also flags as its own.
 */
#include "services/gui/works/upload_task_states.h"

#include <QFileInfo>
#include <QStandardItemModel>

#include <algorithm>

#include "services/gui/works/qupload_panel_base.h"

namespace upload_page {
namespace {

QString tr8(const char* text) { return QString::fromUtf8(text); }

}  // namespace

QString speedText(int64_t value) {
  // A negative speed counts as 0. Units are cut, not rounded: 1023 gives "1023B/S", 1536 gives
  // "1KB/S" and 1048576 gives "1MB/S".
  value = std::max<int64_t>(0, value);
  if (value < 1024) return QString("%1B/S").arg(value);
  const int64_t k = value / 1024;
  if (k < 1024) return QString("%1KB/S").arg(k);
  return QString("%1MB/S").arg(value / 1048576);
}

QString conditionText(const TaskCondition& condition) {
  switch (condition.kind) {
    case TaskCondition::Moving: return speedText(condition.bytes_per_second);
    case TaskCondition::Waiting:
      return condition.retry_in_s > 0 ? tr8("等待重连，%1秒后重试").arg(condition.retry_in_s)
                                      : tr8("等待重连，正在重试");
    case TaskCondition::Paused: return tr8("已暂停");
    case TaskCondition::Failed:
      return tr8("失败：") + (condition.reason.isEmpty() ? tr8("上传错误") : condition.reason);
    case TaskCondition::Idle: break;
  }
  return {};
}

// Each call writes the tips of all three columns, with an empty value where the condition has
// none; otherwise the reason of an earlier failure would stay on a row that runs again. Column 1
// gets the bare reason of a failure, column 4 the full text of column 5. A waiting task has its
// tip on column 5 alone.
void showTaskCondition(QStandardItemModel* model, int row, const TaskCondition& condition) {
  QString tip;
  if (condition.kind == TaskCondition::Waiting) {
    tip = condition.reason.isEmpty() ? waitingReason() : condition.reason;
    if (condition.retry_in_s > 0) tip += tr8("，%1秒后重试").arg(condition.retry_in_s);
  } else if (condition.kind == TaskCondition::Failed) {
    tip = condition.reason;
  }
  QStandardItem* speed = cellAt(model, row, 5);
  speed->setText(conditionText(condition));
  speed->setData(tip.isEmpty() ? QVariant() : QVariant(tip), Qt::ToolTipRole);
  const QVariant failure =
      condition.kind == TaskCondition::Failed ? QVariant(speed->text()) : QVariant();
  cellAt(model, row, 4)->setData(failure, Qt::ToolTipRole);
  cellAt(model, row, 1)
      ->setData(condition.kind == TaskCondition::Failed ? QVariant(tip) : QVariant(),
                Qt::ToolTipRole);
}

// The note is looked at before the code because it says more: 114 with "file_removed" names the
// removed file, while 114 with another note falls through to the general file error. The token
// test takes the note's beginning, so text may follow the colon.
QString firstSiteFailureReason(int code, const std::string& note) {
  // The site refused the login's access token (at the upload's creation or
  // its commit): the upload waits for a new login and a start.
  if (code == 108 && note.rfind("token_expired:", 0) == 0)
    return tr8("登录已失效，请重新登录后点“开始”");
  // The file was changed or removed while it was sent: a start sends it
  // anew as it is now.
  if (code == 114 && note == "file_changed") return fileChangedReason();
  if (code == 114 && note == "file_removed") return fileRemovedReason();
  // The server began an answer and never ended it (a slice's or a
  // request's).
  if (note == "answer_trickled") return endlessAnswerReason();
  switch (code) {
    case 104: return tr8("视频简介不合法");
    case 105: return tr8("视频标签不合法");
    case 106: return tr8("视频标题不合法");
    case 108: return tr8("网站拒绝了这次上传");
    case 109: return tr8("连接服务器失败");
    case 110: return tr8("网站暂不接受上传");
    case 111: return tr8("上传服务器没有接受文件");
    case 113: return tr8("视频文件过大");
    case 114: return tr8("文件操作失败");
    case 115: return tr8("上传服务器多次拒绝或没有回答");
    case 119: return tr8("网站没有确认上传完成");
    case 140: return tr8("重复添加");
    default: return tr8("上传错误");
  }
}

// Three exact codes are told apart first, then the leading three digits decide. For example
// 301700003 with a path ending in a.mp4 names a.mp4, and without a path gives the general file
// error. A code of fewer than three digits has no family and ends at the last line.
QString secondSiteFailureReason(int64_t code, const QString& file) {
  if (code == 301700001) return fileRemovedReason();
  if (code == 301700002) return fileChangedReason();
  // The server took the piece and began an answer that did not end.
  if (code == 303049000) return endlessAnswerReason();
  const std::string digits = std::to_string(code);
  const std::string family = digits.size() >= 3 ? digits.substr(0, 3) : std::string();
  // The file could not be opened or read: which one says where to look.
  if (family == "301" && !file.isEmpty()) {
    return tr8("无法读取文件：") + QFileInfo(file).fileName();
  }
  if (family == "301") return tr8("文件操作失败");
  if (family == "302") return tr8("连接服务器失败");
  if (family == "303" || family == "304") return tr8("上传接口操作失败");
  if (family == "305") return tr8("文件md5计算失败");
  return tr8("上传错误");
}

QString waitingReason() { return tr8("暂时连不上服务器，稍后自动重试"); }

QString fileChangedReason() { return tr8("文件已改动，请重新上传"); }

QString fileRemovedReason() { return tr8("文件已被删除"); }

QString endlessAnswerReason() { return tr8("服务器的回答没有结束"); }

// ---------------------------------------------------------------- paused tasks

void Pause_Marks::mark(const std::string& id, Clock::time_point now) {
  // Marks of tasks never reported again go with their bound.
  for (auto it = m_marks.begin(); it != m_marks.end();)
    it = now - it->second > BOUND ? m_marks.erase(it) : std::next(it);
  // Pausing a task again starts its bound anew.
  m_marks[id] = now;
}

// A mark still counts at exactly 30 seconds. An older one is treated as absent here and is erased
// by the next call of mark.
bool Pause_Marks::marked(const std::string& id, Clock::time_point now) const {
  const auto it = m_marks.find(id);
  return it != m_marks.end() && now - it->second <= BOUND;
}

void showPausedAtOnce(QTableViewWithPageNumber* uploading, Pause_Marks& marks,
                      const std::vector<std::string>& ids) {
  QStandardItemModel* model = uploading->model();
  TaskCondition paused;
  paused.kind = TaskCondition::Paused;
  for (const std::string& id : ids) {
    // Marked before the row is looked up, so a task without a row yet is still held as paused when
    // its next report comes.
    marks.mark(id);
    const int row = uploading->table()->findRowById(QString::fromStdString(id));
    const QStandardItem* state = row < 0 ? nullptr : model->item(row, 1);
    if (!state || state->data(UploadRoleStateKey).toString() == QLatin1String("error")) continue;
    cellAt(model, row, 1)->setData(QStringLiteral("pause"), UploadRoleStateKey);
    showTaskCondition(model, row, paused);
  }
  uploading->table()->viewport()->update();
}

// ---------------------------------------------------------------- failed tasks

int Failed_Task_Rows::rowOf(QTableViewWithPageNumber* table, const std::string& id) {
  QStandardItemModel* model = table->model();
  const QString text = QString::fromStdString(id);
  // Both the id and the flag must match, so a video the site lists under the same digits is not
  // taken for the task.
  for (int row = 0; row < model->rowCount(); ++row) {
    const QStandardItem* item = model->item(row, 15);
    if (item && item->text() == text && item->data(UploadRoleFailedTask).toBool()) return row;
  }
  return -1;
}

bool Failed_Task_Rows::isTaskRow(QTableViewWithPageNumber* table, int row) {
  const QStandardItem* item = table->model()->item(row, 15);
  return item && item->data(UploadRoleFailedTask).toBool();
}

// The cells of columns 2, 5 and 15 are replaced, so the flag has to be set on the new id cell:
// rowOf and isTaskRow know the row by it. An empty reason reads "上传错误" in column 5 and in the
// title's tip.
void Failed_Task_Rows::fillRow(QTableViewWithPageNumber* table, int row, const std::string& id,
                               const Task& task) {
  QStandardItemModel* model = table->model();
  QStandardItem* state = cellAt(model, row, 1);
  state->setData(QStringLiteral("fail"), UploadRoleStateKey);
  state->setData(task.reason, Qt::ToolTipRole);
  QStandardItem* title = textCell(task.title);
  const QString reason = task.reason.isEmpty() ? tr8("上传错误") : task.reason;
  title->setData(tr8("上传失败：") + reason, Qt::ToolTipRole);
  model->setItem(row, 2, title);
  model->setItem(row, 5, textCell(reason));
  QStandardItem* key = textCell(QString::fromStdString(id));
  key->setData(true, UploadRoleFailedTask);
  model->setItem(row, 15, key);
}

void Failed_Task_Rows::put(QTableViewWithPageNumber* table, const std::string& id,
                           const Task& task) {
  // Stored before the table is checked, so that restore can list a task that was put while no
  // table showed it. A row already there is updated in place; a new one goes to the top.
  m_tasks[id] = task;
  if (!table) return;
  int row = rowOf(table, id);
  if (row < 0) {
    row = 0;
    table->model()->insertRow(0, emptyRow());
  }
  fillRow(table, row, id, task);
}

bool Failed_Task_Rows::remove(QTableViewWithPageNumber* table, const std::string& id) {
  // Only a listed task has a row (the tables are emptied when the list
  // is): a load of thousands of tasks that never failed walks no table.
  if (m_tasks.erase(id) == 0) return false;
  // Unlike put, this needs a table once the task is listed.
  const int row = rowOf(table, id);
  if (row >= 0) table->model()->removeRow(row);
  return true;
}

// Tasks that already have a row are skipped, so a second call adds nothing. The others go in from
// row 0 in the map's order, which compares ids as text: "10" comes before "9".
void Failed_Task_Rows::restore(QTableViewWithPageNumber* table) const {
  int row = 0;
  for (const auto& [id, task] : m_tasks) {
    if (rowOf(table, id) >= 0) continue;
    table->model()->insertRow(row, emptyRow());
    fillRow(table, row++, id, task);
  }
}

}  // namespace upload_page
