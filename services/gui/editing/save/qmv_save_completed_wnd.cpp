/*
 * Offers the next steps after a save and turns the buttons into commands sent through
 * notifyClientOperation; the work itself is left to the receiver. setSavedWork stores the result
 * in m_saved, whose address travels with the upload and reuse commands, and setFeature picks the
 * reuse button and its command. A save_mode of -1 selects a layout without reuse buttons. When the
 * window serves another save, call setSavedWork before setFeature: only setFeature shows a reuse
 * button again, and it hides it at once if m_saved still holds -1.
 */
#include "services/gui/editing/save/qmv_save_completed_wnd.h"

#include <QPainter>
#include <QStyleOption>

#include "common/log/log_manager.h"
#include "common/stat/cstat.h"

// A plain QWidget subclass doesn't draw the background and border of a style sheet by itself;
// drawing PE_Widget does it for both panels.
void QPaintWidget::paintEvent(QPaintEvent*) {
  QStyleOption option;
  option.initFrom(this);
  QPainter painter(this);
  style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

namespace {

// The buttons get no text here, only a size and an object name by which style sheet rules can
// select them.
QPushButton* makeButton(QWidget* parent, const char* name, int w, int h) {
  auto* button = new QPushButton(parent);
  button->setObjectName(name);
  button->resize(w, h);
  return button;
}

}  // namespace

QMvSaveCompletedWnd::QMvSaveCompletedWnd(QWidget* parent) : QDialog(parent) {
  // Without a system frame the window has to draw its own border, which paintEvent does.
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::white);
  setPalette(palette);
  setAutoFillBackground(true);
  resize(633, 325);
  m_top = new QPaintWidget(this);
  m_top->setObjectName("top_QMvSaveCompletedWnd");
  // Two pixels narrower than the window and placed at x = 1, so the border stays visible on the
  // left and right.
  m_top->resize(width() - 2, 199);
  m_bottom = new QPaintWidget(this);
  m_bottom->setObjectName("bottom_QMvSaveCompletedWnd");
  m_bottom->resize(width() - 2, 125);
  m_btnClose = makeButton(m_top, "btnClose_QMvSaveCompletedWnd", 40, 40);
  m_banner = makeButton(m_top, "btnSaveComplated_QMvSaveCompletedWnd", 306, 35);
  m_btnEditAgain = makeButton(m_bottom, "btnEditAgain_QMvSaveCompletedWnd", 120, 38);
  m_btnUpload = makeButton(m_bottom, "btnUpload_QMvSaveCompletedWnd", 248, 38);
  m_btnOpenVesTo = makeButton(m_bottom, "btnOpenVesTo_QMvSaveCompletedWnd", 247, 38);
  m_btnDoAgain = makeButton(m_bottom, "btnDoAgain_QMvSaveCompletedWnd", 120, 38);
  m_btnOpenFolder = makeButton(m_bottom, "btnOpenFolder_QMvSaveCompletedWnd", 120, 38);
  m_btnFreedom = makeButton(m_bottom, "btnFreedom_QMvSaveCompletedWnd", 120, 38);
  m_btnFreedom2 = makeButton(m_bottom, "btnFreedom2_QMvSaveCompletedWnd", 120, 38);
  m_btnFreedom2->hide();
  m_share = new QLabel(QStringLiteral("分享到"), m_bottom);
  m_share->setObjectName("label1_QMvSaveCompletedWnd");
  m_share->resize(80, 40);
  m_or = new QLabel(QStringLiteral("或"), m_bottom);
  m_or->setObjectName("label2_QMvSaveCompletedWnd");
  m_or->resize(30, 30);
  connect(m_btnClose, &QPushButton::released, this, &QMvSaveCompletedWnd::response_close);
  connect(m_btnEditAgain, &QPushButton::clicked, this, &QMvSaveCompletedWnd::clickEdit);
  connect(m_btnUpload, &QPushButton::clicked, this, &QMvSaveCompletedWnd::clickUpload);
  connect(m_btnOpenVesTo, &QPushButton::clicked, this, &QMvSaveCompletedWnd::clickOpenVesTo);
  connect(m_btnDoAgain, &QPushButton::clicked, this, &QMvSaveCompletedWnd::clickMakeAgain);
  connect(m_btnOpenFolder, &QPushButton::clicked, this, &QMvSaveCompletedWnd::clickOpenFolder);
  connect(m_btnFreedom, &QPushButton::clicked, this, &QMvSaveCompletedWnd::clickFreedom);
  connect(m_btnFreedom2, &QPushButton::clicked, this, &QMvSaveCompletedWnd::clickFreedom2);
}

// Only hides. The buttons come back through setFeature, which calls this last so that its own
// show() doesn't win over a save_mode of -1.
void QMvSaveCompletedWnd::hideReuseWhenSeveral() {
  if (m_saved.save_mode != -1) return;
  m_btnFreedom->hide();
  m_btnFreedom2->hide();
}

// Resets both reuse buttons first, so nothing remains from the previous feature, then adjusts
// them. Features 1, 2, 3 and 5 also report to the statistics on each call, so don't use this
// merely to refresh the window.
void QMvSaveCompletedWnd::setFeature(int feature) {
  m_btnFreedom->show();
  m_btnFreedom2->hide();
  m_feature = feature;
  auto& stat = bo::common::CStat::instance();
  switch (feature) {
    case 1:
      stat.increase("mev-gui-image-mv", 0);
      m_reuseCommand = GuiCmdToEmbellish;
      break;
    case 3:
      stat.increase("mev-gui-cut-video", 0);
      m_reuseCommand = GuiCmdToEmbellish;
      break;
    case 5:
      stat.increase("mev-gui-merge-video", 0);
      m_reuseCommand = GuiCmdToEmbellish;
      break;
    case 2:
      stat.increase("mev-gui-enhance-video", 0);
      // This feature swaps in the second button, which resizeEvent puts in the same place as the
      // first; at most one of the two may be visible.
      m_btnFreedom2->show();
      m_btnFreedom->hide();
      m_reuseCommand = GuiCmdToCutJoin;
      break;
    default:
      // A join has no feature to hand its file to: no reuse button, so no
      // command left over from an earlier save can be sent.
      m_btnFreedom->hide();
      m_reuseCommand = -1;
      break;
  }
  hideReuseWhenSeveral();
  // Runs the layout directly, since no size has changed; the null event tells resizeEvent to skip
  // the base class.
  resizeEvent(nullptr);
}

// Copies field by field and leaves from_upload_button alone, as the two upload clicks set it. The
// feature stored here is the one sent along with commands; the click statistics go by m_feature
// from setFeature.
void QMvSaveCompletedWnd::setSavedWork(const SaveCompletedParam& param) {
  m_saved.save_folder = param.save_folder;
  m_saved.file_path = param.file_path;
  m_saved.file_uuid = param.file_uuid;
  m_saved.save_mode = param.save_mode;
  m_saved.duration = param.duration;
  m_saved.feature = param.feature;
  m_saved.file_paths = param.file_paths;
  hideReuseWhenSeveral();
  resizeEvent(nullptr);
}

// Takes one number per counted feature and reports the one that fits m_feature. clickEdit passes
// 7, 8, 6, 8, so in feature 2 it reports 8 under mev-gui-tmp-enhance-video. Features not listed
// report nothing.
void QMvSaveCompletedWnd::countClick(int f1, int f2, int f4, int f5) {
  auto& stat = bo::common::CStat::instance();
  switch (m_feature) {
    case 1: stat.increase("mev-gui-tmp-image-mv", f1); break;
    case 2: stat.increase("mev-gui-tmp-enhance-video", f2); break;
    case 4: stat.increase("mev-gui-tmp-merge-video", f4); break;
    case 5: stat.increase("mev-gui-tmp-cut-video", f5); break;
    default: break;
  }
}

void QMvSaveCompletedWnd::clickEdit() {
  emit notifyClientOperation(GuiCmdEditAgain, nullptr);
  countClick(7, 8, 6, 8);
}

void QMvSaveCompletedWnd::clickUpload() {
  emit notifyClientOperation(GuiCmdMakeAnother, nullptr);
  hide();
  // Has to be set before the signal: clickOpenVesTo sends the same two commands, and this flag is
  // what tells the receiver which button it was.
  m_saved.from_upload_button = true;
  // The receiver gets a pointer to this window's own field, not a copy. It must copy what it wants
  // to keep, because the next setSavedWork overwrites it.
  emit notifyClientOperation(GuiCmdUpload, &m_saved);
  countClick(8, 9, 7, 9);
}

void QMvSaveCompletedWnd::clickOpenVesTo() {
  emit notifyClientOperation(GuiCmdMakeAnother, nullptr);
  hide();
  // Written explicitly, as an earlier clickUpload may have left it true.
  m_saved.from_upload_button = false;
  emit notifyClientOperation(GuiCmdUpload, &m_saved);
  countClick(9, 10, 8, 10);
}

void QMvSaveCompletedWnd::clickMakeAgain() {
  emit notifyClientOperation(GuiCmdMakeAnother, nullptr);
  countClick(10, 11, 9, 11);
}

void QMvSaveCompletedWnd::clickOpenFolder() {
  bo_log(bo::common::LM_INFO, "open local folder: %s\n", m_saved.file_path.toUtf8().constData());
  // Kept in a member so the pointer stays valid after this method returns. The command carries
  // file_path, not save_folder.
  m_folderPath = m_saved.file_path;
  emit notifyClientOperation(GuiCmdOpenFolder, &m_folderPath);
  countClick(11, 12, 10, 12);
}

void QMvSaveCompletedWnd::clickFreedom() {
  // setFeature stores -1 when there is nothing to hand over; that value must not be cast to a
  // command.
  if (m_reuseCommand < 0) return;
  emit notifyClientOperation(static_cast<GuiCmd>(m_reuseCommand), &m_saved);
  countClick(6, 6, 5, 7);
}

void QMvSaveCompletedWnd::clickFreedom2() {
  // Reports 7 where clickFreedom reports 6 for this feature, so the two buttons are counted apart.
  if (m_feature == 2) bo::common::CStat::instance().increase("mev-gui-tmp-enhance-video", 7);
  emit notifyClientOperation(GuiCmdToCutJoin, &m_saved);
}

void QMvSaveCompletedWnd::response_close() { reject(); }

void QMvSaveCompletedWnd::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  QPainter painter(this);
  painter.setPen(QColor("#AFC6D4"));
  // drawRect paints one pixel beyond the given width and height, hence the - 1: in a window 633
  // wide the right edge falls on column 632, the last one.
  painter.drawRect(0, 0, width() - 1, height() - 1);
}

// Runs for real resizes and, with a null event, from both setters. Positions build on each other
// through geometry(), so the order of the moves matters.
void QMvSaveCompletedWnd::resizeEvent(QResizeEvent* event) {
  if (event) QDialog::resizeEvent(event);
  m_btnClose->move(width() - 40, 0);
  m_top->move(1, 1);
  m_bottom->move(m_top->x(), m_top->geometry().bottom() + 1);
  m_banner->move(164, 97);
  m_share->move(50, 55);
  m_share->hide();
  m_or->move(286, m_share->y());
  m_or->hide();
  m_btnOpenVesTo->move(65, 20);
  m_btnUpload->move(m_btnOpenVesTo->geometry().right() + 10, m_btnOpenVesTo->y());
  const int y = m_btnOpenVesTo->geometry().bottom() + 10;
  // Three buttons spread under the upper pair: they start at 65, 257 and 449, and the last ends at
  // 568, level with the right edge of m_btnUpload.
  if (m_saved.save_mode == -1) {
    m_btnEditAgain->move(m_btnOpenVesTo->x(), y);
    m_btnOpenFolder->move(m_btnEditAgain->geometry().right() + 73, y);
    m_btnDoAgain->move(m_btnOpenFolder->geometry().right() + 73, y);
    m_btnFreedom->hide();
    m_btnFreedom2->hide();
    return;
  }
  // Four places with gaps of 8 minus one pixel: 67, 194, 321 and 448. Both reuse buttons share the
  // last one.
  m_btnEditAgain->move(m_btnOpenVesTo->x() + 2, y);
  m_btnOpenFolder->move(m_btnEditAgain->geometry().right() + 8, y);
  m_btnDoAgain->move(m_btnOpenFolder->geometry().right() + 8, y);
  m_btnFreedom->move(m_btnDoAgain->geometry().right() + 8, y);
  m_btnFreedom2->move(m_btnDoAgain->geometry().right() + 8, y);
}
