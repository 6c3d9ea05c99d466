/*
 * Saves the segments of a cut, one mp4 file each, from a dialog that asks for a folder and a name
 * per segment. clickOk checks all input, starts the first segment and then waits in the progress
 * window's modal loop. While that loop runs, responseSaveProgress moves the bar, records each
 * finished segment and starts the next, and responseSaveFailed ends the loop early. Control then
 * returns to clickOk, which alone decides between accepting, cleaning up and telling the error.
 * m_index, m_encoding and m_doneLength carry the position between these calls.
 */
#include "services/gui/editing/save/qclip_save_dlg.h"

#include <QResizeEvent>
#include <QScrollBar>

#include "common/log/log_manager.h"
#include "common/stat/cstat.h"
#include "services/gui/editing/file_dialog.h"
#include "services/gui/editing/save/encode_request.h"
#include "services/gui/editing/save/save_folder.h"
#include "services/gui/editing/save/works_record.h"
#include "services/gui/widgets/warning_wnd.h"
#include "services/gui/widgets/skin_paths.h"

namespace {

const QColor k_caption(102, 102, 102);
const QColor k_captionHover(51, 180, 233);
const wchar_t* const k_folderKey = L"path_user_data_save_split";
const char* const k_table = "clip_video";

const char* const k_listScrollSheet =
    "QScrollBar:vertical{width:8px;background:transparent;padding-top:9px;padding-bottom:9px;}"
    "QScrollBar::handle:vertical{width:8px;background:rgba(0,0,0,25%);border-radius:4px;}"
    "QScrollBar::handle:vertical:hover{background:rgb(0,0,100);}"
    "QScrollBar::sub-line:vertical{height:9px;border-image:url(res/frame/scrollbar/up.png);}"
    "QScrollBar::add-line:vertical{height:9px;border-image:url(res/frame/scrollbar/down.png);}";

const char* const k_comboSheet =
    "QComboBox{border:1px solid rgb(214,219,226);border-radius:2px;padding:2px 2px 2px 10px;"
    "background:transparent;color:#666666;font-size:12px;}"
    "QComboBox:hover{border:1px solid rgb(51,180,233);}"
    "QComboBox::drop-down{width:30px;border:none;}"
    "QComboBox::down-arrow{image:url(res/frame/button/combobox_down.png);}"
    "QComboBox::down-arrow:on{top:1px;}";

}  // namespace

// ----- the result list -----

QCustomiseList::QCustomiseList(QWidget* parent) : QWidget(parent) {
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, Qt::white);
  setPalette(p);
  resize(502, 120);
}

QCustomiseList::~QCustomiseList() {
  // The labels and edits are also child widgets; deleting them here takes them off the parent's
  // child list, so they are not deleted twice.
  qDeleteAll(m_captions);
  qDeleteAll(m_edits);
}

void QCustomiseList::addRow(const QString& caption, const QString& name, int width) {
  // Rows are 30 high with a gap of 6. The fourth row sits at 3 × 36 = 108 and grows the list to
  // 144, while up to three rows keep the minimum of 120.
  const int y = m_edits.size() * 36;
  auto* label = new QLabel(caption, this);
  label->setGeometry(0, y, 50, 30);
  auto* edit = new CustomizeLineEdit(this, QString());
  edit->setText(name);
  edit->setGeometry(54, y, width, 30);
  m_captions << label;
  m_edits << edit;
  resize(this->width(), std::max(120, y + 36));
}

QListArea::QListArea(QWidget* parent)
    : QWidget(parent), m_scroll(new QScrollArea(this)), m_list(new QCustomiseList(nullptr)) {
  resize(510, 120);
  m_scroll->setFrameShape(QFrame::NoFrame);
  m_scroll->resize(510, 120);
  // The scroll area takes ownership of the list, which is why it was made without a parent. The
  // area does not resize its widget by default, so the size addRow sets is what gives the scroll
  // range.
  m_scroll->setWidget(m_list);
  m_scroll->verticalScrollBar()->setStyleSheet(skinSheet(QString::fromLatin1(k_listScrollSheet)));
}

// ----- the dialog -----

QClipSaveDlg::QClipSaveDlg(QWidget* parent, const QVector<ClipSegment>& segments, bool singleRange)
    : QBaseDialog(parent, true, 30),
      m_format(QStringLiteral("mp4")),
      m_singleRange(singleRange),
      m_segments(segments),
      m_list(new QListArea(this)),
      m_formatCaption(
          new QCustomizeLabel(QStringLiteral("格式"), this, false, k_captionHover, k_caption)),
      m_folderCaption(
          new QCustomizeLabel(QStringLiteral("保存路径"), this, false, k_captionHover, k_caption)),
      m_titleCaption(
          new QCustomizeLabel(QStringLiteral("保存剪辑结果：%1个视频").arg(segments.size()), this,
                              false, k_captionHover, k_caption)),
      m_progress(this, true, 1000, true),
      m_formatBox(new QComboBox(this)),
      m_folderEdit(new CustomizeLineEdit(this, QString())),
      m_btnBrowser(new QCustomizePushButton(QStringLiteral("更改路径"), this)),
      m_btnOk(new QCustomizePushButton(QStringLiteral("保存"), this)),
      m_btnCancel(new QCustomizePushButton(QStringLiteral("取消"), this)),
      m_bubble(new BubbleWarningWidget(this)) {
  m_progress.hide();
  m_bubble->hide();
  // The strips' frames: normal, hover (also pressed and checked) and
  // disabled; the blue one has a pressed frame of its own.
  const QPixmap plain(skinFile(QStringLiteral("res/frame/button/s_button.png")));
  m_btnBrowser->setStrip(plain, 0, 1, 1, 1, 2, 3);
  m_btnCancel->setStrip(plain, 0, 1, 1, 1, 2, 3);
  m_btnOk->setStrip(QPixmap(skinFile(QStringLiteral("res/frame/button/highlight_button.png"))), 0,
                    1, 2, 0, 3, 4);
  m_btnOk->setTextColor(Qt::white);
  m_btnOk->setHoverTextColor(Qt::white);
  m_btnOk->setDisabledTextColor(Qt::white);
  for (QCustomizePushButton* b : {m_btnBrowser, m_btnOk, m_btnCancel}) b->setButtonSize(75, 30);
  m_formatBox->addItem(m_format);
  // There is one format, so the box only shows it; paths and requests use m_format.
  m_formatBox->setEnabled(false);
  m_formatBox->setStyleSheet(skinSheet(QString::fromUtf8(k_comboSheet)));
  m_folderMemory = SaveFolderMemory(k_folderKey);
  m_folderEdit->setText(m_folderMemory.offered());
  // Read-only, so the folder changes only through clickBrowser, which checks it first.
  m_folderEdit->setReadOnly(true);
  QFont font = m_folderEdit->font();
  font.setPointSize(12);
  m_folderEdit->setFont(font);
  // Taken once before the loop, so all names share one time suffix and differ only by their number
  // at the end.
  const QString base = QStringLiteral("我的剪切视频") + saveNameSuffix(saveNow());
  for (int i = 0; i < m_segments.size(); ++i) {
    // The same formula adds up m_doneLength, so after the last segment the two are equal.
    m_totalLength += std::max<qint64>(0, m_segments[i].end_pos - m_segments[i].start_pos);
    m_list->list()->addRow(QStringLiteral("视频%1").arg(i + 1),
                           QStringLiteral("%1_%2").arg(base).arg(i + 1), m_list->width() - 54);
  }
  connect(m_btnBrowser, &QPushButton::clicked, this, &QClipSaveDlg::clickBrowser);
  connect(m_btnOk, &QPushButton::clicked, this, &QClipSaveDlg::clickOk);
  connect(m_btnCancel, &QPushButton::clicked, this, &QClipSaveDlg::clickCancel);
  connect(this, &QClipSaveDlg::notifyProgressBarPostion, &m_progress,
          &QProgressWnd::updateProgress);
  resize(590, 400);
}

QClipSaveDlg::~QClipSaveDlg() = default;

// Reads the edit anew at each call. The dialog is hidden while segments are made, so the names
// stay those clickOk checked.
QString QClipSaveDlg::nameOf(int index) const { return nameEdits().at(index)->text().trimmed(); }

QString QClipSaveDlg::pathOf(int index) const {
  // Uses m_folder, which clickOk sets, not the text in the edit; it means nothing before that.
  return savedFilePath(m_folder, nameOf(index), m_format);
}

void QClipSaveDlg::clickBrowser() {
  const QString folder = chooseFolder(this, kSelectSaveFolderTitle, m_folderEdit->text());
  // No folder chosen: the earlier one stays.
  if (folder.isEmpty()) return;
  if (!folderTakesWork(folder)) return;
  m_folderEdit->setText(folder);
}

void QClipSaveDlg::clickCancel() { reject(); }

// Tells the person what is wrong before returning false, so callers just return.
bool QClipSaveDlg::folderTakesWork(const QString& folder) {
  const SaveFolderProblem problem = checkSaveFolder(folder);
  if (problem == SaveFolderProblem::None) return true;
  if (problem == SaveFolderProblem::Missing)
    WarningWnd::showTimerPrompt(this, 14, 0);
  else
    WarningWnd::askWarning(this, saveFolderProblemText(problem), false, false, QString());
  return false;
}

bool QClipSaveDlg::startSegment(int index) {
  EncodeRequest request;
  request.feature = m_singleRange ? 0 : 3;
  request.start_pos = m_segments[index].start_pos;
  request.end_pos = m_segments[index].end_pos;
  request.name = nameOf(index);
  request.folder = m_folder;
  request.format = m_format;
  // m_encoding follows the answer, so it is true only while a segment is under way. m_failure is
  // written only on a refusal.
  m_encoding = startEncode(request, &m_failure);
  return m_encoding;
}

void QClipSaveDlg::clickOk() {
  m_folder = m_folderEdit->text().trimmed();
  if (m_folder.isEmpty()) {
    WarningWnd::showTimerPrompt(this, 7, 0);
    return;
  }
  // Checked again although clickBrowser did so, because the remembered folder never went through
  // that check and a chosen one may have changed since.
  if (!folderTakesWork(m_folder)) return;
  const int n = m_segments.size();
  // Every name is checked before the first encode, so a bad last name cannot leave the earlier
  // files already made.
  for (int i = 0; i < n; ++i) {
    const QString name = nameOf(i);
    const SaveNameProblem problem = checkSaveName(name, m_format);
    if (problem == SaveNameProblem::Empty) {
      WarningWnd::askPrompt(this, 11, 0, false, QString());
      return;
    }
    if (problem != SaveNameProblem::None) {
      WarningWnd::askWarning(this, saveNameProblemText(problem), false, false, QString());
      return;
    }
    // Only later rows are compared, as earlier pairs are done: three rows give 0-1, 0-2 and 1-2.
    for (int j = i + 1; j < n; ++j) {
      if (nameOf(j) != name) continue;
      WarningWnd::askPrompt(this, 13, 0, false, QString());
      return;
    }
    if (pathExists(pathOf(i))) {
      WarningWnd::askPrompt(this, 16, 0, false, QString());
      return;
    }
  }
  if (n == 0) return;
  // Remembered only once the folder and all names have passed.
  m_folderMemory.remember(m_folder);
  m_btnOk->setEnabled(false);
  // Reset before startSegment, which may write the refusal's code to m_failure.
  m_index = 0;
  m_doneLength = 0;
  m_failed = false;
  m_failure = 0;
  if (!startSegment(0)) {
    reject();
    m_folderMemory.saveFailed(m_failure);
    showEncodeFailedPrompt(this, m_failure);
    return;
  }
  hide();
  // Blocks here in a nested event loop; the segments after the first are started from slots
  // running inside it.
  const int result = m_progress.exec();
  // All three must hold: of three segments, m_index has to reach 3. A cancel during the second
  // leaves it at 1 and falls through to the cleanup.
  if (result == 1 && !m_failed && m_index >= n) {
    accept();
    bo::common::CStat::instance().increase("mev-gui-cut-video", 1);
    return;
  }
  // Finished segments keep their rows; the one being made goes.
  if (m_encoding) {
    // True after a cancel or a reported failure, when a file is half made. After a refused start
    // the flag is down and there is nothing to remove.
    stopEncode();
    removePartialFile(pathOf(m_index));
    m_encoding = false;
  }
  reject();
  // Without a failure the person cancelled, and needs no message.
  if (!m_failed) return;
  m_folderMemory.saveFailed(m_failure);
  showEncodeFailedPrompt(this, m_failure);
}

void QClipSaveDlg::writeRow(int index) {
  // Held to the end, the warning included; being recursive, it lets the same thread enter again.
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  const QString path = pathOf(index);
  bo_log(bo::common::LM_INFO, "clip files:%s\n", path.toUtf8().constData());
  const ClipSegment& s = m_segments[index];
  WorksInfo record = makeWorksInfo(path, nameOf(index), m_format, worksDateText(saveNow()),
                                   std::max<qint64>(0, s.end_pos - s.start_pos));
  // Added before the insert: the file exists even if the database refuses its row.
  m_savedPaths << path;
  if (!insertWorksRecord(k_table, &record)) warnWorksRowFailed(this);
}

void QClipSaveDlg::responseSaveProgress(qint64 pos) {
  if (!m_encoding) return;
  if (pos != -2) {
    // With segments of 4 and 6 seconds, 3 seconds into the second gives (4 + 3) × 1000 / 10 = 700.
    // The cap of 999 keeps 1000 for the real end, and an empty total shows 0.
    int value = 0;
    if (m_totalLength > 0 && pos > 0)
      value = static_cast<int>(
          std::min(999.0, static_cast<double>(m_doneLength + pos) * 1000.0 / m_totalLength));
    emit notifyProgressBarPostion(value);
    return;
  }
  // Lowered before the row is written, so the cleanup in clickOk cannot remove a finished file.
  m_encoding = false;
  writeRow(m_index);
  const ClipSegment& s = m_segments[m_index];
  m_doneLength += std::max<qint64>(0, s.end_pos - s.start_pos);
  // Moved on only after writeRow and the length above have used the old index.
  ++m_index;
  if (m_index < m_segments.size()) {
    if (!startSegment(m_index)) {
      // startSegment has already stored the code in m_failure. Rejecting the progress window ends
      // the loop in clickOk, which shows the error.
      m_failed = true;
      m_progress.reject();
      return;
    }
    const int value = m_totalLength > 0
                          ? static_cast<int>(std::min(999.0, m_doneLength * 1000.0 / m_totalLength))
                          : 0;
    emit notifyProgressBarPostion(value);
    return;
  }
  // m_index equals the segment count by now, as clickOk requires for success.
  emit notifyProgressBarPostion(1000);
}

void QClipSaveDlg::responseSaveFailed(int error) {
  // Also drops the posted notice of a refused start, which startSegment has already reported.
  if (!m_encoding) return;
  bo_log(bo::common::LM_INFO, "QClipSaveDlg: the encode failed (%d)\n", error);
  m_failed = true;
  m_failure = error;
  // m_encoding stays true on purpose: clickOk reads it after the loop ends to stop the engine and
  // remove the partial file.
  m_progress.reject();
}

void QClipSaveDlg::resizeEvent(QResizeEvent* event) {
  QBaseDialog::resizeEvent(event);
  m_titleCaption->setGeometry(40, 20, width() - 80, 30);
  // A QRect's bottom() and right() are the last pixel inside, hence the + 1 before each gap.
  m_list->move(40, m_titleCaption->geometry().bottom() + 1 + 30);
  m_formatCaption->setGeometry(40, m_list->geometry().bottom() + 1 + 15, 50, 30);
  m_folderCaption->setGeometry(40, m_formatCaption->y() + 30 + 15, 50, 30);
  m_formatBox->setGeometry(100, m_formatCaption->y(), width() - 138, 30);
  // The box must have its width first. At a dialog width of 590 it is 452, the edit 452 - 75 - 10
  // = 367, and the button runs from 477 to 552, in line with the box's right edge.
  m_folderEdit->setGeometry(100, m_folderCaption->y(),
                            m_formatBox->width() - m_btnBrowser->width() - 10, 30);
  m_btnBrowser->move(m_folderEdit->geometry().right() + 1 + 10, m_folderEdit->y());
  m_btnOk->move(width() / 2 - 90, height() - 69);
  m_btnCancel->move(width() / 2 + 10, height() - 69);
}
