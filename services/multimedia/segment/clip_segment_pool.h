#pragma once
// Idle clip segments kept for reuse, so that loading and splitting projects
// does not allocate and free segments.

#include <mutex>
#include <vector>

#include "common/module/singleton.h"

namespace mev::svc::multimedia {

class CClipSegment;

class CClipSegmentPool : public bo::common::Singleton<CClipSegmentPool> {
 public:
  static constexpr int READY_AT_START = 10;

  CClipSegmentPool();
  virtual ~CClipSegmentPool();
  CClipSegmentPool(const CClipSegmentPool&) = delete;
  CClipSegmentPool& operator=(const CClipSegmentPool&) = delete;

  // An idle segment, or a new one; null only when memory runs out.
  CClipSegment* get_segment();
  // Takes back a segment already stopped and reset.
  void release_segment(CClipSegment* segment);
  size_t idle_count() const;

 private:
  mutable std::mutex lock_;
  std::vector<CClipSegment*> idle_;
};

}  // namespace mev::svc::multimedia
