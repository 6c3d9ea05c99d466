// A panel of 100 ordinary pictures from outside (PNG, JPEG, GIF, BMP and
// icons from 64 to 2048 pixels a side, each drawn differently) filled as
// the window fills its tiles: a PictureLoad for each into an 80x80 tile,
// two decoded at a time by the lasting picture decoder: right after the
// decoder's start (the plug-in's start: the decoders start, the panel
// comes at once, or a second later), after a stop (the panel's first pictures start the
// decoders), and with decoders already running; against the same pictures
// checked and decoded in this process by the same code, two threads at a
// time. Interleaved rounds,
// medians; prints the figures, the ratio and the goal (<= 1.2 x in-process
// + 0.5 s), the machine's load; and the stop (the plug-in's) while a panel
// loads. Checks nothing.

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include "common/platform/process.h"
#include "services/gui/picture_decoder/outside_picture.h"
#include "services/gui/widgets/picture_load.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int k_tiles = 100;
constexpr int k_rounds = 7;
const QSize k_tile(80, 80);

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Picture i: its side, kind and drawing all differ.
fs::path make_picture(const fs::path& folder, int i, std::mt19937* random) {
  static const int sides[] = {64, 96, 128, 160, 200, 256, 320, 400, 512, 640, 800, 1024, 2048};
  static const char* const kinds[] = {"png", "jpg", "jpgp", "gif", "bmp", "ico", "png", "jpg"};
  // Mostly tile-sized, a few large: as packs and people bring them.
  const int side = sides[(i * 7) % 13 < 11 ? (i * 7) % 11 : 11 + i % 2];
  const std::string kind = kinds[i % 8];
  const int width = side;
  // Half as high to square: the largest, 2048x2048, is at logo_max_pixels,
  // so that every one is shown.
  const int height = side * (2 + i % 3) / 4;
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(QColor::fromHsv(i * 37 % 360, 160, 230));
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    std::uniform_int_distribution<int> any(0, 359);
    for (int shape = 0; shape < 24; ++shape) {
      painter.setBrush(QColor::fromHsv(any(*random), 200, 200));
      painter.drawEllipse(QPoint(any(*random) * width / 360, any(*random) * height / 360),
                          width / 8 + any(*random) % (width / 6 + 1), height / 9);
    }
  }
  const std::string extension = kind == "jpgp" ? "jpg" : kind;
  const fs::path path = folder / ("tile" + std::to_string(i) + "." + extension);
  const QString name = QString::fromStdString(path.string());
  if (kind == "gif") {
    // Qt writes no GIF: the ffmpeg tool does.
    const fs::path png = folder / ("source" + std::to_string(i) + ".png");
    image.save(QString::fromStdString(png.string()));
    bo::platform::Child_Start ffmpeg;
    ffmpeg.argv = {"ffmpeg", "-hide_banner", "-nostdin",   "-y",         "-loglevel",
                   "error",  "-i",           png.string(), path.string()};
    const auto run = bo::platform::run_captured(ffmpeg, 0, 120000, 4096);
    return run.exit_status == 0 ? path : fs::path();
  }
  QImageWriter writer(name, kind == "jpgp" ? "jpeg" : kind == "jpg" ? "jpeg" : kind.c_str());
  writer.setProgressiveScanWrite(kind == "jpgp");
  const QImage written = kind == "ico" ? image.scaled(std::min(width, 256), std::min(height, 256))
                         : kind == "png" && i % 3 == 0
                             ? image
                             : image.convertToFormat(QImage::Format_RGB32);
  return writer.write(written) ? path : fs::path();
}

// The panel: a load for each tile, until every one has come.
double fill_panel(const std::vector<QString>& files, int* shown) {
  QObject panel;
  int loaded = 0;
  *shown = 0;
  const auto start = Clock::now();
  for (const QString& file : files) {
    auto* load = new PictureLoad(file, k_tile, &panel);
    QObject::connect(load, &PictureLoad::loaded, &panel, [&](const BoundedPicture& picture) {
      ++loaded;
      if (!picture.image.isNull()) ++*shown;
    });
  }
  while (loaded < static_cast<int>(files.size()))
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  return ms_since(start);
}

// The same pictures checked and decoded here, two threads at a time.
double decode_here(const std::vector<QString>& files, int* shown) {
  std::atomic<int> next{0};
  std::atomic<int> decoded{0};
  const auto start = Clock::now();
  const auto work = [&] {
    for (int i; (i = next++) < static_cast<int>(files.size());) {
      const Picture_Answer answer =
          decodeOutsidePicture(files[static_cast<std::size_t>(i)].toLocal8Bit().constData(), k_tile,
                               Outside_Picture_Limits());
      if (!answer.image.isNull()) ++decoded;
    }
  };
  std::thread first(work);
  std::thread second(work);
  first.join();
  second.join();
  *shown = decoded;
  return ms_since(start);
}

// The plug-in's stop while a panel loads: from the stop's call to its
// return (every decoder ended, the threads joined).
double stop_while_loading(const std::vector<QString>& files) {
  QObject panel;
  for (const QString& file : files) new PictureLoad(file, k_tile, &panel);
  // Some tiles are in, the rest are being decoded.
  const auto start = Clock::now();
  while (ms_since(start) < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  const auto stopping = Clock::now();
  shutdownPictureDecoder();
  return ms_since(stopping);
}

double load_average() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("ARO_PICTURE_DECODER", ARO_PICTURE_DECODER_PROGRAM, 0);
  QCoreApplication app(argc, argv);
  const fs::path folder =
      fs::temp_directory_path() / ("aro-bench-tiles-" + std::to_string(getpid()));
  fs::create_directories(folder);
  std::mt19937 random(88);
  std::vector<QString> files;
  for (int i = 0; i < k_tiles; ++i) {
    const fs::path file = make_picture(folder, i, &random);
    if (file.empty()) {
      std::fprintf(stderr, "picture %d could not be made\n", i);
      return 1;
    }
    files.push_back(QString::fromStdString(file.string()));
  }
  const double load_before = load_average();
  std::vector<double> started;
  std::vector<double> later;
  std::vector<double> cold;
  std::vector<double> warm;
  std::vector<double> here;
  int shown_started = 0;
  int shown_later = 0;
  int shown_cold = 0;
  int shown_warm = 0;
  int shown_here = 0;
  for (int round = 0; round < k_rounds; ++round) {
    // The side that goes first alternates.
    if (round % 2 == 0) here.push_back(decode_here(files, &shown_here));
    // The decoder starts as the plug-in does, and the panel comes at once.
    shutdownPictureDecoder();
    startPictureDecoder();
    started.push_back(fill_panel(files, &shown_started));
    // The panel a second after the start (a person opens one later).
    shutdownPictureDecoder();
    startPictureDecoder();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    later.push_back(fill_panel(files, &shown_later));
    warm.push_back(fill_panel(files, &shown_warm));
    // The decoders end: the next panel starts them.
    shutdownPictureDecoder();
    cold.push_back(fill_panel(files, &shown_cold));
    if (round % 2 == 1) here.push_back(decode_here(files, &shown_here));
  }
  std::vector<double> stops;
  for (int round = 0; round < k_rounds; ++round) stops.push_back(stop_while_loading(files));
  const double load_after = load_average();
  const double in_process = median(here);
  const double goal = in_process * 1.2 + 500;
  std::printf("picture tiles, %d ordinary pictures into %dx%d tiles, median of %d rounds\n",
              k_tiles, k_tile.width(), k_tile.height(), k_rounds);
  std::printf("  in-process decode (2 threads)     %8.1f ms  (%d shown)\n", in_process, shown_here);
  const auto panel = [&](const char* label, const std::vector<double>& times, int shown) {
    std::printf("  %-34s%8.1f ms  (%d shown)  ratio %.2f  goal <= %.1f ms: %s\n", label,
                median(times), shown, median(times) / in_process, goal,
                median(times) <= goal ? "met" : "MISSED");
  };
  panel("panel right after the start", started, shown_started);
  panel("panel 1 s after the start", later, shown_later);
  panel("panel after a stop (starts them)", cold, shown_cold);
  panel("panel, decoders running", warm, shown_warm);
  std::printf("  stop while a panel loads          %8.1f ms  (slowest %.1f ms; goal <= 1000 ms)\n",
              median(stops), *std::max_element(stops.begin(), stops.end()));
  std::printf("  load average %.1f before, %.1f after, %u processors\n", load_before, load_after,
              std::thread::hardware_concurrency());
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return 0;
}
