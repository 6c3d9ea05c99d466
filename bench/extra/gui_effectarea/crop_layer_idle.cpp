// The crop layer's cost on the UI thread, offscreen, in one run: a preview
// (a widget painting a 1280 x 720 picture letterboxed, as the live window
// does) with the crop layer over it, 16 : 9 box in a 4 : 3 source, the box
// shown for editing. Each side runs the event loop for 5 s with the same
// widgets; only the layer is shown or hidden.
//   idle:    nothing moves and no new picture comes (the preview paused);
//   playing: the preview paints a new picture 25 times a second.
// Printed: UI-thread CPU time of each side, the layer's repaints a second,
// and the ratio shown / hidden (goal for idle <= 1.2, at most 35 repaints a
// second). Prints figures; checks nothing.

#include <stdlib.h>
#include <time.h>

#include <cstdio>

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include "services/gui/editing/live_window.h"
#include "services/gui/effectarea/crop_command.h"
#include "services/gui/effectarea/qcrop_layer_wrapper.h"

namespace {

constexpr int k_seconds = 5;

double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Paints its picture letterboxed, like the live window.
class Preview : public QWidget {
 public:
  explicit Preview(QWidget* parent) : QWidget(parent), picture_(1280, 720, QImage::Format_RGB32) {
    picture_.fill(QColor(30, 90, 150));
  }
  void nextPicture() {
    picture_.fill(QColor(30, 90, (picture_.pixel(0, 0) + 7) & 0xff));
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    painter.drawImage(CLiveWindow::targetRect(picture_, rect()), picture_);
  }

 private:
  QImage picture_;
};

class Paint_Counter : public QObject {
 public:
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

struct Side {
  double cpu_ms = 0;
  double repaints_per_s = 0;
};

Side run_side(Preview& preview, QCropLayerWrapper& layer, Paint_Counter& counter, bool shown,
              bool playing) {
  CropCommand command;
  command.report.kind = shown ? CropShowForRatio : CropHide;
  command.ratioMode = 1;
  command.width = 640;
  command.height = 480;
  layer.slot_ForwardingCommands(&command);
  // Let the change settle before measuring.
  QEventLoop settle;
  QTimer::singleShot(200, &settle, &QEventLoop::quit);
  settle.exec();

  QTimer frames;
  QObject::connect(&frames, &QTimer::timeout, &preview, &Preview::nextPicture);
  if (playing) frames.start(40);
  counter.paints = 0;
  const double start = thread_cpu_ms();
  QEventLoop loop;
  QTimer::singleShot(k_seconds * 1000, &loop, &QEventLoop::quit);
  loop.exec();
  Side side;
  side.cpu_ms = thread_cpu_ms() - start;
  side.repaints_per_s = static_cast<double>(counter.paints) / k_seconds;
  frames.stop();
  return side;
}

void print(const char* name, const Side& hidden, const Side& shown, const char* goal) {
  std::printf("%s\n", name);
  std::printf("  UI-thread CPU in %d s: shown %8.2f ms   hidden %8.2f ms   ratio %.2f%s\n",
              k_seconds, shown.cpu_ms, hidden.cpu_ms,
              hidden.cpu_ms > 0 ? shown.cpu_ms / hidden.cpu_ms : 0.0, goal);
  std::printf("  layer repaints a second while shown: %.1f (goal <= 35)\n", shown.repaints_per_s);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  QWidget window;
  window.resize(1063, 640);
  auto* preview = new Preview(&window);
  preview->setGeometry(0, 0, 960, 540);
  auto* layer = new QCropLayerWrapper(&window);
  layer->hide();
  layer->setPictureSize(640, 480, 0, 0, 960, 540);
  layer->raise();
  Paint_Counter counter;
  layer->installEventFilter(&counter);
  window.show();

  const Side idleHidden = run_side(*preview, *layer, counter, false, false);
  const Side idleShown = run_side(*preview, *layer, counter, true, false);
  const Side playHidden = run_side(*preview, *layer, counter, false, true);
  const Side playShown = run_side(*preview, *layer, counter, true, true);
  print("crop layer, preview paused (nothing moving)", idleHidden, idleShown, " (goal <= 1.2)");
  print("crop layer, preview playing at 25 pictures a second", playHidden, playShown, "");
  return 0;
}
