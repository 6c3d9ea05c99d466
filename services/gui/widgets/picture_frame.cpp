/*
 * Puts a length before a body, and rebuilds such a frame from pieces of any size. The reader
 * gathers the four length bytes first, checks the length against its limit, then gathers the body;
 * a caller reads at most wanted() bytes and hands them to take() until whole() holds.
 */
#include "services/gui/widgets/picture_frame.h"

#include <algorithm>

namespace {

constexpr std::size_t k_head_bytes = 4;

}  // namespace

QByteArray framedPicture(const QByteArray& body) {
  const auto length = static_cast<uint32_t>(body.size());
  QByteArray out;
  out.reserve(static_cast<int>(k_head_bytes) + body.size());
  for (std::size_t i = 0; i < k_head_bytes; ++i) out.append(static_cast<char>(length >> (8 * i)));
  out.append(body);
  return out;
}

std::size_t Picture_Frame_Reader::wanted() const {
  if (too_long_) return 0;
  if (!length_known_) return k_head_bytes - head_.size();
  return length_ - body_.size();
}

bool Picture_Frame_Reader::take(std::string_view bytes) {
  // Bytes past wanted() are dropped, not kept: a first call with 10 bytes uses 4 and loses 6.
  bytes = bytes.substr(0, wanted());
  if (!length_known_) {
    const std::size_t head = std::min(bytes.size(), k_head_bytes - head_.size());
    head_.append(bytes.substr(0, head));
    bytes.remove_prefix(head);
    if (head_.size() < k_head_bytes) return true;
    uint32_t length = 0;
    for (std::size_t i = k_head_bytes; i-- > 0;)
      length = length << 8 | static_cast<unsigned char>(head_[i]);
    if (length > most_bytes_) {
      too_long_ = true;
      return false;
    }
    length_known_ = true;
    length_ = length;
    // Reserved as it comes, never more than has come: the length is the
    // other side's word.
    body_.reserve(std::min<std::size_t>(length_, 1 << 20));
  }
  body_.append(bytes.substr(0, length_ - body_.size()));
  return true;
}
