#pragma once
// The bounds of one picture's decode in the picture decoder, which decodes
// picture after picture on one thread: the processor time that thread
// spends from the start of the decode, and the memory the decode allocates
// (decode_memory.h: never what the process held before, nor address space
// only reserved). Past its processor time the process is ended by SIGPROF
// (RLIMIT_CPU kills it should that be caught); an allocation past the
// memory fails.

#include <time.h>

#include <cstdint>

class Decode_Bounds {
 public:
  Decode_Bounds() = default;
  ~Decode_Bounds();
  Decode_Bounds(const Decode_Bounds&) = delete;
  Decode_Bounds& operator=(const Decode_Bounds&) = delete;

  // On the thread that decodes, before the first decode; false when its
  // processor time cannot be counted.
  bool prepare();
  // After prepare(), on the same thread: has the memory that a decode of a
  // picture of pixels takes mapped now, and kept for the decodes to come
  // (at most what is kept of freed memory), so that the first picture
  // does not pay for it.
  void readyMemory(uint64_t pixels);
  // A decode starts: it may spend cpu_ms and allocate max_bytes.
  void begin(uint64_t max_bytes, uint32_t cpu_ms);
  // It ended: both bounds are lifted. Whether an allocation failed for
  // the memory bound.
  bool end();

 private:
  timer_t timer_{};
  bool prepared_ = false;
};
