/*
 * Checks three pure rules of the encoder against fixed values, with no file or codec opened: the
 * video bit rate, how many frame slots a picture fills, and the sync method a container's flags
 * lead to. The first two run tables of cases through one call per row, and a failed row prints its
 * inputs while the rest still run. The sync methods the last test expects are the ones the slot
 * table takes as input.
 */
#include "services/multimedia/encoder/encode_rules.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

namespace mev::svc::multimedia {
namespace {

// Mode 1 goes by height alone, so a source of 9000000 at height 360 still gets the default. Mode 3
// returns the source rate unchanged. The pair 1048577 and 1048576 marks a boundary: at height 360
// the first gives 1258291, the second the default.
TEST(EncodeRules, VideoBitRateFollowsModeSourceAndHeight) {
  // Differs from every rate the rules produce, so a result of 777 can only be the fallback passed
  // in.
  constexpr int64_t DEFAULT = 777;
  struct Case {
    int mode;
    int64_t source;
    int height;
    int64_t expected;
  } cases[] = {
      {1, 0, 1080, 2097152},       {1, 0, 720, 2097152},       {1, 0, 540, 1258291},
      {1, 0, 480, 1258291},        {1, 0, 360, DEFAULT},       {1, 9000000, 360, DEFAULT},
      {1, 0, 0, 2097152},  // height not known: 720
      {2, 4000000, 360, 2097152},  {2, 8000000, 360, 4000000}, {2, 1200000, 360, 1258291},
      {4, 3000000, 360, 2097152},  {5, 1048577, 360, 1258291}, {2, 1048576, 540, 1258291},
      {2, 1048576, 360, DEFAULT},  {3, 123456, 1080, 123456},  {0, 9000000, 1080, DEFAULT},
      {6, 9000000, 1080, DEFAULT},
  };
  for (const Case& c : cases)
    EXPECT_EQ(video_bit_rate(c.mode, c.source, c.height, DEFAULT), c.expected)
        << "mode " << c.mode << " source " << c.source << " height " << c.height;
}

TEST(EncodeRules, PicturesAreRepeatedOrDroppedToKeepTheFrameRate) {
  struct Case {
    Video_Sync method;
    double pts;
    int64_t sync_pts;
    // INT64_MAX means no cap. With 2 left and a picture 2 slots ahead, the held slots use up both
    // and the picture gets no copy.
    int64_t frames_left;
    int held;
    int copies;
    // Constant rows keep 10 even when slots are held or written, so the result does not count
    // them.
    int64_t new_sync;
  } cases[] = {
      {Video_Sync::constant, 10, 10, INT64_MAX, 0, 1, 10},     // on time
      {Video_Sync::constant, 12, 10, INT64_MAX, 2, 1, 10},     // 2 frames ahead: 2 slots held
      {Video_Sync::constant, 11.5, 10, INT64_MAX, 2, 1, 10},   // slot 12: halves away from zero
      {Video_Sync::constant, 10.6, 10, INT64_MAX, 1, 1, 10},   // nearest slot 11
      {Video_Sync::constant, 10.05, 10, INT64_MAX, 0, 1, 10},  // nearest slot 10
      {Video_Sync::constant, 9.5, 10, INT64_MAX, 0, 1, 10},    // slot 10 is still free
      {Video_Sync::constant, 9.4, 10, INT64_MAX, 0, 0, 10},    // slot 9 is written: dropped
      {Video_Sync::constant, 8, 10, INT64_MAX, 0, 0, 10},      // 2 behind: dropped
      {Video_Sync::constant, 7.8, 10, INT64_MAX, 0, 0, 10},
      {Video_Sync::constant, 12, 10, 2, 2, 0, 10},  // capped by the frames left
      {Video_Sync::constant, 12, 10, 0, 0, 0, 10},
      {Video_Sync::constant, 1e12, 10, INT64_MAX, 0, 0, 10},  // a broken time stamp
      {Video_Sync::variable, 8.3, 10, INT64_MAX, 0, 0, 10},   // delta -0.7
      {Video_Sync::variable, 12.4, 10, INT64_MAX, 0, 1, 12},  // jumps to the picture's time
      {Video_Sync::variable, 9.7, 10, INT64_MAX, 0, 1, 10},
      {Video_Sync::passthrough, 4.5, 10, INT64_MAX, 0, 1, 5},
  };
  for (const Case& c : cases) {
    // A frame duration of 1.0 makes one unit of pts one slot.
    const Video_Copies r = video_copies(c.pts, c.sync_pts, 1.0, c.method, c.frames_left);
    EXPECT_EQ(r.held, c.held) << "pts " << c.pts << " method " << static_cast<int>(c.method);
    EXPECT_EQ(r.copies, c.copies) << "pts " << c.pts << " method " << static_cast<int>(c.method);
    EXPECT_EQ(r.sync_pts, c.new_sync) << "pts " << c.pts;
  }
}

TEST(EncodeRules, SyncMethodComesFromTheContainer) {
  EXPECT_EQ(video_sync_for_format(AVFMT_GLOBALHEADER), Video_Sync::constant);
  EXPECT_EQ(video_sync_for_format(AVFMT_VARIABLE_FPS), Video_Sync::variable);
  // Passthrough needs both flags; missing time stamps alone still give constant.
  EXPECT_EQ(video_sync_for_format(AVFMT_VARIABLE_FPS | AVFMT_NOTIMESTAMPS),
            Video_Sync::passthrough);
  EXPECT_EQ(video_sync_for_format(AVFMT_NOTIMESTAMPS), Video_Sync::constant);
}

}  // namespace
}  // namespace mev::svc::multimedia
