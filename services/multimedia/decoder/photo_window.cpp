/*
 * Keeps a bounded list of decoded frames in order of use, keyed by the owner's address, which is
 * compared but never dereferenced. Reading or storing a picture moves it to the front, and
 * whatever exceeds the capacity leaves from the back. One mutex guards the list, the capacity and
 * the peak count.
 */
#include "services/multimedia/decoder/photo_window.h"

#include <algorithm>
#include <cstdint>

#include "common/config/settings_catalogue.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace mev::svc::multimedia {

Photo_Window& Photo_Window::instance() {
  // The setting is raised to 1 while still signed, since a negative value cast to size_t would
  // become a huge capacity.
  static Photo_Window window(static_cast<std::size_t>(
      std::max<int64_t>(1, bo::config::setting_int(bo::config::settings::photo_window, 6))));
  return window;
}

Photo_Window::Photo_Window(std::size_t capacity) : capacity_(std::max<std::size_t>(1, capacity)) {}

bool Photo_Window::ref(const void* owner, AVFrame* out) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = std::find_if(pictures_.begin(), pictures_.end(),
                         [owner](const auto& entry) { return entry.first == owner; });
  if (it == pictures_.end()) return false;
  // Splicing relinks the list node without copying the frame. The reference is then made under the
  // lock, so no other thread can drop the picture meanwhile.
  pictures_.splice(pictures_.begin(), pictures_, it);
  return av_frame_ref(out, pictures_.front().second.get()) >= 0;
}

int Photo_Window::keep(const void* owner, Av_Frame_Ptr picture, AVFrame* out) {
  // The pictures let go of are freed outside the lock.
  std::list<std::pair<const void*, Av_Frame_Ptr>> leaving;
  int r = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = std::find_if(pictures_.begin(), pictures_.end(),
                           [owner](const auto& entry) { return entry.first == owner; });
    if (it != pictures_.end()) leaving.splice(leaving.end(), pictures_, it);
    pictures_.emplace_front(owner, std::move(picture));
    // If this reference fails, the picture stays in the window and only the error is returned.
    if (out != nullptr) r = av_frame_ref(out, pictures_.front().second.get());
    // With capacity 2 and B, A held, keeping C gives C, B and A leaves. Capacity is at least 1, so
    // the new picture itself stays.
    while (pictures_.size() > capacity_)
      leaving.splice(leaving.end(), pictures_, --pictures_.end());
    most_held_ = std::max(most_held_, pictures_.size());
  }
  return r;
}

void Photo_Window::drop(const void* owner) {
  // Declared before the guard, so it is destroyed after the unlock and the frame is freed outside
  // the lock.
  std::list<std::pair<const void*, Av_Frame_Ptr>> leaving;
  std::lock_guard<std::mutex> guard(lock_);
  auto it = std::find_if(pictures_.begin(), pictures_.end(),
                         [owner](const auto& entry) { return entry.first == owner; });
  if (it != pictures_.end()) leaving.splice(leaving.end(), pictures_, it);
}

std::size_t Photo_Window::held() const {
  std::lock_guard<std::mutex> guard(lock_);
  return pictures_.size();
}

std::size_t Photo_Window::most_held() const {
  std::lock_guard<std::mutex> guard(lock_);
  return most_held_;
}

void Photo_Window::reset_most_held() {
  std::lock_guard<std::mutex> guard(lock_);
  // The peak restarts from what is held now, not from zero.
  most_held_ = pictures_.size();
}

std::size_t Photo_Window::capacity() const {
  std::lock_guard<std::mutex> guard(lock_);
  return capacity_;
}

void Photo_Window::set_capacity(std::size_t capacity) {
  std::list<std::pair<const void*, Av_Frame_Ptr>> leaving;
  std::lock_guard<std::mutex> guard(lock_);
  capacity_ = std::max<std::size_t>(1, capacity);
  while (pictures_.size() > capacity_) leaving.splice(leaving.end(), pictures_, --pictures_.end());
}

}  // namespace mev::svc::multimedia
