/*
 * Runs a frameless dialog whose dragging and resizing rest on hitTest: the filter asks it what a
 * point is, and the answer follows the current width, caption height and resizable flag. The
 * constructor builds the close button and enters the modal count that the destructor leaves, so
 * the count covers the object's life, not just exec(). The filter is attached at each show, and
 * resizing keeps the close button in its corner.
 */
#include "services/gui/widgets/qbase_dialog.h"

#include <QApplication>
#include <QPainter>
#include <QPushButton>
#include <QStyleOption>

#include "services/gui/core/ui_registry.h"
#include "services/gui/widgets/dialog_anchor.h"
#include "services/gui/widgets/dialog_shadow.h"
#include "services/gui/widgets/frameless_window.h"
#include "services/gui/widgets/skin_paths.h"

QBaseDialog::QBaseDialog(QWidget* parent, bool showCloseButton, int captionHeight)
    : QDialog(parent),
      m_captionHeight(captionHeight),
      m_btnClose(new QPushButton(this)),
      m_filter(new FramelessWindowFilter(this, [this](const QPoint& p) { return hitTest(p); })) {
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
  // The round close button: the first frame of its picture strip when the
  // picture is there (the strip's second frame is its hover state).
  m_btnClose->setObjectName("btnClose_QBaseDialog");
  m_btnClose->setFlat(true);
  m_btnClose->setToolTip(QString::fromUtf8("关闭"));
  QPixmap strip(skinFile("res/frame/button/round_btn_close.png"));
  if (!strip.isNull()) {
    // Integer halving: a strip 41 pixels wide gives a 20-pixel frame.
    const QPixmap normal = strip.copy(0, 0, strip.width() / 2, strip.height());
    m_btnClose->setIcon(normal);
    m_btnClose->setIconSize(normal.size());
    m_btnClose->setFixedSize(normal.size());
  } else {
    m_btnClose->setFixedSize(20, 20);
  }
  m_btnClose->setVisible(showCloseButton);
  connect(m_btnClose, &QPushButton::clicked, this, &QBaseDialog::clickClose);

  m_shadow = loadDialogShadow();
  UiRegistry::instance().enterModal();
  QApplication::setActiveWindow(this);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  setAutoFillBackground(true);
}

QBaseDialog::~QBaseDialog() { UiRegistry::instance().leaveModal(); }

int QBaseDialog::hitTest(const QPoint& point) const {
  using namespace FramelessHit;
  const int w = width();
  const int ch = m_captionHeight;
  // Comes first because the caption band overlaps it: at width 400 this square covers x 372 to
  // 391, the band x 0 to 379.
  if (QRect(w - 28, 0, 20, 20).contains(point)) return None;
  if (point.y() < ch && QRect(QPoint(0, 0), QPoint(w - 21, ch - 1)).contains(point)) return Caption;
  if (!m_resizable) return None;
  return dialogEdges(point, w, height());
}

int QBaseDialog::exec() {
  centreOverDialogAnchor(this);
  return QDialog::exec();
}

// The button's signal reaches this through the virtual slot, so an override replaces it; here
// exec() returns Rejected.
void QBaseDialog::clickClose() { reject(); }

void QBaseDialog::paintEvent(QPaintEvent*) {
  QStyleOption option;
  option.initFrom(this);
  QPainter painter(this);
  style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

void QBaseDialog::resizeEvent(QResizeEvent* event) {
  m_btnClose->move(width() - m_btnClose->width() - 2, 2);
  QDialog::resizeEvent(event);
}

void QBaseDialog::showEvent(QShowEvent* event) {
  m_filter->attach();
  QDialog::showEvent(event);
}
