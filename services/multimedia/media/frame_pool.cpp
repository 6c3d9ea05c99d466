/*
 * Lends frame holders from a locked list of spares and makes a new one when the list is empty, so
 * more holders can exist than the pool began with. The pool pointer in each holder decides on
 * release whether it returns to the list or is freed.
 */
#include "services/multimedia/media/frame_pool.h"

#include <new>

extern "C" {
#include <libavutil/frame.h>
}

namespace mev::svc::multimedia {

namespace {

Frame_Holder* new_holder(Frame_Pool* pool) {
  auto* holder = new (std::nothrow) Frame_Holder;
  if (holder == nullptr) return nullptr;
  holder->frame = av_frame_alloc();
  if (holder->frame == nullptr) {
    delete holder;
    return nullptr;
  }
  holder->pool = pool;
  return holder;
}

void free_holder(Frame_Holder* holder) {
  av_frame_free(&holder->frame);
  delete holder;
}

}  // namespace

Frame_Pool& Frame_Pool::instance() {
  static Frame_Pool pool(INITIAL_HOLDERS);
  return pool;
}

Frame_Pool::Frame_Pool(std::size_t initial_holders) {
  spare_.reserve(initial_holders);
  for (std::size_t i = 0; i < initial_holders; ++i) {
    Frame_Holder* holder = new_holder(this);
    if (holder == nullptr) break;
    spare_.push_back(holder);
  }
}

Frame_Pool::~Frame_Pool() {
  // Frees the spare holders only: one still lent points to this pool and must be released before
  // the pool goes.
  for (Frame_Holder* holder : spare_) free_holder(holder);
}

int Frame_Pool::get_frame(Frame_Holder** holder) {
  {
    // The lock covers the list alone; a new holder is allocated after it is released.
    std::lock_guard<std::mutex> guard(lock_);
    if (!spare_.empty()) {
      *holder = spare_.back();
      spare_.pop_back();
      return 0;
    }
  }
  *holder = new_holder(this);
  return *holder != nullptr ? 0 : -1;
}

std::size_t Frame_Pool::spare_count() const {
  std::lock_guard<std::mutex> guard(lock_);
  return spare_.size();
}

void Frame_Pool::give_back(Frame_Holder* holder) {
  std::lock_guard<std::mutex> guard(lock_);
  // Holders made on demand can outgrow the reserved space, and growing the list may throw; the
  // holder is then freed instead of leaked.
  try {
    spare_.push_back(holder);
  } catch (const std::bad_alloc&) {
    free_holder(holder);
  }
}

int get_frame(Frame_Holder** holder) { return Frame_Pool::instance().get_frame(holder); }

void release_frame(Frame_Holder* holder) {
  if (holder == nullptr) return;
  // Done before the holder is listed, so spares keep no picture data alive.
  av_frame_unref(holder->frame);
  if (holder->pool != nullptr) {
    holder->pool->give_back(holder);
    return;
  }
  free_holder(holder);
}

Frame_Ptr take_frame() {
  Frame_Holder* holder = nullptr;
  if (get_frame(&holder) < 0) return nullptr;
  return Frame_Ptr(holder);
}

}  // namespace mev::svc::multimedia
