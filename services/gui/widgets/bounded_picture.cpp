#include "services/gui/widgets/bounded_picture.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "common/config/settings_catalogue.h"
#include "common/log/log_manager.h"
#include "common/picture/picture_payload.h"

namespace {

using Bytes_At = std::function<std::string(qint64 offset, qint64 length)>;

qint64 mostPixels() {
  return bo::config::setting_int(bo::config::settings::logo_max_pixels, 4194304);
}

// The most bytes a picture of that many pixels takes: eight a pixel (four
// channels of 16 bits, not compressed at all) and 1 MiB of what it carries
// beside (a colour profile, texts).
qint64 mostBytes(qint64 pixels) { return pixels * 8 + 1048576; }

bool isIcon(const QByteArray& format) { return format == "ico" || format == "cur"; }

// What the decoder of a picture makes of it.
struct Decoded_Size {
  // The largest picture it holds.
  QSize size;
  // All of them: an icon holds several.
  qint64 pixels = 0;
  // Where the PNGs inside an icon lie.
  std::vector<picture_payload::Icon_Entry> png_entries;
};

// The decoder's size of the picture reader found, reading what an icon's
// directory and entries need through at: an icon's decoder gives the
// directory's size, but decodes a PNG inside at the PNG's own.
Decoded_Size decodedSize(QImageReader& reader, const Bytes_At& at) {
  Decoded_Size out;
  if (!isIcon(reader.format())) {
    out.size = reader.size();
    if (out.size.isValid()) out.pixels = static_cast<qint64>(out.size.width()) * out.size.height();
    return out;
  }
  const std::string head = at(0, picture_payload::icon_directory_bytes(0));
  if (head.size() < 6) return out;
  const auto count = static_cast<uint16_t>(static_cast<unsigned char>(head[4]) |
                                           static_cast<unsigned char>(head[5]) << 8);
  std::vector<picture_payload::Icon_Entry> entries;
  if (!picture_payload::read_icon_directory(
          at(0, static_cast<qint64>(picture_payload::icon_directory_bytes(count))), &entries))
    return out;
  qint64 largest = -1;
  for (const picture_payload::Icon_Entry& entry : entries) {
    QSize size(entry.width, entry.height);
    const std::string start =
        at(entry.offset, std::min<qint64>(entry.length, picture_payload::k_png_head_bytes));
    uint32_t width = 0;
    uint32_t height = 0;
    if (picture_payload::png_size(start, &width, &height)) {
      size = QSize(static_cast<int>(std::min<uint32_t>(width, INT32_MAX)),
                   static_cast<int>(std::min<uint32_t>(height, INT32_MAX)));
      out.png_entries.push_back(entry);
    }
    const qint64 pixels = static_cast<qint64>(size.width()) * size.height();
    out.pixels += pixels;
    if (pixels > largest) {
      largest = pixels;
      out.size = size;
    }
  }
  return out;
}

// A device over bytes that a decoder reading it finds at their end once
// cancelled: the decoder stops at its next read.
class CancellableBuffer : public QBuffer {
 public:
  CancellableBuffer(QByteArray* bytes, const std::function<bool()>& cancelled)
      : QBuffer(bytes), m_cancelled(cancelled) {}

 protected:
  qint64 readData(char* data, qint64 most) override {
    if (m_cancelled && m_cancelled()) return -1;
    return QBuffer::readData(data, most);
  }

 private:
  const std::function<bool()>& m_cancelled;
};

// Why the picture in bytes may not be decoded, or empty.
std::string refusal(const QByteArray& bytes, const QByteArray& format,
                    const Decoded_Size& decoded) {
  const QSize& size = decoded.size;
  char line[512];
  if (!size.isValid() || size.isEmpty()) return "gives no size in its header";
  const qint64 most = mostPixels();
  if (static_cast<qint64>(size.width()) * size.height() > most) {
    std::snprintf(line, sizeof(line), "is %dx%d, more than logo_max_pixels (%lld)", size.width(),
                  size.height(), static_cast<long long>(most));
    return line;
  }
  if (bytes.size() > mostBytes(decoded.pixels)) {
    std::snprintf(line, sizeof(line), "takes %lld bytes, more than a picture of %lld pixels needs",
                  static_cast<long long>(bytes.size()), static_cast<long long>(decoded.pixels));
    return line;
  }
  const std::string_view all(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  bool too_far = format == "png" && picture_payload::png_inflates_too_far(all);
  for (const picture_payload::Icon_Entry& entry : decoded.png_entries)
    too_far = too_far ||
              picture_payload::png_inflates_too_far(picture_payload::icon_entry_bytes(all, entry));
  if (too_far) return "holds data that inflate to more than its pixels need";
  return std::string();
}

}  // namespace

QPixmap boundedPicturePlaceholder(const QSize& box) {
  QPixmap tile(box.isValid() && !box.isEmpty() ? box : QSize(80, 80));
  tile.fill(QColor(232, 232, 232));
  QPainter painter(&tile);
  painter.setPen(QColor(190, 190, 190));
  painter.drawRect(tile.rect().adjusted(0, 0, -1, -1));
  return tile;
}

QSize pictureDecodeSize(const QString& path) {
  QFile file(path);
  if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) return QSize();
  QImageReader reader(&file);
  if (!reader.canRead()) return QSize();
  QFile other(path);
  if (!other.open(QIODevice::ReadOnly)) return QSize();
  const Bytes_At at = [&other](qint64 offset, qint64 length) {
    if (length <= 0 || !other.seek(offset)) return std::string();
    return other.read(length).toStdString();
  };
  return decodedSize(reader, at).size;
}

BoundedPicture readBoundedPicture(const QString& path, const QSize& box,
                                  const std::function<bool()>& cancelled) {
  BoundedPicture out;
  QFile file(path);
  if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) return out;
  const QByteArray name = path.toUtf8();
  // No picture this program decodes takes more: a larger file is not read.
  const qint64 most_bytes = mostBytes(mostPixels());
  if (file.size() > most_bytes) {
    bo_log(bo::common::LM_WARNING,
           "readBoundedPicture: %s takes %lld bytes, more than a picture of logo_max_pixels "
           "needs, a placeholder shows\n",
           name.constData(), static_cast<long long>(file.size()));
    out.refused = true;
    return out;
  }
  QByteArray bytes = file.read(most_bytes);
  file.close();
  QBuffer probe(&bytes);
  probe.open(QIODevice::ReadOnly);
  QImageReader reader(&probe);
  if (!reader.canRead()) return out;
  const QByteArray format = reader.format();
  const Bytes_At at = [&bytes](qint64 offset, qint64 length) {
    if (offset < 0 || offset >= bytes.size() || length <= 0) return std::string();
    return bytes.mid(static_cast<int>(offset), static_cast<int>(length)).toStdString();
  };
  const Decoded_Size decoded = decodedSize(reader, at);
  out.size = decoded.size;
  const std::string why = refusal(bytes, format, decoded);
  if (!why.empty()) {
    bo_log(bo::common::LM_WARNING, "readBoundedPicture: %s %s, a placeholder shows\n",
           name.constData(), why.c_str());
    out.refused = true;
    return out;
  }

  // Decoded by the decoder whose size was read, never another that the
  // content might suit.
  CancellableBuffer device(&bytes, cancelled);
  device.open(QIODevice::ReadOnly);
  QImageReader decoder(&device, format);
  decoder.setAutoDetectImageFormat(false);
  const QSize fitted = box.isValid() && !box.isEmpty() &&
                               (out.size.width() > box.width() || out.size.height() > box.height())
                           ? out.size.scaled(box, Qt::KeepAspectRatio)
                           : out.size;
  // An icon's decoder scales from the directory's size, not the picture's.
  if (fitted != out.size && !isIcon(format)) decoder.setScaledSize(fitted);
  QImage image = decoder.read();
  if (image.isNull() || (cancelled && cancelled())) return out;
  if (box.isValid() && !box.isEmpty() &&
      (image.width() > box.width() || image.height() > box.height()))
    image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  out.image = image;
  return out;
}
