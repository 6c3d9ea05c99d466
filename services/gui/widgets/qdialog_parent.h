#pragma once
// A plain dialog page: its notifyDialogHelp(int) accepts the dialog it is
// built in.

#include <QDialog>

class QDialogParent : public QDialog {
  Q_OBJECT
 public:
  explicit QDialogParent(QWidget* parent = nullptr);

 signals:
  void notifyDialogHelp(int code);
};
