#pragma once
// One-line and multi-line edits with a grey hint text shown as the edit's own
// text while it is empty and unfocused, and a border whose colour follows
// focus and error state (five style sheets: 0 hint, 1 normal, 2 focused,
// 3 error, 4 second error). Callers compare text() with hintText() to tell
// an untouched edit. An error set with setError shows at the next focus-in;
// the second error sheet only through setStateStyleSheet. UI thread only.

#include <QLineEdit>
#include <QString>
#include <QTextEdit>

enum CustomizeEditState : int {
  EditHint = 0,
  EditNormal = 1,
  EditFocused = 2,
  EditError = 3,
  EditSecondError = 4,
};

class CustomizeLineEdit : public QLineEdit {
  Q_OBJECT
 public:
  CustomizeLineEdit(QWidget* parent, const QString& hintText);

  void setHintText(const QString& text);
  QString hintText() const { return m_hintText; }
  // An empty sheet keeps the stored one; the state's sheet is applied.
  void setStateStyleSheet(int state, const QString& sheet);
  void setError(bool error) { m_error = error; }
  bool isError() const { return m_error; }
  // Characters are hidden while editing; the hint stays readable.
  void setPasswordMode() { m_editEchoMode = QLineEdit::Password; }
  QString stateStyleSheet(int state) const;

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  QString m_sheets[5];
  QString m_hintText;
  bool m_error = false;
  QLineEdit::EchoMode m_editEchoMode = QLineEdit::Normal;
};

class CustomizeEdit : public QTextEdit {
  Q_OBJECT
 public:
  CustomizeEdit(QWidget* parent, const QString& hintText);

  void setHintText(const QString& text);
  QString hintText() const { return m_hintText; }
  void setStateStyleSheet(int state, const QString& sheet);
  void setError(bool error) { m_error = error; }
  bool isError() const { return m_error; }
  QString stateStyleSheet(int state) const;

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  QString m_sheets[5];
  QString m_hintText;
  bool m_error = false;
};
