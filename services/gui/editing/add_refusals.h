#pragma once
// The files an addition could not take, and why, and the files it took
// whose data ends early: the screen's own check of the files' kinds and
// the engine's answer, told to the person once.
//
//   AddRefusals refused;
//   for (path : paths) if (!isPictureFile(path)) refused.byKind(path);
//   ... parserAddClips(failures, text, true, &refused);
//   refused.tell(this, 1, kNotAPicture);
//
// Every refused file is logged with its reason as it is counted.
//
// When nothing but the kind was wrong, the screen's timed prompt with the
// count says it; a reason of the engine's (a picture too small or too
// large, sound only, not a media file, damaged) is named per file in a
// notice that stays until the person closes it, as is, under a heading of
// its own, a damaged file that was added with only what can be read of it
// ("damaged" in the add notice).

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;
namespace bo::common {
class Json_Document;
}

// Whether a screen that takes videos hands the file to the engine: a video
// by its name, or a sound file, which may carry a picture (an album's
// cover) and then plays as a video. The engine's look inside decides such a
// file, alone or in a group; one holding only sound comes back refused as
// such (AddRefusal::NoPicture).
bool offeredAsVideo(const QString& path);

// What a file of a kind a screen does not take is called there.
extern const QString kNotAPicture;
extern const QString kNotAVideo;
extern const QString kNotAVideoOrPicture;

// The engine's reasons for refusing a file ("refusal" of the add notice).
enum class AddRefusal : int {
  None = 0,       // the screen's own check: a file of another kind
  NotMedia = 1,   // no picture, video or sound file at all
  Damaged = 2,    // a media file of which nothing can be shown
  NoPicture = 3,  // sound alone
  TooSmall = 4,   // a picture too small to be shown in a project
  TooLarge = 5,   // larger than the decoders take
};

class AddRefusals {
 public:
  // Starts an addition: forgets the files of the last one and answers the
  // paths `takes` accepts, the others kept as files of another kind.
  QStringList sortOut(const QStringList& paths, bool (*takes)(const QString&));
  // A file the screen does not take by its name; a sound file is named as
  // having no picture.
  void byKind(const QString& file);
  // A file the engine refused with its reason code (0, or one it does not
  // know: only counted).
  void byEngine(const QString& file, int reason);
  // What of a damaged file ends short of its listed length ("short_part"
  // of the add notice).
  enum class ShortPart : int { File = 0, Pictures = 1, Sound = 2 };
  // A file the engine took with the length that can be read of it, shorter
  // than the length it lists; a picture of which only a part can be read
  // lists none (listed_us 0). Of a file that holds its listed length but
  // one stream short of it, readable_us is that stream's length.
  void shortened(const QString& file, qint64 readable_us, qint64 listed_us,
                 ShortPart part = ShortPart::File);
  // The same from the add notice's element of a damaged clip.
  void shortened(const QString& file, const bo::common::Json_Document& clip);

  int count() const { return static_cast<int>(m_files.size()); }
  bool isEmpty() const { return m_files.isEmpty() && m_short.isEmpty(); }
  void clear() {
    m_files.clear();
    m_short.clear();
  }

  // The notice's text: one line a file (the first few, then how many more),
  // kindText standing for a file of a kind the screen does not take.
  QString text(const QString& kindText) const;
  // Whether a file has a reason of its own beyond its kind, or was cut short.
  bool hasReasons() const;
  // Tells the person (prompt kindPrompt with the count, or the notice) and
  // forgets the files. Nothing when there are none.
  void tell(QWidget* parent, int kindPrompt, const QString& kindText);

  // The reason's words in the program's language; empty for None.
  static QString reasonText(AddRefusal reason);

 private:
  struct Refused {
    QString file;
    AddRefusal reason;
  };
  struct Shortened {
    QString file;
    qint64 readable_us;
    qint64 listed_us;
    ShortPart part;
  };
  QList<Refused> m_files;
  QList<Shortened> m_short;
};
