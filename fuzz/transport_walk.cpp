// Walks arbitrary bytes as a transport stream (Transport_Walk), once whole
// and once in takes of a size the input picks, each take beginning with
// what the one before kept. Whatever the bytes, nothing is read outside
// them, and:
// - the two walks find the same (the size of a read never changes what is
//   found);
// - the first recording begins at byte 0, and each other one later than
//   the one before, at a packet's sync byte;
// - every place to start a reading from lies at a packet's sync byte.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "services/multimedia/media/transport_walk.h"

namespace {

namespace mm = mev::svc::multimedia;

mm::Transport_Reading walk_in_takes(const std::vector<uint8_t>& bytes, size_t take_bytes,
                                    int picture_pid, int sound_pid) {
  mm::Transport_Walk walk(picture_pid, sound_pid);
  std::vector<uint8_t> buffer;
  size_t next = 0;
  while (true) {
    const size_t count = std::min(take_bytes, bytes.size() - next);
    buffer.insert(buffer.end(), bytes.begin() + static_cast<std::ptrdiff_t>(next),
                  bytes.begin() + static_cast<std::ptrdiff_t>(next + count));
    next += count;
    const bool at_end = next == bytes.size();
    const size_t used = walk.take(buffer.data(), buffer.size(), at_end);
    if (used > buffer.size()) std::abort();
    if (at_end) break;
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(used));
    if (buffer.size() >= mm::Transport_Walk::MAX_KEPT_BYTES + take_bytes) std::abort();
  }
  return walk.finish(true);
}

void check_places(const std::vector<mm::Joined_Places::Place>& places,
                  const std::vector<uint8_t>& bytes) {
  for (const mm::Joined_Places::Place& place : places) {
    // The first recording begins at byte 0, of an empty file too.
    if (place.pos < 0) std::abort();
    if (place.pos == 0) continue;
    if (static_cast<size_t>(place.pos) >= bytes.size() ||
        bytes[static_cast<size_t>(place.pos)] != 0x47)
      std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const int picture_pid = input.ConsumeIntegralInRange<int>(-1, 0x1fff);
  const int sound_pid = input.ConsumeIntegralInRange<int>(-1, 0x1fff);
  const size_t take_bytes = input.ConsumeIntegralInRange<size_t>(1, 2048);
  const std::vector<uint8_t> bytes = input.ConsumeRemainingBytes<uint8_t>();

  mm::Transport_Walk walk(picture_pid, sound_pid);
  if (walk.take(bytes.data(), bytes.size(), true) != bytes.size()) std::abort();
  const mm::Transport_Reading whole = walk.finish(true);
  const mm::Transport_Reading taken = walk_in_takes(bytes, take_bytes, picture_pid, sound_pid);
  if (whole.recordings != taken.recordings || !(whole.places == taken.places) ||
      whole.transport != taken.transport)
    std::abort();

  if (whole.recordings.empty() || whole.recordings.front().pos != 0) std::abort();
  for (size_t i = 1; i < whole.recordings.size(); ++i) {
    const int64_t pos = whole.recordings[i].pos;
    if (pos <= whole.recordings[i - 1].pos || static_cast<size_t>(pos) >= bytes.size() ||
        bytes[static_cast<size_t>(pos)] != 0x47)
      std::abort();
  }
  check_places(whole.places.recordings(), bytes);
  check_places(whole.places.readings(), bytes);
  mm::Joined_Places::Place place;
  for (const int64_t at_us : {int64_t{0}, int64_t{1} << 30, int64_t{1} << 40}) {
    if (whole.places.before(at_us, true, true, place)) check_places({place}, bytes);
  }
  return 0;
}
