/*
 * Runs a multiple save as a chain of callbacks instead of a loop. The dialog's answers are copied
 * into m_files, then each file is encoded in turn: a finish notice records the file and starts the
 * next one, until finish or breakOff ends the save. m_state decides which callbacks still count,
 * so signals arriving after the end are dropped, and m_encoding tells whether the file at
 * m_current is partly made and must be removed on a break.
 */
#include "services/gui/editing/save/multi_save_controller.h"

#include <algorithm>

#include <QLineEdit>

#include "common/log/log_manager.h"
#include "services/gui/editing/save/qmulti_save_progress_dlg.h"
#include "services/gui/editing/save/qmultiple_save_dlg.h"
#include "services/gui/editing/save/works_record.h"
#include "services/gui/widgets/dialog_anchor.h"

namespace {

constexpr int kProgressMaximum = 1000;

// part × scale ÷ whole, kept within 0..scale; 0 for an empty whole (a file
// of length 0 or a total of 0 has no fraction to show).
qint64 share(qint64 part, qint64 whole, qint64 scale) {
  // A part of 30 in a whole of 120 on a scale of 1000 gives 250; a part of 150 is cut to 120 and
  // gives 1000.
  if (whole <= 0 || part <= 0) return 0;
  return std::min(part, whole) * scale / whole;
}

}  // namespace

MultiSaveController::MultiSaveController(QObject* parent) : QObject(parent) {
  connect(&m_notices, &EncodeNotices::progress, this, &MultiSaveController::encodeProgress);
  connect(&m_notices, &EncodeNotices::failed, this, &MultiSaveController::encodeFailed);
}

MultiSaveController::~MultiSaveController() {
  // A save still encoding when its screen goes leaves nothing half written.
  if (m_state == State::Encoding && m_encoding) {
    // The engine is told to stop before the file it is writing is removed.
    stopEncode();
    removePartialFile(m_files[m_current].path);
  }
  // Both are guarded pointers: a window already deleted by its parent reads as null here, and
  // deleting null does nothing.
  delete m_progress.data();
  delete m_dialog.data();
}

QMultipleSavedlg* MultiSaveController::dialog() const { return m_dialog; }

QMultiSaveProgressDlg* MultiSaveController::progressWindow() const { return m_progress; }

void MultiSaveController::handleHostMessage(const char* name, const wchar_t* payload) {
  m_notices.handleHostMessage(name, payload);
}

bool MultiSaveController::start(QWidget* parent, int feature, const SaveClipsParam& request) {
  if (busy()) {
    bo_log(bo::common::LM_WARNING, "MultiSaveController::start: a save is running already\n");
    return false;
  }
  auto* dialog = new QMultipleSavedlg(parent, feature);
  // Nothing of the controller has changed yet, so a refused request leaves it idle with the last
  // save's results intact.
  if (!dialog->setClips(&request)) {
    delete dialog;
    return false;
  }
  m_parent = parent;
  m_feature = feature;
  // Results are reset here and not when a save ends, so savedPaths and fileCount stay readable
  // until the next start.
  m_files.clear();
  m_saved.clear();
  m_current = 0;
  m_encoding = false;
  m_rowFailed = false;
  m_state = State::Asking;
  m_dialog = dialog;
  connect(m_dialog, &QMultipleSavedlg::saveRequested, this, &MultiSaveController::saveRequested);
  connect(m_dialog, &QDialog::finished, this, &MultiSaveController::dialogClosed);
  showModalOverDialogAnchor(m_dialog);
  return true;
}

void MultiSaveController::closeDialog() {
  if (!m_dialog) return;
  // What the dialog does from here on is no longer the save's business.
  disconnect(m_dialog, nullptr, this, nullptr);
  m_dialog->hide();
  // Deleted later, not at once, because this can run inside a slot called by the dialog's own
  // signal.
  m_dialog->deleteLater();
  m_dialog = nullptr;
}

void MultiSaveController::closeProgress() {
  if (!m_progress) return;
  disconnect(m_progress, nullptr, this, nullptr);
  m_progress->hide();
  m_progress->deleteLater();
  m_progress = nullptr;
}

void MultiSaveController::dialogClosed() {
  if (m_state != State::Asking) return;
  closeDialog();
  m_state = State::Idle;
  emit cancelled();
}

void MultiSaveController::saveRequested() {
  if (m_state != State::Asking || !m_dialog) return;
  // Everything needed from the dialog is copied out before closeDialog lets go of it.
  m_folder = m_dialog->saveFolder();
  m_folderMemory = m_dialog->folderMemory();
  m_format = m_dialog->saveFormat();
  m_totalLength = 0;
  m_doneLength = 0;
  QStringList names;
  const QStringList paths = m_dialog->savedPaths();
  for (const SaveClipRow* row : m_dialog->rows()) {
    File file;
    file.name = row->name->text().trimmed();
    // The size before the push is this row's index: the first row reads paths[0], the second
    // paths[1].
    file.path = paths[m_files.size()];
    file.start_pos = row->start_pos;
    file.end_pos = row->end_pos;
    // A range from 2000000 to 5000000 counts 3000000; a reversed one counts 0, so it cannot shrink
    // the total.
    file.length = std::max<qint64>(0, row->end_pos - row->start_pos);
    m_totalLength += file.length;
    m_files.push_back(file);
    names << file.name;
  }
  closeDialog();
  if (m_files.isEmpty()) {
    m_state = State::Idle;
    emit cancelled();
    return;
  }
  // Set before the first start, since encodeFailed ignores a refusal in any other state.
  m_state = State::Encoding;
  m_progress = new QMultiSaveProgressDlg(m_parent);
  m_progress->setFiles(names);
  connect(m_progress, &QDialog::finished, this, &MultiSaveController::progressClosed);
  showModalOverDialogAnchor(m_progress);
  m_current = 0;
  startCurrent();
}

void MultiSaveController::startCurrent() {
  const File& file = m_files[m_current];
  EncodeRequest request;
  request.feature = m_feature;
  request.start_pos = file.start_pos;
  request.end_pos = file.end_pos;
  request.name = file.name;
  request.folder = m_folder;
  request.format = m_format;
  int refusal = 0;
  SourceChange source;
  // A refusal takes the same way out as a failure during the encode. m_encoding is still false
  // then, so breakOff removes no file.
  if (!startEncode(request, &refusal, &source)) {
    encodeFailed(refusal, source);
    return;
  }
  m_encoding = true;
}

void MultiSaveController::showTotal(qint64 done) {
  // With files of 2 and 3 seconds, one second into the second file is 3 of 5 seconds and shows
  // 600.
  const int value = static_cast<int>(share(done, m_totalLength, kProgressMaximum));
  if (m_progress) m_progress->showTotal(value);
  emit progressChanged(value);
}

void MultiSaveController::encodeProgress(qint64 pos) {
  if (m_state != State::Encoding || !m_encoding) return;
  // The finish mark is tested before the clamp below, which would turn -2 into 0.
  if (pos == -2) {
    fileFinished();
    return;
  }
  const qint64 length = m_files[m_current].length;
  // A report past the file's end counts as its end: the total never runs
  // into the next file's share and back.
  showTotal(m_doneLength + std::clamp<qint64>(pos, 0, length));
  // 100% is shown only when the engine says the file is finished.
  if (m_progress)
    m_progress->showFilePercent(m_current,
                                static_cast<int>(std::min<qint64>(99, share(pos, length, 100))));
}

void MultiSaveController::fileFinished() {
  // From here the file is whole: with the flag down, neither breakOff nor the destructor will
  // remove it.
  m_encoding = false;
  const File& file = m_files[m_current];
  showTotal(m_doneLength + file.length);
  if (m_progress) m_progress->markDone(m_current);

  WorksInfo record =
      makeWorksInfo(file.path, file.name, m_format, worksDateText(saveNow()), file.length);
  const char* table = multiSaveTable(m_feature);
  // A refused row does not stop the save. It is only noted, and the person is warned once at the
  // end, however many rows failed.
  if (!insertWorksRecord(table ? table : "", &record) && table) m_rowFailed = true;
  m_saved << file.path;

  m_doneLength += file.length;
  ++m_current;
  if (m_current >= m_files.size()) {
    finish();
    return;
  }
  startCurrent();
}

void MultiSaveController::breakOff() {
  // Kept in a local because the flag is cleared before the file's removal depends on it.
  const bool encoding = m_encoding;
  m_encoding = false;
  // Closing disconnects the window first, so hiding it does not come back through progressClosed
  // as a cancel.
  closeProgress();
  stopEncode();
  if (encoding) removePartialFile(m_files[m_current].path);
  m_state = State::Idle;
  if (m_rowFailed) warnWorksRowFailed(m_parent);
}

void MultiSaveController::encodeFailed(int error, const SourceChange& source) {
  // A refused start arrives twice, directly from startCurrent and again as a posted notice. The
  // first call leaves the state Idle, so the second is dropped here.
  if (m_state != State::Encoding) return;
  bo_log(bo::common::LM_INFO, "MultiSaveController::encodeFailed: the encode of %s failed (%d)\n",
         m_files[m_current].path.toUtf8().constData(), error);
  // Files made before stay with their rows; the rest are not made.
  breakOff();
  m_folderMemory.saveFailed(error);
  showEncodeFailedPrompt(m_parent, error, source);
  emit failed(error);
}

void MultiSaveController::progressClosed(int) {
  // The progress window ends only by the person's cancel or close.
  if (m_state != State::Encoding) return;
  breakOff();
  emit cancelled();
}

void MultiSaveController::finish() {
  closeProgress();
  // Idle before saved is emitted, so a slot of that signal may start the next save.
  m_state = State::Idle;
  SaveCompletedParam result;
  result.save_mode = -1;
  result.duration = 0;
  result.feature = m_feature;
  result.save_folder = m_folder;
  result.file_paths = m_saved;
  // Never empty here: finish is called only after fileFinished has appended a path.
  result.file_path = m_saved.front();
  if (m_rowFailed) warnWorksRowFailed(m_parent);
  emit saved(result);
}
