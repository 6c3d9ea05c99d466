#include "services/gui/picture_decoder/outside_picture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include <QBuffer>
#include <QImageReader>

#include "common/picture/picture_payload.h"
#include "common/text/text_helpers.h"
#include "services/gui/picture_decoder/fitted_picture.h"

namespace {

using bo::utils::printed;

// The file's bytes, at most most of them; false when it cannot be read or
// is no file (a pipe named as a picture is never waited on). *larger says
// that it holds more than most.
bool readFile(const char* path, qint64 most, QByteArray* bytes, qint64* size) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  *size = st.st_size;
  if (st.st_size > most) {
    ::close(fd);
    return true;
  }
  bytes->resize(static_cast<int>(st.st_size));
  qint64 got = 0;
  while (got < st.st_size) {
    const ssize_t n = ::read(fd, bytes->data() + got, static_cast<std::size_t>(st.st_size - got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += n;
  }
  ::close(fd);
  bytes->resize(static_cast<int>(got));
  return true;
}

}  // namespace

qint64 mostPictureBytes(qint64 pixels) { return pixels * 8 + 1048576; }

Picture_Answer decodeOutsidePicture(const char* path, const QSize& box,
                                    const Outside_Picture_Limits& limits) {
  Picture_Answer answer;
  QByteArray bytes;
  qint64 size = 0;
  // No picture this program decodes takes more: a larger file is not read.
  const qint64 most_bytes = mostPictureBytes(limits.max_pixels);
  if (!readFile(path, most_bytes, &bytes, &size)) {
    answer.reason = "cannot be read";
    return answer;
  }
  if (size > most_bytes) {
    answer.status = Picture_Answer::Refused;
    answer.reason =
        printed("takes %lld bytes, more than a picture of logo_max_pixels (%lld) needs",
                static_cast<long long>(size), static_cast<long long>(limits.max_pixels));
    return answer;
  }

  picture_payload::Limits bounds;
  bounds.max_pixels = static_cast<uint64_t>(limits.max_pixels);
  const picture_payload::Check check = picture_payload::check_picture(
      std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), bounds);
  if (check.kind == picture_payload::Kind::unknown) {
    answer.reason = "is not a PNG, JPEG, GIF, BMP or icon picture";
    return answer;
  }
  if (check.width != 0 && check.height != 0)
    answer.size = QSize(static_cast<int>(check.width), static_cast<int>(check.height));
  answer.partial = check.partial;
  if (!check.refusal.empty()) {
    answer.status = Picture_Answer::Refused;
    answer.reason = check.refusal;
    return answer;
  }
  if (bytes.size() > mostPictureBytes(static_cast<qint64>(check.pixels))) {
    answer.status = Picture_Answer::Refused;
    answer.reason =
        printed("takes %lld bytes, more than a picture of %lld pixels needs",
                static_cast<long long>(bytes.size()), static_cast<long long>(check.pixels));
    return answer;
  }

  // Decoded by the decoder of the kind read, never another that the
  // content might suit.
  const char* format = picture_payload::kind_format(check.kind);
  QBuffer device(&bytes);
  device.open(QIODevice::ReadOnly);
  QImageReader decoder(&device, format);
  decoder.setAutoDetectImageFormat(false);
  const QSize whole = answer.size;
  const bool boxed = box.isValid() && !box.isEmpty();
  const QSize fitted = boxed && (whole.width() > box.width() || whole.height() > box.height())
                           ? whole.scaled(box, Qt::KeepAspectRatio)
                           : whole;
  // A JPEG's decoder decodes straight to a fraction of its size; any other
  // is decoded whole and averaged down here (Qt would do it on its threads,
  // and an icon's decoder scales from the directory's size, not the
  // picture's).
  if (fitted != whole && check.kind == picture_payload::Kind::jpeg) decoder.setScaledSize(fitted);
  QImage image = decoder.read();
  if (image.isNull()) {
    // What the decoded picture takes at the most (four 16-bit channels a
    // pixel); a decoder whose allocation fails says no more than that it
    // failed.
    if (static_cast<qint64>(check.pixels) * 8 > limits.max_memory_bytes) {
      answer.status = Picture_Answer::Refused;
      answer.reason = printed("needs more than the decoder's %lld bytes of memory",
                              static_cast<long long>(limits.max_memory_bytes));
      return answer;
    }
    answer.reason = decoder.errorString().toStdString();
    return answer;
  }
  if (boxed && (image.width() > box.width() || image.height() > box.height())) {
    answer.image = fittedPicture(image, image.size().scaled(box, Qt::KeepAspectRatio));
  } else {
    answer.image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                                 : QImage::Format_RGB32);
  }
  if (answer.image.isNull()) {
    answer.status = Picture_Answer::Refused;
    answer.reason = printed("needs more than the decoder's %lld bytes of memory",
                            static_cast<long long>(limits.max_memory_bytes));
    return answer;
  }
  answer.status = Picture_Answer::Decoded;
  return answer;
}
