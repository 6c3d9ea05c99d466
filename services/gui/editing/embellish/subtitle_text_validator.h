#pragma once
// What a subtitle may hold: the engine writes the text into a filter
// description (no quote, no percent sign) and draws it with one font file,
// so a character that font has no picture for (an emoji, say) would vanish
// from the saved work. Such text is refused, and the validator remembers
// why, so the editor can say it.
//
//   auto* v = new SubtitleTextValidator(editor);
//   v->setFontFile(fontPath);
//   editor->setValidator(v);
//   connect(editor, &QLineEdit::inputRejected, [v] { if (v->refusedUndrawable()) ...; });

#include <QRawFont>
#include <QValidator>

class SubtitleTextValidator : public QValidator {
  Q_OBJECT
 public:
  explicit SubtitleTextValidator(QObject* parent = nullptr);

  // The font the subtitle is drawn with; without one every character is
  // taken (but quotes and percent signs).
  void setFontFile(const QString& path);

  State validate(QString& input, int& pos) const override;

  // Whether the last refusal was of a character the font cannot draw.
  bool refusedUndrawable() const { return m_undrawable; }

 private:
  QRawFont m_font;
  mutable bool m_undrawable = false;
};
