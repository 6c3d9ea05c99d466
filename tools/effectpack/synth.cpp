/*
 * Builds short stereo pieces by adding synthesised notes into two float buffers. Each recipe
 * function sizes a Track, places its sounds with note(), calls finish() once and returns the
 * track, which wav() can then turn into bytes. Notes sum without a limit, so the buffers may pass
 * full scale until finish() rescales them. The noise state belongs to the Track and moves on with
 * each noisy sample, so adding or reordering drum notes changes the noise in later ones.
 */
#include "tools/effectpack/synth.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace effectpack::synth {
namespace {

constexpr double kTwoPi = 6.283185307179586;

// Emits the low byte first, whatever the host's byte order: 44100 (0xAC44) in 4 bytes becomes 44
// AC 00 00.
void put_le(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// A linear rise over attack_s multiplied by a decay that already runs from t = 0, so the peak
// stays a little under 1 when there is an attack. A zero attack_s skips the rise; decay_tau_s must
// be positive.
double envelope(double t, double attack_s, double decay_tau_s) {
  if (t < 0) return 0;
  const double rise = attack_s > 0 ? std::min(1.0, t / attack_s) : 1.0;
  return rise * std::exp(-t / decay_tau_s);
}

}  // namespace

// Twelve notes double the frequency: 60 gives 440 * 2^(-9/12), about 261.63 Hz, and 72 gives twice
// that.
double midi_hz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// The length is fixed here, cut to whole frames: 32 s gives 1,411,200 silent samples a side.
// note() mixes within it and never extends it.
Track::Track(double seconds)
    : left_(static_cast<std::size_t>(seconds * kRate), 0.f),
      right_(static_cast<std::size_t>(seconds * kRate), 0.f) {}

// A 32-bit xorshift: a nonzero state never reaches zero, while a zero seed would stay stuck and
// return -1 for good.
float Track::noise() {
  noise_state_ ^= noise_state_ << 13;
  noise_state_ ^= noise_state_ >> 17;
  noise_state_ ^= noise_state_ << 5;
  return static_cast<float>(noise_state_ / 4294967295.0 * 2.0 - 1.0);
}

void Track::note(Voice voice, double start_s, double length_s, double f, double gain, double pan) {
  // Equal-power panning: the squares of lg and rg add up to gain squared, so a centred note gets
  // about 0.707 of gain on each side. Outside -1..1 one square root would take a negative number
  // and yield NaN.
  const double lg = gain * std::sqrt((1 - pan) / 2);
  const double rg = gain * std::sqrt((1 + pan) / 2);
  // How long samples are computed: pitched voices get extra time for their release, while drums
  // run 0.6 s whatever length_s says, so callers pass 0 for it.
  double ring_s = length_s;
  switch (voice) {
    case Voice::bell: ring_s = length_s + 1.5; break;
    case Voice::pluck: ring_s = length_s + 1.0; break;
    case Voice::pad: ring_s = length_s + 1.0; break;
    case Voice::bass: ring_s = length_s + 0.3; break;
    default: ring_s = 0.6; break;
  }
  // A start before 0 moves to the first frame and a tail past the end is cut; a note starting
  // beyond the end adds nothing.
  const auto first = static_cast<std::size_t>(std::max(0.0, start_s) * kRate);
  const std::size_t last = std::min(left_.size(), first + static_cast<std::size_t>(ring_s * kRate));
  float low = 0, previous = 0;
  for (std::size_t i = first; i < last; ++i) {
    const double t = static_cast<double>(i - first) / kRate;
    const double w = kTwoPi * f * t;
    double v = 0;
    switch (voice) {
      case Voice::bell:
        // Partials at 2.76 and 5.4 times the fundamental are not whole multiples, which makes the
        // tone metallic; they die away sooner than the fundamental.
        v = envelope(t, 0.004, 0.9) *
            (std::sin(w) + 0.45 * std::sin(2.76 * w) * std::exp(-t / 0.35) +
             0.2 * std::sin(5.4 * w) * std::exp(-t / 0.15));
        if (t > length_s) v *= std::exp(-(t - length_s) / 0.4);
        break;
      case Voice::pluck:
        // Harmonics at 1/k strength, the higher ones fading faster: the decay rate is 2.7 per
        // second for k = 1 and 8.7 for k = 6.
        for (int k = 1; k <= 6; ++k) v += std::sin(k * w) / k * std::exp(-t * (1.5 + k * 1.2));
        v *= std::min(1.0, t / 0.003);
        if (t > length_s) v *= std::exp(-(t - length_s) / 0.25);
        break;
      case Voice::pad: {
        const double rise = std::min(1.0, t / 0.6);
        const double fall = t > length_s ? std::exp(-(t - length_s) / 0.35) : 1.0;
        // The slightly detuned partials beat slowly against the fundamental. Dividing by 1.75, the
        // sum of the three weights, keeps v within -1..1.
        v = rise * fall *
            (std::sin(w) + 0.5 * std::sin(w * 1.004) + 0.25 * std::sin(2 * w * 0.998)) / 1.75;
        break;
      }
      case Voice::bass:
        v = envelope(t, 0.01, 0.6) * (std::sin(w) + 0.25 * std::sin(2 * w));
        if (t > length_s) v *= std::exp(-(t - length_s) / 0.08);
        break;
      case Voice::kick: {
        // Starts at 120 Hz and sinks towards 45 Hz without using f, so callers pass 0 as the
        // frequency.
        const double sweep = 45 + 75 * std::exp(-t / 0.04);
        v = envelope(t, 0.001, 0.18) * std::sin(kTwoPi * sweep * t);
        break;
      }
      case Voice::tom: {
        const double sweep = f * (0.7 + 0.3 * std::exp(-t / 0.08));
        v = envelope(t, 0.002, 0.28) * std::sin(kTwoPi * sweep * t) +
            0.15 * envelope(t, 0.001, 0.03) * noise();
        break;
      }
      case Voice::snare:
        v = envelope(t, 0.001, 0.12) * (0.7 * noise() + 0.3 * std::sin(kTwoPi * 190 * t));
        break;
      case Voice::hat: {
        const float n = noise();
        // Subtracting the preceding noise sample removes the low frequencies and leaves a thin
        // hiss.
        v = envelope(t, 0.0005, 0.035) * (n - previous);
        previous = n;
        break;
      }
      case Voice::clap: {
        // Three quick bursts and a tail, band-limited by a one-pole low
        // pass and a difference (high pass).
        const double bursts = (t < 0.03 ? std::exp(-std::fmod(t, 0.01) / 0.003) : 0) +
                              (t >= 0.03 ? std::exp(-(t - 0.03) / 0.08) : 0);
        const float n = noise();
        // Unlike in the hat, previous holds the last low-passed value here, not raw noise.
        low += 0.35f * (n - low);
        v = bursts * (low - previous) * 2.5;
        previous = low;
        break;
      }
    }
    left_[i] += static_cast<float>(v * lg);
    right_[i] += static_cast<float>(v * rg);
  }
}

// Call it once, after the last note: a second call would fade the edges again. The peak is
// measured on the faded samples, so a loud start or end that the fade softens does not hold the
// rest down.
void Track::finish(double in_s, double out_s, double peak) {
  const std::size_t n = left_.size();
  float loudest = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double left_in = in_s > 0 ? std::min(1.0, t / in_s) : 1.0;
    const double rest = static_cast<double>(n - i) / kRate;
    const double g = left_in * (out_s > 0 ? std::min(1.0, rest / out_s) : 1.0);
    left_[i] = static_cast<float>(left_[i] * g);
    right_[i] = static_cast<float>(right_[i] * g);
    loudest = std::max({loudest, std::fabs(left_[i]), std::fabs(right_[i])});
  }
  // A silent track has no peak to divide by and stays silent.
  if (loudest <= 0) return;
  const float scale = static_cast<float>(peak / loudest);
  for (std::size_t i = 0; i < n; ++i) {
    left_[i] *= scale;
    right_[i] *= scale;
  }
}

std::string Track::wav() const {
  const auto frames = static_cast<std::uint32_t>(left_.size());
  const std::uint32_t data_bytes = frames * 4;
  std::string out;
  out.reserve(44 + data_bytes);
  out += "RIFF";
  // The RIFF size leaves out the first 8 of the 44 header bytes, hence 36 plus the data. Sizes are
  // 32-bit, so the data must stay below 4 GiB.
  put_le(out, 36 + data_bytes, 4);
  out += "WAVEfmt ";
  put_le(out, 16, 4);
  // From here: PCM, two channels, frame rate, bytes per second, 4 bytes per frame, 16 bits per
  // sample. The format fixes this order and these widths.
  put_le(out, 1, 2);
  put_le(out, 2, 2);
  put_le(out, kRate, 4);
  put_le(out, kRate * 4, 4);
  put_le(out, 4, 2);
  put_le(out, 16, 2);
  out += "data";
  put_le(out, data_bytes, 4);
  for (std::uint32_t i = 0; i < frames; ++i) {
    for (float s : {left_[i], right_[i]}) {
      // Clamping before scaling keeps a sample above 1 from overflowing 16 bits; 0.8 becomes
      // 26214.
      const auto v = static_cast<std::int16_t>(std::lround(std::clamp(s, -1.f, 1.f) * 32767));
      put_le(out, static_cast<std::uint16_t>(v), 2);
    }
  }
  return out;
}

Track morning_light() {
  // Bell arpeggios over a held C: C, F/C, Am/C, G/C.
  constexpr double beat = 60.0 / 72;
  Track track(32);
  const int chords[4][4] = {{60, 64, 67, 74}, {65, 69, 72, 77}, {69, 72, 76, 79}, {67, 71, 74, 79}};
  const int order[8] = {0, 1, 2, 3, 2, 1, 3, 1};
  // 31 s plus the pad's 1 s release fills the 32 s track exactly.
  track.note(Voice::pad, 0, 31, midi_hz(48), 0.22, -0.2);
  track.note(Voice::pad, 0, 31, midi_hz(55), 0.16, 0.2);
  track.note(Voice::pad, 0, 31, kMorningLightPedalHz, 0.2, 0);
  // Nine bars of 3.33 s make 30 s, and bar 8 wraps to chord 0, so the piece ends on the C it began
  // with.
  for (int bar = 0; bar < 9; ++bar) {
    const int* chord = chords[bar % 4];
    for (int step = 0; step < 8; ++step) {
      const double t = bar * 4 * beat + step * beat / 2;
      if (t > 30) break;
      const double pan = step % 2 == 0 ? -0.35 : 0.35;
      track.note(Voice::bell, t, beat / 2, midi_hz(chord[order[step]] + 12), 0.11, pan);
    }
  }
  track.finish(2, 3);
  return track;
}

Track lively() {
  // G, Em, C, D at 120 beats a minute: bass on the beat, chords off it.
  constexpr double beat = 0.5;
  Track track(32);
  const int chords[4][3] = {{55, 59, 62}, {52, 55, 59}, {48, 52, 55}, {50, 54, 57}};
  const int tune[16] = {74, 71, 74, 76, 74, 71, 67, 69, 71, 67, 64, 67, 66, 69, 74, 72};
  for (int bar = 0; bar < 16; ++bar) {
    const int* chord = chords[bar % 4];
    for (int b = 0; b < 4; ++b) {
      const double t = (bar * 4 + b) * beat;
      track.note(Voice::bass, t, beat * 0.8, midi_hz(chord[0] - 12), 0.35);
      for (int k = 0; k < 3; ++k)
        track.note(Voice::pluck, t + beat / 2, beat * 0.3, midi_hz(chord[k]), 0.12, -0.3 + 0.3 * k);
      track.note(Voice::hat, t, 0, 0, 0.08, 0.4);
      track.note(Voice::hat, t + beat / 2, 0, 0, 0.05, 0.4);
      if (b % 2 == 0) track.note(Voice::kick, t, 0, 0, 0.5);
      if (b % 2 == 1) track.note(Voice::clap, t, 0, 0, 0.3, -0.1);
    }
    // The tune plays only in the middle eight bars, two entries a bar. Bar 4 starts at index 8 and
    // bar 8 wraps to 0, so each entry is used once, second half first.
    if (bar >= 4 && bar < 12) {
      const double t = bar * 4 * beat;
      track.note(Voice::pluck, t, beat, midi_hz(tune[(bar * 2) % 16]), 0.16, 0.1);
      track.note(Voice::pluck, t + 1.5 * beat, beat, midi_hz(tune[(bar * 2 + 1) % 16]), 0.14, 0.1);
      track.note(Voice::pluck, t + 3 * beat, beat / 2, midi_hz(chord[2] + 12), 0.1, 0.1);
    }
  }
  track.finish(0.5, 2.5);
  return track;
}

Track nocturne() {
  // Am, F, C, E: slow broken chords under a sparse bell line.
  constexpr double beat = 1.0;
  Track track(32);
  const int chords[4][3] = {{57, 60, 64}, {53, 57, 60}, {48, 52, 55}, {52, 56, 59}};
  const int line[8] = {76, 72, 79, 76, 74, 72, 71, 68};
  for (int bar = 0; bar < 8; ++bar) {
    const int* chord = chords[bar % 4];
    const double t0 = bar * 4 * beat;
    track.note(Voice::pad, t0, 4 * beat, midi_hz(chord[0] - 12), 0.18);
    for (int step = 0; step < 6; ++step) {
      // The second half of the bar repeats the chord an octave up: bar 0 plays 57, 60, 64, 69, 72,
      // 76.
      const int n = chord[step % 3] + (step >= 3 ? 12 : 0);
      track.note(Voice::pluck, t0 + step * beat * 2 / 3, beat * 1.5, midi_hz(n), 0.12,
                 -0.4 + 0.16 * step);
    }
    track.note(Voice::bell, t0 + beat, 2 * beat, midi_hz(line[bar]), 0.08, 0.2);
  }
  track.finish(1.5, 3.5);
  return track;
}

Track ding_dong() {
  Track track(2.2);
  track.note(Voice::bell, 0.02, 0.5, kDingHz, 0.6, -0.1);
  // Enters while the first bell still rings; its own tail would last until 2.9 s, so the track's
  // end cuts it under the fade.
  track.note(Voice::bell, 0.5, 0.9, midi_hz(72), 0.6, 0.1);
  track.finish(0, 0.4);
  return track;
}

Track applause() {
  Track track(2.6);
  std::uint32_t seed = 12345;
  // A generator apart from the track's noise; unsigned wrap-around is intended. The top 24 bits
  // divided by 2^24 give a value from 0 up to, but not including, 1.
  const auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) / 16777216.0;
  };
  for (int i = 0; i < 110; ++i) {
    const double t = next() * 2.3;
    const double swell = std::min(1.0, t / 0.5);
    track.note(Voice::clap, t, 0, 0, (0.15 + 0.2 * next()) * swell, next() * 1.6 - 0.8);
  }
  track.finish(0.1, 0.8);
  return track;
}

Track drums() {
  Track track(1.8);
  track.note(Voice::tom, 0.0, 0, 196, 0.6, -0.3);
  track.note(Voice::tom, 0.22, 0, 165, 0.6, 0);
  track.note(Voice::tom, 0.44, 0, 131, 0.6, 0.3);
  track.note(Voice::kick, 0.7, 0, 0, 0.8);
  // Falls on the same instant as the kick, so the two sound as one hit.
  track.note(Voice::snare, 0.7, 0, 0, 0.5);
  for (int i = 0; i < 6; ++i)
    track.note(Voice::hat, 0.7 + i * 0.012, 0, 0, 0.4, i % 2 ? 0.5 : -0.5);
  track.finish(0, 0.5);
  return track;
}

Track magic() {
  Track track(1.8);
  const int rise[6] = {84, 88, 91, 96, 100, 103};
  for (int i = 0; i < 6; ++i)
    track.note(Voice::bell, 0.02 + i * 0.08, 0.3, midi_hz(rise[i]), 0.3, -0.6 + 0.24 * i);
  for (int i = 0; i < 14; ++i)
    track.note(Voice::hat, 0.5 + i * 0.05, 0, 0, 0.12, i % 2 ? 0.6 : -0.6);
  track.finish(0, 0.6);
  return track;
}

Track theme_opening(int root, double seconds) {
  Track track(seconds);
  // Semitones of a major chord over two octaves: root 60 gives bells at 72, 76, 79, 84 and 88.
  const int steps[5] = {0, 4, 7, 12, 16};
  track.note(Voice::pad, 0, seconds - 0.6, midi_hz(root - 12), 0.25);
  track.note(Voice::pad, 0, seconds - 0.6, midi_hz(root - 5), 0.18);
  for (int i = 0; i < 5; ++i)
    track.note(Voice::bell, 0.3 + i * 0.18, 0.6, midi_hz(root + 12 + steps[i]), 0.2,
               -0.5 + 0.25 * i);
  track.finish(0.2, 0.8);
  return track;
}

Track theme_closing(int root, double seconds) {
  Track track(seconds);
  // Root, fifth, octave and the third above, held together: root 60 gives 48, 55, 60 and 64.
  for (int k : {0, 7, 12, 16})
    track.note(Voice::pad, 0, seconds - 0.8, midi_hz(root + k - 12), 0.14);
  track.note(Voice::bell, 0.4, 1.2, midi_hz(root + 12), 0.22);
  track.finish(0.3, 1.2);
  return track;
}

}  // namespace effectpack::synth
