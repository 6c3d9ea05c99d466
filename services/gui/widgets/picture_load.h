#pragma once
// Outside pictures decoded off the window's thread. A PictureLoad, made on
// the UI thread as a child of what shows the picture, decodes its file with
// readBoundedPicture (bounded_picture.h) on one of the picture decoder's
// threads and emits loaded() on the UI thread with the result; a picture
// that hangs its decoder or is large holds one of those threads, never the
// window. Destroying the load (with its parent) abandons its decoding.
// shutdownPictureDecoder() (the plug-in's teardown) abandons every
// decoding and joins the threads; a later load starts them again.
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

void shutdownPictureDecoder();

// Called on the decoding thread before each picture is decoded, so that a
// test can see where, or hold it there; empty removes it.
void setPictureDecodeHook(std::function<void(const QString& path)> hook);
