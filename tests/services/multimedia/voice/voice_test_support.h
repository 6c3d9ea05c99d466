#pragma once
// Sound fixtures of the voice tests: WAV files written by the test, and a
// decoder that reads any sound file back as samples.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace aro::test::voice {

constexpr int RATE = 44100;

// n samples of a sine (amplitude as a fraction of full scale).
std::vector<int16_t> sine(std::size_t n, double amplitude, double frequency_hz = 440.0);

// The bytes of a canonical PCM WAV file.
std::string wav_bytes(const std::vector<int16_t>& samples, int rate = RATE, int channels = 1,
                      int bits = 16);
std::string bytes_of(const std::vector<int16_t>& samples);

struct Decoded {
  bool ok = false;
  int sample_rate = 0;
  int64_t duration_us = 0;     // the container's
  std::vector<float> samples;  // first channel, full scale 1.0
  int64_t packets = 0;
};
Decoded decode_audio(const std::filesystem::path& path);

// Root mean square of samples [from, to) as a fraction of full scale.
double rms(const std::vector<float>& samples, std::size_t from, std::size_t to);
double rms16(const std::vector<int16_t>& samples);

}  // namespace aro::test::voice
