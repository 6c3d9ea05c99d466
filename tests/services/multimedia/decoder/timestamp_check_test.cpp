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

// Pictures whose caller keeps the one it doubts: a screen recorder's come
// seconds apart, each a jump that the next one bears out; a damaged time is
// still told by the next picture going on from where the stream stood.
struct Judge_Case {
  const char* name;
  std::vector<int64_t> times_us;  // frames of FRAME each
  // Per frame: T taken, D doubted, A the doubted one taken and then this,
  // X the doubted one dropped and this taken.
  const char* verdicts;
};

const Judge_Case JUDGE_CASES[] = {
    {"steady", {0, 40000, 80000}, "TTT"},
    {"a_picture_every_five_seconds", {0, 5000000, 10000000, 15000000}, "TDAD"},
    {"one_damaged_time_far_ahead", {0, 40000, 30000000, 120000, 160000}, "TTDXT"},
    {"one_damaged_time_far_behind", {40000000, 40040000, 1000, 40120000}, "TTDX"},
    {"a_real_jump_keeps_its_first_picture", {0, 40000, 20000000, 20040000, 20080000}, "TTDAT"},
    {"a_jump_back_from_a_doubted_one_is_doubted_in_turn", {0, 5000000, 3000000, 3040000}, "TDDA"},
};

class Timestamp_Judge_Case : public ::testing::TestWithParam<Judge_Case> {};

TEST_P(Timestamp_Judge_Case, KeepsADoubtedTimeUntilTheNextOneTells) {
  const Judge_Case& c = GetParam();
  mm::Timestamp_Check check;
  check.set_frame_duration(FRAME);
  std::string verdicts;
  for (int64_t t : c.times_us) {
    switch (check.judge(t, FRAME)) {
      case mm::Timestamp_Check::Verdict::TAKE: verdicts += 'T'; break;
      case mm::Timestamp_Check::Verdict::DOUBT: verdicts += 'D'; break;
      case mm::Timestamp_Check::Verdict::TAKE_AFTER_DOUBTED: verdicts += 'A'; break;
      case mm::Timestamp_Check::Verdict::DROP_DOUBTED: verdicts += 'X'; break;
    }
  }
  EXPECT_EQ(verdicts, c.verdicts);
}

INSTANTIATE_TEST_SUITE_P(Times, Timestamp_Judge_Case, ::testing::ValuesIn(JUDGE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
