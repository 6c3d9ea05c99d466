#pragma once
// The program's small modal message boxes. Screens almost always use the four
// helpers, which build a box on the stack, run it centred over the main frame
// and return QDialog::exec's result (1 accepted, 0 rejected or closed):
//
//   if (WarningWnd::askPrompt(this, 0, 0, true, QString()) == 1) dropEdits();
//   WarningWnd::showTimerPrompt(this, 2, failedCount);   // closes itself
//
// The prompt helpers take their text from g_promptTexts by index; a number
// other than 0 replaces "%1" in it. A screen that must read the check box
// after the question builds a QWarningWnd itself. UI thread only.

#include <QPixmap>
#include <QString>
#include <QVector>

#include "services/gui/widgets/qbase_dialog_ui.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTimer;

struct PromptText {
  int id;  // equal to its place in the list of prompts (18 and 19 are unused)
  QString text;
};

// The numbered prompt texts, in id order; there are no records 18 and 19.
extern const QVector<PromptText> g_promptTexts;

// The text of prompt id, or an empty text for an id without a record.
QString promptText(int id);

namespace WarningWnd {

class QWarningWndBase : public QBaseDialogUI {
  Q_OBJECT
 public:
  explicit QWarningWndBase(QWidget* parent);

  // Stores the text as the message and runs the box modally.
  int execWithText(const QString& text);

 protected:
  void resizeEvent(QResizeEvent* event) override;
};

// A question or notice with OK and, optionally, Cancel and a check box.
class QWarningWnd : public QWarningWndBase {
  Q_OBJECT
 public:
  QWarningWnd(QWidget* parent, const QString& text, bool twoButtons, bool showCheckBox,
              const QString& checkBoxText);

  QCheckBox* checkBox() const { return m_checkBox; }
  QPushButton* okButton() const { return m_btnOK; }
  QPushButton* cancelButton() const { return m_btnCancel; }
  bool isChecked() const;
  void setChecked(bool checked);

 public slots:
  void clickOK();
  void clickCancel();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QPushButton* m_btnOK;
  QPushButton* m_btnCancel;
  QCheckBox* m_checkBox;
  QLabel* m_labelBottom;
  bool m_twoButtons;
};

// A notice with an icon that accepts itself after its interval (3000 ms).
class QTimerWarningWnd : public QWarningWndBase {
  Q_OBJECT
 public:
  QTimerWarningWnd(QWidget* parent, bool isError);

  // The interval of boxes built from now on; tests shorten it. 0 or less
  // restores 3000 ms.
  static void setDefaultDisappearMs(int ms);
  static int defaultDisappearMs();

  const QPixmap& icon() const { return m_icon; }

 public slots:
  void disappear();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void startDisappearTimer();

  QPixmap m_icon;
  QTimer* m_timer = nullptr;
  int m_disappearMs;
};

int askWarning(QWidget* parent, const QString& text, bool twoButtons, bool showCheckBox,
               const QString& checkBoxText);
int askPrompt(QWidget* parent, int index, int number, bool twoButtons, const QString& checkBoxText);
// A notice with one OK button that stays until the person closes it; the
// box grows for texts of more than three lines.
int showNotice(QWidget* parent, const QString& text);
int showTimerWarning(QWidget* parent, const QString& text, bool isError);
int showTimerPrompt(QWidget* parent, int index, int number);

// Sets prompt index's text (with "%1" replaced by a number other than 0),
// centres the box in the main frame and runs it.
int execPrompt(QWarningWndBase* box, int index, int number);

}  // namespace WarningWnd
