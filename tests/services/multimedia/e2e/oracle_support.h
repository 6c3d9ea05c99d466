#pragma once
// What the ffmpeg tool decodes of a file, in a form the engine's pictures
// and sound can be held against: every picture shrunk to a small RGB
// thumbnail at its time, the sound mixed down to 8 kHz mono on the same
// clock. Pictures match when their PSNR is high; sound matches when the
// same tone of the recordings' ladders rules the same stretch.

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "common/media/itransfer_live.h"

namespace aro::test::oracle {

// Small enough that two scalers' and colour conversions' ways with sharp
// edges average out (the same picture scores 35-47 dB), large enough that
// a picture a quarter of a second off scores below 25 dB.
constexpr int SMALL_WIDTH = 16;
constexpr int SMALL_HEIGHT = 12;
constexpr int SOUND_RATE = 8000;
// Pictures whose PSNR reaches this are the same picture.
constexpr double SAME_PICTURE_DB = 30.0;

struct Small_Picture {
  double time_s = 0;
  std::array<uint8_t, SMALL_WIDTH * SMALL_HEIGHT * 3> rgb{};
};

// Where a picture's content lies in the engine's frame, which pads with
// black a picture that does not fill it.
struct Box {
  int left = 0;
  int top = 0;
  int width = 0;  // 0: nothing but black
  int height = 0;
};
// The bounds of what is not black in an RGB picture (3 bytes a pixel,
// `stride` bytes a row).
Box content_box(const uint8_t* rgb, int width, int height, int stride);
Box unite(const Box& a, const Box& b);

// Area averages of the part `box` of an RGB picture (all of it when the
// box is empty).
Small_Picture shrink_rgb(const uint8_t* rgb, int width, int height, int stride, Box box = {});
double psnr_db(const Small_Picture& a, const Small_Picture& b);

struct Decoded {
  bool read = false;                    // the tool read the file
  std::vector<Small_Picture> pictures;  // in time order
  std::vector<float> sound;             // SOUND_RATE samples a second from time 0
  std::vector<uint8_t> sounding;        // per sample: a packet of sound lay there
  double frame_s = 0.04;                // the usual time between pictures
  double video_end_s = 0;               // the last picture's time plus frame_s
  double audio_end_s = 0;
  // How long after its decoding the source's first picture is shown (the
  // pictures' reordering); set from the source by reorder_s().
  double reorder_s = 0;
  // How far from the time judged a neighbour of the picture shown may lie
  // and still count (a picture's rounding); pictures seconds apart (a
  // screen recording's) are not each other's rounding.
  double neighbour_within_s = 1e9;

  bool has_video() const { return !pictures.empty(); }
  bool has_audio() const { return audio_end_s > 0; }
  double length_s() const { return std::max(video_end_s, audio_end_s); }
  double first_picture_s() const { return pictures.empty() ? 0 : pictures.front().time_s; }
  // The picture on screen at t (the last one at or before it), -1 when none.
  int shown_at(double t_s) const;
  // Whether packets of sound cover all of [from_s, to_s).
  bool sounds(double from_s, double to_s) const;
  // The PSNR of `seen` against the picture shown at t or its neighbours
  // (rounding of the first and the last picture's time) within
  // neighbour_within_s of t.
  double best_psnr_db(double t_s, const Small_Picture& seen) const;
};

// The ffmpeg tool's decode of a file: its own choice of streams, its own
// handling of timestamps; `read` false when the tool reads nothing of it.
Decoded tool_decode(const std::filesystem::path& file);
// The same in two steps: the tool writes its decode (raw pictures, shrunk,
// and sound) into a file, which is read back.
void tool_decode_into(const std::filesystem::path& file, const std::filesystem::path& decoded);
Decoded read_decoded(const std::filesystem::path& decoded);
// The same of a file the engine wrote: its pictures cut to the box their
// content takes in the frame.
Decoded tool_decode_framed(const std::filesystem::path& file);

// How long after its decoding a file's first picture is shown: its first
// picture packet's presentation time less its decoding time (0 when none).
double reorder_s(const std::filesystem::path& file);

// Parts decoded one by one by the tool and laid end to end on one clock,
// each beginning where the one before ended; where each part after the
// first begins goes to *starts_s.
Decoded laid_end_to_end(const std::vector<Decoded>& parts, std::vector<double>* starts_s = nullptr);

// The decode on a clock that starts `by_s` later: what lay before is dropped.
Decoded shifted(const Decoded& decoded, double by_s);

// The strongest tone of `tones` in [from_s, to_s) of the sound and its share
// (0..1) of the stretch's energy; 0 Hz when silent or not read.
struct Tone {
  int hz = 0;
  double share = 0;
};
Tone strongest_tone(const Decoded& decoded, double from_s, double to_s,
                    const std::vector<int>& tones);

// The bits a second of the file's picture packets (all its video streams)
// over `span_s`.
double picture_bit_rate(const std::filesystem::path& file, double span_s);

// The live window's stand-in: notes the time of every shown picture and
// keeps a copy of the first and of each one KEEP_EVERY_S or more from the
// one kept before it.
class Picture_Receiver : public ITransferLive {
 public:
  static constexpr double KEEP_EVERY_S = 0.15;

  void transferFrame(QImage* image, int* time) override;
  std::vector<double> times();
  size_t kept_count();
  // Keeps the next picture whatever its time (the one a seek shows).
  void keep_next();
  // The kept pictures, cut to the box the content of all of them takes.
  std::vector<Small_Picture> kept();

 private:
  struct Kept {
    double time_s = 0;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
  };
  std::mutex lock_;
  std::vector<double> times_;
  std::vector<Kept> kept_;
  bool keep_next_ = false;
};

}  // namespace aro::test::oracle
