/*
 * Swallows a few browser shortcuts with an event filter that spreads over a widget tree: watch
 * covers the widgets already there, and the filter itself calls watch for those added later.
 */
#include "services/gui/web/browser_key_filter.h"

#include <QChildEvent>
#include <QKeyEvent>
#include <QWidget>

bool isSwallowedBrowserKey(int key, Qt::KeyboardModifiers modifiers) {
  if (key == Qt::Key_F5) return true;
  // Only the Ctrl bit is tested, so Ctrl+Shift+N is swallowed like Ctrl+N.
  if (!(modifiers & Qt::ControlModifier)) return false;
  return key == Qt::Key_N || key == Qt::Key_O || key == Qt::Key_P;
}

void BrowserKeyFilter::watch(QObject* watched) {
  if (!watched) return;
  watched->removeEventFilter(this);
  watched->installEventFilter(this);
  for (QObject* child : watched->children()) {
    if (child->isWidgetType()) watch(child);
  }
}

bool BrowserKeyFilter::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::ChildAdded: {
      QObject* child = static_cast<QChildEvent*>(event)->child();
      if (child && child->isWidgetType()) watch(child);
      break;
    }
    case QEvent::KeyPress:
    // Accepting the override stops a shortcut from firing; the key press that follows is swallowed
    // here too.
    case QEvent::ShortcutOverride: {
      const auto* key = static_cast<QKeyEvent*>(event);
      if (isSwallowedBrowserKey(key->key(), key->modifiers())) {
        event->accept();
        return true;
      }
      break;
    }
    default: break;
  }
  return QObject::eventFilter(watched, event);
}
