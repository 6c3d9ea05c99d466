/*
 * Hosts any widget as a page inside a titled dialog. Signals the page happens to have are
 * connected by name to slot_ChildClick, which closes the dialog, and each resize centres the page
 * again.
 */
#include "services/gui/widgets/qdialog_ui_parent.h"

#include <QMetaObject>

namespace {

void connectIfPresent(QWidget* page, const char* normalized, const char* signal,
                      QDialogUIParent* receiver) {
  // The page's class is unknown here, so its meta-object is asked first; connecting a signal it
  // lacks would only log a Qt warning.
  if (page->metaObject()->indexOfSignal(normalized) < 0) return;
  QObject::connect(page, signal, receiver, SLOT(slot_ChildClick(int)));
}

}  // namespace

QDialogUIParent::QDialogUIParent(QWidget* parent)
    : QBaseDialogUI(parent), m_contentWidget(new QWidget(this)) {
  m_contentWidget->move(2, titleBarHeight() + 1);
}

QDialogUIParent::QDialogUIParent(QWidget* parent, QWidget* childPage) : QDialogUIParent(parent) {
  setChildDialog(childPage);
}

void QDialogUIParent::setChildDialog(QWidget* childPage) {
  if (!childPage) return;
  m_childPage = childPage;
  // Reparenting also clears the window type flags, so a page that is itself a dialog becomes an
  // embedded child.
  childPage->setParent(m_contentWidget);
  childPage->move(0, 0);
  connectIfPresent(childPage, "notifyDialogHelp(int)", SIGNAL(notifyDialogHelp(int)), this);
  connectIfPresent(childPage, "signal_notifyOKCancel(int)", SIGNAL(signal_notifyOKCancel(int)),
                   this);
}

void QDialogUIParent::slot_ChildClick(int code) {
  if (code == 0)
    reject();
  else if (code == 1)
    accept();
}

void QDialogUIParent::resizeEvent(QResizeEvent* event) {
  const int tb = titleBarHeight();
  // With a 32 pixel title bar, a 400 x 300 dialog gets a 396 x 266 content area at (2, 33),
  // leaving a thin border.
  m_contentWidget->setGeometry(2, tb + 1, width() - 4, height() - tb - 2);
  if (m_childPage) {
    const QSize area = m_contentWidget->size();
    const QSize page = m_childPage->size();
    const int x = (area.width() - page.width()) / 2;
    // A 300 pixel page in a 400 pixel area sits at y 50; one taller than the area is pinned to 0
    // so its top stays visible.
    const int y = page.height() <= area.height() ? (area.height() - page.height()) / 2 : 0;
    m_childPage->move(x, y);
  }
  QBaseDialogUI::resizeEvent(event);
}
