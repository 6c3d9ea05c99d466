#pragma once
// The single-file upload form of the older first-site panel: file, title,
// category buttons from the service's category list, public or password
// access; "开始上传" asks the first-site upload service to add the task.
// Refused input is shown in a bubble under its field. UI thread only.

#include <string>
#include <vector>

#include <QDialog>
#include <QPushButton>

class BubbleWarningWidget;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QRadioButton;

// A category button: clicked(int) carries the number it was made with.
class QTagButton : public QPushButton {
  Q_OBJECT
 public:
  QTagButton(const QString& text, int value, QWidget* parent);
  int value() const { return m_value; }

 signals:
  void clicked(int value);

 public slots:
  void slotClicked();

 private:
  int m_value;
};

class SelectVSVideoDialog : public QDialog {
  Q_OBJECT
 public:
  struct Category {
    std::wstring id, term, label;
  };
  // Largest accepted file, in tens of bytes (10 GiB / 10).
  static constexpr long long MAX_SIZE_TENS = 1073741824LL;

  explicit SelectVSVideoDialog(QWidget* parent = nullptr);

  void setVideoPath(const std::wstring& path);
  void setTitle(const QString& title);
  QString title() const;
  int taskId() const { return m_taskId; }
  const std::vector<Category>& categories() const { return m_categories; }
  int selectedCategory() const { return m_selected; }
  // The bubble's text, empty while it is hidden.
  QString bubbleText() const;

  QLineEdit* pathEdit() const { return m_pathEdit; }
  QLineEdit* titleEdit() const { return m_titleEdit; }
  QLineEdit* passwordEdit() const { return m_passwordEdit; }
  QRadioButton* publicRadio() const { return m_public; }
  QRadioButton* passwordRadio() const { return m_password; }

 signals:
  void notifyDialogHelp(int result);

 public slots:
  void slotBrowser();
  void slotClickOK();
  void slotCancel();
  void slotClickRadioVideoType(int index);
  void slotClickRadioPublic();
  void slotClickRadioPassword();
  void slotEditTextChanged(const QString&);

 protected:
  void resizeEvent(QResizeEvent*) override {}

 private:
  void loadCategories();
  void tip(const QString& text, QWidget* under);

  std::wstring m_videoPath;
  QString m_title;
  int m_taskId = 0;
  int m_selected = 0;
  BubbleWarningWidget* m_bubble = nullptr;
  QString m_bubbleText;
  std::vector<Category> m_categories;
  QLineEdit* m_pathEdit;
  QLineEdit* m_titleEdit;
  QLineEdit* m_passwordEdit;
  QLabel* m_passwordHint;
  QRadioButton* m_public;
  QRadioButton* m_password;
  QWidget* m_categoryArea;
  QWidget* m_categoryRow;
  QWidget* m_privacyRow;
  QWidget* m_bottomRow;
  QButtonGroup* m_categoryGroup;
};
