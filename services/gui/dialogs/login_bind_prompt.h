#pragma once
// The prompt the main frame shows when the user service asks to offer an
// account binding ("gui.bind.login_bind_prompt"): a short message, one
// action button and a "later" link.
//   mode 0: binding offer; the button opens BindUser;
//   mode 1: binding done; the button only closes the prompt (no link);
//   mode 2: account information incomplete; the button opens the first
//           site's account-security page in the desktop's browser.
// kind (1 or 3) picks which site the texts name and goes back with the
// binding request. UI thread only.

#include "services/gui/widgets/qbase_dialog_ui.h"

class QCustomizeLabel;
class QCustomizePushButton;
class QLabel;

class LoginBindPrompt : public QBaseDialogUI {
  Q_OBJECT
 public:
  LoginBindPrompt(QWidget* parent, int mode, int kind);

  int mode() const { return mode_; }
  int kind() const { return kind_; }
  QLabel* heading() const { return headingLabel; }
  QLabel* message() const { return messageLabel; }
  QCustomizeLabel* later() const { return laterLabel; }
  QCustomizePushButton* action() const { return actionButton; }

  // Account-security page of the first site (mode 2's button).
  static QString securityPageUrl();

 signals:
  void notify_band_result(bool bound);

 public slots:
  void confirm_prompt();
  void click_label_cancel(bool is_click);
  void hover_label_cancel(bool is_hover);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QLabel* headingLabel;
  QLabel* messageLabel;
  QLabel* pictureLabel;
  QCustomizeLabel* laterLabel;
  QCustomizePushButton* actionButton;
  int mode_;
  int kind_;
};
