/*
 * Has picture files decoded by a separate program, under limits on pixels, memory and time.
 * readBoundedPicture turns path, box and settings into a Picture_Request, passes it to a picture
 * worker and maps the outcome to a BoundedPicture; failure words the reason when no answer came.
 * readyBoundedPictureDecoders prepares workers with the same program and pixel setting.
 * boundedPicturePlaceholder draws a grey tile to show in a picture's place.
 */
#include "services/gui/widgets/bounded_picture.h"

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include <QFile>
#include <QPainter>

#include "common/config/settings_catalogue.h"
#include "common/fs/module_path.h"
#include "common/log/log_manager.h"
#include "services/gui/widgets/picture_answer.h"
#include "services/gui/widgets/picture_request.h"
#include "services/gui/widgets/picture_workers.h"

namespace {

constexpr qint64 k_default_most_pixels = 4194304;

// The picture decoder: beside the program, or where ARO_PICTURE_DECODER
// says (a test's program lies elsewhere).
std::string decoderProgram() {
  const char* given = std::getenv("ARO_PICTURE_DECODER");
  if (given != nullptr && *given != '\0') return given;
  const std::string folder = bo::utils::module_folder();
  return folder.empty() ? std::string() : folder + "aro_picture_decoder";
}

// Why a decoder that gave no answer gave none.
QString failure(const Picture_Decode& decode, qint64 cpu_ms) {
  // An exit status of 128 plus a signal number means death by that signal, here the two sent when
  // processor time runs out. The texts have no subject because the log lines put the picture's
  // name in front.
  if (decode.timed_out)
    return QStringLiteral("held its decoder %1 ms without decoding").arg(pictureDecodeWallMs());
  if (decode.exit_status == 128 + SIGPROF || decode.exit_status == 128 + SIGXCPU)
    return QStringLiteral(
               "takes more than %1 ms of processor time to decode (picture_decode_cpu_ms)")
        .arg(cpu_ms);
  if (decode.garbled) return QStringLiteral("got no answer its decoder could read");
  return QStringLiteral("ended its decoder (status %1)").arg(decode.exit_status);
}

}  // namespace

QPixmap boundedPicturePlaceholder(const QSize& box) {
  QPixmap tile(box.isValid() && !box.isEmpty() ? box : QSize(80, 80));
  tile.fill(QColor(232, 232, 232));
  QPainter painter(&tile);
  painter.setPen(QColor(190, 190, 190));
  // A one-pixel pen makes drawRect cover one pixel more than the given size, so an 80 by 80 tile
  // needs a 79 by 79 rectangle for its right and bottom edges to show.
  painter.drawRect(tile.rect().adjusted(0, 0, -1, -1));
  return tile;
}

void readyBoundedPictureDecoders(const std::function<bool()>& cancelled) {
  const std::string program = decoderProgram();
  if (program.empty()) return;
  readyPictureWorkers(
      program,
      bo::config::setting_int(bo::config::settings::logo_max_pixels, k_default_most_pixels),
      cancelled);
}

BoundedPicture readBoundedPicture(const QString& path, const QSize& box,
                                  const std::function<bool()>& cancelled) {
  namespace settings = bo::config::settings;
  BoundedPicture out;
  if (path.isEmpty()) return out;
  const QByteArray name = path.toUtf8();
  const qint64 most_pixels =
      bo::config::setting_int(settings::logo_max_pixels, k_default_most_pixels);
  const qint64 most_memory = bo::config::setting_int(settings::picture_decode_max_bytes, 268435456);
  const qint64 cpu_ms = bo::config::setting_int(settings::picture_decode_cpu_ms, 4000);
  const bool boxed = box.isValid() && !box.isEmpty();
  // Each side is capped by itself, so 100000 by 50 becomes 65535 by 50. Zero by zero stands for no
  // box.
  const QSize asked = boxed ? box.boundedTo(QSize(65535, 65535)) : QSize(0, 0);
  const std::string program = decoderProgram();
  Picture_Request request;
  request.path = QFile::encodeName(path).toStdString();
  request.box_width = static_cast<uint32_t>(asked.width());
  request.box_height = static_cast<uint32_t>(asked.height());
  // Clamped before the casts, because a negative setting would turn into a huge unsigned limit: -1
  // gives 1 pixel, 0 bytes and 1 ms here.
  request.max_pixels = static_cast<uint64_t>(std::clamp<qint64>(most_pixels, 1, 1LL << 40));
  request.max_bytes = static_cast<uint64_t>(std::clamp<qint64>(most_memory, 0, 1LL << 50));
  request.cpu_ms = static_cast<uint32_t>(std::clamp<qint64>(cpu_ms, 1, 3600000));
  // No file has such a name.
  if (request.path.size() > k_picture_request_most_path_bytes ||
      request.path.find('\0') != std::string::npos) {
    bo_log(bo::common::LM_INFO, "readBoundedPicture: %s cannot be read\n", name.constData());
    out.reason = QStringLiteral("cannot be read");
    return out;
  }
  // The product is taken in 64 bits, as 65535 by 65535 overflows an int. A 200 by 100 box gives
  // 20000 pixels, or the configured limit if that is lower.
  const qint64 shown_pixels =
      boxed ? std::min<qint64>(static_cast<qint64>(asked.width()) * asked.height(), most_pixels)
            : most_pixels;
  const Picture_Decode decode =
      decodeInPictureWorker(program, request, shown_pixels, asked, cancelled);
  // Tested first, so a cancelled read returns an empty result with no log line or reason and is
  // not taken for a failure.
  if (decode.cancelled) return out;
  if (decode.start_result != 0) {
    bo_log(bo::common::LM_ERROR,
           "readBoundedPicture: the picture decoder %s cannot be started (%d): %s is not shown\n",
           program.c_str(), decode.start_result, name.constData());
    out.refused = true;
    out.reason = QStringLiteral("cannot be decoded: the picture decoder is missing");
    return out;
  }
  // A worker that gave no answer is treated as if it had answered Refused, so the switch below
  // handles both cases alike.
  Picture_Answer answer = decode.answer;
  if (!decode.answered) {
    answer.status = Picture_Answer::Refused;
    answer.reason = failure(decode, cpu_ms).toStdString();
  }
  out.size = answer.size;
  out.partial = answer.partial;
  out.reason = QString::fromStdString(answer.reason);
  // An Unreadable file gives a reason but leaves refused unset; image is filled for Decoded alone,
  // even when the picture is partial.
  switch (answer.status) {
    case Picture_Answer::Refused:
      bo_log(bo::common::LM_WARNING, "readBoundedPicture: %s %s, a placeholder shows\n",
             name.constData(), answer.reason.c_str());
      out.refused = true;
      break;
    case Picture_Answer::Unreadable:
      bo_log(bo::common::LM_INFO, "readBoundedPicture: %s %s\n", name.constData(),
             answer.reason.c_str());
      break;
    case Picture_Answer::Decoded:
      if (answer.partial)
        bo_log(bo::common::LM_WARNING,
               "readBoundedPicture: %s ends before its picture does: what it holds is shown\n",
               name.constData());
      out.image = answer.image;
      break;
  }
  return out;
}
