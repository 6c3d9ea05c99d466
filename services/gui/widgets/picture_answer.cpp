/*
 * Turns a decoded picture's answer into bytes and back, for two processes that share no memory.
 * The writer puts out the mark and a fixed run of 32-bit numbers with the reason, then adds the
 * pixel rows only when the status is Decoded. The reader takes the same fields in the same order
 * and checks each against its bounds, so a change to one side needs the same change to the other.
 */
#include "services/gui/widgets/picture_answer.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::string_view k_mark = "aro-picture\n";
constexpr std::size_t k_reason_most_bytes = 4096;

void put32(QByteArray* out, uint32_t value) {
  // Shifting the value out gives the same bytes whatever the machine's own byte order.
  const char bytes[4] = {static_cast<char>(value), static_cast<char>(value >> 8),
                         static_cast<char>(value >> 16), static_cast<char>(value >> 24)};
  out->append(bytes, 4);
}

// Reads numbers and bytes from the front of what is left.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : left_(bytes) {}
  bool take32(uint32_t* value) {
    if (left_.size() < 4) return false;
    *value = 0;
    // Runs from the highest byte down: 2C 01 00 00 gives 0x012C, 300. Without the unsigned char
    // cast a byte of 0x80 or more could be sign-extended and overwrite the higher bits.
    for (int i = 3; i >= 0; --i) *value = *value << 8 | static_cast<unsigned char>(left_[i]);
    left_.remove_prefix(4);
    return true;
  }
  // The view handed out points into the body, so it is valid only as long as the body's bytes are.
  bool take(std::size_t count, std::string_view* bytes) {
    if (left_.size() < count) return false;
    *bytes = left_.substr(0, count);
    left_.remove_prefix(count);
    return true;
  }
  bool done() const { return left_.empty(); }

 private:
  std::string_view left_;
};

}  // namespace

QByteArray writePictureAnswer(const Picture_Answer& answer) {
  QByteArray out(k_mark.data(), static_cast<int>(k_mark.size()));
  put32(&out, answer.status);
  put32(&out, answer.partial ? 1 : 0);
  put32(&out, answer.spent ? 1 : 0);
  // An unknown size is -1 by -1 in Qt; it travels as 0 by 0 and the reader turns that back into an
  // invalid size.
  put32(&out, static_cast<uint32_t>(std::max(answer.size.width(), 0)));
  put32(&out, static_cast<uint32_t>(std::max(answer.size.height(), 0)));
  // Cut to the reader's limit, since a longer reason would make it refuse the whole answer.
  const std::string reason = answer.reason.substr(0, k_reason_most_bytes);
  put32(&out, static_cast<uint32_t>(reason.size()));
  out.append(reason.data(), static_cast<int>(reason.size()));
  if (answer.status != Picture_Answer::Decoded) return out;
  const QImage& image = answer.image;
  put32(&out, static_cast<uint32_t>(image.width()));
  put32(&out, static_cast<uint32_t>(image.height()));
  put32(&out, static_cast<uint32_t>(image.format()));
  for (int y = 0; y < image.height(); ++y)
    out.append(reinterpret_cast<const char*>(image.constScanLine(y)), image.width() * 4);
  return out;
}

// For 100 pixels: 12 + 36 + 4096 + 400 = 4544 bytes.
std::size_t mostPictureAnswerBytes(qint64 most_pixels) {
  // The mark, nine numbers and the reason, then the rows.
  return k_mark.size() + 9 * 4 + k_reason_most_bytes + static_cast<std::size_t>(most_pixels) * 4;
}

bool readPictureAnswer(std::string_view body, qint64 most_pixels, const QSize& box,
                       Picture_Answer* answer) {
  if (body.substr(0, k_mark.size()) != k_mark) return false;
  Reader reader(body.substr(k_mark.size()));
  uint32_t status = 0;
  uint32_t partial = 0;
  uint32_t spent = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t reason_bytes = 0;
  std::string_view reason;
  if (!reader.take32(&status) || status > Picture_Answer::Unreadable || !reader.take32(&partial) ||
      partial > 1 || !reader.take32(&spent) || spent > 1 || !reader.take32(&width) ||
      !reader.take32(&height) || width > INT32_MAX || height > INT32_MAX ||
      !reader.take32(&reason_bytes) || reason_bytes > k_reason_most_bytes ||
      !reader.take(reason_bytes, &reason))
    return false;
  Picture_Answer read;
  read.status = static_cast<Picture_Answer::Status>(status);
  read.partial = partial != 0;
  read.spent = spent != 0;
  if (width != 0 && height != 0)
    read.size = QSize(static_cast<int>(width), static_cast<int>(height));
  read.reason = std::string(reason);
  if (read.status == Picture_Answer::Decoded) {
    uint32_t image_width = 0;
    uint32_t image_height = 0;
    uint32_t format = 0;
    if (!reader.take32(&image_width) || !reader.take32(&image_height) || !reader.take32(&format))
      return false;
    // The sides are capped first, so their product fits easily in 64 bits, and all this is settled
    // before any image memory is asked for.
    if (image_width == 0 || image_height == 0 || image_width > 65535 || image_height > 65535 ||
        static_cast<qint64>(image_width) * image_height > most_pixels ||
        (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32))
      return false;
    if (box.isValid() && !box.isEmpty() &&
        (static_cast<int>(image_width) > box.width() ||
         static_cast<int>(image_height) > box.height()))
      return false;
    std::string_view pixels;
    const std::size_t row = static_cast<std::size_t>(image_width) * 4;
    // Taking the rows before making the image means a short body costs no allocation.
    if (!reader.take(row * image_height, &pixels)) return false;
    QImage image(static_cast<int>(image_width), static_cast<int>(image_height),
                 static_cast<QImage::Format>(format));
    if (image.isNull()) return false;
    // Copied line by line into memory the image owns, so the picture outlives the body.
    for (uint32_t y = 0; y < image_height; ++y)
      std::memcpy(image.scanLine(static_cast<int>(y)), pixels.data() + row * y, row);
    read.image = image;
  }
  // Leftover bytes mean the two sides disagree on the layout. The caller's answer is assigned only
  // after this check, so a refusal leaves it as it was.
  if (!reader.done()) return false;
  *answer = std::move(read);
  return true;
}
