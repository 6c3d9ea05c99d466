// After an add, the engine readies the new clip's first preview (a warm-up
// decoding a few of its pictures). A clear or a delete that comes meanwhile,
// at any moment, must not pull the clip's decoder from under that warm-up:
// the requests are driven many times at varied delays, and the engine still
// encodes after them.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "services/multimedia/engine/media_engine2.h"
#include "tests/services/multimedia/e2e/e2e_support.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_env.h"

namespace mm = mev::svc::multimedia;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace aro::test::e2e;

namespace {

// The delays after the add's end run through this span (the warm-up reads
// its pictures within it).
constexpr int SPAN_MS = 30;
// Steps of 7 ms through the span meet each of its delays once in SPAN_MS
// cycles, a clear at the even ones and a delete at the odd ones: a round.
constexpr int CYCLES_PER_ROUND = SPAN_MS;
// The rounds run as tests of their own: a cycle costs a clip's open, about
// 0.4 s on a busy machine and more under the sanitizers, and all of them
// in one test ran past its bound.
constexpr int ROUNDS = 7;

class Add_Clear_Race : public Engine_Test, public ::testing::WithParamInterface<int> {};

TEST_P(Add_Clear_Race, ClearOrDeleteRightAfterAnAddLeavesTheEngineWhole) {
  const fs::path clip = aro::test::cached_fixture("race_clip.mp4", [](const fs::path& out) {
    aro::test::Clip_Spec spec;
    spec.width = 320;
    spec.height = 180;
    spec.duration_s = 1.0;
    return aro::test::make_clip(out, spec);
  });
  ASSERT_FALSE(clip.empty());
  // The warm-up begins as soon as the add has ended.
  static_cast<mm::MediaEngine2&>(manager_.control()).set_warm_up_idle_ms(0);

  const int first = GetParam() * CYCLES_PER_ROUND;
  for (int cycle = first; cycle < first + CYCLES_PER_ROUND; ++cycle) {
    SCOPED_TRACE(cycle);
    const std::vector<int> ids = ids_of(add({clip}));
    ASSERT_EQ(ids.size(), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(cycle * 7 % SPAN_MS));
    if (cycle % 2 == 0) {
      ASSERT_EQ(request("multimedia.clear"), L"");
    } else {
      request("multimedia.del_clips",
              L"{\"all\":\"0\",\"clips\":[{\"id\":\"" + std::to_wstring(ids[0]) + L"\"}]}");
    }
  }

  ASSERT_EQ(ids_of(add({clip})).size(), 1u);
  const fs::path folder = aro::test::make_temp_subdir("race");
  const std::wstring final_state = encode(folder, "out.mp4");
  ASSERT_FALSE(final_state.empty()) << "no end of the encode";
  EXPECT_EQ(value(final_state, L"error"), L"");
  Stream_Figures figures;
  ASSERT_TRUE(read_streams(folder / "out.mp4", figures));
  EXPECT_NEAR(figures.video_s, 1.0, 0.1);
}

INSTANTIATE_TEST_SUITE_P(Rounds, Add_Clear_Race, ::testing::Range(0, ROUNDS));

}  // namespace
