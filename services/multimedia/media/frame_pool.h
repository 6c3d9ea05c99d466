#pragma once
// One process-wide pool of reusable media-library frames, used by picture
// conversions and thumbnails on the request, thumbnail, playback and encoding
// threads. A frame taken from the pool goes back with release_frame.

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

struct AVFrame;

namespace mev::svc::multimedia {

class Frame_Pool;

// A frame and the pool it belongs to (null: not pooled, freed on release).
struct Frame_Holder {
  AVFrame* frame = nullptr;
  Frame_Pool* pool = nullptr;
};

class Frame_Pool {
 public:
  static constexpr std::size_t INITIAL_HOLDERS = 50;

  // The process-wide pool, made with INITIAL_HOLDERS holders on first use.
  static Frame_Pool& instance();

  explicit Frame_Pool(std::size_t initial_holders);
  ~Frame_Pool();
  Frame_Pool(const Frame_Pool&) = delete;
  Frame_Pool& operator=(const Frame_Pool&) = delete;

  // A spare holder, or a new one of this pool when none is spare.
  // 0, or -1 only when memory runs out (*holder is then null).
  int get_frame(Frame_Holder** holder);

  // Number of holders waiting in the pool.
  std::size_t spare_count() const;

 private:
  friend void release_frame(Frame_Holder* holder);
  void give_back(Frame_Holder* holder);

  mutable std::mutex lock_;
  std::vector<Frame_Holder*> spare_;
};

// Takes a frame from the process-wide pool; see Frame_Pool::get_frame.
int get_frame(Frame_Holder** holder);

// Unreferences the frame's data; a pooled holder goes back to its pool, any
// other holder (and its frame) is freed. A null holder is ignored.
void release_frame(Frame_Holder* holder);

struct Frame_Releaser {
  void operator()(Frame_Holder* holder) const { release_frame(holder); }
};
// A taken frame that goes back to its pool when it leaves scope.
using Frame_Ptr = std::unique_ptr<Frame_Holder, Frame_Releaser>;

// Takes a frame from the process-wide pool; null only when memory runs out.
Frame_Ptr take_frame();

}  // namespace mev::svc::multimedia
