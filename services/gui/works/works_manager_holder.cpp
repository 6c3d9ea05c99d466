/*
 * Keeps the process-wide holder and hands work over to the UI thread; with neither a post function
 * nor an application object, the work is dropped without running.
 */
#include "services/gui/works/works_manager_holder.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "services/gui/core/ui_to_do.h"

WorksManagerHolder& worksManagerHolder() {
  static WorksManagerHolder holder;
  return holder;
}

void works_post(std::function<void()> work) {
  if (KGloble::ui_to_do_post_fn) {
    KGloble::ui_to_do_post(KGloble::ui_to_do_param(std::move(work)));
    return;
  }
  if (QCoreApplication* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}
