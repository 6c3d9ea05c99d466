// The works list against a plain QTableView over a QStandardItemModel filled
// from the same works database, same window size, in one run:
//   first paint: from click_photo_mv(true) (the plain side: from reading
//                the rows) to the first paint that shows rows;
//   scrolling:   mean time per page step from the top to the bottom, each
//                step painted (the best of three passes);
//   memory:      growth of the peak resident size while the side is built
//                and scrolled (the peak is reset before each side).
// Also prints the time until all 10,000 works are in the list. Prints
// figures and ratios; checks nothing.

#include <stdlib.h>

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/text/text_convert.h"
#include "services/gui/core/app_folders.h"
#include "services/gui/works/db/sqlite.h"
#include "services/gui/works/works_client.h"
#include "services/gui/works/works_table_widget.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int k_works = 10000;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

long status_kib(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
  return 0;
}

// Resets the peak resident size to the current one.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void fill_database(const fs::path& files) {
  fs::create_directories(files);
  Sqlite& db = Sqlite::instance();
  Sqlite::Session session(db, Sqlite::worksDbPath());
  db.createWorksDb(Sqlite::worksDbPath());
  Sqlite::Transaction batch(db);
  for (int i = 0; i < k_works; ++i) {
    WorksInfo w;
    w.file_uuid = L"bench-" + std::to_wstring(i);
    w.file_name = L"my holiday video " + std::to_wstring(i);
    w.file_format = L"mp4";
    w.file_date = L"2024/01/" + std::to_wstring(10 + i % 20) + L" 10:00";
    w.file_size = 1000 + i * 37;
    w.file_duration = 1'000'000LL * (i % 600);
    const fs::path file = files / ("w" + std::to_string(i) + ".mp4");
    std::ofstream(file) << "x";
    w.file_path = bo::common::to_wide(file.string());
    db.tryInsert(1, w);
  }
  db.setImportFinished();
  batch.commit();
}

struct Figures {
  double first_paint_ms = 0;
  double step_ms = 0;
  long peak_kib = 0;
  double all_in_ms = 0;
};

// Page steps from the top to the bottom, each painted; mean time per step,
// the best of a few passes (the machine is shared: the best pass is the one
// least disturbed by others).
double scroll(QAbstractItemView* view, QWidget* window) {
  constexpr int k_passes = 3;
  double best = 0;
  for (int pass = 0; pass < k_passes; ++pass) {
    QScrollBar* bar = view->verticalScrollBar();
    bar->setValue(0);
    window->repaint();
    int steps = 0;
    const auto start = Clock::now();
    while (bar->value() < bar->maximum()) {
      bar->setValue(bar->value() + bar->pageStep());
      QApplication::processEvents();
      window->repaint();
      ++steps;
    }
    const double mean = steps ? ms_since(start) / steps : 0;
    if (pass == 0 || mean < best) best = mean;
  }
  return best;
}

Figures run_works_list() {
  Figures f;
  const long before = status_kib("VmRSS:");
  reset_peak();
  WorksClient client;
  client.resize(1000, 600);
  client.show();
  QApplication::processEvents();
  while (!client.loader().isFinished() || client.records().size() < k_works)
    QApplication::processEvents();  // the first load of the constructor
  client.table()->flushAppended();
  const auto start = Clock::now();
  client.click_photo_mv(true);
  while (client.table()->rowCount() == 0) QApplication::processEvents();
  client.repaint();
  f.first_paint_ms = ms_since(start);
  while (!client.loader().isFinished() || client.records().size() < k_works)
    QApplication::processEvents();
  client.table()->flushAppended();
  f.all_in_ms = ms_since(start);
  f.step_ms = scroll(client.table(), &client);
  f.peak_kib = status_kib("VmHWM:") - before;
  return f;
}

Figures run_plain() {
  Figures f;
  const long before = status_kib("VmRSS:");
  reset_peak();
  QTableView view;
  view.resize(1000, 600);
  view.show();
  QApplication::processEvents();
  const auto start = Clock::now();
  QStandardItemModel model(0, 5);
  {
    Sqlite::Session session(Sqlite::instance(), Sqlite::worksDbPath());
    std::vector<WorksInfo> rows;
    Sqlite::instance().rows(1, &rows);
    for (const WorksInfo& w : rows) {
      QList<QStandardItem*> items;
      items << new QStandardItem(QString::fromStdWString(w.file_name))
            << new QStandardItem(QString::fromStdWString(w.file_date))
            << new QStandardItem(QString::number(w.file_size))
            << new QStandardItem(QString::number(w.file_duration)) << new QStandardItem(QString());
      model.appendRow(items);
    }
  }
  view.setModel(&model);
  view.verticalHeader()->setDefaultSectionSize(45);
  view.repaint();
  f.first_paint_ms = ms_since(start);
  f.all_in_ms = f.first_paint_ms;
  f.step_ms = scroll(&view, &view);
  f.peak_kib = status_kib("VmHWM:") - before;
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path home = fs::temp_directory_path() / ("aro-bench-works-" + std::to_string(getpid()));
  fs::create_directories(home);
  setenv("XDG_DATA_HOME", home.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  fill_database(home / "files");

  const Figures plain = run_plain();
  const Figures works = run_works_list();
  std::printf("works list, %d works\n", k_works);
  std::printf("  first paint with rows: %8.1f ms   plain %8.1f ms   ratio %.2f (goal <= 2)\n",
              works.first_paint_ms, plain.first_paint_ms,
              works.first_paint_ms / plain.first_paint_ms);
  std::printf("  page step (painted):   %8.2f ms   plain %8.2f ms   ratio %.2f (goal <= 2)\n",
              works.step_ms, plain.step_ms, works.step_ms / plain.step_ms);
  std::printf("  peak memory growth:    %8ld KiB  plain %8ld KiB  ratio %.2f (goal <= 3)\n",
              works.peak_kib, plain.peak_kib,
              plain.peak_kib > 0 ? static_cast<double>(works.peak_kib) / plain.peak_kib : 0.0);
  std::printf("  all %d works in the list: %.1f ms\n", k_works, works.all_in_ms);
  std::error_code ignored;
  fs::remove_all(home, ignored);
  return 0;
}
