#pragma once
// What the bytes of a picture from outside hold, read before a decoder sees
// them, in plain C++ so that any thread may ask:
// - the entries of an icon (or cursor) directory: a decoder gives the
//   directory's size for an icon, but decodes a PNG inside it at the PNG's
//   own size, however large;
// - a PNG's size from its header, and whether its image data inflate to
//   more than its pixels need: a small picture whose data inflate without
//   end holds a decoder for seconds.

#include <cstdint>
#include <string_view>
#include <vector>

namespace picture_payload {

struct Icon_Entry {
  // As the directory says (0 there is 256).
  int width = 0;
  int height = 0;
  // Where the entry's picture lies in the file, as the directory says.
  uint32_t offset = 0;
  uint32_t length = 0;
};

// The bytes an icon directory of count entries takes, header included.
std::size_t icon_directory_bytes(uint16_t count);

// The entries of the icon or cursor directory at the start of bytes (at
// least its header and every entry); false when bytes hold none.
bool read_icon_directory(std::string_view bytes, std::vector<Icon_Entry>* entries);

// The entry's picture within file (clipped to it; empty when it lies
// outside).
std::string_view icon_entry_bytes(std::string_view file, const Icon_Entry& entry);

// Whether bytes begin with the PNG signature.
bool is_png(std::string_view bytes);

// The bytes of a PNG's start that hold its signature and header.
constexpr std::size_t k_png_head_bytes = 33;

// The size a PNG's header gives; false when bytes do not begin with a PNG
// signature and header.
bool png_size(std::string_view bytes, uint32_t* width, uint32_t* height);

// Whether the image data of the PNG in bytes inflate to more than its
// pixels need (with a little slack). They are inflated only that far, so
// the check costs no more than decoding the picture would; data that do
// not inflate at all are left to the decoder to refuse.
bool png_inflates_too_far(std::string_view bytes);

}  // namespace picture_payload
