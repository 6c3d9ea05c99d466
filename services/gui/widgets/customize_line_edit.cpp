#include "services/gui/widgets/customize_line_edit.h"

namespace {

// The five sheets of an edit class ("QLineEdit" or "QTextEdit").
void defaultSheets(const QString& cls, QString* sheets) {
  const QString tail = QString::fromLatin1(
      "border-radius: 2px;padding: 7px;background: white; color: %1; font: \"Arial\"}");
  sheets[EditHint] = cls + " {border: 1px solid rgb(214,219,226);" + tail.arg("#BBBBBB");
  sheets[EditNormal] = cls + " {border: 1px solid rgb(214,219,226);" + tail.arg("#666666");
  sheets[EditFocused] = cls + " {border: 1px solid rgb(50,180,233); " + tail.arg("#666666");
  sheets[EditError] = cls + " {border: 1px solid rgb(239,63,34); " + tail.arg("#FF0000");
  sheets[EditSecondError] = sheets[EditError];
}

bool validState(int state) { return state >= EditHint && state <= EditSecondError; }

}  // namespace

CustomizeLineEdit::CustomizeLineEdit(QWidget* parent, const QString& hintText)
    : QLineEdit(parent), m_hintText(hintText) {
  defaultSheets("QLineEdit", m_sheets);
  setStyleSheet(m_sheets[EditHint]);
  setText(m_hintText);
}

void CustomizeLineEdit::setHintText(const QString& text) {
  m_hintText = text;
  setText(text);
}

QString CustomizeLineEdit::stateStyleSheet(int state) const {
  return validState(state) ? m_sheets[state] : QString();
}

void CustomizeLineEdit::setStateStyleSheet(int state, const QString& sheet) {
  if (!validState(state)) return;
  if (!sheet.isEmpty()) m_sheets[state] = sheet;
  setStyleSheet(m_sheets[state]);
}

void CustomizeLineEdit::focusInEvent(QFocusEvent* event) {
  setFocus();
  setEchoMode(m_editEchoMode);
  if (m_error) {
    setStyleSheet(m_sheets[EditError]);
  } else {
    setStyleSheet(m_sheets[EditFocused]);
    if (text() == m_hintText) clear();
  }
  QLineEdit::focusInEvent(event);
}

void CustomizeLineEdit::focusOutEvent(QFocusEvent* event) {
  if (text().isEmpty() || text() == m_hintText) {
    setStyleSheet(m_sheets[EditHint]);
    setEchoMode(QLineEdit::Normal);
    setText(m_hintText);
  } else {
    setStyleSheet(m_sheets[EditNormal]);
  }
  QLineEdit::focusOutEvent(event);
}

CustomizeEdit::CustomizeEdit(QWidget* parent, const QString& hintText)
    : QTextEdit(parent), m_hintText(hintText) {
  defaultSheets("QTextEdit", m_sheets);
  setStyleSheet(m_sheets[EditHint]);
  setPlainText(m_hintText);
}

void CustomizeEdit::setHintText(const QString& text) {
  m_hintText = text;
  setPlainText(text);
}

QString CustomizeEdit::stateStyleSheet(int state) const {
  return validState(state) ? m_sheets[state] : QString();
}

void CustomizeEdit::setStateStyleSheet(int state, const QString& sheet) {
  if (!validState(state)) return;
  if (!sheet.isEmpty()) m_sheets[state] = sheet;
  setStyleSheet(m_sheets[state]);
}

void CustomizeEdit::focusInEvent(QFocusEvent* event) {
  setFocus();
  if (m_error) {
    setStyleSheet(m_sheets[EditError]);
  } else {
    setStyleSheet(m_sheets[EditFocused]);
    if (toPlainText().trimmed() == m_hintText) clear();
  }
  QTextEdit::focusInEvent(event);
}

void CustomizeEdit::focusOutEvent(QFocusEvent* event) {
  const QString text = toPlainText().trimmed();
  if (text.isEmpty() || text == m_hintText) {
    setStyleSheet(m_sheets[EditHint]);
    setPlainText(m_hintText);
  } else {
    setStyleSheet(m_sheets[EditNormal]);
  }
  QTextEdit::focusOutEvent(event);
}
