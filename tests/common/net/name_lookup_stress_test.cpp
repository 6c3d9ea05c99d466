// Many look-ups at once, of every kind a program meets: names that
// resolve (a "localhost" name, a name of both families, address literals),
// a name that does not exist, and a name whose name server reads the
// question and never answers; time-outs of 1 to 300 ms, and stops at any
// moment. Every look-up ends within its time, answers as it should, and
// leaves no socket behind; nothing crashes or hangs. (The C library's
// asynchronous look-up, cancelled so, hung every later look-up for good.)
//
// It runs ARO_LOOKUP_STRESS_S seconds (3 by default; 30 to soak it).

#include <dirent.h>
#include <netdb.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/net/name_lookup.h"
#include "tests/support/name_lookups.h"

namespace bo::net {
namespace {

using Clock = std::chrono::steady_clock;
using Addresses = std::vector<std::string>;

constexpr int THREADS = 64;
constexpr int LONGEST_TIMEOUT_MS = 300;
// How often a look-up asks whether it was stopped.
constexpr auto STOP_ASKED_EVERY = std::chrono::milliseconds(100);

int open_descriptors() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir)) ++count;
    ::closedir(dir);
  }
  return count;
}

double stress_seconds() {
  const char* text = std::getenv("ARO_LOOKUP_STRESS_S");
  const double seconds = text ? std::atof(text) : 0;
  return seconds > 0 ? seconds : 3;
}

struct Kind {
  std::string host;
  Addresses addresses;  // the answer; none for a name that never resolves
  int failure;          // its error then (besides running out of time)
  std::atomic<int> asked{0};
  std::atomic<int> answered{0};
};

// What the worst look-up overshot its end by, and every overshoot.
struct Overshoots {
  std::mutex lock;
  std::vector<double> ms;
};

TEST(NameLookupStress, ManyLookUpsAtOnceEachEndOnTimeWithTheirAnswer) {
  const aro::test::Private_Name both("stress.aro.test", {"127.0.0.1", "::1"});
  Kind kinds[] = {
      {"localhost", {"127.0.0.1"}, 0},
      {"stress.aro.test", {"127.0.0.1", "::1"}, 0},
      {"127.0.0.1", {"127.0.0.1"}, 0},
      {"::1", {"::1"}, 0},
      {"nowhere.invalid", {}, EAI_NONAME},
      {aro::test::never_answered_name("stress"), {}, ETIMEDOUT},
  };
  // The guard's name server stands from the first look-up on.
  EXPECT_EQ(resolve_addresses("localhost", 60000), Addresses{"127.0.0.1"});
  const int descriptors_before = open_descriptors();
  const auto run_for = std::chrono::duration<double>(stress_seconds());
  const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(run_for);

  Overshoots overshoots;
  std::atomic<int> wrong{0};
  std::mutex done_lock;
  std::condition_variable all_done;
  int running = THREADS;
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random(static_cast<unsigned>(t) * 7919u + 1);
      std::vector<double> mine;
      for (int i = 0; Clock::now() < end; ++i) {
        Kind& kind = kinds[(t + i) % std::size(kinds)];
        const int timeout_ms = 1 + static_cast<int>(random() % LONGEST_TIMEOUT_MS);
        // One look-up in four is stopped, at a moment within its time.
        const bool stopped = random() % 4 == 0;
        const auto started = Clock::now();
        const auto stop_at = started + std::chrono::milliseconds(random() % timeout_ms);
        const auto interrupted = [&] { return stopped && Clock::now() >= stop_at; };
        int error = -1;
        const Addresses found = resolve_addresses(kind.host, timeout_ms, interrupted, &error);
        const auto ended = Clock::now();
        ++kind.asked;
        // A stop is seen at the next time the look-up asks.
        const auto due = std::min(started + std::chrono::milliseconds(timeout_ms),
                                  stopped ? stop_at + STOP_ASKED_EVERY : Clock::time_point::max());
        mine.push_back(std::chrono::duration<double, std::milli>(ended - due).count());
        bool right;
        if (!found.empty()) {
          right = found == kind.addresses && error == 0;
          ++kind.answered;
        } else {
          right = error == ETIMEDOUT || (stopped && error == ECANCELED) ||
                  (kind.failure != 0 && error == kind.failure);
        }
        if (!right) {
          if (wrong++ < 10)
            ADD_FAILURE() << kind.host << ": " << found.size() << " addresses, error " << error;
        }
      }
      {
        std::lock_guard<std::mutex> guard(overshoots.lock);
        overshoots.ms.insert(overshoots.ms.end(), mine.begin(), mine.end());
      }
      std::lock_guard<std::mutex> guard(done_lock);
      if (--running == 0) all_done.notify_all();
    });
  }
  bool ended;
  {
    std::unique_lock<std::mutex> guard(done_lock);
    ended =
        all_done.wait_for(guard, run_for + std::chrono::seconds(120), [&] { return running == 0; });
  }
  if (!ended) {
    // Threads that never come back cannot be joined.
    std::fprintf(stderr, "%d of %d threads still in a look-up two minutes past the end\n", running,
                 THREADS);
    std::fflush(stderr);
    std::_Exit(1);
  }
  for (std::thread& thread : threads) thread.join();

  std::vector<double>& ms = overshoots.ms;
  ASSERT_FALSE(ms.empty());
  std::sort(ms.begin(), ms.end());
  std::printf("%zu look-ups in %.0f s; past their end by at most %.1f ms (99%%: %.1f ms)\n",
              ms.size(), run_for.count(), ms.back(), ms[ms.size() * 99 / 100]);
  for (const Kind& kind : kinds) {
    std::printf("  %-34s %6d asked, %6d answered\n", kind.host.c_str(), kind.asked.load(),
                kind.answered.load());
    // Names that resolve are answered, not only timed out.
    if (!kind.addresses.empty()) EXPECT_GT(kind.answered.load(), 0) << kind.host;
  }
  EXPECT_EQ(wrong.load(), 0);
  // Within 100 ms of its end on a quiet machine (the figures above say how
  // far on this one); the bound allows for a machine busy enough to hold a
  // thread back for seconds (a sanitized build on a loaded one did, for 3 s),
  // while a look-up that hangs never ends at all.
  EXPECT_LT(ms.back(), 100 + 10000);
  // Every channel's sockets are closed when its look-up ends.
  EXPECT_EQ(open_descriptors(), descriptors_before);
  EXPECT_TRUE(aro::test::names_looked_up().empty());
}

}  // namespace
}  // namespace bo::net
