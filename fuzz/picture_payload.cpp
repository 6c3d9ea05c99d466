// Feeds arbitrary bytes to the readers of an outside picture's bytes: the
// icon directory and each entry's picture, a PNG's header and the inflation
// of its image data. Every entry's picture must lie inside the bytes, and
// the inflation must end within the picture's own bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "common/picture/picture_payload.h"

namespace {

void read_png(std::string_view bytes) {
  uint32_t width = 0;
  uint32_t height = 0;
  const bool sized = picture_payload::png_size(bytes, &width, &height);
  if (picture_payload::png_inflates_too_far(bytes) && !sized) std::abort();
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
      read_png(picture);
    }
  }
  read_png(bytes);
  return 0;
}
