#pragma once
// The modal progress dialog of loading and saving: a message above a thin
// bar, an optional cancel button, and at completion either closing itself
// (close-when-done) or showing "已完成" with a link button to the works. A
// value at or above the maximum completes the dialog at every report; the
// works button is made only once. UI thread only.

#include "services/gui/widgets/qbase_dialog_ui.h"

class QProgressBar;
class QCustomizeLabel;
class QCustomizePushButton;

enum progressOperation : int {
  ProgressWorksClicked = 0,  // the works button was clicked
  ProgressCompleted = 1,     // the value reached the maximum
};

class QProgressWnd : public QBaseDialogUI {
  Q_OBJECT
 public:
  QProgressWnd(QWidget* parent, bool closeWhenDone, int maximum, bool showCloseButtons);

  void setText(const QString& text);
  void hideCancelButton();

  QProgressBar* progressBar() const { return m_bar; }
  QCustomizePushButton* cancelButton() const { return m_cancel; }
  QCustomizeLabel* messageLabel() const { return m_message; }
  QCustomizeLabel* linkLabel() const { return m_link; }
  QCustomizePushButton* worksButton() const { return m_worksButton; }
  int maximum() const { return m_maximum; }
  int value() const { return m_value; }

 signals:
  void notifyParent(progressOperation operation, void* data);

 public slots:
  void updateProgress(int i);
  void clickedGoToBtn();
  void clickClose() override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void complete();

  int m_reserved = 0;
  int m_maximum;
  // The last value reported (QProgressBar ignores values beyond its range).
  int m_value = 0;
  bool m_closeWhenDone;
  QProgressBar* m_bar;
  QCustomizePushButton* m_cancel;
  QCustomizeLabel* m_message;
  QCustomizeLabel* m_link;
  QCustomizePushButton* m_worksButton = nullptr;
};
