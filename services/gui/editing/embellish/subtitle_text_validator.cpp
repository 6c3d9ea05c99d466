/*
 * Checks the whole text on each call, first for the barred signs and then for code points the
 * loaded font lacks, and keeps a flag that tells the second refusal from the first.
 */
#include "services/gui/editing/embellish/subtitle_text_validator.h"

SubtitleTextValidator::SubtitleTextValidator(QObject* parent) : QValidator(parent) {}

void SubtitleTextValidator::setFontFile(const QString& path) {
  m_font = path.isEmpty() ? QRawFont() : QRawFont(path, 10);
}

QValidator::State SubtitleTextValidator::validate(QString& input, int&) const {
  // Cleared first, so that a quote refused now does not carry the reason of an earlier refusal.
  m_undrawable = false;
  for (const QChar c : input)
    if (c == '\'' || c == '"' || c == '%') return Invalid;
  if (!m_font.isValid()) return Acceptable;
  // The font is asked about whole code points: an emoji can take two QChars, and neither half
  // names a character.
  const QVector<uint> characters = input.toUcs4();
  for (const uint c : characters) {
    // Spaces and joiners have no picture of their own in any font.
    if (QChar::isSpace(c) || QChar::category(c) == QChar::Other_Format) continue;
    if (!m_font.supportsCharacter(c)) {
      m_undrawable = true;
      return Invalid;
    }
  }
  return Acceptable;
}
