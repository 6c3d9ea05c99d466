#pragma once
// A titled dialog that hosts a page below its title bar and turns the page's
// OK/cancel signals into accept and reject.

#include "services/gui/widgets/qbase_dialog_ui.h"

class QDialogUIParent : public QBaseDialogUI {
  Q_OBJECT
 public:
  explicit QDialogUIParent(QWidget* parent = nullptr);
  QDialogUIParent(QWidget* parent, QWidget* childPage);

  // Places the page in the content area and connects its
  // notifyDialogHelp(int) and signal_notifyOKCancel(int), where it has them.
  void setChildDialog(QWidget* childPage);
  QWidget* contentWidget() const { return m_contentWidget; }

 public slots:
  // 0 rejects, 1 accepts, other codes leave the dialog open.
  void slot_ChildClick(int code);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* m_contentWidget;
  QWidget* m_childPage = nullptr;
};
