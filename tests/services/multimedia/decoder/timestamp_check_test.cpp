#include "services/multimedia/decoder/timestamp_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mm = mev::svc::multimedia;

namespace {

constexpr int64_t FRAME = 40000;

struct Check_Case {
  const char* name;
  std::vector<int64_t> times_us;  // frames of FRAME each
  const char* taken;              // 1 taken, 0 dropped
};

const Check_Case CASES[] = {
    {"steady", {0, 40000, 80000, 120000}, "1111"},
    {"one_damaged_time_far_ahead", {0, 40000, 30000000, 120000, 160000}, "11011"},
    {"one_damaged_time_far_behind", {40000000, 40040000, 1000, 40120000}, "1101"},
    {"a_real_jump_is_taken_from_its_second_frame",
     {0, 40000, 20000000, 20040000, 20080000},
     "11011"},
    {"a_gap_within_a_second_is_no_damage", {0, 40000, 900000, 940000}, "1111"},
};

class Timestamp_Check_Case : public ::testing::TestWithParam<Check_Case> {};

TEST_P(Timestamp_Check_Case, DropsALoneDamagedTime) {
  const Check_Case& c = GetParam();
  mm::Timestamp_Check check;
  check.set_frame_duration(FRAME);
  std::string taken;
  for (int64_t t : c.times_us) taken += check.accept(t, FRAME) ? '1' : '0';
  EXPECT_EQ(taken, c.taken);
}

INSTANTIATE_TEST_SUITE_P(Times, Timestamp_Check_Case, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Timestamp_Check, SparsePicturesMayJumpFurther) {
  mm::Timestamp_Check check;
  check.set_frame_duration(500000);  // two pictures a second
  EXPECT_TRUE(check.accept(0, 500000));
  EXPECT_TRUE(check.accept(8000000, 500000));  // within twenty pictures
  check.clear();
  EXPECT_TRUE(check.accept(90000000, 500000));  // a new pass takes any first time
}

}  // namespace
