/*
 * Builds a frameless dialog in code: a title bar laid out as icon, gap, title, stretch and close
 * button, over a white background with a drawn border. The constructor starts with the icon
 * collapsed and enters the modal count that the destructor leaves. m_titleBarHeight ties the parts
 * together: resizeEvent sizes the bar and the close button by it, and hitTest, which the filter
 * calls, splits the same band into button and drag area.
 */
#include "services/gui/widgets/qbase_dialog_ui.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSpacerItem>

#include "services/gui/core/ui_registry.h"
#include "services/gui/widgets/dialog_anchor.h"
#include "services/gui/widgets/dialog_shadow.h"
#include "services/gui/widgets/frameless_window.h"

QBaseDialogUI::QBaseDialogUI(QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint),
      m_filter(new FramelessWindowFilter(this, [this](const QPoint& p) { return hitTest(p); })) {
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
  UiRegistry::instance().enterModal();

  resize(400, 300);
  setWindowTitle("Dialog");
  m_topwidget_QBaseDialogUI = new QWidget(this);
  m_topwidget_QBaseDialogUI->setObjectName("m_topwidget_QBaseDialogUI");
  // A starting size only: the first resize event makes the bar the dialog's width less 2 and
  // m_titleBarHeight high.
  m_topwidget_QBaseDialogUI->setGeometry(0, 0, 401, 58);
  m_topwidget_QBaseDialogUI->setMinimumSize(0, 0);
  // Also caps what resizeEvent asks for: a title bar height above 58 leaves the bar at 58.
  m_topwidget_QBaseDialogUI->setMaximumHeight(58);
  horizontalLayout = new QHBoxLayout(m_topwidget_QBaseDialogUI);
  horizontalLayout->setObjectName("horizontalLayout");
  horizontalLayout->setSpacing(0);
  horizontalLayout->setContentsMargins(0, 0, 0, 0);
  horizontalLayout->addItem(new QSpacerItem(20, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
  m_labelImage_BaseDialogUI = new QLabel(m_topwidget_QBaseDialogUI);
  m_labelImage_BaseDialogUI->setObjectName("m_labelImage_BaseDialogUI");
  m_labelImage_BaseDialogUI->setFixedSize(32, 32);
  horizontalLayout->addWidget(m_labelImage_BaseDialogUI);
  m_iconSpacer = new QSpacerItem(12, 20, QSizePolicy::Maximum, QSizePolicy::Minimum);
  // The layout owns the spacer from here on; m_iconSpacer is kept so that setIcon can change its
  // width.
  horizontalLayout->addItem(m_iconSpacer);
  m_labelName_BaseDialogUI = new QLabel(QString::fromUtf8("请设置标题"), m_topwidget_QBaseDialogUI);
  m_labelName_BaseDialogUI->setObjectName("m_labelName_BaseDialogUI");
  horizontalLayout->addWidget(m_labelName_BaseDialogUI);
  horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  m_btnClose_BaseDialogUI = new QPushButton(m_topwidget_QBaseDialogUI);
  m_btnClose_BaseDialogUI->setObjectName("m_btnClose_BaseDialogUI");
  m_btnClose_BaseDialogUI->setMaximumSize(58, 58);
  m_btnClose_BaseDialogUI->setFlat(true);
  horizontalLayout->addWidget(m_btnClose_BaseDialogUI);

  m_shadow = loadDialogShadow();
  connect(m_btnClose_BaseDialogUI, &QPushButton::clicked, this, &QBaseDialogUI::clickClose);

  m_labelImage_BaseDialogUI->hide();
  m_iconSpacer->changeSize(0, 2, QSizePolicy::Maximum, QSizePolicy::Minimum);
  // Leaves row 0 and column 0 to the border that paintEvent draws, as child widgets cover their
  // parent's painting.
  m_topwidget_QBaseDialogUI->move(1, 1);
  m_resizable = 0;
  setTitle(QString::fromUtf8("提示"));

  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  setAutoFillBackground(true);
}

QBaseDialogUI::~QBaseDialogUI() { UiRegistry::instance().leaveModal(); }

void QBaseDialogUI::setTitle(const QString& title) {
  m_labelName_BaseDialogUI->setText(title);
  m_title = title;
  // The native title (window lists, screen readers) says what the drawn
  // title bar says, not the form's name.
  setWindowTitle(title);
}

void QBaseDialogUI::setIcon(const QString& path) {
  m_iconPath = path;
  m_labelImage_BaseDialogUI->setStyleSheet("QLabel{border-image:url(" + path +
                                           ") 0 0 0 0  no-repeatt}");
  if (path.isEmpty()) {
    m_labelImage_BaseDialogUI->hide();
    m_iconSpacer->changeSize(0, 2, QSizePolicy::Maximum, QSizePolicy::Minimum);
  } else {
    m_labelImage_BaseDialogUI->show();
    m_iconSpacer->changeSize(12, 2, QSizePolicy::Maximum, QSizePolicy::Minimum);
  }
  // changeSize() does not tell the layout, so its cached sizes have to be dropped for the new gap
  // to count.
  horizontalLayout->invalidate();
}

void QBaseDialogUI::setTitleColor(const QColor& color) {
  m_titleColor = color;
  QPalette pal = m_labelName_BaseDialogUI->palette();
  pal.setColor(QPalette::Text, color);
  m_labelName_BaseDialogUI->setPalette(pal);
}

void QBaseDialogUI::setTitleFont(int pointSize, bool bold) {
  m_titleFontSize = pointSize;
  m_titleFontBold = bold;
}

void QBaseDialogUI::setTitleBarStyleSheet(const QString& sheet) {
  m_topwidget_QBaseDialogUI->setStyleSheet(sheet);
}

void QBaseDialogUI::setTitleStyleSheet(const QString& sheet) {
  m_labelName_BaseDialogUI->setStyleSheet(sheet);
}

void QBaseDialogUI::setCloseButtonStyleSheet(const QString& sheet) {
  m_btnClose_BaseDialogUI->setStyleSheet(sheet);
}

void QBaseDialogUI::hideCloseButton() { m_btnClose_BaseDialogUI->hide(); }

// hitTest follows the new height at once, the drawn bar and close button at the next resize event.
void QBaseDialogUI::setTitleBarHeight(int h) { m_titleBarHeight = h; }

int QBaseDialogUI::hitTest(const QPoint& point) const {
  using namespace FramelessHit;
  const int tb = m_titleBarHeight;
  const int w = width();
  // In a dialog 400 wide with a bar 32 high, the button's square is x from 368 and y below 32, and
  // the caption is x 1 to 366, y 1 to 32. The bar's height serves as the button's width, as in
  // resizeEvent.
  if (point.x() >= w - tb && point.y() < tb) return None;
  if (point.y() <= tb && QRect(QPoint(1, 1), QPoint(w - tb - 2, tb)).contains(point))
    return Caption;
  if (!m_resizable) return None;
  return dialogEdges(point, w, height());
}

int QBaseDialogUI::exec() {
  centreOverDialogAnchor(this);
  return QDialog::exec();
}

// Closing by the button is a rejection, so exec() returns Rejected unless an override decides
// otherwise.
void QBaseDialogUI::clickClose() { reject(); }

void QBaseDialogUI::paintEvent(QPaintEvent* event) {
  {
    // The block ends this painter before the base class runs, as a widget takes one active painter
    // at a time.
    QPainter painter(this);
    painter.setPen(QPen(QColor("#1863DF"), 1));
    const int w = width();
    const int h = height();
    painter.drawLine(0, 0, w - 1, 0);
    painter.drawLine(0, h - 1, w - 1, h - 1);
    painter.drawLine(0, 0, 0, h - 1);
    painter.drawLine(w - 1, 0, w - 1, h - 1);
  }
  QDialog::paintEvent(event);
}

void QBaseDialogUI::resizeEvent(QResizeEvent* event) {
  const int tb = m_titleBarHeight;
  m_topwidget_QBaseDialogUI->resize(width() - 2, tb);
  // Fixing the size overrides the constructor's 58-pixel maximum; a 32-pixel bar gets a 32 by 32
  // button.
  m_btnClose_BaseDialogUI->setFixedSize(tb, tb);
  QDialog::resizeEvent(event);
}

void QBaseDialogUI::showEvent(QShowEvent* event) {
  m_filter->attach();
  QDialog::showEvent(event);
}
