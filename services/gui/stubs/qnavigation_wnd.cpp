/*
 * Draws the caption bar and turns its clicks into requests to the main frame. Feature ids and the
 * upload click leave as notifyParentSwitchClient, which the constructor ties to a slot of the
 * parent, while closing calls a method of the parent by name. The bar therefore needs a parent
 * that has both.
 */
#include "services/gui/stubs/qnavigation_wnd.h"

#include <string>

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyleOption>

#include "services/gui/stubs/host_message_trace.h"

QNavigationWnd::QNavigationWnd(QWidget* parent)
    : QWidget(parent),
      m_logo(new QLabel("Aro", this)),
      m_btnMin(new QPushButton(this)),
      m_btnClose(new QPushButton(this)) {
  setObjectName("captionWnd_NavigationWnd");
  m_logo->setObjectName("labelLogo");
  m_logo->setGeometry(0, 0, 229, 69);
  m_logo->setAlignment(Qt::AlignCenter);
  m_btnMin->setObjectName("btnMin_QNavigationWnd");
  m_btnMin->setToolTip(QString::fromUtf8("最小化"));
  m_btnClose->setObjectName("btnClose_QNavigationWnd");
  m_btnClose->setToolTip(QString::fromUtf8("关闭"));
  // Glyphs until the skin's button pictures exist.
  m_btnMin->setText(QString::fromUtf8("—"));
  m_btnClose->setText(QString::fromUtf8("✕"));
  for (QPushButton* b : {m_btnMin, m_btnClose}) {
    b->setFixedSize(35, 69);
    b->setFlat(true);
    b->setFocusPolicy(Qt::NoFocus);
  }
  connect(m_btnMin, &QPushButton::clicked, this, &QNavigationWnd::minimiseWindow);
  connect(m_btnClose, &QPushButton::clicked, this, &QNavigationWnd::closeWidget);
  // Tied by signature text because parent is known here just as a QWidget; a slot spelled
  // differently compiles but fails to connect at run time.
  connect(this, SIGNAL(notifyParentSwitchClient(FeatureType, void*)), parent,
          SLOT(responseFeatureTypeChanged(FeatureType, void*)));
  setMouseTracking(true);
}

void QNavigationWnd::responsebuttonReleased(int id) {
  // Ids 20 to 27 map to features 0 to 7, so 23 switches to feature 3; other ids are ignored.
  if (id >= 20 && id <= 27)
    emit notifyParentSwitchClient(static_cast<FeatureType>(id - 20), nullptr);
}

void QNavigationWnd::clickUpload() { emit notifyParentSwitchClient(FeatureUpload, nullptr); }

void QNavigationWnd::minimiseWindow() { window()->showMinimized(); }

void QNavigationWnd::closeWidget() {
  // Queued, so the click handler returns before the frame starts to close.
  QMetaObject::invokeMethod(parentWidget(), "closeMainFrame", Qt::QueuedConnection);
}

// A QWidget subclass does not paint its style sheet background unless paintEvent draws PE_Widget.
void QNavigationWnd::paintEvent(QPaintEvent*) {
  QStyleOption option;
  option.initFrom(this);
  QPainter painter(this);
  style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

void QNavigationWnd::resizeEvent(QResizeEvent* event) {
  // Close goes first because minimise is placed from its x: at width 1000 they land at 965 and
  // 930.
  m_btnClose->move(width() - m_btnClose->width(), 1);
  m_btnMin->move(m_btnClose->x() - m_btnMin->width(), 1);
  QWidget::resizeEvent(event);
}

void QNavigationWnd::onUpgradeNotice(std::intptr_t value, int code) {
  // 200 carries the sender's text; the others a number.
  stub_trace::note_detail(this, "QCaptionWnd", code, code == 200 ? "text" : std::to_string(value));
}
