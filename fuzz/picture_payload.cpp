// Feeds arbitrary bytes to the check of an outside picture's bytes (every
// kind it reads: PNG chunks and their inflation, JPEG markers and scans,
// GIF blocks, BMP headers, icon directories and the PNGs inside them),
// under tight limits and loose ones, and to the icon directory reader. A
// size given must be one the bytes hold, and every entry's picture must
// lie inside the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "common/picture/picture_payload.h"

namespace {

void check(std::string_view bytes, const picture_payload::Limits& limits) {
  const picture_payload::Check checked = picture_payload::check_picture(bytes, limits);
  if (checked.kind == picture_payload::Kind::unknown &&
      (!checked.refusal.empty() || checked.width != 0 || checked.partial))
    std::abort();
  if (checked.over_limit && checked.refusal.empty()) std::abort();
  if (checked.refusal.empty() && checked.kind != picture_payload::Kind::unknown &&
      (checked.width == 0 || checked.height == 0))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<picture_payload::Icon_Entry> entries;
  if (picture_payload::read_icon_directory(bytes, &entries)) {
    if (entries.empty() ||
        bytes.size() < picture_payload::icon_directory_bytes(static_cast<uint16_t>(entries.size())))
      std::abort();
    for (const picture_payload::Icon_Entry& entry : entries) {
      if (entry.width < 1 || entry.width > 256 || entry.height < 1 || entry.height > 256)
        std::abort();
      const std::string_view picture = picture_payload::icon_entry_bytes(bytes, entry);
      if (!picture.empty() &&
          (picture.data() < bytes.data() || picture.data() + picture.size() > bytes.data() + size))
        std::abort();
    }
  }
  check(bytes, picture_payload::Limits());
  picture_payload::Limits tight;
  tight.max_pixels = 4096;
  tight.max_beside_bytes = 1024;
  tight.max_chunks = 4;
  tight.max_scans = 3;
  tight.max_markers = 8;
  tight.max_scan_passes = 2;
  tight.max_frames = 2;
  tight.max_icon_entries = 2;
  tight.inflate_image_data = false;
  check(bytes, tight);
  return 0;
}
