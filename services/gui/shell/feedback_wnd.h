#pragma once
// The modal form in which the user reports a problem: the feature it
// concerns, a description, the network (location and provider) and a
// contact. "提交" checks the form (the first missing field gets the red
// bubble), closes, asks the user service for the user id, posts the report
// to the first site's open API off the UI thread and, when the API answers
// "OK", hands the short form to the detector; any failure shows prompt 9
// and keeps what was typed for the next form.
//
//   feedBackWnd::run(mainFrame);   // nothing while one is open
//
// UI thread only.

#include <QString>

#include "services/gui/widgets/qbase_dialog_ui.h"

class BubbleWarningWidget;
class CustomizeEdit;
class CustomizeLineEdit;
class QButtonGroup;
class QComboBox;
class QCustomizePushButton;
class QLabel;
class QRadioButton;

// True while a feedback dialog exists.
extern bool g_feedBackWndOpen;

class feedBackWnd : public QBaseDialogUI {
  Q_OBJECT
 public:
  explicit feedBackWnd(QWidget* parent);
  ~feedBackWnd() override;

  // Builds, runs and destroys the dialog unless one is open.
  static void run(QWidget* parent);
  // The platform word of the report.
  static std::string osPlatformName();
  // A report the site did not take fills the next form until one is taken;
  // this forgets it (a test's fresh start).
  static void forgetDraft();

  QLabel* questionLabel;
  QRadioButton* featureButtons[5];
  QButtonGroup* featureGroup;
  QLabel* descriptionLabel;
  CustomizeEdit* description;
  QLabel* networkLabel;
  QLabel* locationLabel;
  CustomizeLineEdit* location;
  QLabel* providerLabel;
  QComboBox* provider;
  QLabel* contactLabel;
  QLabel* contactHint;
  QLabel* phoneLabel;
  CustomizeLineEdit* phone;
  QLabel* mailLabel;
  CustomizeLineEdit* mail;
  QLabel* contactUsLabel;
  QLabel* userGroupLabel;
  QLabel* helpLink;
  QCustomizePushButton* submitButton;
  BubbleWarningWidget* bubble;

 public slots:
  void clickOk();
  void hide_bubble_tip();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void showBubble(int x, int y);
  void submit(int feature, const QString& descriptionText, const QString& phoneText);
  void keepDraft(int feature);
  void restoreDraft();
};
