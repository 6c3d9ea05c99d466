// How many pieces go at once on a line, and what the run measures of the
// line for it.

#include <gtest/gtest.h>

#include "services/upload_pl/gateway/piece_answers.h"
#include "services/upload_pl/gateway/pieces_at_once.h"

namespace mev::svc::upload_pl {
namespace {

using std::chrono::milliseconds;

TEST(PiecesAtOnce, AsManyAsKeepTheLineBusyThroughTheAnswerWaits) {
  constexpr uint64_t piece = 262144;
  struct Case {
    const char* line;
    int64_t bytes_per_second;
    milliseconds answer_wait;
    int most;
    int expected;
  };
  const Case cases[] = {
      {"speed not measured yet", 0, milliseconds(0), 3, 3},
      {"loopback", 300 << 20, milliseconds(7), 3, 3},
      {"20 ms each way", 20 << 20, milliseconds(45), 3, 3},
      {"300 kB/s behind a buffer of 0.45 s", 300000, milliseconds(450), 3, 2},
      {"300 kB/s, answers seen at once", 300000, milliseconds(0), 3, 2},
      {"300 kB/s, far away", 300000, milliseconds(1200), 3, 3},
      {"100 kB/s, answers seen at once", 100000, milliseconds(0), 3, 1},
      {"fast, most one", 300 << 20, milliseconds(7), 1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pieces_at_once(piece, c.bytes_per_second, c.answer_wait, c.most), c.expected)
        << c.line;
  }
}

TEST(PieceAnswers, TheLineSpeedLeavesOutTheTimeNoPieceWasOnIt) {
  using Clock = Piece_Answers::Clock;
  Piece_Answers answers;
  const Clock::time_point t0{};
  auto at = [&](int ms) { return t0 + milliseconds(ms); };
  // Four pieces of 100 kB, two side by side, a second each; an outage of a
  // minute between the second pair and the first.
  for (int pair = 0; pair < 2; ++pair) {
    const int start = pair * 61000;
    answers.going(at(start));
    answers.going(at(start));
    EXPECT_EQ(answers.line_speed(at(start + 500)), 0) << "before four answers";
    answers.took(100000, milliseconds(pair == 0 ? 30 : 120), at(start + 900));
    answers.took(100000, milliseconds(40), at(start + 950));
    answers.gone(at(start + 1000));
    answers.gone(at(start + 1000));
  }
  EXPECT_EQ(answers.line_speed(at(130000)), 200000);
  EXPECT_EQ(answers.answer_wait(), milliseconds(120));
}

TEST(PieceAnswers, TheLineSpeedIsOfTheLatestPieces) {
  using Clock = Piece_Answers::Clock;
  Piece_Answers answers;
  Clock::time_point t{};
  // Sixty pieces of 100 kB at 100 kB/s, then thirty-two at 10 MB/s.
  auto pieces = [&](int n, milliseconds each) {
    for (int i = 0; i < n; ++i) {
      answers.going(t);
      t += each;
      answers.took(100000, milliseconds(5), t);
      answers.gone(t);
    }
  };
  pieces(60, milliseconds(1000));
  EXPECT_EQ(answers.line_speed(t), 100000);
  pieces(32, milliseconds(10));
  EXPECT_EQ(answers.line_speed(t), 10000000);
}

}  // namespace
}  // namespace mev::svc::upload_pl
