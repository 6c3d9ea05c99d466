// Start-up: nine configuration files of 5,000 items each; the time from
// DataCenterMgr::start to the ninth "type loaded" event, less the loading
// thread's first turn, against the same reader only reading and parsing
// the same files. Logos: 2,000 missing 8 KiB logos served by the local
// simulator; logos per second of the logo thread (from the type's load to
// the last logo event) against libcurl fetching the same addresses into
// files one after another in this process. Best of three runs each.
// Prints figures only.

#include <curl/curl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <QApplication>
#include <QCoreApplication>
#include <json/value.h>
#include <json/writer.h>

#include "common/fs/digest.h"
#include "common/text/text_convert.h"
#include "services/gui/datacenter/data_center_mgr.h"
#include "common/effects/effect_config_document.h"
#include "services/gui/core/gui_events.h"
#include "services/gui/core/ui_registry.h"
#include "tools/sitesim/site_sim.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// write_cfg splits these into groups of 100, so each start-up file holds 50 categories.
constexpr int kItems = 5000;
constexpr int kLogos = 2000;
constexpr int kLogoBytes = 8192;
constexpr int kRuns = 3;
// Taken off each data centre time in milliseconds, so it has to match the wait the loading thread
// makes before its first work; a mismatch shifts the figure directly.
constexpr int kFirstTurnMs = 200;

// Registered as both the main and the effect receiver. Posted events reach it only while
// pump_until runs the main thread's event loop, so the counts need no lock, and the times are
// those of delivery rather than of posting.
class Counter : public QObject {
 public:
  int loaded = 0;
  int logos = 0;
  Clock::time_point last_loaded;
  Clock::time_point last_logo;

 protected:
  void customEvent(QEvent* event) override {
    if (event->type() != gui_events::LOADED_CALLBACK) return;
    const auto* e = static_cast<QLoadedCallBackEvent*>(event);
    // Success is not looked at here, unlike for logos below: the logo runs provide a file for one
    // type only, yet wait for the event of every type.
    if (e->code == 1) {
      ++loaded;
      last_loaded = Clock::now();
    } else if (e->code == 3 && e->success) {
      // A failed logo is not counted, so one failure keeps the total below kLogos and the run ends
      // at pump_until's limit with -1.
      ++logos;
      last_logo = Clock::now();
    }
  }
};

// Runs the main event loop until done() holds, or returns false after the limit. The short sleep
// keeps the wait from taking a whole core from the threads being measured.
bool pump_until(const std::function<bool()>& done, int timeout_s = 600) {
  const auto until = Clock::now() + std::chrono::seconds(timeout_s);
  while (!done()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

std::string md5(const std::string& bytes) {
  return bo::utils::digest_hex(bo::utils::Digest_Kind::md5, bytes.data(), bytes.size());
}

Json::Value file_object(const std::string& name, const std::string& url, const std::string& sum) {
  Json::Value f(Json::objectValue);
  f["name"] = name;
  f["url"] = url;
  f["md5"] = sum;
  return f;
}

// <root>/<type>.cfg with categories of 100 items each.
void write_cfg(const fs::path& root, int type, int items,
               const std::function<Json::Value(int)>& logo_of) {
  Json::Value file(Json::objectValue);
  file["uuid"] = "1";
  Json::Value categories(Json::arrayValue);
  // The last category takes what remains: 250 items would give categories of 100, 100 and 50.
  for (int c = 0; c * 100 < items; ++c) {
    Json::Value category(Json::objectValue);
    category["category_id"] = "c" + std::to_string(c);
    category["category_name"] = "Category " + std::to_string(c);
    Json::Value list(Json::arrayValue);
    for (int i = c * 100; i < std::min(items, (c + 1) * 100); ++i) {
      Json::Value item(Json::objectValue);
      const std::string uuid = std::to_string(type) + "-" + std::to_string(i);
      item["uuid"] = uuid;
      item["name"] = "material " + uuid;
      item["limit"] = "0";
      item["duration"] = "3000";
      item["overlay_w"] = "0.25";
      item["id"] = std::to_string(i);
      item["logo"] = logo_of(i);
      // These six entries have the same shape in both measurements; only the logo varies, through
      // logo_of.
      for (const char* key : {"file", "overlay", "sound", "prevideo", "postvideo", "font"})
        item[key] = file_object(uuid + "-" + key, "http://127.0.0.1:9/" + uuid, "00");
      list.append(item);
    }
    category["list"] = list;
    categories.append(category);
  }
  // The key inside the file and the file's name both depend on the type; the reader run builds its
  // path from the same name function.
  file[effectRootKey(type)] = categories;
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  // The temporary stream is closed at the end of this statement, so the file is complete before a
  // reader opens it.
  std::ofstream(root / (std::string(effectTypeNameUtf8(type)) + ".cfg"), std::ios::binary)
      << Json::writeString(builder, file);
}

// Keeps the shortest of kRuns times: 0.9, 0.7 and 0.8 s give 0.7. Each run returns its own
// seconds, so its preparation can stay untimed. A negative time means failure, and one failed run
// discards the whole figure.
double best(const std::function<double()>& run) {
  double b = -1;
  for (int i = 0; i < kRuns; ++i) {
    const double s = run();
    if (s < 0) return -1;
    if (b < 0 || s < b) b = s;
  }
  return b;
}

double seconds_since(Clock::time_point start, Clock::time_point end) {
  return std::chrono::duration<double>(end - start).count();
}

// libcurl expects the number of bytes taken; a short write returns fewer, which makes the transfer
// fail and ends the run.
size_t to_file(char* data, size_t size, size_t n, void* out) {
  return std::fwrite(data, size, n, static_cast<std::FILE*>(out)) * size;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path dir = fs::temp_directory_path() / ("aro-bench-dc-" + std::to_string(getpid()));
  fs::create_directories(dir / "home");
  // The environment is set before QApplication is created, because Qt reads its platform then and
  // setenv is not safe beside threads that read the environment.
  setenv("HOME", (dir / "home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir / "home" / ".config").c_str(), 1);
  setenv("XDG_DATA_HOME", (dir / "home" / ".local/share").c_str(), 1);
  fs::create_directories(dir / "run");
  fs::permissions(dir / "run", fs::perms::owner_all);
  setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  Counter counter;
  UiRegistry::instance().setMainReceiver(&counter);
  UiRegistry::instance().setEffectReceiver(&counter);

  // Start-up.
  const fs::path pack = dir / "pack";
  fs::create_directories(pack);
  for (int type = 0; type < kEffectTypeCount; ++type)
    write_cfg(pack, type, kItems, [&](int i) {
      return file_object("logo-" + std::to_string(i) + ".png", "http://127.0.0.1:9/l", "00");
    });
  const double reader = best([&] {
    const auto start = Clock::now();
    for (int type = 0; type < kEffectTypeCount; ++type) {
      std::string bytes;
      // Document and buffer are new for each type, so allocating and freeing them is part of the
      // reader's time.
      EffectConfigDocument doc;
      const std::string path = (pack / (std::string(effectTypeNameUtf8(type)) + ".cfg")).string();
      if (EffectConfigDocument::readFile(path, bytes) != EffectConfigDocument::Status::ok ||
          doc.parse(std::move(bytes)) != EffectConfigDocument::Status::ok)
        return -1.0;
    }
    return seconds_since(start, Clock::now());
  });
  const double centre = best([&] {
    // Reset before the start, or the previous run's count would satisfy the wait at once.
    counter.loaded = 0;
    DataCenterOptions options;
    options.effects_root = bo::common::to_wide(pack.string());
    // Longer than pump_until's limit of 600 s.
    options.logo_turn_ms = 1000000;  // logos are the other figure
    DataCenterMgr dc(options);
    const auto start = Clock::now();
    dc.start();
    if (!pump_until([&] { return counter.loaded == kEffectTypeCount; })) return -1.0;
    // With the ninth event 1.000 s after the start, the result is 0.800 s. Using the event's own
    // time leaves out the last sleep of the wait, and dc is destroyed after the value is computed.
    return seconds_since(start, counter.last_loaded) - kFirstTurnMs / 1000.0;
  });
  std::printf("start-up: %d files of %d items, best of %d runs\n", kEffectTypeCount, kItems, kRuns);
  std::printf("  reader alone        %8.3f s\n", reader);
  std::printf("  data centre         %8.3f s (less the first %d ms turn)\n", centre, kFirstTurnMs);
  if (reader > 0 && centre > 0)
    std::printf("  ratio               %8.2f (goal <= 1.5)\n", centre / reader);

  // Logos.
  sitesim::Site_Sim sim(sitesim::Site_Sim::Options{dir.string(), false});
  if (!sim.start()) {
    std::fprintf(stderr, "simulator: %s\n", sim.error().c_str());
    return 1;
  }
  std::vector<std::string> urls;
  std::vector<std::string> sums;
  for (int i = 0; i < kLogos; ++i) {
    // Letters repeat every 26 logos, so 1 and 27 are both filled with 'b'; writing the number over
    // the start makes the contents, and so the MD5 sums, differ without changing the length.
    std::string bytes(kLogoBytes, static_cast<char>('a' + i % 26));
    bytes.replace(0, std::to_string(i).size(), std::to_string(i));
    const std::string name = "logo" + std::to_string(i);
    sim.set_value("material:" + name, bytes);
    urls.push_back(sim.base(sitesim::Peer::product) + "/aro/material?name=" + name);
    sums.push_back(md5(bytes));
  }
  const double thread = best([&] {
    const fs::path logos = dir / "logos";
    // Emptying the folder makes every logo missing again, so each run has to fetch all of them.
    fs::remove_all(logos);
    fs::create_directories(logos);
    write_cfg(logos, EffectBorder, kLogos, [&](int i) {
      return file_object("logo-" + std::to_string(i) + ".png", urls[i], sums[i]);
    });
    counter.loaded = 0;
    counter.logos = 0;
    DataCenterOptions options;
    options.effects_root = bo::common::to_wide(logos.string());
    DataCenterMgr dc(options);
    dc.start();
    if (!pump_until([&] { return counter.loaded == kEffectTypeCount; })) return -1.0;
    // Loading the configuration stays outside the figure: the clock starts at the last type event,
    // not at dc.start().
    const auto start = counter.last_loaded;
    if (!pump_until([&] { return counter.logos == kLogos; })) return -1.0;
    return seconds_since(start, counter.last_logo);
  });
  const double curl = best([&] {
    const fs::path out = dir / "curl";
    fs::remove_all(out);
    fs::create_directories(out);
    const auto start = Clock::now();
    // One handle serves all the addresses, which lets libcurl reuse its connection where the
    // server allows it.
    CURL* handle = curl_easy_init();
    bool ok = true;
    for (int i = 0; i < kLogos && ok; ++i) {
      std::FILE* f = std::fopen((out / ("logo-" + std::to_string(i))).c_str(), "wb");
      curl_easy_setopt(handle, CURLOPT_URL, urls[i].c_str());
      curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, to_file);
      curl_easy_setopt(handle, CURLOPT_WRITEDATA, f);
      // Without this an HTTP error page would be saved as a logo and counted as success.
      curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
      // Keeps proxy settings in the environment from diverting the local requests.
      curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
      ok = curl_easy_perform(handle) == CURLE_OK;
      std::fclose(f);
    }
    curl_easy_cleanup(handle);
    return ok ? seconds_since(start, Clock::now()) : -1.0;
  });
  std::printf("logos: %d missing logos of %d bytes from 127.0.0.1, best of %d runs\n", kLogos,
              kLogoBytes, kRuns);
  if (thread > 0) std::printf("  logo thread         %8.1f logos/s\n", kLogos / thread);
  if (curl > 0) std::printf("  libcurl in turn     %8.1f logos/s\n", kLogos / curl);
  // Dividing the times this way round gives the ratio of the rates: 2 s for libcurl and 4 s for
  // the thread is 0.5, half libcurl's speed.
  if (thread > 0 && curl > 0)
    std::printf("  ratio               %8.2f (goal >= 0.5)\n", curl / thread);
  sim.stop();
  // The registry holds a plain pointer to counter, which is local to main, so it is cleared before
  // counter goes away.
  UiRegistry::instance().setMainReceiver(nullptr);
  UiRegistry::instance().setEffectReceiver(nullptr);
  fs::remove_all(dir);
  // A failed measurement shows as a negative time or a missing line, not in the exit code.
  return 0;
}
