// Opening a category of 500 downloaded decorations, offscreen, in one run:
// the decoration panel fills its tiles from the records (each tile loads
// its logo), is laid out and shown in a 400 x 300 scroll area, as the effect
// area opens a category; the plain side fills the same scroll area with a
// grid of 500 labels showing the same logo files. Time from the start to
// the first paint of the panel (or grid): once in a fresh process for each
// side (the cold start), and the best of five passes in one process. Prints
// figures and the ratios (goal <= 2); checks nothing.

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QScrollArea>

#include "services/gui/datacenter/effect_types.h"
#include "services/gui/effectarea/effect_panels.h"
#include "services/gui/effectarea/qresource_wnd.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int k_records = 500;
constexpr int k_passes = 5;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Distinct 80 x 80 logos, as the material centre downloads them.
std::vector<std::unique_ptr<EffectInfo>> make_records(const fs::path& folder) {
  fs::create_directories(folder);
  std::vector<std::unique_ptr<EffectInfo>> records;
  for (int i = 0; i < k_records; ++i) {
    QImage logo(80, 80, QImage::Format_ARGB32);
    logo.fill(QColor::fromHsv(i * 7 % 360, 200, 220));
    {
      QPainter painter(&logo);
      painter.drawText(logo.rect(), Qt::AlignCenter, QString::number(i));
    }
    const fs::path file = folder / ("logo" + std::to_string(i) + ".png");
    logo.save(QString::fromStdString(file.string()));
    auto record = std::make_unique<AnimationInfo>(EffectDecoration);
    record->category_id = L"bench";
    record->uuid = L"decoration-" + std::to_wstring(i);
    record->name = L"decoration " + std::to_wstring(i);
    record->logo.path = file.wstring();
    record->downloaded = true;
    records.push_back(std::move(record));
  }
  return records;
}

class First_Paint : public QObject {
 public:
  bool painted = false;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted = true;
    return false;
  }
};

double open_panel(const std::vector<EffectInfo*>& records) {
  QScrollArea area;
  area.resize(400, 300);
  area.show();
  QApplication::processEvents();
  First_Paint first;
  const auto start = Clock::now();
  auto* panel = new QDecorationPanel(&area, L"bench");
  panel->installEventFilter(&first);
  panel->setResources(&records);
  area.setWidget(panel);
  panel->resize(area.viewport()->size());
  panel->layoutTiles(0, 0);
  panel->move(0, 0);
  panel->show();
  while (!first.painted) QApplication::processEvents();
  return ms_since(start);
}

double open_plain(const std::vector<EffectInfo*>& records) {
  QScrollArea area;
  area.resize(400, 300);
  area.show();
  QApplication::processEvents();
  First_Paint first;
  const auto start = Clock::now();
  auto* grid = new QWidget;
  grid->installEventFilter(&first);
  const int columns = 4;
  int i = 0;
  for (EffectInfo* r : records) {
    auto* label = new QLabel(grid);
    label->setPixmap(QPixmap(QString::fromStdWString(r->logo.path)));
    label->setGeometry((84 + 3) * (i % columns) + 11, (106 + 3) * (i / columns) + 18, 84, 106);
    ++i;
  }
  grid->resize(area.viewport()->width(), (106 + 3) * ((i + columns - 1) / columns) + 38);
  area.setWidget(grid);
  grid->show();
  while (!first.painted) QApplication::processEvents();
  return ms_since(start);
}

// The first opening in a fresh process, for one side: the program runs
// itself with "--cold panel|plain <logo folder>" and reads the time back, so
// neither side finds the other's first-use work done.
double cold_pass(const char* self, const char* side, const fs::path& folder) {
  QProcess child;
  child.start(QString::fromLocal8Bit(self), {QStringLiteral("--cold"), QString::fromLatin1(side),
                                             QString::fromStdString(folder.string())});
  if (!child.waitForFinished(120000) || child.exitCode() != 0) return -1;
  return child.readAllStandardOutput().trimmed().toDouble();
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  const bool cold = argc == 4 && std::string(argv[1]) == "--cold";
  const fs::path folder =
      cold ? fs::path(argv[3])
           : fs::temp_directory_path() / ("aro-bench-decorations-" + std::to_string(getpid()));
  const auto owned = make_records(folder);
  std::vector<EffectInfo*> records;
  for (const auto& r : owned) records.push_back(r.get());
  if (cold) {
    const bool panelSide = std::string(argv[2]) == "panel";
    std::printf("%.3f\n", panelSide ? open_panel(records) : open_plain(records));
    return 0;
  }

  const double panelCold = cold_pass(argv[0], "panel", folder);
  const double plainCold = cold_pass(argv[0], "plain", folder);
  double panel = 1e9;
  double plain = 1e9;
  for (int pass = 0; pass < k_passes; ++pass) {
    // The side that goes first alternates.
    if (pass % 2 == 0) {
      panel = std::min(panel, open_panel(records));
      plain = std::min(plain, open_plain(records));
    } else {
      plain = std::min(plain, open_plain(records));
      panel = std::min(panel, open_panel(records));
    }
  }
  std::printf("decoration category, %d downloaded decorations\n", k_records);
  std::printf(
      "  open to first paint, fresh process: panel %8.1f ms   plain grid %8.1f ms   ratio %.2f "
      "(goal <= 2)\n",
      panelCold, plainCold, panelCold / plainCold);
  std::printf(
      "  open to first paint, best of %d:     panel %8.1f ms   plain grid %8.1f ms   ratio %.2f "
      "(goal <= 2)\n",
      k_passes, panel, plain, panel / plain);
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return 0;
}
