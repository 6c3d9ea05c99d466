#pragma once
// The live window's frame receiver, handed over by address with
// "multimedia.set_livewindow". The receiver is changed and called under one
// lock, so detaching it (address 0, sent by the window's destructor) waits
// for a picture call in flight and no call reaches a receiver once it is
// detached.

#include <cstdint>
#include <mutex>

class ITransferLive;
class QImage;

namespace mev::svc::multimedia {

class Live_Window {
 public:
  // Attaches a receiver, or detaches with null; returns once no call to the
  // previous receiver is in flight.
  void set_target(ITransferLive* target);
  bool attached() const;

  // Hands a picture to the receiver; false when none is attached.
  bool transfer(QImage* image, int64_t time_us);

 private:
  mutable std::mutex lock_;
  ITransferLive* target_ = nullptr;
};

}  // namespace mev::svc::multimedia
