/*
 * Runs a save as a small state machine: Idle, Asking while the dialog is up, Encoding while the
 * progress window is up, then Idle again. The dialog's values are copied into members before it
 * closes, and the encode, the works row and the final result all work from those copies. The slots
 * that can end a save test m_state first, and windows are disconnected before they are dropped, so
 * a late signal cannot end a save twice. The state returns to Idle before the closing signal goes
 * out, so a receiver may start the next save.
 */
#include "services/gui/editing/save/save_controller.h"

#include <QFontMetrics>

#include "common/log/log_manager.h"
#include "common/stat/cstat.h"
#include "services/gui/core/work_changes.h"
#include "services/gui/editing/save/qphoto_save_wnd.h"
#include "services/gui/editing/save/works_record.h"
#include "services/gui/widgets/dialog_anchor.h"
#include "services/gui/widgets/qprogress_wnd.h"

namespace {

// The progress window's range and the scale of encodeProgress; the two must agree, since reaching
// the maximum is what makes the window report completion.
constexpr int kProgressMaximum = 1000;

}  // namespace

SaveController::SaveController(QObject* parent) : QObject(parent) {
  connect(&m_notices, &EncodeNotices::progress, this, &SaveController::encodeProgress);
  connect(&m_notices, &EncodeNotices::failed, this, &SaveController::encodeFailed);
}

SaveController::~SaveController() {
  // A save still encoding when its screen goes leaves nothing half written.
  if (m_state == State::Encoding && !m_finished) {
    // The encode is stopped before the file is removed, as it may still be writing to it. A
    // finished file is kept even if its progress window is still open.
    stopEncode();
    removePartialFile(m_path);
  }
  // Both windows have parents that may have destroyed them already; the QPointer is then null and
  // the delete does nothing.
  delete m_progress.data();
  delete m_dialog.data();
}

QPhotoSaveWnd* SaveController::dialog() const { return m_dialog; }

QProgressWnd* SaveController::progressWindow() const { return m_progress; }

void SaveController::handleHostMessage(const char* name, const wchar_t* payload) {
  m_notices.handleHostMessage(name, payload);
}

bool SaveController::start(QWidget* parent, int feature, const SaveVideoParam& request,
                           qint64 total) {
  if (busy()) {
    bo_log(bo::common::LM_WARNING, "SaveController::start: a save is running already\n");
    return false;
  }
  m_parent = parent;
  m_feature = feature;
  m_request = request;
  m_total = total;
  m_value = 0;
  m_result = SaveCompletedParam();
  // Taken when the dialog opens, so the works row carries that time and not the time the encode
  // ended.
  m_dateText = worksDateText(saveNow());
  m_state = State::Asking;
  m_dialog = new QPhotoSaveWnd(parent, feature, request.default_name);
  connect(m_dialog, &QPhotoSaveWnd::saveRequested, this, &SaveController::saveRequested);
  connect(m_dialog, &QDialog::finished, this, &SaveController::dialogClosed);
  showModalOverDialogAnchor(m_dialog);
  return true;
}

void SaveController::closeDialog() {
  if (!m_dialog) return;
  // What the dialog does from here on is no longer the save's business.
  disconnect(m_dialog, nullptr, this, nullptr);
  m_dialog->hide();
  // Deletion is deferred because this can run inside a signal the dialog itself is emitting, with
  // clickSave still on the stack.
  m_dialog->deleteLater();
  m_dialog = nullptr;
}

// Reached when the dialog closes without a save. A granted save disconnects the dialog first, so
// it is not taken for a cancel.
void SaveController::dialogClosed() {
  if (m_state != State::Asking) return;
  closeDialog();
  m_state = State::Idle;
  emit cancelled();
}

void SaveController::saveRequested() {
  if (m_state != State::Asking || !m_dialog) return;
  // Everything needed is read now, because closeDialog clears m_dialog.
  m_path = m_dialog->savedPath();
  m_name = m_dialog->saveName();
  m_format = m_dialog->saveFormat();
  m_folder = m_dialog->saveFolder();
  m_folderMemory = m_dialog->folderMemory();
  const QFont font = m_dialog->font();
  closeDialog();

  EncodeRequest request;
  request.feature = m_feature;
  request.start_pos = m_request.start_pos;
  request.end_pos = m_request.end_pos;
  request.name = m_name;
  request.folder = m_folder;
  request.format = m_format;
  // One controller serves many saves: a row flag left over from the last one would keep writeRow
  // from adding this file.
  m_finished = false;
  m_rowFailed = false;
  m_rowDone = false;
  // Noted before the encode starts, so changes made while it runs are not marked as saved by
  // finish().
  m_workAtStart = work_changes::current();
  int refusal = 0;
  SourceChange source;
  if (!startEncode(request, &refusal, &source)) {
    m_state = State::Idle;
    m_folderMemory.saveFailed(refusal);
    showEncodeFailedPrompt(m_parent, refusal, source);
    emit failed(refusal);
    return;
  }
  m_state = State::Encoding;
  const bool closeWhenDone = m_request.end_pos == -1;
  m_progress = new QProgressWnd(m_parent, closeWhenDone, kProgressMaximum, true);
  // Only the label is shortened, to 170 pixels in the dialog's font; m_name stays whole for the
  // works row.
  const QString elided = QFontMetrics(font).elidedText(m_name, Qt::ElideRight, 170);
  m_progress->setText(QStringLiteral("正在保存 \"") + elided + QStringLiteral("\"..."));
  connect(m_progress, &QProgressWnd::notifyParent, this,
          [this](progressOperation operation, void*) { progressReported(operation); });
  connect(m_progress, &QDialog::finished, this, &SaveController::progressClosed);
  showModalOverDialogAnchor(m_progress);
}

// A position of -2 is the finish mark; other positions at or below zero, or an unknown total, show
// as 0. With a total of 10,000,000, position 2,500,000 gives 250, while 9,995,000 gives 999.5 and
// is held at 999.
void SaveController::encodeProgress(qint64 pos) {
  if (m_state != State::Encoding) return;
  int value = 0;
  if (pos == -2) {
    // Set before updateProgress: the window answers the maximum with ProgressCompleted, and
    // progressReported writes the row only if this flag is already true.
    m_finished = true;
    value = kProgressMaximum;
  } else if (m_total > 0 && pos > 0) {
    // Only the engine's finish mark completes the save: the file is whole
    // (and has its final size) only then.
    const double fraction = static_cast<double>(pos) * kProgressMaximum / m_total;
    value = fraction >= kProgressMaximum - 1 ? kProgressMaximum - 1 : static_cast<int>(fraction);
  }
  m_value = value;
  emit progressChanged(value);
  if (m_progress) m_progress->updateProgress(value);
}

void SaveController::encodeFailed(int error, const SourceChange& source) {
  if (m_state != State::Encoding) return;
  bo_log(bo::common::LM_INFO, "SaveController::encodeFailed: the encode failed (%d)\n", error);
  if (m_progress) {
    // Without this, closing the window could reach progressClosed and end the failed save as a
    // cancelled one.
    disconnect(m_progress, nullptr, this, nullptr);
    m_progress->hide();
    m_progress->deleteLater();
    m_progress = nullptr;
  }
  // The engine gave up: no row, no unfinished file, and the user is told.
  removePartialFile(m_path);
  m_state = State::Idle;
  m_folderMemory.saveFailed(error);
  showEncodeFailedPrompt(m_parent, error, source);
  emit failed(error);
}

void SaveController::progressReported(int operation) {
  if (operation == ProgressWorksClicked) {
    emit worksRequested();
    return;
  }
  if (operation == ProgressCompleted && m_finished) writeRow();
}

void SaveController::writeRow() {
  // The progress window completes at every report at its maximum: one row.
  if (m_rowDone) return;
  m_rowDone = true;
  const SaveFeatureInfo* info = singleSaveInfo(m_feature);
  std::string table;
  if (info) {
    table = info->table;
    bo::common::CStat::instance().increase(info->savedStat, 1);
  }
  WorksInfo record = makeWorksInfo(m_path, m_name, m_format, m_dateText, m_total);
  m_result.file_uuid = QString::fromStdWString(record.file_uuid);
  // The insert is tried even for a feature without a table entry, but only a known feature's
  // failure is kept for the warning in finish().
  m_rowFailed = !insertWorksRecord(table, &record) && info;
}

void SaveController::progressClosed(int result) {
  if (m_state != State::Encoding) return;
  if (m_progress) {
    disconnect(m_progress, nullptr, this, nullptr);
    m_progress->deleteLater();
    m_progress = nullptr;
  }
  // Both are needed: a window closed before the finish mark, or closed without being accepted, is
  // a cancel and the file goes. Unlike a failure, a cancel leaves the remembered folder as it is.
  if (result == QDialog::Accepted && m_finished) {
    finish();
    return;
  }
  stopEncode();
  removePartialFile(m_path);
  m_state = State::Idle;
  emit cancelled();
}

void SaveController::finish() {
  m_state = State::Idle;
  // Saved aside because the next line resets m_result, where writeRow left it.
  const QString uuid = m_result.file_uuid;
  m_result = SaveCompletedParam();
  m_result.save_mode = 1;
  // A save of a range reports only save_mode and leaves the work marked as changed, since the file
  // holds just a part of it.
  if (!m_request.has_range) {
    // The whole work is in the file: leaving it now loses nothing.
    work_changes::mark_saved(m_workAtStart);
    m_result.save_folder = m_folder;
    m_result.file_path = m_path;
    m_result.file_uuid = uuid;
    m_result.duration = m_total;
    m_result.feature = m_feature;
    m_result.file_paths << m_path;
  }
  if (m_rowFailed) warnWorksRowFailed(m_parent);
  emit saved(m_result);
}
