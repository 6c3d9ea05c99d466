// The journeys' checks on saved files, against media of known content.

#include "tests/journeys/driver/media_checks.h"

#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlQuery>

#include "tests/journeys/driver/program.h"
#include "tests/support/test_env.h"

namespace aro::journey {
namespace {

// Each test works in a temporary folder of its own. Where no ffmpeg tool is found, the skip in
// SetUp keeps the test body from running at all, so folder stays empty and unused.
class MediaChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!aro::test::ffmpeg_available()) GTEST_SKIP() << "no ffmpeg tool";
    folder = aro::test::make_temp_subdir("checks");
  }
  fs::path folder;
};

TEST_F(MediaChecks, FindsTheToneOfASound) {
  Media_Maker make(folder);
  for (const double hz : {440.0, 1000.0, 2500.0}) {
    const fs::path sound = make.tone("tone" + std::to_string(static_cast<int>(hz)) + ".m4a", hz, 2);
    // The stretch from 0.5 s to 1.5 s lies inside the 2 s sound, clear of both its ends. Steps of
    // about 2 Hz fit within the 3 Hz allowed.
    EXPECT_NEAR(dominant_frequency(sound, 0.5, 1.0), hz, 3) << hz;
    EXPECT_GT(band_share(sound, hz - 20, hz + 20, 0.5, 1.0), 0.9) << hz;
    // For 440 Hz this looks at 640 to 1240 Hz, where a pure tone should leave next to nothing.
    EXPECT_LT(band_share(sound, hz + 200, hz + 800, 0.5, 1.0), 0.05) << hz;
  }
}

TEST_F(MediaChecks, ProbesStreamsAndLength) {
  Media_Maker make(folder);
  aro::test::Clip_Spec spec;
  spec.duration_s = 1.5;
  const Media_Info clip = probe(make.clip("clip.mp4", spec));
  EXPECT_EQ(clip.count("video"), 1);
  EXPECT_EQ(clip.count("audio"), 1);
  EXPECT_EQ(clip.first("video").width, 320);
  EXPECT_NEAR(clip.duration_s, 1.5, 0.1);
  // A rate of 0 asks for a clip with no sound stream.
  spec.audio_rate = 0;
  const Media_Info silent = probe(make.clip("silent.mp4", spec));
  EXPECT_EQ(silent.count("audio"), 0);
  EXPECT_THROW(silent.first("audio"), Journey_Error);
  EXPECT_THROW(probe(folder / "missing.mp4"), Journey_Error);
}

TEST_F(MediaChecks, ReadsTheColoursOfAFrame) {
  Media_Maker make(folder);
  const fs::path red = make.colour_image("red.png", "red", 64, 48);
  const fs::path clip = folder / "red.mp4";
  ASSERT_TRUE(aro::test::run_ffmpeg(
      {"-loop", "1", "-i", red.string(), "-t", "1", "-pix_fmt", "yuv420p", clip.string()}));
  const Picture frame = frame_at(clip, 0.5);
  EXPECT_EQ(frame.width, 64);
  const Colour c = frame.mean(0, 0, frame.width, frame.height);
  EXPECT_GT(c.r, 200);
  EXPECT_LT(c.g, 40);
  // The rectangle leaves 8 pixels free on each side (8 + 48 = 64 - 8, 8 + 32 = 48 - 8), and up to
  // three shades may come from the lossy video.
  EXPECT_LT(frame.colours(8, 8, 48, 32), 4);
  EXPECT_GT(read_picture(make.image("busy.png", 64, 48)).colours(0, 0, 64, 48), 20);
}

TEST_F(MediaChecks, ReadsRowsOfADatabase) {
  const fs::path db = folder / "Works.db";
  {
    // The inner block ends the connection and its query before removeDatabase, which Qt wants
    // called only when nothing uses the name.
    QSqlDatabase writer = QSqlDatabase::addDatabase("QSQLITE", "writer");
    writer.setDatabaseName(QString::fromStdString(db.string()));
    ASSERT_TRUE(writer.open());
    QSqlQuery q(writer);
    ASSERT_TRUE(q.exec("CREATE TABLE works (name TEXT, seconds INTEGER)"));
    ASSERT_TRUE(q.exec("INSERT INTO works VALUES ('我的作品', 6), ('b', NULL)"));
    writer.close();
  }
  QSqlDatabase::removeDatabase("writer");
  const auto rows = query_rows(db, "SELECT name, seconds FROM works ORDER BY rowid");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].at("name"), "我的作品");
  EXPECT_EQ(rows[0].at("seconds"), "6");
  EXPECT_EQ(rows[1].at("seconds"), "");
  EXPECT_THROW(query_rows(db, "SELECT nothing FROM nowhere"), Journey_Error);
}

}  // namespace
}  // namespace aro::journey
