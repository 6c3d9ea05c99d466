// Damaged input must never crash, hang or eat memory: a corpus of files made
// from a few small seeds (truncated at many offsets, bytes flipped, headers
// zeroed, plus empty and impostor files) is probed and decoded end to end.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <random>

#include "services/multimedia/decoder/acquire_decoder.h"
#include "services/multimedia/decoder/decoder_pool.h"
#include "services/multimedia/decoder/image_decoder2.h"
#include "services/multimedia/decoder/movie_decoder2.h"
#include "services/multimedia/media/media_probe.h"
#include "tests/services/multimedia/decoder/decoder_harness.h"
#include "tests/support/media_fixture.h"
#include "tests/support/memory_peak.h"
#include "tests/support/test_env.h"

namespace mm = mev::svc::multimedia;
namespace fs = std::filesystem;

namespace {

struct Seed {
  const char* name;
  std::function<bool(const fs::path&)> make;
};

std::vector<Seed> seeds() {
  auto clip = [](aro::test::Clip_Spec spec) {
    return [spec](const fs::path& p) { return aro::test::make_clip(p, spec); };
  };
  aro::test::Clip_Spec mp4;
  mp4.duration_s = 1.0;
  mp4.width = 160;
  mp4.height = 120;
  mp4.gop = 5;
  mp4.extra_args = {"-movflags", "+faststart"};
  aro::test::Clip_Spec mkv = mp4;
  mkv.video_codec = "mpeg4";
  mkv.audio_codec = "libmp3lame";
  mkv.extra_args.clear();
  aro::test::Clip_Spec ts = mp4;
  ts.extra_args.clear();
  aro::test::Clip_Spec wav;
  wav.video_codec.clear();
  wav.audio_codec = "pcm_s16le";
  wav.duration_s = 0.5;
  aro::test::Clip_Spec mp3 = wav;
  mp3.audio_codec = "libmp3lame";
  return {
      {"seed.mp4", clip(mp4)},
      {"seed.mkv", clip(mkv)},
      {"seed.ts", clip(ts)},
      {"seed.wav", clip(wav)},
      {"seed.mp3", clip(mp3)},
      {"seed.png", [](const fs::path& p) { return aro::test::make_image(p, 96, 64); }},
      {"seed.jpg", [](const fs::path& p) { return aro::test::make_image(p, 96, 64); }},
      {"seed.gif", [](const fs::path& p) { return aro::test::make_image(p, 96, 64, 12); }},
  };
}

// Writes the damaged variants of one seed; returns their paths.
std::vector<fs::path> damage(const fs::path& seed_file, const fs::path& dir) {
  const std::string bytes = aro::test::read_file(seed_file);
  const std::string stem = seed_file.stem().string();
  const std::string ext = seed_file.extension().string();
  std::vector<fs::path> out;
  auto emit = [&](const std::string& tag, const std::string& data) {
    auto p = dir / (stem + "-" + tag + ext);
    aro::test::write_file(p, data);
    out.push_back(p);
  };
  // Truncations at many offsets, from inside the header to just before the end.
  const double fractions[] = {0.001, 0.01, 0.03, 0.07, 0.12, 0.2,
                              0.33,  0.5,  0.66, 0.8,  0.93, 0.999};
  for (double f : fractions) {
    const size_t n =
        std::max<size_t>(1, static_cast<size_t>(static_cast<double>(bytes.size()) * f));
    emit("cut" + std::to_string(n), bytes.substr(0, n));
  }
  // Flipped bytes, a few to many, anywhere in the file.
  std::mt19937 random(static_cast<unsigned>(bytes.size()));
  const int flips[] = {1, 2, 4, 8, 16, 32, 64, 128, 3, 5, 9, 17};
  for (size_t i = 0; i < std::size(flips); ++i) {
    std::string copy = bytes;
    std::uniform_int_distribution<size_t> where(0, copy.size() - 1);
    for (int k = 0; k < flips[i]; ++k) copy[where(random)] ^= static_cast<char>(1 + random() % 255);
    emit("flip" + std::to_string(i), copy);
  }
  // Zeroed header, zeroed middle, and a header followed by garbage.
  std::string zero_head = bytes;
  std::fill_n(zero_head.begin(), std::min<size_t>(64, zero_head.size()), '\0');
  emit("zerohead", zero_head);
  std::string zero_mid = bytes;
  std::fill_n(zero_mid.begin() + static_cast<std::ptrdiff_t>(zero_mid.size() / 3),
              std::min<size_t>(4096, zero_mid.size() / 3), '\0');
  emit("zeromid", zero_mid);
  std::string garbage = bytes.substr(0, std::min<size_t>(200, bytes.size()));
  for (size_t i = 0; i < 20000; ++i) garbage.push_back(static_cast<char>(random()));
  emit("garbage", garbage);
  return out;
}

long max_rss_kib() { return aro::test::peak_memory_kib(); }

struct Outcome {
  int probed = 0;
  int opened = 0;
  int decoded_frames = 0;
};

// Probes the file, opens it the way the engine does and reads everything.
void probe_and_decode(const fs::path& file, mm::CDecoderPool& pool, Outcome& outcome) {
  mm::MediaProbe probe;
  if (probe.probe(file.string()) == 0) ++outcome.probed;
  std::vector<mm::CDecoder*> decoders;
  if (probe.media_kind >= 0) {
    if (mm::CDecoder* d = mm::acquire_decoder(probe, pool)) decoders.push_back(d);
  }
  // Whatever the probe said, both decoders must survive the file.
  for (bool picture : {false, true}) {
    mm::CDecoder* d = nullptr;
    ASSERT_EQ(pool.take(picture ? 1 : 0, &d), 0);
    if (d->open(file.string(), nullptr) == 0) {
      decoders.push_back(d);
    } else {
      d->release();
    }
  }
  for (mm::CDecoder* d : decoders) {
    ++outcome.opened;
    int64_t s = 0, e = -1;
    d->set_range(&s, &e);
    ASSERT_EQ(d->start(), 0);
    auto got = aro::test::read_all(*d, 10000, {}, {}, 5000);
    EXPECT_FALSE(got.timed_out) << file;
    outcome.decoded_frames += static_cast<int>(got.video_us.size() + got.audio_us.size());
    // A second pass from the middle, as a seek does.
    d->stop();
    s = d->duration() == INT64_MAX ? 0 : d->duration() / 2;
    e = -1;
    d->set_range(&s, &e);
    ASSERT_EQ(d->start(), 0);
    got = aro::test::read_all(*d, 10000, {}, {}, 5000);
    EXPECT_FALSE(got.timed_out) << file;
    d->stop();
    d->release();
  }
}

TEST(DamagedCorpus, EveryFileIsProbedAndDecodedWithoutCrashHangOrRunawayMemory) {
  if (!aro::test::ffmpeg_available()) GTEST_SKIP() << "the ffmpeg tool is missing";
  mm::CDecoderPool pool(
      [](bool picture, mm::CDecoderPool* owner) -> mm::CDecoder* {
        if (picture) return new mm::CImageDecoder2(owner);
        return new mm::CMovieDecoder2(owner);
      },
      0, 0);
  auto dir = aro::test::make_temp_subdir("corpus");
  std::vector<fs::path> corpus;
  for (const auto& seed : seeds()) {
    auto file = dir / seed.name;
    ASSERT_TRUE(seed.make(file)) << seed.name;
    auto damaged = damage(file, dir);
    corpus.insert(corpus.end(), damaged.begin(), damaged.end());
  }
  aro::test::write_file(dir / "empty.mp4", "");
  aro::test::write_file(dir / "empty.png", "");
  aro::test::write_file(dir / "notes.mp4", "Shopping list\nmilk\nbread\n");
  aro::test::write_file(
      dir / "broken-header.png",
      std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) + std::string(200, '\xff'));
  aro::test::write_file(dir / "broken-header.jpg",
                        std::string("\xff\xd8\xff\xe0", 4) + std::string(300, '\x7f'));
  for (const char* name :
       {"empty.mp4", "empty.png", "notes.mp4", "broken-header.png", "broken-header.jpg"}) {
    corpus.push_back(dir / name);
  }
  ASSERT_GE(corpus.size(), 200u);

  const long rss_before = max_rss_kib();
  Outcome outcome;
  for (const auto& file : corpus) {
    SCOPED_TRACE(file.filename().string());
    probe_and_decode(file, pool, outcome);
  }
  // Damaged files still give what is decodable in them.
  EXPECT_GT(outcome.probed, static_cast<int>(corpus.size() / 4));
  EXPECT_GT(outcome.decoded_frames, 1000);
  // Read-ahead and decoders are bounded: no file may grow the process by more
  // than a few hundred megabytes.
  EXPECT_LT(max_rss_kib() - rss_before, 512L * 1024);
}

}  // namespace
