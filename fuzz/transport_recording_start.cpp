// Looks for where a recording joined into a transport stream begins
// (transport_recording_start) in arbitrary bytes, from any position, with
// any PIDs of pictures and sound. Whatever the bytes, nothing is read
// outside them, and a position found is a program table's packet (its sync
// byte, PID 0) a whole number of packets (of 188 or 192 bytes) before the
// position looked from.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "services/multimedia/media/transport_recording_start.h"

namespace {

namespace mm = mev::svc::multimedia;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  std::vector<int> pids;
  const int count = input.ConsumeIntegralInRange<int>(0, 4);
  for (int i = 0; i < count; ++i) pids.push_back(input.ConsumeIntegralInRange<int>(0, 0x1fff));
  const auto first = input.ConsumeIntegral<int32_t>();
  // Mostly whole packets back from the end, else anywhere.
  const std::vector<uint8_t> bytes = input.ConsumeRemainingBytes<uint8_t>();
  const auto length = static_cast<int64_t>(bytes.size());
  int64_t first_pos = first;
  if (first >= 0 && length > 0 && (first & 1) == 0) {
    const int64_t step = (first & 2) != 0 ? 192 : 188;
    first_pos = length - step * (1 + (first >> 2) % 4);
  }
  const int64_t found = mm::transport_recording_start(bytes.data(), length, first_pos, pids);
  if (found == -1) return 0;
  if (found < 0 || found >= first_pos || found + 4 > length) std::abort();
  if (bytes[found] != 0x47 || (((bytes[found + 1] & 0x1f) << 8) | bytes[found + 2]) != 0)
    std::abort();
  if ((first_pos - found) % 188 != 0 && (first_pos - found) % 192 != 0) std::abort();
  return 0;
}
