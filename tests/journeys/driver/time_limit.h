#pragma once
// A journey's own time limit, below ctest's. ctest ends a journey that is
// still running at the test's TIMEOUT by killing it: its output stops at
// "[ RUN ]" and neither the screen nor the log is kept. The driver ends it
// first, in two steps:
// - past the journey's limit (a margin below ctest's: room to keep the
//   screen and the log and to stop the program), every wait of the driver
//   fails at once (Journey_Error); the fixture keeps the screen and the log
//   as for any failure and stops the program;
// - past the last limit (just below ctest's), a journey stuck outside the
//   driver's waits is ended by a thread of the driver, which keeps the
//   program's log and output first and says why.
// What the journey leaves behind is swept however it ends (sweeper.h).
//
// aro_journey hands the test's TIMEOUT over in ARO_JOURNEY_TIMEOUT_S; a
// journey run by hand, without it, has no limit. The first journey of a
// process counts from the process's start (as ctest does), later ones from
// their own.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace aro::journey {

class Time_Limit {
 public:
  // Room before ctest's limit for the failure's screen, log and stop, and
  // for the last resort.
  static constexpr std::chrono::seconds kJourneyMargin{40};
  static constexpr std::chrono::seconds kLastMargin{10};

  // A journey starts: at the last limit `kept` (the program's log and
  // output) is copied into failure_folder.
  static void start_journey(const std::filesystem::path& failure_folder,
                            const std::vector<std::filesystem::path>& kept);
  static void end_journey();
  // Throws Journey_Error saying that the journey's limit has passed while
  // it waited until `what`; returns otherwise.
  static void check(const std::string& what);
};

}  // namespace aro::journey
