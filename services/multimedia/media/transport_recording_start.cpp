#include "services/multimedia/media/transport_recording_start.h"

#include <algorithm>
#include <fstream>

namespace mev::svc::multimedia {

namespace {

constexpr int TS_PACKET_BYTES = 188;
// Blu-ray transport streams put 4 bytes of their own before each packet.
constexpr int M2TS_PACKET_BYTES = 192;
constexpr uint8_t SYNC_BYTE = 0x47;
constexpr int PAT_PID = 0;

int pid_at(const uint8_t* packet) { return ((packet[1] & 0x1f) << 8) | packet[2]; }

}  // namespace

int64_t transport_recording_start(const uint8_t* bytes, int64_t size, int64_t first_pos,
                                  const std::vector<int>& elementary_pids) {
  if (bytes == nullptr || first_pos < 0 || first_pos + 4 > size || bytes[first_pos] != SYNC_BYTE)
    return -1;
  // The packet size: the sync byte of the packet before lies one packet back.
  int step = 0;
  for (const int candidate : {TS_PACKET_BYTES, M2TS_PACKET_BYTES}) {
    if (first_pos >= candidate && bytes[first_pos - candidate] == SYNC_BYTE) {
      step = candidate;
      break;
    }
  }
  if (step == 0) return -1;
  for (int64_t pos = first_pos - step, looked = 0; pos >= 0 && looked < MAX_TABLE_PACKETS;
       pos -= step, ++looked) {
    if (bytes[pos] != SYNC_BYTE) return -1;
    const int pid = pid_at(bytes + pos);
    if (pid == PAT_PID) return pos;
    // Pictures or sound before any table: of the recording before.
    if (std::find(elementary_pids.begin(), elementary_pids.end(), pid) != elementary_pids.end())
      return -1;
  }
  return -1;
}

int64_t transport_recording_start(const std::string& file, int64_t first_pos,
                                  const std::vector<int>& elementary_pids) {
  if (first_pos < 0) return -1;
  // The bytes of the packets looked at, and of the first.
  const int64_t span = int64_t{MAX_TABLE_PACKETS + 1} * M2TS_PACKET_BYTES;
  const int64_t from = std::max<int64_t>(first_pos - span, 0);
  std::ifstream in(file, std::ios::binary);
  if (!in) return -1;
  in.seekg(from);
  std::vector<uint8_t> bytes(static_cast<size_t>(first_pos - from + TS_PACKET_BYTES));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const int64_t read = in.gcount();
  // Positions within the bytes read go back by a whole number of packets
  // from first_pos, so the sizes of both kinds line up alike.
  const int64_t found =
      transport_recording_start(bytes.data(), read, first_pos - from, elementary_pids);
  return found < 0 ? -1 : found + from;
}

}  // namespace mev::svc::multimedia
