// A module that only the start-up benchmark puts beside the program: at the
// first paint of the main window (any widget of the top-level MainFrame) it
// writes "painted <width> <height>" to the descriptor named by
// ARO_BENCH_PAINT_FD and ends the process. Without that variable it does
// nothing.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include "common/module/module_descriptor.h"

namespace {

class Paint_Watch : public QObject {
 public:
  explicit Paint_Watch(int fd) : fd_(fd) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint || !watched->isWidgetType()) return false;
    const QWidget* window = static_cast<QWidget*>(watched)->window();
    if (!window->inherits("MainFrame")) return false;
    const std::string line = "painted " + std::to_string(window->width()) + " " +
                             std::to_string(window->height()) + "\n";
    if (::write(fd_, line.data(), line.size()) < 0) std::perror("Paint_Watch::eventFilter");
    std::_Exit(0);
  }

 private:
  int fd_;
};

int g_fd = -1;

// Runs once the application object exists: in its constructor, or at once
// on the loading thread when the object was already there.
void watch_paints() {
  if (g_fd < 0) return;
  QCoreApplication* app = QCoreApplication::instance();
  auto* watch = new Paint_Watch(g_fd);
  watch->moveToThread(app->thread());
  app->installEventFilter(watch);
}

int callback(const char*, std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t) { return 0; }

}  // namespace

extern "C" int EBOStartup(Module_Descriptor* descriptor, int index) {
  if (!descriptor || index != 0) return -1;
  const char* fd = std::getenv("ARO_BENCH_PAINT_FD");
  if (fd && g_fd < 0) {
    g_fd = std::atoi(fd);
    // Called at once when the application object already exists.
    qAddPreRoutine(&watch_paints);
  }
  descriptor->version = Version(2, 0, 1, 1200);
  descriptor->id = 20920;
  std::snprintf(descriptor->family, sizeof(descriptor->family), "MEV");
  std::snprintf(descriptor->name, sizeof(descriptor->name), "bench_paint_probe");
  std::snprintf(descriptor->nick, sizeof(descriptor->nick), "mev_bench_paint_probe");
  descriptor->reserved[0] = '\0';
  descriptor->order = 20920;
  descriptor->flags &= Module_Descriptor::FLAG_CALLBACK;
  descriptor->callback = descriptor->flags ? &callback : nullptr;
  return 0;
}
