/*
 * Lends out segments from a stack of idle ones, so the segment given back last is the first to go
 * out again, and allocates when the stack is empty. The mutex guards the stack alone.
 */
#include "services/multimedia/segment/clip_segment_pool.h"

#include <new>

#include "services/multimedia/segment/clip_segment.h"

namespace mev::svc::multimedia {

CClipSegmentPool::CClipSegmentPool() {
  idle_.reserve(READY_AT_START);
  for (int i = 0; i < READY_AT_START; ++i) idle_.push_back(new CClipSegment(this));
}

CClipSegmentPool::~CClipSegmentPool() {
  // Frees the idle segments only; one still lent out stays its holder's.
  for (CClipSegment* segment : idle_) delete segment;
}

CClipSegment* CClipSegmentPool::get_segment() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!idle_.empty()) {
      CClipSegment* segment = idle_.back();
      idle_.pop_back();
      return segment;
    }
  }
  return new (std::nothrow) CClipSegment(this);
}

void CClipSegmentPool::release_segment(CClipSegment* segment) {
  if (segment == nullptr) return;
  std::lock_guard<std::mutex> guard(lock_);
  idle_.push_back(segment);
}

size_t CClipSegmentPool::idle_count() const {
  std::lock_guard<std::mutex> guard(lock_);
  return idle_.size();
}

}  // namespace mev::svc::multimedia
