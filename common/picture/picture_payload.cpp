#include "common/picture/picture_payload.h"

#include <zlib.h>

#include <array>
#include <cstring>

namespace picture_payload {
namespace {

constexpr std::size_t k_icon_header_bytes = 6;
constexpr std::size_t k_icon_entry_bytes = 16;
constexpr unsigned char k_png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

uint16_t le16(std::string_view bytes, std::size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) |
                               static_cast<unsigned char>(bytes[at + 1]) << 8);
}

uint32_t le32(std::string_view bytes, std::size_t at) {
  return static_cast<uint32_t>(le16(bytes, at)) | static_cast<uint32_t>(le16(bytes, at + 2)) << 16;
}

uint32_t be32(std::string_view bytes, std::size_t at) {
  uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i)
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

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
    if (!ok_ || ended_) return false;
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream_.avail_in = static_cast<uInt>(data.size());
    while (stream_.avail_in > 0) {
      stream_.next_out = scratch_.data();
      stream_.avail_out = static_cast<uInt>(scratch_.size());
      const int status = inflate(&stream_, Z_NO_FLUSH);
      if (stream_.total_out > most_) {
        too_far_ = true;
        ended_ = true;
      } else if (status == Z_STREAM_END || (status != Z_OK && status != Z_BUF_ERROR)) {
        ended_ = true;
      } else if (status == Z_BUF_ERROR && stream_.avail_out > 0) {
        break;
      }
      if (ended_) return false;
    }
    return true;
  }
  bool too_far() const { return too_far_; }

 private:
  z_stream stream_{};
  uint64_t most_;
  bool ok_ = false;
  bool ended_ = false;
  bool too_far_ = false;
  std::array<Bytef, 65536> scratch_{};
};

}  // namespace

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
  // The signature, then the header chunk: its length (13), "IHDR", width
  // and height.
  if (bytes.size() < k_png_head_bytes || !is_png(bytes) || be32(bytes, 8) != 13 ||
      bytes.substr(12, 4) != "IHDR")
    return false;
  *width = be32(bytes, 16);
  *height = be32(bytes, 20);
  return true;
}

bool png_inflates_too_far(std::string_view bytes) {
  uint32_t width = 0;
  uint32_t height = 0;
  if (!png_size(bytes, &width, &height)) return false;
  const uint64_t needed =
      inflated_bytes(width, height, static_cast<unsigned char>(bytes[24]),
                     static_cast<unsigned char>(bytes[25]), static_cast<unsigned char>(bytes[28]));
  if (needed == 0) return false;
  // An encoder never writes more than the rows; a few bytes past them are
  // ignored by decoders and tolerated here.
  Inflater inflater(needed + needed / 16 + 65536);
  uint64_t at = sizeof(k_png_signature);
  while (at + 8 <= bytes.size()) {
    const uint32_t length = be32(bytes, at);
    const std::string_view type = bytes.substr(at + 4, 4);
    const std::string_view data = bytes.substr(at + 8, length);
    if (type == "IEND") break;
    if (type == "IDAT" && !inflater.feed(data)) break;
    at += 12 + static_cast<uint64_t>(length);
  }
  return inflater.too_far();
}

}  // namespace picture_payload
