#include "services/gui/widgets/bounded_picture.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <QFile>
#include <QPainter>

#include "common/config/settings_catalogue.h"
#include "common/fs/module_path.h"
#include "common/log/log_manager.h"
#include "common/platform/process.h"
#include "services/gui/widgets/picture_answer.h"

namespace {

using Clock = std::chrono::steady_clock;

// How often a decoding asks whether it is abandoned.
constexpr int k_cancel_poll_ms = 50;
// A decoder's bound is its processor time; this one is for a decoder that
// waits rather than works.
constexpr int k_wall_ms = 30000;
// Once a decoder is killed its output closes at once; this bounds the wait
// for it all the same.
constexpr int k_after_kill_ms = 2000;

// The picture decoder: beside the program, or where ARO_PICTURE_DECODER
// says (a test's program lies elsewhere).
std::string decoderProgram() {
  const char* given = std::getenv("ARO_PICTURE_DECODER");
  if (given != nullptr && *given != '\0') return given;
  const std::string folder = bo::utils::module_folder();
  return folder.empty() ? std::string() : folder + "aro_picture_decoder";
}

struct Decoder_Run {
  int start_result = 0;
  bool cancelled = false;
  bool timed_out = false;
  int exit_status = -1;
  std::string output;
};

// Runs the decoder to its end, or kills it once cancelled or past the
// wall bound; its output is kept up to most_bytes (a decoder that says more
// is killed).
Decoder_Run runDecoder(const std::vector<std::string>& argv, std::size_t most_bytes,
                       const std::function<bool()>& cancelled) {
  Decoder_Run run;
  bo::platform::Child_Start start;
  start.argv = argv;
  start.die_with_parent = true;
  int pid = 0;
  int fd = -1;
  run.start_result = bo::platform::start_child_captured(start, 0, &pid, &fd);
  if (run.start_result != 0) return run;
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(k_wall_ms);
  bool killed = false;
  const auto kill = [&] {
    bo::platform::kill_child(pid);
    killed = true;
    deadline = Clock::now() + std::chrono::milliseconds(k_after_kill_ms);
  };
  std::vector<char> block(65536);
  for (;;) {
    if (!killed && cancelled && cancelled()) {
      run.cancelled = true;
      kill();
    }
    if (Clock::now() >= deadline) {
      if (killed) break;
      run.timed_out = true;
      kill();
    }
    pollfd ready{fd, POLLIN, 0};
    const int r = ::poll(&ready, 1, k_cancel_poll_ms);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) break;
    if (r == 0) continue;
    const ssize_t n = ::read(fd, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (run.output.size() + static_cast<std::size_t>(n) > most_bytes) {
      if (!killed) kill();
      continue;
    }
    run.output.append(block.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  int status = -1;
  if (bo::platform::wait_child(pid, k_after_kill_ms, &status) == 1) {
    run.exit_status = status;
  } else {
    bo::platform::kill_child(pid);
    bo::platform::release_child(pid);
  }
  return run;
}

// Why a decoder that gave no answer gave none.
QString failure(const Decoder_Run& run, qint64 cpu_ms) {
  if (run.timed_out) return QStringLiteral("took longer than %1 ms to decode").arg(k_wall_ms);
  if (run.exit_status == 128 + SIGPROF || run.exit_status == 128 + SIGXCPU)
    return QStringLiteral(
               "takes more than %1 ms of processor time to decode (picture_decode_cpu_ms)")
        .arg(cpu_ms);
  if (run.exit_status == 0) return QStringLiteral("got no answer its decoder could read");
  return QStringLiteral("ended its decoder (status %1)").arg(run.exit_status);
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

BoundedPicture readBoundedPicture(const QString& path, const QSize& box,
                                  const std::function<bool()>& cancelled) {
  namespace settings = bo::config::settings;
  BoundedPicture out;
  if (path.isEmpty()) return out;
  const QByteArray name = path.toUtf8();
  const qint64 most_pixels = bo::config::setting_int(settings::logo_max_pixels, 4194304);
  const qint64 most_memory = bo::config::setting_int(settings::picture_decode_max_bytes, 268435456);
  const qint64 cpu_ms = bo::config::setting_int(settings::picture_decode_cpu_ms, 1000);
  const bool boxed = box.isValid() && !box.isEmpty();
  const QSize asked = boxed ? box.boundedTo(QSize(65535, 65535)) : QSize(0, 0);
  const std::string program = decoderProgram();
  const std::vector<std::string> argv = {program,
                                         QFile::encodeName(path).toStdString(),
                                         std::to_string(asked.width()),
                                         std::to_string(asked.height()),
                                         std::to_string(most_pixels),
                                         std::to_string(most_memory),
                                         std::to_string(cpu_ms)};
  const qint64 shown_pixels =
      boxed ? std::min<qint64>(static_cast<qint64>(asked.width()) * asked.height(), most_pixels)
            : most_pixels;
  const Decoder_Run run =
      runDecoder(argv, static_cast<std::size_t>(shown_pixels) * 4 + 65536, cancelled);
  if (run.cancelled) return out;
  if (run.start_result != 0) {
    bo_log(bo::common::LM_ERROR,
           "readBoundedPicture: the picture decoder %s cannot be started (%d): %s is not shown\n",
           program.c_str(), run.start_result, name.constData());
    out.refused = true;
    out.reason = QStringLiteral("cannot be decoded: the picture decoder is missing");
    return out;
  }
  Picture_Answer answer;
  if (run.exit_status != 0 || !readPictureAnswer(run.output, shown_pixels, asked, &answer)) {
    answer = Picture_Answer();
    answer.status = Picture_Answer::Refused;
    answer.reason = failure(run, cpu_ms).toStdString();
  }
  out.size = answer.size;
  out.partial = answer.partial;
  out.reason = QString::fromStdString(answer.reason);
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
