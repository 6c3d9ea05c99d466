#pragma once
// Outside pictures decoded off the window's thread. A PictureLoad, made on
// the UI thread as a child of what shows the picture, has its file read
// and decoded by readBoundedPicture (bounded_picture.h) on one of the
// picture decoder's threads and emits loaded() on the UI thread with the
// result; nothing of the file is read on the window's thread. Destroying
// the load (with its parent) abandons its decoding: the decoder process is
// ended (another takes its place). shutdownPictureDecoder() (the plug-in's
// stop) ends every decoder process wherever it is and joins the threads,
// which then return at once; a later load starts them again.
//
//   auto* load = new PictureLoad(path, QSize(80, 80), this);
//   connect(load, &PictureLoad::loaded, this, [this](const BoundedPicture& p) { ... });

#include <functional>
#include <memory>

#include <QObject>
#include <QSize>
#include <QString>

#include "services/gui/widgets/bounded_picture.h"

class PictureLoad : public QObject {
  Q_OBJECT
 public:
  // Queues the decoding of path fitted into box.
  PictureLoad(const QString& path, const QSize& box, QObject* parent);
  ~PictureLoad() override;

  struct Handover;

 signals:
  // Once, on the UI thread.
  void loaded(const BoundedPicture& picture);

 private:
  // Posted by the decoding thread.
  Q_INVOKABLE void deliver();

  std::shared_ptr<Handover> m_handover;
};

// The plug-in's start: the decoding threads start and have the decoder
// processes started, so that the first pictures find them ready. Returns
// at once.
void startPictureDecoder();

void shutdownPictureDecoder();

// Called on the decoding thread before each picture is decoded, so that a
// test can see where, or hold it there; empty removes it.
void setPictureDecodeHook(std::function<void(const QString& path)> hook);
