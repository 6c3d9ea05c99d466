// The thumbnail strip against the ffmpeg tool, offscreen.
//
// A 2-hour and a 10-minute 320x180 video are made with the ffmpeg tool. Each
// is added to the real multimedia engine through its requests and split
// once a minute, as the cut-and-join screen does; every thumbnail an answer
// carries is copied and handed back at once, and each minute of the video
// becomes a cell (a QImageWnd) of the single-row QImagePanel in a
// QScrollWindowT. For the memory and stall figures both strips are built
// again from the kept pictures with the engine's project dropped; then, in
// turns, the zoom slider of each goes from 0 to 1 (cell width
// max(1, z x seconds) x 80 + 34, the cut-and-join rule) and each strip is
// scrolled from end to end.
//
// Printed, each with its goal:
// - time to the fully painted 2-hour strip against the ffmpeg tool taking
//   one 80x80 picture at each of the same 120 points (goal <= 1.5x);
// - heap growth of the strip against the pixel bytes of its pictures,
//   after it is built and at its largest while zooming and scrolling
//   (goal <= 4x, flat);
// - the longest UI-thread stall of a zoom or scroll step, 2-hour strip
//   against 10-minute strip (goal <= 1.2x).
// Prints figures; checks nothing.

#include <malloc.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>

#include "common/config/deployment_settings.h"
#include "common/io/memory_buffer.h"
#include "common/json/json_document.h"
#include "common/media/thumbnail_record.h"
#include "common/platform/process.h"
#include "common/text/text_convert.h"
#include "services/gui/editing/strip/qimage_panel.h"
#include "services/gui/editing/strip/qimage_wnd.h"
#include "services/gui/editing/strip/qnarrow_zoom.h"
#include "services/gui/widgets/qcustomize_scroll_area.h"
#include "services/gui/editing/qscroll_window_t.h"
#include "services/multimedia/module/manager.h"
#include "services/multimedia/module/reply_writer.h"

namespace {

namespace fs = std::filesystem;
namespace mm = mev::svc::multimedia;
using Clock = std::chrono::steady_clock;

constexpr int64_t SECOND_US = 1000000;
constexpr int64_t MINUTE_US = 60 * SECOND_US;
// Where the engine takes the picture of a clip that starts at 0.
constexpr double FIRST_PICTURE_S = 0.1;
constexpr int THUMB = Thumbnail_Record::WIDTH;
constexpr auto ADD_TIMEOUT = std::chrono::seconds(120);
constexpr int PASSES = 5;

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Keeps the shortest time seen for a step over the passes.
void note_step(std::vector<double>& steps, size_t index, double ms) {
  if (steps.size() <= index) steps.resize(index + 1, ms);
  steps[index] = std::min(steps[index], ms);
}

// Heap bytes in use (small blocks and mapped blocks).
int64_t heap_bytes() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<int64_t>(info.uordblks) + static_cast<int64_t>(info.hblkhd);
}

// Runs a tool to its end; true when it exited with 0.
bool run(std::vector<std::string> args) {
  bo::platform::Child_Start start;
  start.argv = std::move(args);
  int pid = 0;
  if (bo::platform::start_child(start, &pid) != 0) return false;
  int status = -1;
  return bo::platform::wait_child(pid, -1, &status) == 1 && status == 0;
}

// Five pictures a second with a key frame every 10 s keep the 2-hour file
// quick to make; the seeks still decode up to 50 pictures.
bool make_video(const fs::path& out, int seconds) {
  return run({"ffmpeg", "-hide_banner", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
              "testsrc2=size=320x180:rate=5:duration=" + std::to_string(seconds), "-c:v", "libx264",
              "-preset", "ultrafast", "-g", "50", "-pix_fmt", "yuv420p", out.string()});
}

bool ffmpeg_picture(const fs::path& file, double at_s) {
  char at[32];
  std::snprintf(at, sizeof at, "%.3f", at_s);
  return run({"ffmpeg", "-nostdin", "-loglevel", "error", "-threads", "1", "-ss", at, "-i",
              file.string(), "-frames:v", "1", "-vf", "scale=80:80", "-f", "null", "-"});
}

// ----- the engine behind its requests -----

std::mutex g_notified_lock;
std::condition_variable g_notified;
std::vector<std::wstring> g_add_states;

int host_entry(const char*, std::intptr_t, std::intptr_t, std::intptr_t p3, std::intptr_t p4) {
  if (!p3 || !p4) return 0;
  if (std::strcmp(reinterpret_cast<const char*>(p3), "gui.operationcontainer.add_clip_state") != 0)
    return 0;
  std::lock_guard<std::mutex> guard(g_notified_lock);
  g_add_states.push_back(reinterpret_cast<const wchar_t*>(p4));
  g_notified.notify_all();
  return 0;
}

class Engine {
 public:
  Engine() { manager_.set_host_entry(&host_entry); }

  std::wstring request(const std::string& name, const std::wstring& payload) {
    Memory_Buffer reply;
    manager_.dispatch(name, payload, &reply);
    return mm::reply_text(reply);
  }

  // The final add state's text, or empty after the time-out.
  std::wstring add(const fs::path& file) {
    {
      std::lock_guard<std::mutex> guard(g_notified_lock);
      g_add_states.clear();
    }
    request("multimedia.add_clips", L"{\"count\":\"1\",\"clips\":[{\"file_name\":\"" +
                                        bo::common::to_wide(file.string()) +
                                        L"\",\"sort_id\":\"0\"}]}");
    std::unique_lock<std::mutex> lock(g_notified_lock);
    std::wstring final_state;
    g_notified.wait_for(lock, ADD_TIMEOUT, [&] {
      for (const std::wstring& state : g_add_states) {
        bo::common::Json_Document document;
        if (document.parse(state) && bo::common::json_node_get_int(L"state", document) == 1) {
          final_state = state;
          return true;
        }
      }
      return false;
    });
    return final_state;
  }

 private:
  mm::Manager manager_;
};

// Copies a thumbnail the engine handed out and hands it back at once.
QImage take_thumbnail(Engine& engine, int64_t address) {
  QImage copy;
  const auto* record =
      reinterpret_cast<const Thumbnail_Record*>(static_cast<std::intptr_t>(address));
  if (record && record->pixels && record->width > 0 && record->height > 0) {
    copy = QImage(record->pixels, record->width, record->height, record->bytes_per_line,
                  QImage::Format_RGB32)
               .copy();
  }
  if (address != 0) {
    engine.request("multimedia.release_pointer",
                   L"{\"pointers\":[{\"ptr_type\":\"iplimage\",\"ptr_addr\":\"" +
                       std::to_wstring(address) + L"\"}]}");
  }
  return copy;
}

// ----- the strip -----

// A cell of one segment: a transition part, then its picture repeated
// along the rest of its width.
class BenchCell : public QImageWnd {
 public:
  BenchCell(QWidget* strip, int index, int64_t duration, QImage picture)
      : QImageWnd(strip, index, duration), picture_(std::move(picture)) {
    resize(THUMB + 34, 84);
    setAttribute(Qt::WA_OpaquePaintEvent);
  }
  void setPicture(QImage picture) {
    picture_ = std::move(picture);
    update();
  }
  const QImage* picture() const override { return &picture_; }
  int pictureX() override { return 34; }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(this);
    const QRect exposed = event->rect();
    painter.fillRect(exposed, QColor(238, 238, 238));
    painter.fillRect(QRect(2, 32, 30, 20).intersected(exposed), QColor(51, 180, 233));
    if (picture_.isNull()) return;
    const int first = std::max(0, (exposed.left() - 34) / THUMB);
    for (int x = 34 + first * THUMB; x <= exposed.right() && x < width(); x += THUMB)
      painter.drawImage(QRect(x, 2, THUMB, THUMB), picture_);
  }

 private:
  QImage picture_;
};

class BenchStrip : public QScrollWindowT {
 public:
  BenchStrip() : QScrollWindowT(nullptr), zoom_(new QNarrowZoom(this)) {
    initScrollArea();
    zoom_->setGeometry(10, 0, 156, 20);
    QObject::connect(zoom_, &QNarrowZoom::notifyNarrowZoom, [this](double z) { zoomMoved(z); });
    resize(1000, 215);
  }

  void createPanel() override { m_panel = strip_ = new QImagePanel(this, false); }

  QImagePanel* strip() const { return strip_; }
  QNarrowZoom* zoom() const { return zoom_; }

  BenchCell* add(int64_t duration, QImage picture) {
    auto* cell = new BenchCell(strip_, strip_->cellCount(), duration, std::move(picture));
    QObject::connect(cell, &QImageWnd::notifyParentOperation, strip_, &QPanel::responseChildEvent);
    strip_->appendCell(cell);
    cell->resize(width_for(cell), 84);
    cell->show();
    strip_->arrangeCells(std::max(strip_->cellCount() - 2, 0), strip_->cellCount(), false);
    updateScrollBar();
    return cell;
  }

  // The cut-and-join rule: a cell is max(1, z x seconds) pictures wide plus
  // its transition part.
  void zoomMoved(double z) {
    zoom_value_ = z;
    for (QImageWnd* cell : strip_->cells()) cell->resize(width_for(cell), 84);
    strip_->arrangeCells(0, strip_->cellCount(), false);
    updateScrollBar();
  }

 protected:
  void resizeEvent(QResizeEvent*) override {
    scrollArea()->setGeometry(0, 24, width(), height() - 24);
    strip_->resize(std::max(strip_->width(), width()), 175);
  }

 private:
  int width_for(const QImageWnd* cell) const {
    const double seconds = static_cast<double>(cell->duration()) / SECOND_US;
    return static_cast<int>(std::max(1.0, zoom_value_ * seconds) * THUMB) + 34;
  }

  QImagePanel* strip_ = nullptr;
  QNarrowZoom* zoom_;
  double zoom_value_ = 0;
};

struct Segment {
  int64_t duration = 0;
  std::vector<uint8_t> pixels;  // the picture's bytes, kept outside the strip
  int width = 0;
  int height = 0;
  int bytes_per_line = 0;
};

struct Run_Figures {
  bool ok = false;
  int cells = 0;
  double build_ms = 0;        // add, splits, cells, first full paint
  int64_t strip_bytes = 0;    // heap growth of the strip once built
  int64_t peak_bytes = 0;     // its largest growth while zooming and scrolling
  int64_t picture_bytes = 0;  // pixel bytes of its pictures
  double zoom_stall_ms = 0;
  double scroll_stall_ms = 0;
  int zoom_steps = 0;
  int scroll_steps = 0;
  int strip_width = 0;
  std::vector<Segment> segments;
};

void keep(std::vector<Segment>& segments, size_t index, int64_t duration, const QImage& picture) {
  if (segments.size() <= index) segments.resize(index + 1);
  Segment& s = segments[index];
  s.duration = duration;
  s.width = picture.width();
  s.height = picture.height();
  s.bytes_per_line = static_cast<int>(picture.bytesPerLine());
  s.pixels.assign(picture.constBits(), picture.constBits() + picture.sizeInBytes());
}

// Adds the file, splits it once a minute and builds the strip from the
// answers, as the screen does, up to the first full paint (timed). The
// segments are kept for the second part.
void build_from_engine(Engine& engine, const fs::path& file, Run_Figures& figures) {
  engine.request("multimedia.clear", L"{}");
  engine.request("multimedia.set_mode", L"{\"mode\":\"5\"}");
  auto window = std::make_unique<BenchStrip>();
  window->show();
  QCoreApplication::processEvents();

  const auto started = Clock::now();
  const std::wstring added = engine.add(file);
  bo::common::Json_Document document;
  if (added.empty() || !document.parse(added) || !document.select(L"clips")) {
    std::printf("  the engine did not add %s\n", file.filename().c_str());
    return;
  }
  int last_id = document.item_int(L"id");
  const int64_t total = document.item_int64(L"duration");
  QImage picture = take_thumbnail(engine, document.item_int64(L"thumbnail_addr"));
  BenchCell* last_cell = window->add(total, picture);
  keep(figures.segments, 0, total, picture);

  // Split the last segment at every whole minute.
  for (int64_t cut = MINUTE_US; cut < total; cut += MINUTE_US) {
    const std::wstring answer = engine.request(
        "multimedia.split_clip", L"{\"id\":\"" + std::to_wstring(last_id) + L"\",\"pos\":\"" +
                                     std::to_wstring(cut) + L"\"}");
    bo::common::Json_Document halves;
    if (!halves.parse(answer) || !halves.select(L"clips")) {
      std::printf("  the split at %lld s failed\n", static_cast<long long>(cut / SECOND_US));
      return;
    }
    // The first half keeps the cell (with its fresh picture); the second
    // becomes a new cell at the end.
    const size_t index = figures.segments.size() - 1;
    picture = take_thumbnail(engine, halves.item_int64(L"thumbnail_addr"));
    const int64_t first = halves.item_int64(L"end") - halves.item_int64(L"from");
    last_cell->setPicture(picture);
    last_cell->setDuration(first);
    keep(figures.segments, index, first, picture);
    if (!halves.next()) return;
    last_id = halves.item_int(L"id");
    const int64_t rest = halves.item_int64(L"end") - halves.item_int64(L"from");
    picture = take_thumbnail(engine, halves.item_int64(L"thumbnail_addr"));
    last_cell = window->add(rest, picture);
    keep(figures.segments, index + 1, rest, picture);
    QCoreApplication::processEvents();
  }
  window->zoom()->setZoomPosition(0);
  window->repaint();
  figures.build_ms = ms_since(started);
  figures.cells = window->strip()->cellCount();
  figures.ok = true;
}

// A strip built again from the kept segments, with the engine's project
// dropped, for the memory and stall figures.
struct Strip_Under_Test {
  Run_Figures* figures = nullptr;
  std::unique_ptr<BenchStrip> window;
  std::vector<double> zoom_steps;
  std::vector<double> scroll_steps;
};

// Builds the strip and measures its heap from a baseline taken with its
// window shown and empty.
void build_again(Strip_Under_Test& test) {
  Run_Figures& f = *test.figures;
  test.window = std::make_unique<BenchStrip>();
  test.window->show();
  QCoreApplication::processEvents();
  malloc_trim(0);
  const int64_t baseline = heap_bytes();
  for (const Segment& s : f.segments) {
    QImage picture(s.pixels.data(), s.width, s.height, s.bytes_per_line, QImage::Format_RGB32);
    test.window->add(s.duration, picture.copy());
  }
  test.window->zoom()->setZoomPosition(0);
  QCoreApplication::processEvents();
  f.picture_bytes = 0;
  for (const Segment& s : f.segments) f.picture_bytes += static_cast<int64_t>(s.pixels.size());
  malloc_trim(0);
  f.strip_bytes = heap_bytes() - baseline;
}

// One pass: zoom from 0 to 1 a slider pixel at a time, each step timed
// until the events it caused are handled (the changed part painted).
void zoom_pass(Strip_Under_Test& test, int64_t& peak) {
  BenchStrip& window = *test.window;
  window.zoom()->setZoomPosition(0);
  window.scrollArea()->horizontalScrollBar()->setValue(0);
  QCoreApplication::processEvents();
  for (int x = 0; x <= window.zoom()->trackLength(); ++x) {
    const auto step = Clock::now();
    window.zoom()->progressmove(x);
    QCoreApplication::processEvents();
    note_step(test.zoom_steps, static_cast<size_t>(x), ms_since(step));
    peak = std::max(peak, heap_bytes());
  }
  test.figures->strip_width = window.strip()->width();
}

// One pass: scroll the zoomed strip from end to end half a view at a time.
void scroll_pass(Strip_Under_Test& test, int64_t& peak) {
  BenchStrip& window = *test.window;
  QScrollBar* bar = window.scrollArea()->horizontalScrollBar();
  const int page = std::max(window.scrollArea()->viewport()->width() / 2, 1);
  bar->setValue(0);
  QCoreApplication::processEvents();
  size_t index = 0;
  for (int value = 0;; value += page, ++index) {
    const auto step = Clock::now();
    bar->setValue(std::min(value, bar->maximum()));
    QCoreApplication::processEvents();
    note_step(test.scroll_steps, index, ms_since(step));
    peak = std::max(peak, heap_bytes());
    if (value >= bar->maximum()) break;
  }
}

// Both strips are zoomed and scrolled in turns, so that they meet the same
// load of a shared machine; the whole sequence runs PASSES times and a step
// counts with its shortest time, so that other processes do not count as
// the strip's stall. The heap at its largest is taken against the heap with
// both strips built and counted to the longer strip.
void zoom_and_scroll(Engine& engine, Run_Figures& shorter, Run_Figures& longer) {
  engine.request("multimedia.clear", L"{}");
  Strip_Under_Test a;
  Strip_Under_Test b;
  a.figures = &shorter;
  b.figures = &longer;
  build_again(a);
  build_again(b);
  malloc_trim(0);
  const int64_t built = heap_bytes();
  int64_t peak = built;
  for (int pass = 0; pass < PASSES; ++pass) {
    zoom_pass(a, peak);
    zoom_pass(b, peak);
    scroll_pass(a, peak);
    scroll_pass(b, peak);
  }
  shorter.peak_bytes = shorter.strip_bytes;
  longer.peak_bytes = longer.strip_bytes + (peak - built);
  for (Strip_Under_Test* test : {&a, &b}) {
    Run_Figures& f = *test->figures;
    f.zoom_steps = static_cast<int>(test->zoom_steps.size());
    f.scroll_steps = static_cast<int>(test->scroll_steps.size());
    for (double t : test->zoom_steps) f.zoom_stall_ms = std::max(f.zoom_stall_ms, t);
    for (double t : test->scroll_steps) f.scroll_stall_ms = std::max(f.scroll_stall_ms, t);
  }
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  char folder_template[] = "/tmp/aro_bench_strip_XXXXXX";
  if (!mkdtemp(folder_template)) {
    std::printf("cannot make a temporary folder\n");
    return 0;
  }
  const fs::path folder = folder_template;
  // A private home: the engine's effect report goes to a port nobody serves.
  setenv("HOME", folder.c_str(), 1);
  setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
  {
    const fs::path settings = bo::config::deployment_settings_path();
    fs::create_directories(settings.parent_path());
    FILE* out = std::fopen(settings.c_str(), "w");
    if (out) {
      std::fputs(R"({"product_base": "http://127.0.0.1:1"})", out);
      std::fclose(out);
    }
    bo::config::reload_deployment_settings();
  }

  const fs::path long_file = folder / "two_hours.mp4";
  const fs::path short_file = folder / "ten_minutes.mp4";
  const auto made = Clock::now();
  if (!make_video(long_file, 7200) || !make_video(short_file, 600)) {
    std::printf("cannot make the videos with the ffmpeg tool\n");
    fs::remove_all(folder);
    return 0;
  }
  std::printf(
      "videos: 320x180 H.264, 5 fps, key frame every 10 s, 2 h and 10 min (made in %.1f s)\n",
      ms_since(made) / 1000);

  QApplication app(argc, argv);
  Run_Figures long_run;
  Run_Figures short_run;
  {
    Engine engine;
    build_from_engine(engine, short_file, short_run);
    build_from_engine(engine, long_file, long_run);
    if (short_run.ok && long_run.ok) zoom_and_scroll(engine, short_run, long_run);
    engine.request("multimedia.clear", L"{}");
  }
  if (!long_run.ok || !short_run.ok) {
    std::printf("the strip runs did not complete\n");
    fs::remove_all(folder);
    return 0;
  }

  // The ffmpeg tool at the same points: where each segment's picture is.
  const auto ffmpeg_started = Clock::now();
  int ffmpeg_failed = 0;
  for (int i = 0; i < long_run.cells; ++i)
    ffmpeg_failed += ffmpeg_picture(long_file, i == 0 ? FIRST_PICTURE_S : i * 60.0) ? 0 : 1;
  const double ffmpeg_ms = ms_since(ffmpeg_started);

  auto print_run = [](const char* name, const Run_Figures& f) {
    std::printf("%s: %d cells, strip %d px wide at zoom 1\n", name, f.cells, f.strip_width);
    std::printf("  add + splits + cells + first paint: %.0f ms\n", f.build_ms);
    std::printf(
        "  strip heap: %.2f MB built, %.2f MB at most while zooming and scrolling; "
        "pictures %.2f MB\n",
        f.strip_bytes / 1048576.0, f.peak_bytes / 1048576.0, f.picture_bytes / 1048576.0);
    std::printf("  longest step: zoom %.2f ms (%d steps), scroll %.2f ms (%d steps)\n",
                f.zoom_stall_ms, f.zoom_steps, f.scroll_stall_ms, f.scroll_steps);
  };
  print_run("10-minute strip", short_run);
  print_run("2-hour strip", long_run);
  std::printf("ffmpeg tool, %d pictures at the same points: %.0f ms (%d failed)\n", long_run.cells,
              ffmpeg_ms, ffmpeg_failed);

  const double time_ratio = long_run.build_ms / ffmpeg_ms;
  const double memory_ratio = static_cast<double>(long_run.strip_bytes) / long_run.picture_bytes;
  const double peak_ratio = static_cast<double>(long_run.peak_bytes) / long_run.picture_bytes;
  const double stall_long = std::max(long_run.zoom_stall_ms, long_run.scroll_stall_ms);
  const double stall_short = std::max(short_run.zoom_stall_ms, short_run.scroll_stall_ms);
  const double stall_ratio = stall_long / stall_short;
  std::printf("ratio painted strip / ffmpeg tool: %.2fx (goal <= 1.5x)\n", time_ratio);
  std::printf("ratio strip heap / picture bytes: %.2fx built, %.2fx at most (goal <= 4x, flat)\n",
              memory_ratio, peak_ratio);
  std::printf("ratio longest stall 2 h / 10 min: %.2fx (%.2f ms / %.2f ms, goal <= 1.2x)\n",
              stall_ratio, stall_long, stall_short);
  fs::remove_all(folder);
  return 0;
}
