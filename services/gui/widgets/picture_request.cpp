/*
 * Packs a decode request into bytes and unpacks it with bounds checks. Both directions rest on one
 * pair of helpers that move little-endian numbers of a given width, so the widths and order in the
 * writer and reader must match.
 */
#include "services/gui/widgets/picture_request.h"

namespace {

constexpr std::string_view k_mark = "aro-picture-request\n";

void put(QByteArray* out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->append(static_cast<char>(value >> (8 * i)));
}

bool take(std::string_view* left, int bytes, uint64_t* value) {
  if (left->size() < static_cast<std::size_t>(bytes)) return false;
  *value = 0;
  for (int i = bytes; i-- > 0;) *value = *value << 8 | static_cast<unsigned char>((*left)[i]);
  left->remove_prefix(static_cast<std::size_t>(bytes));
  return true;
}

}  // namespace

QByteArray writePictureRequest(const Picture_Request& request) {
  QByteArray out(k_mark.data(), static_cast<int>(k_mark.size()));
  put(&out, request.box_width, 4);
  put(&out, request.box_height, 4);
  put(&out, request.max_pixels, 8);
  put(&out, request.max_bytes, 8);
  put(&out, request.cpu_ms, 4);
  // The path goes last and carries no length of its own, so nothing can be added after it.
  out.append(request.path.data(), static_cast<int>(request.path.size()));
  return out;
}

bool readPictureRequest(std::string_view body, Picture_Request* request) {
  if (body.substr(0, k_mark.size()) != k_mark) return false;
  std::string_view left = body.substr(k_mark.size());
  uint64_t box_width = 0;
  uint64_t box_height = 0;
  uint64_t max_pixels = 0;
  uint64_t max_bytes = 0;
  uint64_t cpu_ms = 0;
  if (!take(&left, 4, &box_width) || !take(&left, 4, &box_height) || !take(&left, 8, &max_pixels) ||
      !take(&left, 8, &max_bytes) || !take(&left, 4, &cpu_ms))
    return false;
  // A box side of 0 passes, while zero pixels or zero processor time is refused.
  if (box_width > 65535 || box_height > 65535 || max_pixels == 0 || max_pixels > (1ULL << 40) ||
      max_bytes > (1ULL << 50) || cpu_ms == 0 || cpu_ms > 3600000)
    return false;
  // System calls end a name at its first zero byte, so a name holding one would point to a
  // different file.
  if (left.empty() || left.size() > k_picture_request_most_path_bytes ||
      left.find('\0') != std::string_view::npos)
    return false;
  // Filled apart from the caller's request, which stays untouched on every false.
  Picture_Request read;
  read.path = std::string(left);
  read.box_width = static_cast<uint32_t>(box_width);
  read.box_height = static_cast<uint32_t>(box_height);
  read.max_pixels = max_pixels;
  read.max_bytes = max_bytes;
  read.cpu_ms = static_cast<uint32_t>(cpu_ms);
  *request = std::move(read);
  return true;
}
