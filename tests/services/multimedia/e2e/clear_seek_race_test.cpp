// A clear that comes while the preview plays, with a seek (a new play from
// another position) asked from another thread at the same moment: the
// clear ends whatever the seek started and returns, every time, and the
// engine still plays and encodes after it.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "tests/services/multimedia/e2e/e2e_support.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace aro::test::e2e;

namespace {

// The cycles run in rounds, tests of their own: a cycle costs a clip's
// open and a play's start, up to a second on a busy machine under the
// sanitizers, and all of them in one test ran past its bound.
constexpr int CYCLES_PER_ROUND = 30;
constexpr int ROUNDS = 7;
// A request that has not returned by then never will.
constexpr auto REQUEST_BOUND = 60s;

const wchar_t* const PLAY_FROM_START = L"{\"start_pos\":\"0\",\"end_pos\":\"-1\"}";
const wchar_t* const SEEK_TO_MIDDLE = L"{\"start_pos\":\"1000000\",\"end_pos\":\"-1\"}";

// Waits for a request run on another thread; a request that hangs leaves
// nothing to tear down, so the test program ends there with a failure.
void expect_returns(std::future<std::wstring>& request, const char* what, int cycle) {
  if (request.wait_for(REQUEST_BOUND) == std::future_status::ready) return;
  std::fprintf(stderr, "cycle %d: %s has not returned within %lld s\n", cycle, what,
               static_cast<long long>(REQUEST_BOUND.count()));
  std::fflush(stderr);
  std::_Exit(EXIT_FAILURE);
}

class Clear_Seek_Race : public Engine_Test, public ::testing::WithParamInterface<int> {};

TEST_P(Clear_Seek_Race, ClearEndsASeekArrivingFromAnotherThread) {
  const fs::path clip = aro::test::cached_fixture("seek_race_clip.mp4", [](const fs::path& out) {
    aro::test::Clip_Spec spec;
    spec.width = 320;
    spec.height = 180;
    spec.duration_s = 2.0;
    return aro::test::make_clip(out, spec);
  });
  ASSERT_FALSE(clip.empty());
  set_receiver(true);

  const int first = GetParam() * CYCLES_PER_ROUND;
  for (int cycle = first; cycle < first + CYCLES_PER_ROUND; ++cycle) {
    SCOPED_TRACE(cycle);
    ASSERT_EQ(ids_of(add({clip})).size(), 1u);
    ASSERT_EQ(request("multimedia.play_start", PLAY_FROM_START), L"confirm");
    auto seek = std::async(std::launch::async,
                           [&] { return request("multimedia.play_start", SEEK_TO_MIDDLE); });
    auto clear = std::async(std::launch::async, [&] { return request("multimedia.clear"); });
    expect_returns(clear, "the clear", cycle);
    expect_returns(seek, "the seek", cycle);
    EXPECT_EQ(clear.get(), L"");
    seek.get();
  }

  // The player is whole: a new project plays to its end and encodes.
  ASSERT_EQ(ids_of(add({clip})).size(), 1u);
  EXPECT_TRUE(play_whole());
  const fs::path folder = aro::test::make_temp_subdir("seek_race");
  const std::wstring final_state = encode(folder, "out.mp4");
  ASSERT_FALSE(final_state.empty()) << "no end of the encode";
  EXPECT_EQ(value(final_state, L"error"), L"");
}

INSTANTIATE_TEST_SUITE_P(Rounds, Clear_Seek_Race, ::testing::Range(0, ROUNDS));

}  // namespace
