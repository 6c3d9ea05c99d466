// Feeds arbitrary bytes to the streaming scanner of a JSON object's one
// list, with a small element limit. Read in pieces of any size the text
// gives the same elements and the same verdict as read at once; every
// element handed over is a run of the text itself, never longer than the
// limit (one over it is handed over empty); a reader that fails ends the
// scan as not well formed.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/json/json_list_scanner.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

constexpr std::size_t k_limit = 48;

struct Scan {
  bool ok = false;
  bool read_failed = false;
  std::vector<std::string> entries;
};

// piece: the most bytes one read hands over; fail_at: the read that fails
// (0: none).
Scan scan(const std::string& text, std::size_t piece, int fail_at) {
  Scan out;
  std::size_t at = 0;
  int reads = 0;
  bo::common::Json_List_Scanner scanner(
      "list",
      [&](char* buffer, std::size_t room) -> long {
        if (++reads == fail_at) return -1;
        const std::size_t n = std::min({piece, room, text.size() - at});
        std::memcpy(buffer, text.data() + at, n);
        at += n;
        return static_cast<long>(n);
      },
      [&out](std::string&& entry) { out.entries.push_back(std::move(entry)); }, k_limit);
  out.ok = scanner.run();
  out.read_failed = scanner.read_failed();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t piece = 1 + data[0] % 13;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  const Scan whole = scan(text, text.size() + 1, 0);
  check(!whole.read_failed);
  for (const std::string& entry : whole.entries) {
    check(entry.size() <= k_limit);
    check(entry.empty() || text.find(entry) != std::string::npos);
  }

  const Scan pieces = scan(text, piece, 0);
  check(pieces.ok == whole.ok);
  check(pieces.entries == whole.entries);

  // A reader failing part way: the text is not taken as well formed, and
  // the elements before the last one handed over are the whole scan's
  // (the last may be a number the failure cut short).
  const int fail_at = 1 + static_cast<int>(data[0] % 5);
  const Scan failed = scan(text, piece, fail_at);
  if (failed.read_failed) {
    check(!failed.ok);
    check(failed.entries.size() <= whole.entries.size());
    if (!failed.entries.empty())
      check(std::equal(failed.entries.begin(), failed.entries.end() - 1, whole.entries.begin()));
  }
  return 0;
}
