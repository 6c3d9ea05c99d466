#pragma once
// The clip commands every edit container and the operation container send
// to the multimedia engine, and the parsers of the engine's clip notices.
// Each command is one "multimedia." request built with GuiMultimediaCommand
// and sent synchronously on the calling (UI) thread; it answers either the
// engine's reply text or whether the engine answered "confirm". The parsers
// keep no state and may run on any thread.

#include <map>
#include <string>

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class QImageWnd;
class QObject;

// One clip of an add notice.
struct ClipInfo {
  int id = 0;
  qint64 thumbnailAddress = 0;
  qint64 length = 0;  // microseconds
  int fadeId = -1;
  std::wstring fileName;
};

// A "gui.operationcontainer.clip_thumbnail_ready" notice.
struct ClipThumbnailNotice {
  int clipId = 0;
  qint64 thumbnailAddress = 0;
  qint64 targetCell = 0;  // "destWnd": names a cell only through a table of live cells
};

class AddRefusals;

class videoContainerBase {
 public:
  // "multimedia.add_clips" with sort ids firstIndex + 1, + 2, ...; the
  // engine's answer text (it writes none; the clips arrive as notices).
  static std::wstring addClips(const QStringList& files, int firstIndex);
  static bool addClip(const QString& file, unsigned sortId);
  static std::wstring setImagesDuration(const QList<int>& ids, qint64 duration, bool all);
  static bool setPhotoDuration(const QList<int>& ids, qint64 duration, bool all);
  // rotate -1 turns clockwise, 1 counter-clockwise.
  static bool sendRotateClips(int angle, const QList<int>& ids);
  // Sort ids are 1-based strip positions; null cells and theme cells keep
  // their position but are not sent. Nothing is sent for an empty list.
  static bool sortClips(const QList<QImageWnd*>& cells, const std::map<QImageWnd*, int>& ids);
  static std::wstring deleteClipAnswer(int id);
  static bool deleteClip(int id);
  // Nothing is sent for an empty list; 0 addresses are left out.
  static void releasePointers(const QList<qint64>& addresses);
  static bool releasePointer(qint64 address);
  static std::wstring getJumpedEffectData(int mode);
  static bool getJumpedClipData(int mode);
  static bool jumpToOtherMode(int sourceMode, int destinationMode);
  static bool sendMultimediaClear();
  // Asks for pictures of a video clip at the given points; they would come
  // back as clip-thumbnail notices naming targetCell.
  static bool requestVideoThumbnails(int clipId, qint64 targetCell, const QList<qint64>& points);
  static bool requestClipSeek(int clipId, quint64 position);

  // The clips of a final add notice in notice order. A clip with a negative
  // id, or without a picture while such clips are refused, counts as a
  // failure (and, given refused, is entered there with the engine's
  // reason); an empty list when the text does not parse or has no clips.
  static QList<ClipInfo> parserAddClips(int& failures, const std::wstring& text,
                                        bool acceptWithoutThumbnail,
                                        AddRefusals* refused = nullptr);
  static bool parseClipThumbnailReady(ClipThumbnailNotice& notice, const std::wstring& text);
  // Called on the engine's thread with a clip-thumbnail notice: the picture
  // is copied and the engine's address handed back at once, and the result
  // (a null picture when the notice names no picture) is posted to receiver
  // as a thumbnail event. False, with nothing posted, when the notice names
  // nothing at all.
  static bool postClipThumbnail(QObject* receiver, const std::wstring& text);
  // The file name without folder and without anything from its first dot.
  static QString baseName(const QString& path);
};

// File kinds by extension (after the last dot, any case).
bool isPictureFile(const QString& path);
bool isVideoFile(const QString& path);
