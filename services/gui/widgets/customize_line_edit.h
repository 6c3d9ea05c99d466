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

// What both edits share: the hint, the error flag and the five sheets, and
// the focus rules over a text.
class EditHintStyle {
 public:
  // editClass: "QLineEdit" or "QTextEdit", the selector of the sheets.
  EditHintStyle(const QString& editClass, const QString& hintText);

  QString hint;
  bool error = false;

  // The stored sheet of a state; empty for a state outside 0 to 4.
  QString sheet(int state) const;
  // Stores a non-empty sheet; false for a state outside 0 to 4.
  bool store(int state, const QString& sheet);
  // Focus in: the sheet to apply and whether the text is to be cleared.
  QString focusInSheet(const QString& text, bool* clearText) const;
  // Focus out: the sheet to apply and whether the hint comes back.
  QString focusOutSheet(const QString& text, bool* showHint) const;

 private:
  QString m_sheets[5];
};

class CustomizeLineEdit : public QLineEdit {
  Q_OBJECT
 public:
  CustomizeLineEdit(QWidget* parent, const QString& hintText);

  void setHintText(const QString& text);
  QString hintText() const { return m_style.hint; }
  // An empty sheet keeps the stored one; the state's sheet is applied.
  void setStateStyleSheet(int state, const QString& sheet);
  void setError(bool error) { m_style.error = error; }
  bool isError() const { return m_style.error; }
  // Characters are hidden while editing; the hint stays readable.
  void setPasswordMode() { m_editEchoMode = QLineEdit::Password; }
  QString stateStyleSheet(int state) const { return m_style.sheet(state); }

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  EditHintStyle m_style;
  QLineEdit::EchoMode m_editEchoMode = QLineEdit::Normal;
};

// The multi-line edit: the same rules on its plain text with the white
// space at both ends left out.
class CustomizeEdit : public QTextEdit {
  Q_OBJECT
 public:
  CustomizeEdit(QWidget* parent, const QString& hintText);

  void setHintText(const QString& text);
  QString hintText() const { return m_style.hint; }
  void setStateStyleSheet(int state, const QString& sheet);
  void setError(bool error) { m_style.error = error; }
  bool isError() const { return m_style.error; }
  QString stateStyleSheet(int state) const { return m_style.sheet(state); }

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  EditHintStyle m_style;
};
