/*
 * Sets up what the strip panels share: a hidden time tip and a hidden sound row, both children of
 * the panel, whose signals are routed to the virtual response slots so that a derived panel
 * handles them by overriding.
 */
#include "services/gui/editing/strip/qpanel.h"

#include <QPainter>
#include <QStyleOption>

#include "services/gui/editing/cut/qsound_panel.h"
#include "services/gui/widgets/qvideo_play_index_wnd.h"

QPanel::QPanel(QWidget* parent) : QWidget(parent), m_timeTip(new QVideoPlayIndextime(this)) {
  m_timeTip->setObjectName("timer_panel");
  m_timeTip->resize(92, 30);
  m_timeTip->hide();
  m_timeTip->setCursor(Qt::SizeHorCursor);
  connect(m_timeTip, &QVideoPlayIndextime::notifyVideoPanel, this, &QPanel::responseIndexWndCmd);
  // During construction this virtual call runs QPanel's own version, so an override in a derived
  // panel does not take effect here.
  createSoundRow();
}

QPanel::~QPanel() = default;

void QPanel::createSoundRow() {
  m_soundRow = new QSoundPanel(this);
  connect(m_soundRow, &QSoundPanel::notifyParentOperation, this, &QPanel::responseChildEvent);
  m_soundRow->hide();
}

void QPanel::setHintTexts(const QString& first, const QString& second) {
  m_hint1 = first;
  m_hint2 = second;
  update();
}

void QPanel::paintEvent(QPaintEvent*) {
  QStyleOption option;
  option.initFrom(this);
  QPainter painter(this);
  style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
