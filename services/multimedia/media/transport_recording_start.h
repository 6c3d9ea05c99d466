#pragma once
// Where a recording joined byte for byte into an MPEG transport stream
// begins: its program tables (PAT, PMT) come before its first packet of
// pictures or sound. A reader that starts there learns the recording's own
// streams and codecs, where one that read the recording before keeps those
// it learnt first (a stream that changes codec on the same PID is read on
// with the first codec).

#include <cstdint>
#include <string>
#include <vector>

namespace mev::svc::multimedia {

// TS packets looked at, at most, back from the recording's first packet.
inline constexpr int MAX_TABLE_PACKETS = 256;

// The byte position of the program table (PAT) that opens the recording
// whose first packet of pictures or sound begins at first_pos (the start
// of a TS packet), in the bytes of the file: the nearest PAT before it,
// with only tables and stuffing between. elementary_pids lists the PIDs
// that carry pictures or sound in the file. -1 when there is none.
int64_t transport_recording_start(const std::string& file, int64_t first_pos,
                                  const std::vector<int>& elementary_pids);

// The same over the bytes of the file held in memory.
int64_t transport_recording_start(const uint8_t* bytes, int64_t size, int64_t first_pos,
                                  const std::vector<int>& elementary_pids);

}  // namespace mev::svc::multimedia
