#include "tests/journeys/driver/time_limit.h"

#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include "tests/journeys/driver/last_words.h"
#include "tests/journeys/driver/program.h"

namespace aro::journey {
namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// As near the process's start as the driver gets: its static objects are
// made before main().
const Clock::time_point g_process_start = Clock::now();

std::optional<std::chrono::seconds> ctest_limit() {
  const char* text = std::getenv("ARO_JOURNEY_TIMEOUT_S");
  if (!text || !*text) return std::nullopt;
  char* end = nullptr;
  const long seconds = std::strtol(text, &end, 10);
  if (*end != '\0' || seconds <= 0) return std::nullopt;
  return std::chrono::seconds(seconds);
}

std::string seconds_text(Clock::duration d) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(d).count()) + " s";
}

// The limits of the journey running now and the thread that ends a
// journey stuck past the last one. Made at the first journey; its thread
// is joined as the process ends.
class Watch {
 public:
  explicit Watch(std::chrono::seconds ctest) : ctest_(ctest), thread_([this] { run(); }) {}
  ~Watch() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }

  void start(const fs::path& failures, const std::vector<fs::path>& kept) {
    std::lock_guard<std::mutex> guard(lock_);
    const Clock::time_point from = journeys_++ == 0 ? g_process_start : Clock::now();
    journey_limit_ = from + ctest_ - Time_Limit::kJourneyMargin;
    last_limit_ = from + ctest_ - Time_Limit::kLastMargin;
    failures_ = failures;
    kept_ = kept;
    armed_ = true;
    wake_.notify_one();
  }

  void end() {
    std::lock_guard<std::mutex> guard(lock_);
    armed_ = false;
  }

  // Empty while the journey has time left.
  std::string passed() {
    std::lock_guard<std::mutex> guard(lock_);
    if (!armed_ || Clock::now() < journey_limit_) return {};
    return "the journey's own limit passed (" + seconds_text(ctest_ - Time_Limit::kJourneyMargin) +
           " of ctest's " + seconds_text(ctest_) + ")";
  }

 private:
  void run() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
      wake_.wait(guard, [this] { return stopping_ || armed_; });
      if (stopping_) return;
      if (Clock::now() >= last_limit_) break;
      wake_.wait_until(guard, last_limit_);
    }
    // A journey stuck where the driver does not look: what can be kept
    // without the program's screen is kept, and the process ends before
    // ctest kills it.
    std::error_code ec;
    fs::create_directories(failures_, ec);
    for (const fs::path& file : kept_)
      fs::copy_file(file, failures_ / file.filename(), fs::copy_options::overwrite_existing, ec);
    std::fprintf(stderr,
                 "Journey: stuck past its last limit (%s of ctest's %s) outside the driver's "
                 "waits: ended; the program's log and output are kept in %s\n%s",
                 seconds_text(ctest_ - Time_Limit::kLastMargin).c_str(),
                 seconds_text(ctest_).c_str(), failures_.c_str(), Last_Words::text().c_str());
    std::fflush(nullptr);
    ::_exit(1);
  }

  const std::chrono::seconds ctest_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool armed_ = false;
  int journeys_ = 0;
  Clock::time_point journey_limit_{};
  Clock::time_point last_limit_{};
  fs::path failures_;
  std::vector<fs::path> kept_;
  std::thread thread_;
};

Watch* watch() {
  static const std::optional<std::chrono::seconds> limit = ctest_limit();
  if (!limit) return nullptr;
  static Watch w(*limit);
  return &w;
}

}  // namespace

void Time_Limit::start_journey(const fs::path& failure_folder, const std::vector<fs::path>& kept) {
  if (Watch* w = watch()) w->start(failure_folder, kept);
}

void Time_Limit::end_journey() {
  if (Watch* w = watch()) w->end();
}

void Time_Limit::check(const std::string& what) {
  Last_Words::waiting(what);
  Watch* w = watch();
  if (!w) return;
  const std::string passed = w->passed();
  if (!passed.empty()) throw Journey_Error(passed + " while waiting until " + what);
}

}  // namespace aro::journey
