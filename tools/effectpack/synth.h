#pragma once
// A small synthesiser for the pack's music tracks and sounds: a handful of
// voices (bell, plucked string, pad, bass and drums) placed note by note
// on a stereo track, written out as 16-bit WAV for the ffmpeg tool to
// encode. Noise comes from a fixed-seed generator, so every build makes
// the same sounds.

#include <cstdint>
#include <string>
#include <vector>

namespace effectpack::synth {

constexpr int kRate = 44100;

enum class Voice { bell, pluck, pad, bass, kick, tom, snare, hat, clap };

class Track {
 public:
  explicit Track(double seconds);

  // One note of voice from start_s, sounding for length_s (drums and
  // plucks ring out on their own), at frequency_hz (ignored by the noise
  // voices), gain 0..1 and pan -1 (left) .. 1 (right).
  void note(Voice voice, double start_s, double length_s, double frequency_hz, double gain,
            double pan = 0);
  // Fades in over in_s and out over out_s, then scales the loudest sample
  // to peak.
  void finish(double in_s, double out_s, double peak = 0.8);

  double seconds() const { return static_cast<double>(left_.size()) / kRate; }
  // RIFF/WAVE, 16-bit stereo at kRate.
  std::string wav() const;

 private:
  std::vector<float> left_;
  std::vector<float> right_;
  std::uint32_t noise_state_ = 0x2545F491u;
  float noise();
};

// Equal-tempered frequency of a MIDI note number (69 = A4 = 440 Hz).
double midi_hz(int note);

// The pedal tone that sounds through the whole of morning_light(): a
// listener (or a test) finds it in anything mixed with that track.
constexpr double kMorningLightPedalHz = 261.6256;
// The bell tone that opens ding_dong().
constexpr double kDingHz = 659.2551;

// The music tracks.
Track morning_light();
Track lively();
Track nocturne();

// The sounds of the sound stickers.
Track ding_dong();
Track applause();
Track drums();
Track magic();

// The sound of a theme's opening (rising) or closing (settling) card;
// root is the MIDI note the theme is in.
Track theme_opening(int root, double seconds);
Track theme_closing(int root, double seconds);

}  // namespace effectpack::synth
