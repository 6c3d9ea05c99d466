#pragma once
// The decoded pictures of photos, kept for the photos last read only. A
// project may hold hundreds of photos; each one's decoded picture (up to
// full-HD) is kept while the preview or the encode reads it and a few after,
// and the picture decoder decodes it again from its file when it is read
// once more. The window holds the photos most recently read; when it is full,
// the least recently read one lets go of its picture (frames already handed
// out keep their own reference).

#include <cstddef>
#include <list>
#include <mutex>
#include <utility>

#include "services/multimedia/media/av_handles.h"

namespace mev::svc::multimedia {

class Photo_Window {
 public:
  // The engine's window, sized by the "photo_window" setting (at least 1).
  static Photo_Window& instance();

  explicit Photo_Window(std::size_t capacity);
  Photo_Window(const Photo_Window&) = delete;
  Photo_Window& operator=(const Photo_Window&) = delete;

  // A new reference to owner's picture in out (and owner becomes the most
  // recently read); false when the window does not hold one.
  bool ref(const void* owner, AVFrame* out);
  // Keeps picture as owner's (replacing one it may hold), letting go of the
  // least recently read pictures beyond the capacity. When out is given it
  // receives a reference. 0, or a negative AVERROR from the reference.
  int keep(const void* owner, Av_Frame_Ptr picture, AVFrame* out = nullptr);
  // Lets go of owner's picture, if held.
  void drop(const void* owner);

  std::size_t held() const;
  // The most pictures held at once since the last reset_most_held.
  std::size_t most_held() const;
  void reset_most_held();
  std::size_t capacity() const;
  // A smaller capacity lets go of the oldest pictures at once.
  void set_capacity(std::size_t capacity);

 private:
  mutable std::mutex lock_;
  std::size_t capacity_;
  std::size_t most_held_ = 0;
  // Most recently read first.
  std::list<std::pair<const void*, Av_Frame_Ptr>> pictures_;
};

}  // namespace mev::svc::multimedia
