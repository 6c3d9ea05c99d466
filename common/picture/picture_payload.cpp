#include "common/picture/picture_payload.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/text/text_helpers.h"

namespace picture_payload {
namespace {

constexpr std::size_t k_icon_header_bytes = 6;
constexpr std::size_t k_icon_entry_bytes = 16;
constexpr unsigned char k_png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// The signature, then the header chunk: its length (13), "IHDR", width,
// height, depth, colour type, compression, filter and interlace.
constexpr std::size_t k_png_head_bytes = 33;

uint16_t le16(std::string_view bytes, std::size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) |
                               static_cast<unsigned char>(bytes[at + 1]) << 8);
}

uint32_t le32(std::string_view bytes, std::size_t at) {
  return static_cast<uint32_t>(le16(bytes, at)) | static_cast<uint32_t>(le16(bytes, at + 2)) << 16;
}

uint16_t be16(std::string_view bytes, std::size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) << 8 |
                               static_cast<unsigned char>(bytes[at + 1]));
}

uint32_t be32(std::string_view bytes, std::size_t at) {
  return static_cast<uint32_t>(be16(bytes, at)) << 16 | be16(bytes, at + 2);
}

using bo::utils::printed;

uint64_t saturated_product(uint64_t a, uint64_t b) {
  if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
  return a * b;
}

// A refusal for going past a bound.
void refuse(Check* check, std::string why) {
  check->refusal = std::move(why);
  check->over_limit = true;
}

// Refuses a picture (or a picture inside one) of more pixels than allowed.
bool refuse_pixels(uint64_t width, uint64_t height, const Limits& limits, Check* check) {
  if (width * height <= limits.max_pixels) return false;
  refuse(check, printed("is %llux%llu, more than %s (%llu)", static_cast<unsigned long long>(width),
                        static_cast<unsigned long long>(height), limits.pixels_name.c_str(),
                        static_cast<unsigned long long>(limits.max_pixels)));
  return true;
}

// ----- inflation

// Inflates a zlib stream given in pieces, no further than a bound.
class Inflater {
 public:
  explicit Inflater(uint64_t most) : most_(most) { ok_ = inflateInit(&stream_) == Z_OK; }
  ~Inflater() {
    if (ok_) inflateEnd(&stream_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Inflates data on; false once the stream ended, failed or went past
  // the most.
  bool feed(std::string_view data) {
    if (!ok_ || ended_ || failed_ || too_far_) return false;
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream_.avail_in = static_cast<uInt>(data.size());
    while (stream_.avail_in > 0) {
      stream_.next_out = scratch_.data();
      stream_.avail_out = static_cast<uInt>(scratch_.size());
      const int status = inflate(&stream_, Z_NO_FLUSH);
      if (stream_.total_out > most_) {
        too_far_ = true;
        return false;
      }
      if (status == Z_STREAM_END) {
        ended_ = true;
        return false;
      }
      if (status != Z_OK && status != Z_BUF_ERROR) {
        failed_ = true;
        return false;
      }
      if (status == Z_BUF_ERROR && stream_.avail_out > 0) break;
    }
    return true;
  }
  bool too_far() const { return too_far_; }
  bool ended() const { return ended_; }
  uint64_t out_bytes() const { return stream_.total_out; }

 private:
  z_stream stream_{};
  uint64_t most_;
  bool ok_ = false;
  bool ended_ = false;
  bool failed_ = false;
  bool too_far_ = false;
  std::array<Bytef, 16384> scratch_{};
};

// ----- PNG

// The bytes a row of width pixels of bits each takes in the inflated data,
// its filter byte included.
uint64_t row_bytes(uint64_t width, uint64_t bits) { return (width * bits + 7) / 8 + 1; }

// What the image data of a PNG of that header inflate to; 0 for a header
// no decoder reads.
uint64_t inflated_bytes(uint32_t width, uint32_t height, int depth, int colour, int interlace) {
  int channels = 0;
  switch (colour) {
    case 0:
    case 3: channels = 1; break;
    case 2: channels = 3; break;
    case 4: channels = 2; break;
    case 6: channels = 4; break;
    default: return 0;
  }
  if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16) return 0;
  const uint64_t bits = static_cast<uint64_t>(channels) * depth;
  if (interlace == 0) return height * row_bytes(width, bits);
  // Adam7: seven passes, each a smaller picture of its own rows.
  static constexpr std::array<int, 7> first_row = {0, 0, 4, 0, 2, 0, 1};
  static constexpr std::array<int, 7> first_column = {0, 4, 0, 2, 0, 1, 0};
  static constexpr std::array<int, 7> row_step = {8, 8, 8, 4, 4, 2, 2};
  static constexpr std::array<int, 7> column_step = {8, 8, 4, 4, 2, 2, 1};
  uint64_t total = 0;
  for (std::size_t pass = 0; pass < 7; ++pass) {
    if (width <= static_cast<uint32_t>(first_column[pass]) ||
        height <= static_cast<uint32_t>(first_row[pass]))
      continue;
    const uint64_t columns =
        (width - first_column[pass] + column_step[pass] - 1) / column_step[pass];
    const uint64_t rows = (height - first_row[pass] + row_step[pass] - 1) / row_step[pass];
    total += rows * row_bytes(columns, bits);
  }
  return total;
}

// The bytes of data inflated, or more than most when they inflate past it
// (inflated only that far).
uint64_t inflated_size(std::string_view data, uint64_t most) {
  Inflater inflater(most);
  inflater.feed(data);
  return inflater.too_far() ? most + 1 : inflater.out_bytes();
}

// The zero-ended keyword at the start of a text or profile chunk's data,
// and what follows it; false when there is no end within 80 bytes.
bool after_keyword(std::string_view data, std::string_view* rest) {
  const std::size_t end = data.substr(0, 80).find('\0');
  if (end == std::string_view::npos) return false;
  *rest = data.substr(end + 1);
  return true;
}

// What a decoder keeps of a text or profile chunk: its inflated size when
// compressed (inflated no further than most), else its length.
uint64_t kept_bytes(std::string_view type, std::string_view data, uint64_t most) {
  std::string_view rest;
  if (type == "tEXt" || type == "eXIf") return data.size();
  if (!after_keyword(data, &rest)) return data.size();
  if (type == "zTXt" || type == "iCCP") {
    // The compression method, then the compressed text or profile.
    if (rest.empty()) return data.size();
    return data.size() + inflated_size(rest.substr(1), most);
  }
  // iTXt: the compression flag and method, the language, the translated
  // keyword, then the text.
  if (rest.size() < 2 || rest[0] == 0) return data.size();
  std::string_view text = rest.substr(2);
  for (int field = 0; field < 2; ++field) {
    const std::size_t end = text.find('\0');
    if (end == std::string_view::npos) return data.size();
    text = text.substr(end + 1);
  }
  return data.size() + inflated_size(text, most);
}

bool is_kept_beside(std::string_view type) {
  return type == "tEXt" || type == "zTXt" || type == "iTXt" || type == "iCCP" || type == "eXIf";
}

// Checks the PNG in bytes; beside counts what all the PNGs of one file
// carry beside their pixels.
void check_png(std::string_view bytes, const Limits& limits, uint64_t* beside, Check* check) {
  check->kind = Kind::png;
  uint32_t width = 0;
  uint32_t height = 0;
  if (!png_size(bytes, &width, &height) || width == 0 || height == 0 || width > INT32_MAX ||
      height > INT32_MAX) {
    check->refusal = "gives no size in its header";
    return;
  }
  check->width = width;
  check->height = height;
  check->pixels = static_cast<uint64_t>(width) * height;
  if (refuse_pixels(width, height, limits, check)) return;
  const uint64_t needed =
      inflated_bytes(width, height, static_cast<unsigned char>(bytes[24]),
                     static_cast<unsigned char>(bytes[25]), static_cast<unsigned char>(bytes[28]));
  // An encoder never writes more than the rows; a few bytes past them are
  // ignored by decoders and tolerated here.
  std::unique_ptr<Inflater> image;
  if (limits.inflate_image_data && needed != 0)
    image = std::make_unique<Inflater>(needed + needed / 16 + 65536);
  uint32_t chunks = 0;
  uint32_t frames = 0;
  bool ended = false;
  uint64_t at = sizeof(k_png_signature);
  while (at + 8 <= bytes.size()) {
    const uint32_t length = be32(bytes, at);
    const std::string_view type = bytes.substr(at + 4, 4);
    // A length past what a chunk may have, or past the bytes: the decoder
    // stops there.
    if (length > INT32_MAX || at + 12 + length > bytes.size()) break;
    const std::string_view data = bytes.substr(at + 8, length);
    at += 12 + static_cast<uint64_t>(length);
    if (type == "IEND") {
      ended = true;
      break;
    }
    if (type == "IDAT") {
      if (image) image->feed(data);
      if (image && image->too_far()) {
        refuse(check, "holds data that inflate to more than its pixels need");
        return;
      }
      continue;
    }
    if (++chunks > limits.max_chunks) {
      refuse(check, printed("holds more than %u chunks beside its image data", limits.max_chunks));
      return;
    }
    if (type == "fcTL" && ++frames > limits.max_frames) {
      refuse(check, printed("holds more than %u pictures", limits.max_frames));
      return;
    }
    if (!is_kept_beside(type)) continue;
    const uint64_t left = limits.max_beside_bytes - std::min(*beside, limits.max_beside_bytes);
    *beside += kept_bytes(type, data, left);
    if (*beside > limits.max_beside_bytes) {
      refuse(check, printed("holds texts or a colour profile of more than %llu bytes",
                            static_cast<unsigned long long>(limits.max_beside_bytes)));
      return;
    }
  }
  check->partial = !ended || (image && !image->ended() && image->out_bytes() < needed);
}

// ----- JPEG

bool is_frame_marker(unsigned char marker) {
  // SOF0..SOF15 but DHT (C4), JPG (C8) and DAC (CC).
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Where the entropy-coded data that start at at end: at the marker after
// them, or at the end of bytes.
std::size_t after_entropy_data(std::string_view bytes, std::size_t at) {
  while (at < bytes.size()) {
    const void* found = std::memchr(bytes.data() + at, 0xFF, bytes.size() - at);
    if (found == nullptr) return bytes.size();
    at = static_cast<const char*>(found) - bytes.data();
    if (at + 1 >= bytes.size()) return bytes.size();
    const auto next = static_cast<unsigned char>(bytes[at + 1]);
    // A stuffed zero or a restart marker belong to the data; a fill byte
    // comes before a marker.
    if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
      at += 2;
    } else if (next == 0xFF) {
      at += 1;
    } else {
      return at;
    }
  }
  return bytes.size();
}

void check_jpeg(std::string_view bytes, const Limits& limits, Check* check) {
  check->kind = Kind::jpeg;
  uint32_t scans = 0;
  uint32_t markers = 0;
  bool ended = false;
  bool framed = false;
  std::size_t at = 2;
  while (at < bytes.size()) {
    // Bytes between segments are skipped by decoders, as are fill bytes.
    const void* found = std::memchr(bytes.data() + at, 0xFF, bytes.size() - at);
    if (found == nullptr) break;
    at = static_cast<const char*>(found) - bytes.data();
    while (at < bytes.size() && static_cast<unsigned char>(bytes[at]) == 0xFF) ++at;
    if (at >= bytes.size()) break;
    const auto marker = static_cast<unsigned char>(bytes[at++]);
    if (marker == 0xD9) {
      ended = true;
      break;
    }
    // Markers without a segment.
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    // A second start: decoders give up there.
    if (marker == 0xD8) break;
    if (at + 2 > bytes.size()) break;
    const uint16_t length = be16(bytes, at);
    if (length < 2 || at + length > bytes.size()) break;
    if (++markers > limits.max_markers) {
      refuse(check, printed("holds more than %u markers", limits.max_markers));
      return;
    }
    const std::string_view segment = bytes.substr(at + 2, length - 2);
    at += length;
    if (is_frame_marker(marker) && !framed && segment.size() >= 5) {
      framed = true;
      check->height = be16(segment, 1);
      check->width = be16(segment, 3);
      check->pixels = static_cast<uint64_t>(check->width) * check->height;
      if (check->pixels == 0) {
        check->refusal = "gives no size in its header";
        return;
      }
      if (refuse_pixels(check->width, check->height, limits, check)) return;
    }
    if (marker != 0xDA) continue;
    if (++scans > limits.max_scans) {
      refuse(check, printed("holds more than %u scans", limits.max_scans));
      return;
    }
    if (saturated_product(scans, check->pixels) >
        saturated_product(limits.max_scan_passes, limits.max_pixels)) {
      refuse(check, printed("holds %u scans of %ux%u pixels, more than %u passes over %s (%llu)",
                            scans, check->width, check->height, limits.max_scan_passes,
                            limits.pixels_name.c_str(),
                            static_cast<unsigned long long>(limits.max_pixels)));
      return;
    }
    at = after_entropy_data(bytes, at);
  }
  if (!framed) {
    check->refusal = "gives no size in its header";
    return;
  }
  check->partial = !ended || scans == 0;
}

// ----- GIF

// Skips the sub-blocks at at (each its length, then its bytes, up to an
// empty one); false when the bytes end first.
bool skip_sub_blocks(std::string_view bytes, std::size_t* at) {
  while (*at < bytes.size()) {
    const auto length = static_cast<unsigned char>(bytes[(*at)++]);
    if (length == 0) return true;
    *at += length;
  }
  return false;
}

void check_gif(std::string_view bytes, const Limits& limits, Check* check) {
  check->kind = Kind::gif;
  if (bytes.size() < 13) {
    check->refusal = "gives no size in its header";
    return;
  }
  int64_t screen_width = le16(bytes, 6);
  int64_t screen_height = le16(bytes, 8);
  const auto flags = static_cast<unsigned char>(bytes[10]);
  std::size_t at = 13;
  if (flags & 0x80) at += 3u << ((flags & 7) + 1);
  uint32_t frames = 0;
  bool whole = true;
  while (at < bytes.size()) {
    const auto block = static_cast<unsigned char>(bytes[at++]);
    if (block == 0x3B) break;
    if (block == 0x21) {
      ++at;  // the extension's label
      whole = skip_sub_blocks(bytes, &at);
      if (!whole) break;
      continue;
    }
    if (block != 0x2C) break;
    if (at + 9 > bytes.size()) {
      whole = false;
      break;
    }
    const uint32_t left = le16(bytes, at);
    const uint32_t top = le16(bytes, at + 2);
    const uint32_t width = le16(bytes, at + 4);
    const uint32_t height = le16(bytes, at + 6);
    const auto image_flags = static_cast<unsigned char>(bytes[at + 8]);
    at += 9;
    if (image_flags & 0x80) at += 3u << ((image_flags & 7) + 1);
    ++at;  // the code size
    if (++frames > limits.max_frames) {
      refuse(check, printed("holds more than %u pictures", limits.max_frames));
      return;
    }
    if (frames == 1) {
      // As the decoder takes it: a screen far larger than the picture is
      // not believed, a missing one is the picture's extent.
      if (screen_width / 10 > std::max<int64_t>(width, 16384)) screen_width = 0;
      if (screen_height / 10 > std::max<int64_t>(height, 16384)) screen_height = 0;
      if (screen_width == 0) screen_width = left + width;
      if (screen_height == 0) screen_height = top + height;
      check->width = static_cast<uint32_t>(screen_width);
      check->height = static_cast<uint32_t>(screen_height);
      check->pixels = static_cast<uint64_t>(screen_width) * screen_height;
      if (check->pixels == 0) {
        check->refusal = "gives no size in its header";
        return;
      }
      if (refuse_pixels(check->width, check->height, limits, check)) return;
    }
    if (refuse_pixels(width, height, limits, check)) return;
    whole = skip_sub_blocks(bytes, &at);
    if (!whole) break;
  }
  if (frames == 0) {
    check->refusal = "holds no picture";
    return;
  }
  // Many writers leave the trailer out; a picture cut in its data is cut.
  check->partial = !whole;
}

// ----- BMP

void check_bmp(std::string_view bytes, const Limits& limits, Check* check) {
  check->kind = Kind::bmp;
  if (bytes.size() < 26) {
    check->refusal = "gives no size in its header";
    return;
  }
  const uint32_t header = le32(bytes, 14);
  int64_t width = 0;
  int64_t height = 0;
  uint32_t bits = 0;
  uint32_t compression = 0;
  if (header == 12) {
    width = le16(bytes, 18);
    height = le16(bytes, 20);
    bits = le16(bytes, 24);
  } else if (header >= 40 && bytes.size() >= 34) {
    width = static_cast<int32_t>(le32(bytes, 18));
    height = static_cast<int32_t>(le32(bytes, 22));
    bits = le16(bytes, 28);
    compression = le32(bytes, 30);
  }
  width = std::abs(width);
  height = std::abs(height);
  if (width == 0 || height == 0) {
    check->refusal = "gives no size in its header";
    return;
  }
  check->width = static_cast<uint32_t>(width);
  check->height = static_cast<uint32_t>(height);
  check->pixels = static_cast<uint64_t>(width) * height;
  if (refuse_pixels(check->width, check->height, limits, check)) return;
  // Rows of whole 32-bit words; only uncompressed rows have a length known
  // beforehand.
  if (compression == 0 || compression == 3) {
    const uint64_t row = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
    check->partial = le32(bytes, 10) + row * height > bytes.size();
  }
}

// ----- icons

void check_icon(std::string_view bytes, const Limits& limits, Check* check) {
  check->kind = Kind::icon;
  const uint16_t count = le16(bytes, 4);
  if (count > limits.max_icon_entries) {
    refuse(check, printed("holds %u pictures in its directory, more than %u", count,
                          limits.max_icon_entries));
    return;
  }
  std::vector<Icon_Entry> entries;
  if (!read_icon_directory(bytes, &entries)) {
    check->refusal = "gives no size in its header";
    return;
  }
  uint64_t beside = 0;
  uint64_t largest = 0;
  for (const Icon_Entry& entry : entries) {
    const std::string_view picture = icon_entry_bytes(bytes, entry);
    if (picture.size() < entry.length) check->partial = true;
    uint64_t width = static_cast<uint64_t>(entry.width);
    uint64_t height = static_cast<uint64_t>(entry.height);
    if (is_png(picture)) {
      // The decoder decodes a PNG inside at its own size.
      Check inside;
      check_png(picture, limits, &beside, &inside);
      if (inside.width != 0) {
        width = inside.width;
        height = inside.height;
      }
      if (!inside.refusal.empty()) {
        check->width = static_cast<uint32_t>(width);
        check->height = static_cast<uint32_t>(height);
        check->refusal = inside.refusal;
        check->over_limit = inside.over_limit;
        return;
      }
      check->partial = check->partial || inside.partial;
    }
    check->pixels += width * height;
    if (width * height > largest || check->width == 0) {
      largest = width * height;
      check->width = static_cast<uint32_t>(width);
      check->height = static_cast<uint32_t>(height);
    }
  }
}

// A BMP's signature and a header size of one of its versions: other files
// begin with "BM" too.
bool is_bmp(std::string_view bytes) {
  if (bytes.size() < 18 || bytes.substr(0, 2) != "BM") return false;
  const uint32_t header = le32(bytes, 14);
  return header == 12 || header == 40 || header == 52 || header == 56 || header == 64 ||
         header == 108 || header == 124;
}

// An icon or cursor directory whose first entry reads as one: other files
// (a movie whose first box is 256 bytes long) begin as a directory does.
bool is_icon(std::string_view bytes) {
  if (bytes.size() < k_icon_header_bytes + k_icon_entry_bytes || le16(bytes, 0) != 0) return false;
  const uint16_t type = le16(bytes, 2);
  if ((type != 1 && type != 2) || le16(bytes, 4) == 0) return false;
  const std::size_t entry = k_icon_header_bytes;
  if (bytes[entry + 3] != 0) return false;
  // A cursor's entry holds its hot spot where an icon's holds its planes
  // and depth.
  return type == 2 || (le16(bytes, entry + 4) <= 1 && le16(bytes, entry + 6) <= 32);
}

// Closes a mapping when it goes.
struct Mapping {
  void* address = MAP_FAILED;
  std::size_t length = 0;
  ~Mapping() {
    if (address != MAP_FAILED) ::munmap(address, length);
  }
};

}  // namespace

Check check_picture(std::string_view bytes, const Limits& limits) {
  Check check;
  if (is_png(bytes)) {
    uint64_t beside = 0;
    check_png(bytes, limits, &beside, &check);
  } else if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
             static_cast<unsigned char>(bytes[1]) == 0xD8 &&
             static_cast<unsigned char>(bytes[2]) == 0xFF) {
    check_jpeg(bytes, limits, &check);
  } else if (bytes.substr(0, 6) == "GIF87a" || bytes.substr(0, 6) == "GIF89a") {
    check_gif(bytes, limits, &check);
  } else if (is_bmp(bytes)) {
    check_bmp(bytes, limits, &check);
  } else if (is_icon(bytes)) {
    check_icon(bytes, limits, &check);
  }
  return check;
}

const char* kind_format(Kind kind) {
  switch (kind) {
    case Kind::png: return "png";
    case Kind::jpeg: return "jpeg";
    case Kind::gif: return "gif";
    case Kind::bmp: return "bmp";
    case Kind::icon: return "ico";
    case Kind::unknown: break;
  }
  return "";
}

bool check_picture_file(const std::string& path, const Limits& limits, Check* check) {
  // Not opened blocking: a pipe named as a picture gives nothing.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  Mapping mapping;
  if (regular && st.st_size > 0) {
    mapping.length = static_cast<std::size_t>(st.st_size);
    mapping.address = ::mmap(nullptr, mapping.length, PROT_READ, MAP_PRIVATE, fd, 0);
  }
  ::close(fd);
  if (!regular) return false;
  if (st.st_size == 0) {
    *check = Check();
    return true;
  }
  if (mapping.address == MAP_FAILED) return false;
  *check = check_picture(
      std::string_view(static_cast<const char*>(mapping.address), mapping.length), limits);
  return true;
}

std::size_t icon_directory_bytes(uint16_t count) {
  return k_icon_header_bytes + k_icon_entry_bytes * count;
}

bool read_icon_directory(std::string_view bytes, std::vector<Icon_Entry>* entries) {
  entries->clear();
  if (bytes.size() < k_icon_header_bytes) return false;
  const uint16_t type = le16(bytes, 2);
  const uint16_t count = le16(bytes, 4);
  if (le16(bytes, 0) != 0 || (type != 1 && type != 2) || count == 0 ||
      bytes.size() < icon_directory_bytes(count))
    return false;
  entries->reserve(count);
  for (uint16_t i = 0; i < count; ++i) {
    const std::size_t at = k_icon_header_bytes + k_icon_entry_bytes * i;
    Icon_Entry entry;
    entry.width = static_cast<unsigned char>(bytes[at]);
    entry.height = static_cast<unsigned char>(bytes[at + 1]);
    if (entry.width == 0) entry.width = 256;
    if (entry.height == 0) entry.height = 256;
    entry.length = le32(bytes, at + 8);
    entry.offset = le32(bytes, at + 12);
    entries->push_back(entry);
  }
  return true;
}

std::string_view icon_entry_bytes(std::string_view file, const Icon_Entry& entry) {
  if (entry.offset >= file.size()) return std::string_view();
  return file.substr(entry.offset, entry.length);
}

bool is_png(std::string_view bytes) {
  return bytes.size() >= sizeof(k_png_signature) &&
         std::memcmp(bytes.data(), k_png_signature, sizeof(k_png_signature)) == 0;
}

bool png_size(std::string_view bytes, uint32_t* width, uint32_t* height) {
  if (bytes.size() < k_png_head_bytes || !is_png(bytes) || be32(bytes, 8) != 13 ||
      bytes.substr(12, 4) != "IHDR")
    return false;
  *width = be32(bytes, 16);
  *height = be32(bytes, 20);
  return true;
}

}  // namespace picture_payload
