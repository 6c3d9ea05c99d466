#pragma once
// What the bytes of a picture from outside hold, read before any decoder
// sees them, in plain C++ so that any thread or process may ask. A decoder
// expands or walks more than the picture's size says: a PNG's texts and
// colour profile are inflated whole (also when only the size is asked for),
// a progressive JPEG is worked over once per scan, an animation once per
// picture, an icon's directory once per entry, and an icon's decoder
// decodes a PNG inside it at the PNG's own size, whatever the directory
// says. check_picture() reads all of that from the headers and chunk
// lengths, inflating only what it must to learn how far data inflate (and
// no further than its bound), and says why a picture may not be decoded.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace picture_payload {

enum class Kind { unknown, png, jpeg, gif, bmp, icon };

// What a picture may hold to be decoded.
struct Limits {
  // Largest picture (width times height): the picture's own and, in an
  // icon or an animation, each one inside it.
  uint64_t max_pixels = 4194304;
  // The setting that sets max_pixels, named in a refusal.
  std::string pixels_name = "logo_max_pixels";
  // Inflated bytes of all that a PNG carries beside its pixels (texts, a
  // colour profile), in all the PNGs of an icon together.
  uint64_t max_beside_bytes = 1048576;
  // A PNG's chunks other than image data.
  uint32_t max_chunks = 4096;
  // A JPEG's scans, and its segments (tables, texts, scans...).
  uint32_t max_scans = 500;
  uint32_t max_markers = 2048;
  // A JPEG's scans times its pixels, over max_pixels: the work of a
  // progressive decode goes over the whole picture once per scan.
  uint32_t max_scan_passes = 64;
  // Pictures of an animation (GIF, animated PNG).
  uint32_t max_frames = 1000;
  // Entries of an icon's directory.
  uint32_t max_icon_entries = 256;
  // Whether a PNG's image data are inflated, to learn whether they inflate
  // to more than its pixels need or to less (a picture cut short). Without
  // it, only the end of its chunks tells a cut.
  bool inflate_image_data = true;
};

struct Check {
  Kind kind = Kind::unknown;
  // The size the decoder makes, from the headers: the picture's own, or
  // in an icon the largest inside it. 0 when none is given.
  uint32_t width = 0;
  uint32_t height = 0;
  // Pixels of every picture inside (an icon holds several).
  uint64_t pixels = 0;
  // The data end or break off before the picture does: a decoder shows
  // only a part of it, or nothing.
  bool partial = false;
  // Why the picture may not be decoded ("is 9000x9000, more than ...");
  // empty when it may.
  std::string refusal;
  // The refusal is for going past one of the limits (not for headers no
  // decoder reads).
  bool over_limit = false;
};

// Reads what a decoder of bytes would expand or walk. A kind that is not
// read here comes back unknown, with no refusal.
Check check_picture(std::string_view bytes, const Limits& limits);

// The kind's name as a decoder knows it ("png", "jpeg", "gif", "bmp",
// "ico"); empty for unknown.
const char* kind_format(Kind kind);

// check_picture over the file at path, mapped rather than read. False
// when the file cannot be read (check untouched).
bool check_picture_file(const std::string& path, const Limits& limits, Check* check);

// The lower layers, for the fuzz target and the tests.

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

// The size a PNG's header gives; false when bytes do not begin with a PNG
// signature and header.
bool png_size(std::string_view bytes, uint32_t* width, uint32_t* height);

}  // namespace picture_payload
