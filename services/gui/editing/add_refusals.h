#pragma once
// The files an addition could not take, and why: the screen's own check of
// the files' kinds and the engine's answer, told to the person once.
//
//   AddRefusals refused;
//   for (path : paths) if (!isPictureFile(path)) refused.byKind(path);
//   ... parserAddClips(failures, text, true, &refused);
//   refused.tell(this, 1, QStringLiteral("不是支持的图片格式"));
//
// When nothing but the kind was wrong, the screen's timed prompt with the
// count says it; a reason of the engine's (a picture too small or too
// large, sound only, not a media file, damaged) is named per file in a
// notice that stays until the person closes it.

#include <QList>
#include <QString>

class QWidget;

// What a file of a kind a screen does not take is called there.
extern const QString kNotAPicture;
extern const QString kNotAVideo;
extern const QString kNotAVideoOrPicture;

class AddRefusals {
 public:
  // A file the screen does not take by its name; a sound file is named as
  // having no picture.
  void byKind(const QString& file);
  // A file the engine refused; reason is its word ("too_small" ...), empty
  // (or unknown) when it gave none: then only counted.
  void byEngine(const QString& file, const QString& reason);

  int count() const { return static_cast<int>(m_files.size()); }
  bool isEmpty() const { return m_files.isEmpty(); }
  void clear() { m_files.clear(); }

  // The notice's text: one line a file (the first few, then how many more),
  // kindText standing for a file of a kind the screen does not take.
  QString text(const QString& kindText) const;
  // Whether any file has a reason of its own beyond its kind.
  bool hasReasons() const;
  // Tells the person (prompt kindPrompt with the count, or the notice) and
  // forgets the files. Nothing when there are none.
  void tell(QWidget* parent, int kindPrompt, const QString& kindText);

  // The reason's words in the program's language; empty for an unknown one.
  static QString reasonText(const QString& reason);

 private:
  struct Refused {
    QString file;
    QString reason;  // empty: the file's kind
  };
  QList<Refused> m_files;
};
