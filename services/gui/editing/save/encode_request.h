#pragma once
// What a save asks of the engine ("multimedia.encode_start" and
// "multimedia.encode_stop") and what the engine says back while it encodes
// ("gui.livewindow.encode_state"): progress in microseconds of the work,
// -2 at the finish mark, or an error (an FFmpeg code).
//
//   EncodeNotices notices;                    // on the UI thread
//   notices.handleHostMessage(name, payload);  // any thread: parsed and posted
//   connect(&notices, &EncodeNotices::progress, ...);

#include <QObject>
#include <QString>

#include "services/gui/editing/source_change.h"

struct EncodeRequest {
  int feature = 0;
  qint64 start_pos = 0;
  qint64 end_pos = -1;
  QString name;
  QString folder;
  QString format;
  QString source_file;
};

// "multimedia.encode_start": true unless the engine refused ("error").
// On a refusal *refusal gets the engine's reason (an FFmpeg code; 0 when it
// gave none), which the engine tells as an encode notice before it answers,
// and *source the clip's file it refused for, if any.
bool startEncode(const EncodeRequest& request, int* refusal = nullptr,
                 SourceChange* source = nullptr);
// "multimedia.encode_stop": true when the engine confirmed.
bool stopEncode();

// Turns the engine's encode notices into signals on the UI thread.
class EncodeNotices : public QObject {
  Q_OBJECT
 public:
  explicit EncodeNotices(QObject* parent = nullptr) : QObject(parent) {}

  // Any thread: an engine notice; other names are ignored. Nothing is
  // emitted here: the parsed notice is posted to this object's thread.
  void handleHostMessage(const char* name, const wchar_t* payload);

 signals:
  // Microseconds encoded so far, or -2 when the file is finished.
  void progress(qint64 value);
  // The engine ended the encode with an error; never told as a finish.
  // source names the clip's file that stopped it, if one did.
  void failed(int error, const SourceChange& source);

 protected:
  void customEvent(QEvent* event) override;
};
