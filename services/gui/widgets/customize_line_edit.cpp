/*
 * The hint is real text inside the edits, so an untouched edit is recognised by comparing its text
 * with the hint. Both edits pass their text to EditHintStyle at each focus change; it picks the
 * sheet and says through a flag whether to clear the text or bring the hint back, and the edit
 * carries that out.
 */
#include "services/gui/widgets/customize_line_edit.h"

namespace {
// Guards the index into the five sheets, since callers pass the state as a plain int.
bool validState(int state) { return state >= EditHint && state <= EditSecondError; }
}  // namespace

EditHintStyle::EditHintStyle(const QString& editClass, const QString& hintText) : hint(hintText) {
  const QString tail = QString::fromLatin1(
      "border-radius: 2px;padding: 7px;background: white; color: %1; font: \"Arial\"}");
  m_sheets[EditHint] = editClass + " {border: 1px solid rgb(214,219,226);" + tail.arg("#BBBBBB");
  m_sheets[EditNormal] = editClass + " {border: 1px solid rgb(214,219,226);" + tail.arg("#666666");
  m_sheets[EditFocused] = editClass + " {border: 1px solid rgb(50,180,233); " + tail.arg("#666666");
  m_sheets[EditError] = editClass + " {border: 1px solid rgb(239,63,34); " + tail.arg("#FF0000");
  m_sheets[EditSecondError] = m_sheets[EditError];
}

QString EditHintStyle::sheet(int state) const {
  return validState(state) ? m_sheets[state] : QString();
}

// An empty sheet still returns true, so the caller applies the stored one again.
bool EditHintStyle::store(int state, const QString& sheet) {
  if (!validState(state)) return false;
  if (!sheet.isEmpty()) m_sheets[state] = sheet;
  return true;
}

// With the error flag set the text is kept, even when it equals the hint, so that the user can
// correct it.
QString EditHintStyle::focusInSheet(const QString& text, bool* clearText) const {
  *clearText = !error && text == hint;
  return m_sheets[error ? EditError : EditFocused];
}

// The error flag plays no part here: leaving the edit shows the hint or normal sheet, and the
// error sheet returns at the next focus-in.
QString EditHintStyle::focusOutSheet(const QString& text, bool* showHint) const {
  *showHint = text.isEmpty() || text == hint;
  return m_sheets[*showHint ? EditHint : EditNormal];
}

CustomizeLineEdit::CustomizeLineEdit(QWidget* parent, const QString& hintText)
    : QLineEdit(parent), m_style("QLineEdit", hintText) {
  setStyleSheet(m_style.sheet(EditHint));
  setText(hintText);
}

// Replaces whatever the edit holds, typed text included.
void CustomizeLineEdit::setHintText(const QString& text) {
  m_style.hint = text;
  setText(text);
}

void CustomizeLineEdit::setStateStyleSheet(int state, const QString& sheet) {
  if (m_style.store(state, sheet)) setStyleSheet(m_style.sheet(state));
}

void CustomizeLineEdit::focusInEvent(QFocusEvent* event) {
  setFocus();
  setEchoMode(m_editEchoMode);
  bool clearText = false;
  setStyleSheet(m_style.focusInSheet(text(), &clearText));
  if (clearText) clear();
  QLineEdit::focusInEvent(event);
}

void CustomizeLineEdit::focusOutEvent(QFocusEvent* event) {
  bool showHint = false;
  setStyleSheet(m_style.focusOutSheet(text(), &showHint));
  if (showHint) {
    // The hint would show as dots in a password edit, so the echo mode goes back to normal before
    // it is set; typed text stays hidden.
    setEchoMode(QLineEdit::Normal);
    setText(m_style.hint);
  }
  QLineEdit::focusOutEvent(event);
}

CustomizeEdit::CustomizeEdit(QWidget* parent, const QString& hintText)
    : QTextEdit(parent), m_style("QTextEdit", hintText) {
  setStyleSheet(m_style.sheet(EditHint));
  setPlainText(hintText);
}

void CustomizeEdit::setHintText(const QString& text) {
  m_style.hint = text;
  setPlainText(text);
}

void CustomizeEdit::setStateStyleSheet(int state, const QString& sheet) {
  if (m_style.store(state, sheet)) setStyleSheet(m_style.sheet(state));
}

void CustomizeEdit::focusInEvent(QFocusEvent* event) {
  setFocus();
  bool clearText = false;
  // Trimmed on both focus changes, so an edit holding only spaces gets its hint back. The hint
  // itself must have no white space at its ends, or it would not match.
  setStyleSheet(m_style.focusInSheet(toPlainText().trimmed(), &clearText));
  if (clearText) clear();
  QTextEdit::focusInEvent(event);
}

void CustomizeEdit::focusOutEvent(QFocusEvent* event) {
  bool showHint = false;
  setStyleSheet(m_style.focusOutSheet(toPlainText().trimmed(), &showHint));
  if (showHint) setPlainText(m_style.hint);
  QTextEdit::focusOutEvent(event);
}
