/*
 * Keeps one frame receiver and passes pictures to it; all three methods take the same lock, held
 * through the receiver's call.
 */
#include "services/multimedia/module/live_window.h"

#include "common/media/itransfer_live.h"

namespace mev::svc::multimedia {

void Live_Window::set_target(ITransferLive* target) {
  std::lock_guard<std::mutex> guard(lock_);
  target_ = target;
}

bool Live_Window::attached() const {
  std::lock_guard<std::mutex> guard(lock_);
  return target_ != nullptr;
}

bool Live_Window::transfer(QImage* image, int64_t time_us) {
  std::lock_guard<std::mutex> guard(lock_);
  if (target_ == nullptr) return false;
  // The time goes as two 32-bit halves, low first: 5000000000 becomes {705032704, 1}, and -1
  // becomes {-1, -1}.
  const auto bits = static_cast<uint64_t>(time_us);
  int time[2] = {static_cast<int>(static_cast<uint32_t>(bits)),
                 static_cast<int>(static_cast<uint32_t>(bits >> 32))};
  target_->transferFrame(image, time);
  return true;
}

}  // namespace mev::svc::multimedia
