// Journeys that never end by themselves, for the driver's own journeys
// (driver_journey.cpp) to cut off as ctest or a person does: each runs in a
// program of its own (never a ctest test), and once the real program runs
// writes what its process would leave behind into the file that
// ARO_JOURNEY_CUT_OFF_RECORD names: "folder", "block" and "program" lines.

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "tests/journeys/driver/journey.h"
#include "tests/support/test_env.h"

namespace aro::journey {
namespace {

class CutOffJourney : public Journey {
 protected:
  void record_what_is_left() {
    const char* record = std::getenv("ARO_JOURNEY_CUT_OFF_RECORD");
    ASSERT_NE(record, nullptr);
    const std::string fresh = std::string(record) + ".new";
    std::ofstream(fresh) << "folder " << aro::test::temp_dir().string() << "\nblock "
                         << app().block_name() << "\nprogram " << app().pid() << "\n";
    fs::rename(fresh, record);
  }
};

TEST_F(CutOffJourney, WaitsInADriverWait) {
  record_what_is_left();
  app().wait_until(
      "it is cut off", [] { return false; }, std::chrono::minutes(10));
}

// The driver's own process aborts in the middle of a wait, as a failed
// check of a library would end it.
TEST_F(CutOffJourney, AbortsInADriverWait) {
  record_what_is_left();
  int looks = 0;
  app().wait_until(
      "it aborts",
      [&] {
        if (++looks == 3) std::abort();
        return false;
      },
      std::chrono::minutes(10));
}

// Stuck where no wait of the driver looks: a read that nothing answers.
TEST_F(CutOffJourney, IsStuckOutsideTheDriversWaits) {
  record_what_is_left();
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  char byte = 0;
  EXPECT_EQ(::read(ends[0], &byte, 1), 1);
}

}  // namespace
}  // namespace aro::journey
