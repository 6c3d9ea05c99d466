#pragma once
// The live window's frame receiver. The window layer hands its address to
// the multimedia engine with "multimedia.set_livewindow"; the engine calls
// transferFrame on its picture thread for every shown preview picture.

class QImage;

class ITransferLive {
 public:
  // image: Format_ARGB32, owned and reused by the engine; the receiver copies
  // it before returning. time: two ints forming the picture's 64-bit time in
  // microseconds, low word first.
  virtual void transferFrame(QImage* image, int* time) = 0;

 protected:
  ~ITransferLive() = default;
};
