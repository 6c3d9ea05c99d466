#include "services/gui/editing/save/qmulti_save_progress_dlg.h"

#include <algorithm>

#include <QFontMetrics>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>

#include "common/log/log_manager.h"
#include "services/gui/editing/qplay_wnd_container.h"
#include "services/gui/editing/save/works_record.h"

namespace {

const char* const k_scrollBarSheet =
    "QScrollBar:vertical{width:10px;background:transparent;margin:0px;}"
    "QScrollBar::handle:vertical{width:8px;background:rgb(187,187,187);border-radius:4px;}"
    "QScrollBar::handle:vertical:hover{background:rgb(153,153,153);}"
    "QScrollBar::handle:vertical:pressed{background:rgb(102,102,102);}"
    "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0px;}";

// part × scale ÷ whole, kept within 0..scale; 0 for an empty whole (a row of
// length 0 or a total of 0 has no fraction to show).
qint64 share(qint64 part, qint64 whole, qint64 scale) {
  if (whole <= 0 || part <= 0) return 0;
  return std::min(part, whole) * scale / whole;
}

}  // namespace

// ----- QProgressLable -----

QProgressLable::QProgressLable(QWidget* parent, int number, const QString& fileName)
    : QLabel(parent), m_fileName(fileName), m_number(number) {
  setActive(false);
}

void QProgressLable::setActive(bool active) {
  if (active) {
    m_numberColor = QStringLiteral("#FFFFFF");
    m_lineColor = QStringLiteral("#38B6F0");
    m_textColor = QStringLiteral("#FFFFFF");
    setStyleSheet("QLabel{background-color: #5FC5FF;border:none;border-radius:2px;}");
  } else {
    m_numberColor = QStringLiteral("#7C7C7C");
    m_lineColor = QStringLiteral("#DADADA");
    m_textColor = QStringLiteral("#7C7C7C");
    setStyleSheet("QLabel{background-color: #F1F1F1;border:none;border-radius:2px;}");
  }
  update();
}

void QProgressLable::paintEvent(QPaintEvent* event) {
  {
    QPainter painter(this);
    painter.setPen(QColor(m_numberColor));
    painter.drawText(QRect(0, 0, 20, height()), Qt::AlignCenter, QString::number(m_number));
    painter.setPen(QColor(m_lineColor));
    painter.drawLine(20, 0, 20, height());
    painter.setPen(QColor(m_textColor));
    const QString text = fontMetrics().elidedText(m_fileName, Qt::ElideRight, width() - 25);
    painter.drawText(QRect(20, 0, width() - 20, height()), Qt::AlignCenter, text);
  }
  QLabel::paintEvent(event);
}

// ----- QMultiSaveProgressDlg -----

QMultiSaveProgressDlg::QMultiSaveProgressDlg(QWidget* parent)
    : QBaseDialogUI(parent),
      m_progress(new QProgressBar(this)),
      m_count(new QLabel(this)),
      m_tiles(new QWidget()),
      m_scroll(new QCustomizeScrollArea(this)),
      m_line(nullptr),
      m_buttonBar(new QWidget(this)),
      m_pause(new QPushButton(QStringLiteral("暂停"), m_buttonBar)),
      m_cancel(new QPushButton(QStringLiteral("取消"), m_buttonBar)) {
  setTitle(QStringLiteral("保存进度"));
  resize(616, 460);
  const int top = titleBarHeight();
  m_progress->setObjectName("progress_MultiSaveProgressDlg");
  m_progress->setGeometry(34, top + 34, 530, 60);
  m_progress->setMaximum(1000);
  m_progress->setValue(0);
  m_progress->setFormat(QStringLiteral("总进度%1%").arg(0));
  m_count->setObjectName("label_MultiSaveProgressDlg");
  m_count->setGeometry(33, m_progress->geometry().bottom() + 1 + 28, 200, 16);
  m_tiles->setObjectName("widget_MultiSaveProgressDlg");
  m_scroll->setHorizontal(false);
  m_scroll->setFrameShape(QFrame::NoFrame);
  m_scroll->setWidget(m_tiles);
  m_scroll->installEventFilter(m_tiles);
  m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_scroll->setObjectName("scrollBar_MultiSaveProgressDlg");
  m_scroll->move(2, m_count->geometry().bottom() + 1 + 1);
  m_scroll->verticalScrollBar()->setStyleSheet(QString::fromLatin1(k_scrollBarSheet));
  m_buttonBar->setObjectName("widgetbottom_QMultiSaveProgressDlg");
  m_pause->setObjectName("btnpause_QMultiSaveProgressDlg");
  m_pause->resize(70, 26);
  m_cancel->setObjectName("btncancel_QMultiSaveProgressDlg");
  m_cancel->resize(70, 26);
  connect(m_pause, &QPushButton::released, this, &QMultiSaveProgressDlg::responsepause);
  connect(m_cancel, &QPushButton::released, this, &QMultiSaveProgressDlg::responsecancel);
  m_line = new QLabel(m_scroll);
  m_line->setObjectName("linee_QMultipleSavedlg");
}

void QMultiSaveProgressDlg::setTarget(const QString& folder, const QString& format) {
  m_folder = folder;
  m_format = format;
}

void QMultiSaveProgressDlg::setJobs(const QVector<SaveClipRow*>* rows) {
  m_jobs.clear();
  m_totalLength = 0;
  m_rows = rows;
  m_currentRow = 0;
  const int n = rows ? rows->size() : 0;
  for (int i = 0; i < n; ++i) {
    const SaveClipRow* row = rows->at(i);
    auto* tile = new QProgressLable(m_tiles, i + 1, row->name->text().trimmed());
    tile->resize(110, 28);
    auto* percent = new QLabel(QStringLiteral("0%"), m_tiles);
    percent->resize(42, 28);
    percent->setObjectName("label_QMultiSaveProgressDlg");
    percent->setStyleSheet("QLabel{color: #F2F2F2;}");
    SaveJob job;
    job.number = row->number ? row->number->text().toLongLong() : i + 1;
    job.tile = tile;
    job.percent_label = percent;
    job.length = std::max<qint64>(0, row->end_pos - row->start_pos);
    m_totalLength += job.length;
    m_jobs.push_back(job);
  }
  m_count->setText(QStringLiteral("共%1个视频").arg(m_jobs.size()));
  const int lines = m_jobs.size() / 3 + (m_jobs.size() % 3 ? 1 : 0);
  const int areaHeight = lines * 44 + 16;
  m_scroll->resize(width() - 4, std::min(areaHeight, 100));
  m_tiles->resize(m_scroll->width(), areaHeight);
  m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_line->setGeometry(0, m_scroll->height() - 25, m_scroll->width(), 25);
  m_line->hide();
  if (areaHeight > 100) m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  resize(width(), m_scroll->height() + titleBarHeight() + 175);
  placeTiles();
}

void QMultiSaveProgressDlg::placeTiles() {
  for (int i = 0; i < m_jobs.size(); ++i) {
    QProgressLable* tile = m_jobs[i].tile;
    tile->move((i % 3) * 172 + 33, 16 + (i / 3) * 44);
    m_jobs[i].percent_label->move(tile->geometry().right() + 10, tile->y());
  }
}

void QMultiSaveProgressDlg::showEvent(QShowEvent* event) {
  QBaseDialogUI::showEvent(event);
  m_currentRow = 0;
  m_doneLength = 0;
  m_currentPercent = nullptr;
  m_currentTile = nullptr;
  // The first file starts once the window is on screen, not inside its show.
  if (m_rows && !m_rows->isEmpty() && !m_encoding)
    QMetaObject::invokeMethod(
        this, [this] { startCurrent(); }, Qt::QueuedConnection);
}

QString QMultiSaveProgressDlg::currentName() const {
  return m_rows->at(m_currentRow)->name->text().trimmed();
}

void QMultiSaveProgressDlg::startCurrent() {
  if (!m_rows || m_currentRow >= m_rows->size() || !isVisible()) return;
  const SaveClipRow* row = m_rows->at(m_currentRow);
  EncodeRequest request;
  request.feature = m_feature;
  request.start_pos = row->start_pos;
  request.end_pos = row->end_pos;
  request.name = currentName();
  request.folder = m_folder;
  request.format = m_format;
  int refusal = 0;
  if (!startEncode(request, &refusal)) {
    reject();
    showEncodeFailedPrompt(this, refusal);
    return;
  }
  m_encoding = true;
  m_currentPath = savedFilePath(m_folder, request.name, m_format);
  m_currentNumber = row->number ? row->number->text().toShort() : m_currentRow + 1;
  for (const SaveJob& job : m_jobs) {
    if (job.number != m_currentNumber) continue;
    m_currentPercent = job.percent_label;
    m_currentTile = job.tile;
    m_currentLength = job.length;
    break;
  }
}

void QMultiSaveProgressDlg::showProgress(qint64 position) {
  const qint64 done = m_doneLength + position;
  m_progress->setFormat(QStringLiteral("总进度%1%").arg(share(done, m_totalLength, 100)));
  m_progress->setValue(static_cast<int>(share(done, m_totalLength, 1000)));
}

void QMultiSaveProgressDlg::responseProgressProgress(qint64 pos) {
  if (!m_encoding) return;
  if (pos != -2) {
    showProgress(pos);
    // 100% is shown only when the engine says the file is finished.
    if (m_currentPercent)
      m_currentPercent->setText(
          QStringLiteral("%1%").arg(std::min<qint64>(99, share(pos, m_currentLength, 100))));
    return;
  }
  m_encoding = false;
  showProgress(m_currentLength);
  if (m_currentPercent) {
    m_currentPercent->setText(QStringLiteral("100%"));
    m_currentPercent->setStyleSheet("QLabel{color: #5AABFD;}");
  }
  if (m_currentTile) m_currentTile->setActive(true);
  repaint();

  const QString name = currentName();
  WorksInfo record =
      makeWorksInfo(m_currentPath, name, m_format, worksDateText(saveNow()), m_currentLength);
  const char* table = multiSaveTable(m_feature);
  const bool written = insertWorksRecord(table ? table : "", &record);
  m_savedPaths << m_currentPath;
  if (!written && table) warnWorksRowFailed(this);

  m_doneLength += m_currentLength;
  ++m_currentRow;
  m_currentPercent = nullptr;
  m_currentTile = nullptr;
  if (m_currentRow >= m_rows->size()) {
    accept();
    return;
  }
  startCurrent();
}

void QMultiSaveProgressDlg::responseSaveFailed(int error) {
  if (!m_encoding) return;
  bo_log(bo::common::LM_INFO, "QMultiSaveProgressDlg: the encode of %s failed (%d)\n",
         m_currentPath.toUtf8().constData(), error);
  reject();
  showEncodeFailedPrompt(this, error);
}

void QMultiSaveProgressDlg::responsepause() {}

void QMultiSaveProgressDlg::responsecancel() { reject(); }

void QMultiSaveProgressDlg::resizeEvent(QResizeEvent* event) {
  m_progress->setGeometry(34, titleBarHeight() + 34, width() - 68, 60);
  m_buttonBar->setGeometry(m_scroll->x(), m_scroll->geometry().bottom() + 1, m_tiles->width(), 36);
  m_cancel->move((m_buttonBar->width() - m_cancel->width() - 20) / 2, 5);
  m_pause->move(m_pause->x(), 19);
  m_pause->hide();
  placeTiles();
  QBaseDialogUI::resizeEvent(event);
}
