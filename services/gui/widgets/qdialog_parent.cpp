/*
 * Ties the page's signal to its parent dialog's accept().
 */
#include "services/gui/widgets/qdialog_parent.h"

QDialogParent::QDialogParent(QWidget* parent) : QDialog(parent) {
  // Checked once, at construction; accept() takes no argument, so the code is dropped.
  if (auto* dialog = qobject_cast<QDialog*>(parent))
    connect(this, &QDialogParent::notifyDialogHelp, dialog, &QDialog::accept);
}
