/*
 * Shows the progress of saving several files as a total bar above a scrolling grid of tiles, three
 * to a row, each with its own percentage. setFiles builds the pairs of tile and label in m_jobs
 * and sizes the window around them. After that the reports only change what is already there,
 * finding a file by its index in m_jobs, which is why setFiles has to run before them. The tiles
 * are created without show(), so call setFiles while the window is still hidden; Qt then shows
 * them together with it.
 */
#include "services/gui/editing/save/qmulti_save_progress_dlg.h"

#include <algorithm>

#include <QPainter>
#include <QScrollBar>

namespace {

const char* const k_scrollBarSheet =
    "QScrollBar:vertical{width:10px;background:transparent;margin:0px;}"
    "QScrollBar::handle:vertical{width:8px;background:rgb(187,187,187);border-radius:4px;}"
    "QScrollBar::handle:vertical:hover{background:rgb(153,153,153);}"
    "QScrollBar::handle:vertical:pressed{background:rgb(102,102,102);}"
    "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0px;}";

}  // namespace

// ----- QProgressLable -----

QProgressLable::QProgressLable(QWidget* parent, int number, const QString& fileName)
    : QLabel(parent), m_fileName(fileName), m_number(number) {
  // Fills the three colour strings before the first paint, which would otherwise build its pens
  // from empty names.
  setActive(false);
}

// The colours kept here are read later by paintEvent, and isActive() compares m_numberColor with
// #FFFFFF. The number's white is therefore also the state flag: change it here and isActive() must
// change too.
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
  // Qt doesn't know about the colour strings, so the repaint has to be asked for.
  update();
}

void QProgressLable::paintEvent(QPaintEvent* event) {
  {
    // The inner block ends this painter before QLabel::paintEvent opens its own; a widget takes
    // only one active painter at a time.
    QPainter painter(this);
    painter.setPen(QColor(m_numberColor));
    painter.drawText(QRect(0, 0, 20, height()), Qt::AlignCenter, QString::number(m_number));
    painter.setPen(QColor(m_lineColor));
    painter.drawLine(20, 0, 20, height());
    painter.setPen(QColor(m_textColor));
    // The name's box is width() - 20 but the text is cut at width() - 25: a tile 110 wide gives 85
    // pixels of text in a box of 90, leaving a little air around a shortened name.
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
  // The bar counts in tenths of a percent, the scale showTotal expects.
  m_progress->setMaximum(1000);
  m_progress->setValue(0);
  m_progress->setFormat(QStringLiteral("总进度%1%").arg(0));
  m_count->setObjectName("label_MultiSaveProgressDlg");
  // QRect::bottom() is the last row inside the rectangle, so + 1 gives the first free row and 28
  // is the gap.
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

void QMultiSaveProgressDlg::setFiles(const QStringList& names) {
  m_jobs.clear();
  for (int i = 0; i < names.size(); ++i) {
    auto* tile = new QProgressLable(m_tiles, i + 1, names[i]);
    tile->resize(110, 28);
    auto* percent = new QLabel(QStringLiteral("0%"), m_tiles);
    percent->resize(42, 28);
    percent->setObjectName("label_QMultiSaveProgressDlg");
    percent->setStyleSheet("QLabel{color: #F2F2F2;}");
    m_jobs.push_back({tile, percent});
  }
  m_count->setText(QStringLiteral("共%1个视频").arg(m_jobs.size()));
  // Rounds up to whole rows: 7 files give 2 + 1 = 3 lines and a height of 3 * 44 + 16 = 148. The
  // visible part stops at 100, so two lines (104) already scroll while one (60) doesn't.
  const int lines = m_jobs.size() / 3 + (m_jobs.size() % 3 ? 1 : 0);
  const int areaHeight = lines * 44 + 16;
  m_scroll->resize(width() - 4, std::min(areaHeight, 100));
  m_tiles->resize(m_scroll->width(), areaHeight);
  m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_line->setGeometry(0, m_scroll->height() - 25, m_scroll->width(), 25);
  m_line->hide();
  if (areaHeight > 100) m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // 175 is what surrounds the scroll area below the title bar: 139 above it (34 + 60 + 28 + 16 +
  // 1) and 36 for the button bar. Change one of those and this sum must follow.
  resize(width(), m_scroll->height() + titleBarHeight() + 175);
  // Needed besides the call in resizeEvent, since a hidden window gets no resize event yet and an
  // unchanged size sends none.
  placeTiles();
}

// Columns are 172 apart and rows 44. File index 4 lands in column 1, row 1, at x = 205, y = 60;
// its percentage starts at 314 + 10 = 324 and ends before the next column at 377.
void QMultiSaveProgressDlg::placeTiles() {
  for (int i = 0; i < m_jobs.size(); ++i) {
    QProgressLable* tile = m_jobs[i].tile;
    tile->move((i % 3) * 172 + 33, 16 + (i / 3) * 44);
    m_jobs[i].percent_label->move(tile->geometry().right() + 10, tile->y());
  }
}

// Integer division rounds the text down: 457 fills 457 of 1000 and reads 45%.
void QMultiSaveProgressDlg::showTotal(int value) {
  m_progress->setFormat(QStringLiteral("总进度%1%").arg(value / 10));
  m_progress->setValue(value);
}

// An index without a tile is ignored. The percentage is shown as given, without clamping.
void QMultiSaveProgressDlg::showFilePercent(int i, int percent) {
  if (i < 0 || i >= m_jobs.size()) return;
  m_jobs[i].percent_label->setText(QStringLiteral("%1%").arg(percent));
}

// The active look means finished here, not in progress: tiles start inactive and this is where
// they turn blue.
void QMultiSaveProgressDlg::markDone(int i) {
  if (i < 0 || i >= m_jobs.size()) return;
  m_jobs[i].percent_label->setText(QStringLiteral("100%"));
  m_jobs[i].percent_label->setStyleSheet("QLabel{color: #5AABFD;}");
  m_jobs[i].tile->setActive(true);
  // repaint() draws at once, without waiting for the event loop to get a turn.
  repaint();
}

void QMultiSaveProgressDlg::responsepause() {}

void QMultiSaveProgressDlg::responsecancel() { reject(); }

void QMultiSaveProgressDlg::resizeEvent(QResizeEvent* event) {
  // The bar keeps a margin of 34 on both sides, and the buttons hang from the scroll area's lower
  // edge, so they follow the height chosen in setFiles.
  m_progress->setGeometry(34, titleBarHeight() + 34, width() - 68, 60);
  m_buttonBar->setGeometry(m_scroll->x(), m_scroll->geometry().bottom() + 1, m_tiles->width(), 36);
  m_cancel->move((m_buttonBar->width() - m_cancel->width() - 20) / 2, 5);
  m_pause->move(m_pause->x(), 19);
  m_pause->hide();
  placeTiles();
  QBaseDialogUI::resizeEvent(event);
}
