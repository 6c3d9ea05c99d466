// The local message link's frame reader over arbitrary received bytes, fed
// in pieces as reads would deliver them, and the packets it hands on.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/xml/command_packet.h"
#include "services/gui/legacy/local_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the size of the reads.
  const std::size_t step = 1 + data[0] % 64;
  std::string received;
  std::vector<std::string> payloads;
  for (std::size_t at = 1; at < size; at += step) {
    const std::size_t count = std::min(step, size - at);
    received.append(reinterpret_cast<const char*>(data + at), count);
    const std::size_t before = received.size();
    if (legacy_link::take_frames(received, payloads) == legacy_link::Frame_Read::broken) {
      received.clear();
    }
    if (received.size() > before) __builtin_trap();
  }
  for (const auto& payload : payloads) {
    if (payload.size() > legacy_link::MAX_FRAME_BYTES) __builtin_trap();
    Command_Packet packet;
    Command_Packet::parse_text(payload, packet);
    legacy_link::channel_for_name(packet.s);
  }
  return 0;
}
