#include "services/gui/works/upload_task_states.h"

#include <QStandardItemModel>

#include <algorithm>

#include "services/gui/works/qupload_panel_base.h"

namespace upload_page {
namespace {

QString tr8(const char* text) { return QString::fromUtf8(text); }

}  // namespace

QString speedText(int64_t value) {
  value = std::max<int64_t>(0, value);
  if (value < 1024) return QString("%1B/S").arg(value);
  const int64_t k = value / 1024;
  if (k < 1024) return QString("%1KB/S").arg(k);
  return QString("%1MB/S").arg(value / 1048576);
}

void showTaskCondition(QStandardItemModel* model, int row, const TaskCondition& condition) {
  QStandardItem* state = cellAt(model, row, 1);
  QStandardItem* progress = cellAt(model, row, 4);
  QStandardItem* speed = cellAt(model, row, 5);
  QString text;
  QString tip;
  QString note;
  switch (condition.kind) {
    case TaskCondition::Moving: text = speedText(condition.bytes_per_second); break;
    case TaskCondition::Waiting:
      text = tr8("等待重连");
      tip = condition.reason.isEmpty() ? waitingReason() : condition.reason;
      if (condition.retry_in_s > 0) tip += tr8("，%1秒后重试").arg(condition.retry_in_s);
      break;
    case TaskCondition::Failed:
      text = tr8("失败");
      tip = condition.reason;
      note = tip.isEmpty() ? text : text + tr8("：") + tip;
      break;
    case TaskCondition::Idle: break;
  }
  speed->setText(text);
  speed->setData(tip.isEmpty() ? QVariant() : QVariant(tip), Qt::ToolTipRole);
  progress->setData(note.isEmpty() ? QVariant() : QVariant(note), UploadRoleProgressNote);
  progress->setData(note.isEmpty() ? QVariant() : QVariant(note), Qt::ToolTipRole);
  state->setData(condition.kind == TaskCondition::Failed ? QVariant(tip) : QVariant(),
                 Qt::ToolTipRole);
}

QString firstSiteFailureReason(int code) {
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

QString secondSiteFailureReason(int64_t code) {
  const std::string digits = std::to_string(code);
  const std::string family = digits.size() >= 3 ? digits.substr(0, 3) : std::string();
  if (family == "301") return tr8("文件操作失败");
  if (family == "302") return tr8("连接服务器失败");
  if (family == "303" || family == "304") return tr8("上传接口操作失败");
  if (family == "305") return tr8("文件md5计算失败");
  return tr8("上传错误");
}

QString waitingReason() { return tr8("暂时连不上服务器，稍后自动重试"); }

// ---------------------------------------------------------------- failed tasks

int Failed_Task_Rows::rowOf(QTableViewWithPageNumber* table, const std::string& id) {
  QStandardItemModel* model = table->model();
  const QString text = QString::fromStdString(id);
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

void Failed_Task_Rows::fillRow(QTableViewWithPageNumber* table, int row, const std::string& id,
                               const Task& task) {
  QStandardItemModel* model = table->model();
  QStandardItem* state = cellAt(model, row, 1);
  state->setData(QStringLiteral("fail"), UploadRoleStateKey);
  state->setData(task.reason, Qt::ToolTipRole);
  QStandardItem* title = textCell(task.title);
  title->setData(task.reason.isEmpty() ? tr8("上传失败") : tr8("上传失败：") + task.reason,
                 Qt::ToolTipRole);
  model->setItem(row, 2, title);
  QStandardItem* key = textCell(QString::fromStdString(id));
  key->setData(true, UploadRoleFailedTask);
  model->setItem(row, 15, key);
}

void Failed_Task_Rows::put(QTableViewWithPageNumber* table, const std::string& id,
                           const Task& task) {
  m_tasks[id] = task;
  int row = rowOf(table, id);
  if (row < 0) {
    row = 0;
    table->model()->insertRow(0, emptyRow());
  }
  fillRow(table, row, id, task);
}

bool Failed_Task_Rows::remove(QTableViewWithPageNumber* table, const std::string& id) {
  const bool listed = m_tasks.erase(id) > 0;
  const int row = rowOf(table, id);
  if (row >= 0) table->model()->removeRow(row);
  return listed || row >= 0;
}

void Failed_Task_Rows::restore(QTableViewWithPageNumber* table) const {
  int row = 0;
  for (const auto& [id, task] : m_tasks) {
    if (rowOf(table, id) >= 0) continue;
    table->model()->insertRow(row, emptyRow());
    fillRow(table, row++, id, task);
  }
}

}  // namespace upload_page
