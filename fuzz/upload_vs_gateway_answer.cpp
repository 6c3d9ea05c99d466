// Feeds arbitrary bytes to the upload gateway's answer reader in pieces of
// varying size and parses any body as a slice reply. The reader must stay
// within its limits, and a usable slice, and the bytes a usable answer says
// the gateway holds, must lie inside the file.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "common/net/deadline_socket.h"
#include "services/upload_vs/transfer/gateway_answer.h"

using bo::net::Http_Answer_Reader;
using bo::svc::upload::Slice_Assignment;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::size_t piece = data[0] % 64 + 1;
  const int64_t file_bytes = static_cast<int64_t>(data[1]) << 16;
  data += 2;
  size -= 2;
  Http_Answer_Reader reader;
  for (std::size_t at = 0; at < size && reader.status() == Http_Answer_Reader::NEED_MORE;
       at += piece) {
    reader.feed(reinterpret_cast<const char*>(data) + at, std::min(piece, size - at));
  }
  if (reader.body().size() > Http_Answer_Reader::MAX_BODY_BYTES) std::abort();
  // The body as it came, and the whole input as a body too.
  for (const std::string& body :
       {reader.body(), std::string(reinterpret_cast<const char*>(data), size)}) {
    Slice_Assignment a;
    std::string detail;
    int64_t transferred = -1;
    if (bo::svc::upload::parse_slice_reply(body, file_bytes, a, &detail, &transferred) !=
        bo::svc::upload::Slice_Reply::usable) {
      continue;
    }
    if (a.length > 0 && (static_cast<int64_t>(a.offset) >= file_bytes ||
                         a.length > Slice_Assignment::MAX_SLICE_BYTES)) {
      std::abort();
    }
    if (static_cast<int64_t>(a.transferred) > std::max<int64_t>(file_bytes, 0)) std::abort();
  }
  return 0;
}
