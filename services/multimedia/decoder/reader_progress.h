#pragma once
// Work done by the engine's readers, counted process-wide: packets read by
// the decoders' reading threads and frames decoded. A reader whose count
// moves is working, however long a busy machine makes it take to give a
// whole picture; one whose count stands still is stuck.

#include <cstdint>

namespace mev::svc::multimedia {

class Reader_Progress {
 public:
  // A packet read or a frame decoded.
  static void note();
  // The work counted so far (only its changes mean anything).
  static uint64_t count();
};

}  // namespace mev::svc::multimedia
