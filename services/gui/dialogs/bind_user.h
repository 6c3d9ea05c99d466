#pragma once
// Binding the two sites' accounts: the user types the other site's old
// password and a new common password twice; the user service binds them
// ("user_pl.check_and_band", answered while the call runs). A binding
// refused by the site shows the site's description; an answer that cannot
// be read brings the button back with a notice. UI thread only.

#include "services/gui/widgets/qbase_dialog_ui.h"

class BubbleWarningWidget;
class CustomizeLineEdit;
class QCustomizePushButton;
class QLabel;

class BindUser : public QBaseDialogUI {
  Q_OBJECT
 public:
  // kind 1: logged in with a second-site account; 3: a first-site one.
  BindUser(QWidget* parent, int kind);

  CustomizeLineEdit* oldPassword() const { return oldPasswordEdit; }
  CustomizeLineEdit* newPassword() const { return newPasswordEdit; }
  CustomizeLineEdit* repeatPassword() const { return repeatPasswordEdit; }
  QCustomizePushButton* bindPushButton() const { return bindButton; }
  BubbleWarningWidget* bubble() const { return warningBubble; }
  QLabel* instruction() const { return instructionLabel; }
  QLabel* recover() const { return recoverLink; }

 signals:
  void notify_band_result(bool bound);

 public slots:
  void bind_user();
  void edit_text_changed(QString text);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void showBubble(QWidget* edit, const QString& text);

  CustomizeLineEdit* oldPasswordEdit;
  CustomizeLineEdit* newPasswordEdit;
  CustomizeLineEdit* repeatPasswordEdit;
  QLabel* logoLabel;
  QLabel* headlineLabel;
  QLabel* instructionLabel;
  QLabel* recoverLink;
  QCustomizePushButton* bindButton;
  BubbleWarningWidget* warningBubble;
  int kind_;
};
