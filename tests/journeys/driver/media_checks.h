#pragma once
// What a journey checks in the files the program saves, as a person (or a
// site receiving the file) would: its streams and length (ffprobe), what a
// picture of it shows, the tone of its sound, and the rows of the works
// database. Also makes the journey's own media (tests/support/media_fixture).
//
//   const Media_Info info = probe(saved);
//   EXPECT_EQ(info.count("video"), 1);
//   EXPECT_NEAR(info.duration_s, 6.0, 0.2);
//   EXPECT_NEAR(dominant_frequency(saved, 1.0, 2.0), 880, 15);
//   const Picture p = frame_at(saved, 1.5);
//   EXPECT_GT(p.mean(0, 0, p.width, p.height).r, 200);
//   auto rows = query_rows(app.data_folder() / "..." / "Works.db", "SELECT * FROM works");
// Each throws Journey_Error when the file cannot be read.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/media_fixture.h"

namespace aro::journey {

namespace fs = std::filesystem;

struct Stream {
  std::string type;   // "video", "audio", "subtitle"
  std::string codec;  // "h264", "aac" ...
  int width = 0, height = 0;
  int sample_rate = 0, channels = 0;
  double duration_s = -1;  // -1: not given
};

struct Media_Info {
  std::vector<Stream> streams;
  double duration_s = -1;  // the container's
  int count(const std::string& type) const;
  // The first stream of a type; throws Journey_Error when there is none.
  const Stream& first(const std::string& type) const;
};

Media_Info probe(const fs::path& file);

struct Colour {
  double r = 0, g = 0, b = 0;
};

// An RGB picture: a frame of a video, a grab of a widget, a saved image.
struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;  // width * height * 3
  Colour at(int x, int y) const;
  // The mean colour of a rectangle (clipped to the picture).
  Colour mean(int x, int y, int w, int h) const;
  // How many different colours (up to cap) a rectangle holds: 1 is blank.
  int colours(int x, int y, int w, int h, int cap = 1000) const;
};

// The video frame shown at `seconds`.
Picture frame_at(const fs::path& file, double seconds);
// A PNG or JPEG file (a screenshot or grab).
Picture read_picture(const fs::path& file);

// The strongest frequency (Hz, about 2 Hz apart) of the sound between
// from_s and from_s + length_s, mixed to one channel.
double dominant_frequency(const fs::path& file, double from_s, double length_s);
// The share (0..1) of that stretch's energy within [low_hz, high_hz].
double band_share(const fs::path& file, double low_hz, double high_hz, double from_s,
                  double length_s);

// The rows of an SQLite query, column name to text; empty values for NULL.
std::vector<std::map<std::string, std::string>> query_rows(const fs::path& database,
                                                           const std::string& sql);

// Media made at test time in one folder (a journey's).
class Media_Maker {
 public:
  explicit Media_Maker(fs::path folder) : folder_(std::move(folder)) {}
  // A testsrc2 still (.png, .jpg, .bmp).
  fs::path image(const std::string& name, int width = 640, int height = 360);
  // A plain colour still ("red", "0x102030").
  fs::path colour_image(const std::string& name, const std::string& colour, int width = 640,
                        int height = 360);
  // A clip of testsrc2 and a 440 Hz tone (test::Clip_Spec sets the rest).
  fs::path clip(const std::string& name, const aro::test::Clip_Spec& spec = {});
  // A sound of one frequency (.mp3, .wav, .m4a).
  fs::path tone(const std::string& name, double frequency_hz, double seconds);

 private:
  fs::path made(const std::string& name, bool ok);
  fs::path folder_;
};

}  // namespace aro::journey
