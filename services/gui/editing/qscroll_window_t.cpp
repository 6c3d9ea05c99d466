/*
 * Wraps a strip panel in a scroll area and decides when the bar along the strip is offered. A
 * subclass calls initScrollArea once it can make its panel; until then the other methods find null
 * pointers and return. After a change in the strip's length updateScrollBar sets the bar again,
 * and setHorizontal turns panel, bars and scroll area together.
 */
#include "services/gui/editing/qscroll_window_t.h"

#include <QScrollBar>

#include "services/gui/editing/strip/qpanel.h"
#include "services/gui/widgets/qcustomize_scroll_area.h"
#include "services/gui/widgets/skin_paths.h"

QScrollWindowT::QScrollWindowT(QWidget* parent) : QWidget(parent) { setAcceptDrops(true); }

// The area is deleted here, ahead of the QWidget destructor that deletes remaining children.
// Deleting a child takes it off its parent's list, so it is not deleted twice.
QScrollWindowT::~QScrollWindowT() {
  delete m_scrollArea;
  m_scrollArea = nullptr;
}

// The line buttons have no width and the page areas are transparent, so only the rounded handle is
// seen. Its 20-pixel minimum keeps it large enough to grab on a very long strip. The picture paths
// are relative; initScrollArea passes the sheet through skinSheet before using it.
QString QScrollWindowT::horizontalBarSheet() {
  return QString::fromLatin1(
      "QScrollBar:horizontal{height:10px;background:rgba(0,0,0,0);margin:0px,0px,0px,0px;padding-"
      "left:0px;padding-right:0px;}QScrollBar::handle:horizontal{width:8px;background:rgb(187,187,"
      "187);min-width: 20px; border-radius:4px;}QScrollBar::handle:horizontal:hover{background:rgb("
      "153, 153, 153);}QScrollBar::handle:horizontal:pressed{background:rgb(102, 102, "
      "102);}QScrollBar::sub-line:horizontal{height:9px;width:0px;border-image:url(res/frame/"
      "scrollbar/"
      "up.png);subcontrol-position:left;}QScrollBar::add-line:horizontal{height:9px;width:"
      "0px;border-image:url(res/frame/scrollbar/"
      "down.png);subcontrol-position:right;}QScrollBar::add-"
      "page:horizontal, QScrollBar::sub-page:horizontal{background:rgba(238, 238, 238, 0);}");
}

QString QScrollWindowT::verticalBarSheet() {
  return QString::fromLatin1(
      "QScrollBar:vertical{width:10px;background:rgba(0,0,0,0%);margin:0px,0px,0px,0px;padding-top:"
      "0px;padding-bottom:0px;}QScrollBar::handle:vertical{width:8px;background:rgb(187,187,187);"
      "min-width: 20px;border-radius:4px;}QScrollBar::handle:vertical:hover{background:rgb(153, "
      "153, "
      "153);}QScrollBar::handle:vertical:pressed{background:rgb(102, 102, "
      "102);}QScrollBar::sub-line:vertical{height:0px;width:10px;border-image:url(res/frame/"
      "scrollbar/up.png);subcontrol-position:top;}QScrollBar::add-line:vertical{height:0px;width:"
      "10px;border-image:url(res/frame/scrollbar/down.png);subcontrol-position:bottom;}");
}

// Meant to run once per window: it makes a new scroll area each time without looking for an
// earlier one. A subclass without a panel still gets an empty area, which is why the panel is
// tested before each use.
void QScrollWindowT::initScrollArea() {
  if (!m_panel) createPanel();
  m_scrollArea = new QCustomizeScrollArea(this);
  m_scrollArea->setFrameShape(QFrame::NoFrame);
  if (m_panel) {
    m_scrollArea->setWidget(m_panel);
    m_scrollArea->installEventFilter(m_panel);
    m_panel->setScrollArea(m_scrollArea);
  }
  m_scrollArea->setObjectName("scrollBar_QCustomizeScrollArea");
  m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_scrollArea->horizontalScrollBar()->setStyleSheet(skinSheet(horizontalBarSheet()));
  m_scrollArea->verticalScrollBar()->setStyleSheet(skinSheet(verticalBarSheet()));
  // Both bars end up off. The strip's length is not considered here, so updateScrollBar or
  // setHorizontal has to switch one on.
  m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The slot is virtual, so the connection made here runs the subclass's override.
  if (m_panel)
    connect(m_panel, &QPanel::notifyContainerOperation, this,
            &QScrollWindowT::responsePanelOperation);
}

// Switches off only the bar along the strip's direction; without a panel the strip counts as
// horizontal.
void QScrollWindowT::hideScrollBar() {
  if (!m_scrollArea) return;
  if (!m_panel || m_panel->isHorizontal())
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  else
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

// Starts from the hidden state and switches the bar on again only when needed. When the strip
// fits, the bar's value also returns to 0, since a strip left scrolled would have no bar to bring
// it back.
void QScrollWindowT::updateScrollBar() {
  hideScrollBar();
  if (!m_scrollArea || !m_panel) return;
  if (m_panel->isHorizontal()) {
    if (m_panel->containsX(m_scrollArea->width()))
      m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    else
      m_scrollArea->horizontalScrollBar()->setValue(0);
  } else {
    if (m_panel->containsX(m_panel->height()))
      m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    else
      m_scrollArea->verticalScrollBar()->setValue(0);
  }
}

// Has no effect before initScrollArea. The panel is turned first, so that containsX is asked about
// the new direction, and it is given this window's own width or height. The bar across the strip
// is always switched off.
void QScrollWindowT::setHorizontal(bool horizontal) {
  if (!m_scrollArea || !m_panel) return;
  m_panel->setHorizontal(horizontal);
  if (horizontal) {
    if (m_panel->containsX(width()))
      m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  } else {
    if (m_panel->containsX(height()))
      m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  }
  m_scrollArea->setHorizontal(horizontal);
}
