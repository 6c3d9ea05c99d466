#pragma once
// Work done by the engine's readers, counted process-wide: packets read by
// the decoders' reading threads, frames decoded, and what the timeline does
// with them that can ready a frame (a clip's graph running, sound taken by
// the mixer or the sound card, a clip's stream ending). A reader whose count
// moves is working, however long a busy machine makes it take to give a
// whole picture; one whose count stands still is stuck. A consumer that
// found nothing ready waits for the count to move: only a reader's work can
// make something ready.

#include <chrono>
#include <cstdint>
#include <functional>

namespace mev::svc::multimedia {

class Reader_Progress {
 public:
  // A unit of work; wakes the waiting consumers.
  static void note();
  // The work counted so far (only its changes mean anything).
  static uint64_t count();
  // Waits until the count is no longer seen, until stopped() answers true
  // (tested under the wait's lock: whoever makes it true calls wake_all
  // after), or until limit passes. True when the count moved.
  static bool wait_past(uint64_t seen, std::chrono::milliseconds limit,
                        const std::function<bool()>& stopped = {});
  // Wakes every waiter to test its stop again.
  static void wake_all();
  // Consumers inside wait_past.
  static int waiting();
};

}  // namespace mev::svc::multimedia
