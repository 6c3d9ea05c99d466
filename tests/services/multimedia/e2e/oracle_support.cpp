/*
 * Turns media files, and pictures handed over by a player, into small RGB pictures with times and
 * mono sound that can be compared. On the file side the ffmpeg tool writes raw pictures and float
 * samples into a NUT file, and read_decoded() reads that back through libavformat. On the player
 * side Picture_Receiver copies pictures under a lock and shrinks them when asked. Both sides end
 * in shrink_rgb(), so their pictures have one size whatever they started from. The sound and
 * sounding arrays run in step, and finish() has to follow a change to them or to the pictures, as
 * it derives the picture spacing and the end times.
 */
#include "tests/services/multimedia/e2e/oracle_support.h"

#include <QImage>
#include <cmath>

#include "services/multimedia/media/av_handles.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_env.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace aro::test::oracle {

namespace fs = std::filesystem;
namespace mm = mev::svc::multimedia;

namespace {

// The tool shrinks every picture to this first (by area), then the box
// average takes it to the small size, as it takes the engine's pictures.
constexpr int TOOL_WIDTH = SMALL_WIDTH * 3;
constexpr int TOOL_HEIGHT = SMALL_HEIGHT * 3;

// On failure avformat_open_input() frees the context itself, so the handle is built after it
// succeeded. Null tells the caller that the file could not be opened or probed.
mm::Input_Ptr open_input(const fs::path& file) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) return nullptr;
  mm::Input_Ptr input(format);
  if (avformat_find_stream_info(format, nullptr) < 0) return nullptr;
  return input;
}

// Where the sound's samples go: from `at` on, growing the track.
void lay_sound(Decoded& out, int64_t at, const float* samples, size_t count) {
  // Samples timed before zero are cut off: at = -100 with 1024 samples drops the first 100 and
  // lays 924 from index 0.
  if (at < 0) {
    const auto skip = static_cast<size_t>(-at);
    if (skip >= count) return;
    samples += skip;
    count -= skip;
    at = 0;
  }
  const auto end = static_cast<size_t>(at) + count;
  // The hole before a late piece is filled with zeros marked as not sounding, which keeps a gap
  // apart from silence that was really decoded.
  if (out.sound.size() < end) {
    out.sound.resize(end, 0.0f);
    out.sounding.resize(end, 0);
  }
  // Where pieces overlap, the later one overwrites the earlier.
  std::copy_n(samples, count, out.sound.begin() + at);
  std::fill_n(out.sounding.begin() + at, count, uint8_t{1});
}

// Derives the picture spacing and the two end times. With fewer than two pictures frame_s keeps
// the value it had, so a caller may set it beforehand.
void finish(Decoded& out) {
  std::vector<double> gaps;
  for (size_t i = 1; i < out.pictures.size(); ++i)
    gaps.push_back(out.pictures[i].time_s - out.pictures[i - 1].time_s);
  if (!gaps.empty()) {
    // The median gap is not stretched by a few missing pictures: gaps of 0.04, 0.04 and 0.5 s give
    // 0.04. Of an even number of gaps the upper middle one is taken.
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    out.frame_s = std::max(gaps[gaps.size() / 2], 0.001);
  }
  // The last picture has no successor to end it, so it is taken to stay for one usual gap.
  out.video_end_s = out.pictures.empty() ? 0 : out.pictures.back().time_s + out.frame_s;
  size_t last = out.sounding.size();
  while (last > 0 && !out.sounding[last - 1]) --last;
  out.audio_end_s = static_cast<double>(last) / SOUND_RATE;
}

// Returns -1 when no sample was laid, which no real time can be.
double first_sound_s(const Decoded& decoded) {
  for (size_t i = 0; i < decoded.sounding.size(); ++i)
    if (decoded.sounding[i]) return static_cast<double>(i) / SOUND_RATE;
  return -1;
}

}  // namespace

// Finds the bounds of all lit pixels first, then trims edge lines that are hardly lit. A wholly
// dark picture gives an empty box, which unite() and shrink_rgb() recognise by its zero width.
Box content_box(const uint8_t* rgb, int width, int height, int stride) {
  // Not black: brighter than the dark grey a coder may leave of black.
  constexpr int LIT = 40;
  // The brightest channel decides, so a pure blue of (0, 0, 200) counts as content although it
  // looks dark.
  const auto lit = [&](int x, int y) {
    const uint8_t* p = rgb + static_cast<ptrdiff_t>(y) * stride + x * 3;
    return std::max({p[0], p[1], p[2]}) > LIT;
  };
  int left = width;
  int right = -1;
  int top = height;
  int bottom = -1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (!lit(x, y)) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < left) return {};
  // A coder's ringing lights a few pixels of the black beside a picture's
  // bright edge: an edge line of the box counts when a tenth of it is lit.
  const auto row_lit = [&](int y) {
    int count = 0;
    for (int x = left; x <= right; ++x) count += lit(x, y) ? 1 : 0;
    // Multiplying the count avoids rounding a tenth down: a box 160 wide needs 16 lit pixels in
    // the row, one 5 wide needs 1.
    return count * 10 >= right - left + 1;
  };
  // The bounds are captured by reference, so the column checks below see the rows already trimmed.
  // The trimming loops stop at one line, so the box never becomes empty.
  const auto column_lit = [&](int x) {
    int count = 0;
    for (int y = top; y <= bottom; ++y) count += lit(x, y) ? 1 : 0;
    return count * 10 >= bottom - top + 1;
  };
  while (top < bottom && !row_lit(top)) ++top;
  while (bottom > top && !row_lit(bottom)) --bottom;
  while (left < right && !column_lit(left)) ++left;
  while (right > left && !column_lit(right)) --right;
  return {left, top, right - left + 1, bottom - top + 1};
}

// An empty box adds nothing, so a loop can start from one. {10, 0, 20, 10} and {0, 5, 15, 10} give
// {0, 0, 30, 15}.
Box unite(const Box& a, const Box& b) {
  if (a.width == 0) return b;
  if (b.width == 0) return a;
  const int left = std::min(a.left, b.left);
  const int top = std::min(a.top, b.top);
  const int right = std::max(a.left + a.width, b.left + b.width);
  const int bottom = std::max(a.top + a.height, b.top + b.height);
  return {left, top, right - left, bottom - top};
}

// Rows are `stride` bytes apart, with three bytes to a pixel. An empty box stands for the whole
// picture.
Small_Picture shrink_rgb(const uint8_t* rgb, int width, int height, int stride, Box box) {
  if (box.width == 0) box = {0, 0, width, height};
  // Each small pixel averages the area of the box it covers, weighing the
  // pixels its edges cut by the part of them inside: pictures of any size
  // come out as the same picture would.
  struct Span {
    int first = 0;
    int last = 0;  // inclusive
    double first_weight = 1;
    double last_weight = 1;
  };
  // Cuts `extent` pixels into equal cells, in fractions of a pixel. With 10 pixels in 4 cells,
  // cell 1 covers 2.5 to 5.0: pixels 2 to 4, weighing 0.5, 1 and 1.
  const auto spans = [](int offset, int extent, int cells) {
    std::vector<Span> all(static_cast<size_t>(cells));
    for (int c = 0; c < cells; ++c) {
      const double from = offset + double(c) * extent / cells;
      const double to = offset + double(c + 1) * extent / cells;
      Span& span = all[static_cast<size_t>(c)];
      span.first = static_cast<int>(std::floor(from));
      span.last = std::max(span.first, static_cast<int>(std::ceil(to)) - 1);
      span.first_weight = span.first + 1 - from;
      span.last_weight = to - span.last;
      // A cell inside a single pixel, as when a small box is enlarged, weighs its own width; the
      // two edge weights would each measure to a different side of the pixel.
      if (span.first == span.last) span.first_weight = span.last_weight = to - from;
    }
    return all;
  };
  const std::vector<Span> columns = spans(box.left, box.width, SMALL_WIDTH);
  const std::vector<Span> rows = spans(box.top, box.height, SMALL_HEIGHT);
  const auto weight = [](const Span& span, int at) {
    if (at == span.first) return span.first_weight;
    if (at == span.last) return span.last_weight;
    return 1.0;
  };
  Small_Picture small;
  for (int sy = 0; sy < SMALL_HEIGHT; ++sy) {
    const Span& row_span = rows[static_cast<size_t>(sy)];
    for (int sx = 0; sx < SMALL_WIDTH; ++sx) {
      const Span& column_span = columns[static_cast<size_t>(sx)];
      double sum[3] = {0, 0, 0};
      double total = 0;
      // The box may reach past this picture, since kept() uses one box for pictures that may
      // differ in size. Pixels outside are left out of both sum and total, so they do not darken
      // the average.
      for (int y = row_span.first; y <= row_span.last && y < height; ++y) {
        const uint8_t* row = rgb + static_cast<ptrdiff_t>(y) * stride;
        const double wy = weight(row_span, y);
        for (int x = column_span.first; x <= column_span.last && x < width; ++x) {
          const double w = wy * weight(column_span, x);
          for (int c = 0; c < 3; ++c) sum[c] += w * row[x * 3 + c];
          total += w;
        }
      }
      // A cell that lies wholly outside the picture has no weight and comes out black.
      for (int c = 0; c < 3; ++c)
        small.rgb[(sy * SMALL_WIDTH + sx) * 3 + c] =
            static_cast<uint8_t>(std::lround(total > 0 ? sum[c] / total : 0));
    }
  }
  return small;
}

// Identical pictures get 99 instead of a division by zero. If every value is off by 5, the mean
// square is 25 and the result about 34.2 dB.
double psnr_db(const Small_Picture& a, const Small_Picture& b) {
  double squares = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i) {
    const double d = double(a.rgb[i]) - double(b.rgb[i]);
    squares += d * d;
  }
  const double mean = squares / static_cast<double>(a.rgb.size());
  return mean <= 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mean);
}

// Gives the index of the last picture due by t_s, or -1 before the first. The scan stops at the
// first later picture, so the list must be sorted by time; the microsecond absorbs rounding.
int Decoded::shown_at(double t_s) const {
  int shown = -1;
  for (size_t i = 0; i < pictures.size() && pictures[i].time_s <= t_s + 1e-6; ++i)
    shown = static_cast<int>(i);
  return shown;
}

// True when each sample of the stretch was laid. An empty stretch, or one that runs past the end
// of the track, is false.
bool Decoded::sounds(double from_s, double to_s) const {
  const auto from = static_cast<size_t>(std::max(0.0, from_s) * SOUND_RATE);
  const auto to = static_cast<size_t>(std::max(0.0, to_s) * SOUND_RATE);
  if (to > sounding.size() || from >= to) return false;
  return std::all_of(sounding.begin() + static_cast<ptrdiff_t>(from),
                     sounding.begin() + static_cast<ptrdiff_t>(to),
                     [](uint8_t s) { return s != 0; });
}

// Compares with the picture due at t_s and the one on either side, allowing for a player slightly
// early or late. Neighbours count when their own time is within neighbour_within_s of t_s. Before
// the first picture shown is -1, and the first picture is tried as a neighbour. With no candidate
// the result is 0.
double Decoded::best_psnr_db(double t_s, const Small_Picture& seen) const {
  const int shown = shown_at(t_s);
  double best = 0;
  for (int i = std::max(shown - 1, 0); i <= shown + 1 && i < static_cast<int>(pictures.size());
       ++i) {
    const Small_Picture& picture = pictures[static_cast<size_t>(i)];
    if (i == shown || std::fabs(picture.time_s - t_s) <= neighbour_within_s)
      best = std::max(best, psnr_db(picture, seen));
  }
  return best;
}

namespace {

// The tool's decode through `filter` (which ends at TOOL_WIDTH x TOOL_HEIGHT
// in RGB) into `out`, a file of raw pictures and sound.
void decode_through(const fs::path& file, const std::string& filter, const fs::path& out) {
  // Damaged files may end the tool with an error after what it read.
  run_ffmpeg({"-i", file.string(), "-vf", filter, "-c:v", "rawvideo", "-c:a", "pcm_f32le", "-ac",
              "1", "-ar", std::to_string(SOUND_RATE), "-f", "nut", out.string()});
}

// Packed rgb24 is what read_decoded() relies on when it takes a row to be TOOL_WIDTH * 3 bytes.
std::string to_tool_size() {
  return "scale=" + std::to_string(TOOL_WIDTH) + ":" + std::to_string(TOOL_HEIGHT) +
         ":flags=area,format=rgb24";
}

// The box the content of a few of the file's pictures takes, spread over it.
Box framed_box(const fs::path& file) {
  // Looks at every tenth picture, 12 at most: at 25 pictures a second those are pictures 0 to 110,
  // the first 4.4 s.
  const fs::path decoded = make_temp_subdir("oracle-frame") / "frames.nut";
  // Without sound (-an) the pictures are stream 0, which the size is read from below.
  run_ffmpeg({"-i", file.string(), "-an", "-vf", "select='not(mod(n\\,10))',format=rgb24",
              "-fps_mode", "passthrough", "-frames:v", "12", "-c:v", "rawvideo", "-f", "nut",
              decoded.string()});
  mm::Input_Ptr input = fs::exists(decoded) ? open_input(decoded) : nullptr;
  Box box;
  if (!input || input->nb_streams < 1) return box;
  const int width = input->streams[0]->codecpar->width;
  const int height = input->streams[0]->codecpar->height;
  mm::Packet_Ptr packet(av_packet_alloc());
  while (av_read_frame(input.get(), packet.get()) >= 0) {
    // content_box() reads the full width * height * 3 bytes, so a shorter packet is passed over.
    if (packet->size >= width * height * 3)
      box = unite(box, content_box(packet->data, width, height, width * 3));
    av_packet_unref(packet.get());
  }
  return box;
}

}  // namespace

void tool_decode_into(const fs::path& file, const fs::path& decoded) {
  decode_through(file, to_tool_size(), decoded);
}

// A missing or unreadable file gives a result whose `read` was never set here, not an error.
Decoded read_decoded(const fs::path& decoded) {
  Decoded out;
  mm::Input_Ptr input = fs::exists(decoded) ? open_input(decoded) : nullptr;
  if (!input) return out;
  mm::Packet_Ptr packet(av_packet_alloc());
  while (av_read_frame(input.get(), packet.get()) >= 0) {
    const AVStream* stream = input->streams[packet->stream_index];
    const double t = packet->pts * av_q2d(stream->time_base);
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
        packet->size >= TOOL_WIDTH * TOOL_HEIGHT * 3) {
      // The tool's picture is three times the small size each way, so a small pixel averages a
      // whole block of 3 x 3.
      Small_Picture small = shrink_rgb(packet->data, TOOL_WIDTH, TOOL_HEIGHT, TOOL_WIDTH * 3);
      small.time_s = t;
      out.pictures.push_back(small);
    } else if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      // The packet's time decides where its samples go, so a gap in the file's times stays a gap
      // in the track. The samples are mono 32-bit floats: 4096 bytes are 1024 of them.
      lay_sound(out, std::llround(t * SOUND_RATE), reinterpret_cast<const float*>(packet->data),
                static_cast<size_t>(packet->size) / sizeof(float));
    }
    av_packet_unref(packet.get());
  }
  // shown_at() and finish() need the pictures in time order. Pictures with equal times keep their
  // order in the file.
  std::stable_sort(
      out.pictures.begin(), out.pictures.end(),
      [](const Small_Picture& a, const Small_Picture& b) { return a.time_s < b.time_s; });
  out.read = !out.pictures.empty() || !out.sound.empty();
  finish(out);
  return out;
}

Decoded tool_decode(const fs::path& file) {
  const fs::path decoded = make_temp_subdir("oracle-decode") / "decoded.nut";
  tool_decode_into(file, decoded);
  return read_decoded(decoded);
}

// Crops to the content before shrinking, so black bars take no part in a comparison, as kept()
// does for received pictures. With no content found, the whole picture is used.
Decoded tool_decode_framed(const fs::path& file) {
  const Box box = framed_box(file);
  if (box.width == 0) return tool_decode(file);
  const fs::path decoded = make_temp_subdir("oracle-decode") / "decoded.nut";
  decode_through(file,
                 "crop=" + std::to_string(box.width) + ":" + std::to_string(box.height) + ":" +
                     std::to_string(box.left) + ":" + std::to_string(box.top) + "," +
                     to_tool_size(),
                 decoded);
  return read_decoded(decoded);
}

// Measures how far the first picture's showing time lies behind its decoding time, from the first
// video packet that has both. Shown at 0 and decoded at -0.08 s, it gives 0.08; without such a
// packet, 0.
double reorder_s(const fs::path& file) {
  mm::Input_Ptr input = open_input(file);
  if (!input) return 0;
  mm::Packet_Ptr packet(av_packet_alloc());
  double reorder = 0;
  while (av_read_frame(input.get(), packet.get()) >= 0) {
    const AVStream* stream = input->streams[packet->stream_index];
    // Held in a variable because the packet is emptied before the loop is left.
    const bool found = stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
                       packet->pts != AV_NOPTS_VALUE && packet->dts != AV_NOPTS_VALUE;
    if (found) reorder = static_cast<double>(packet->pts - packet->dts) * av_q2d(stream->time_base);
    av_packet_unref(packet.get());
    if (found) break;
  }
  return reorder;
}

// Builds what a byte-for-byte join should decode to from the decodes of its parts, moving each
// part's pictures and sound by one common offset.
Decoded laid_end_to_end(const std::vector<Decoded>& parts, std::vector<double>* starts_s) {
  Decoded all;
  all.read = true;
  double reorder_before_s = 0;  // of the last part with pictures
  for (const Decoded& part : parts) {
    // Each part goes on where the one before stopped: its first picture a
    // picture's time after the last one, else its sound after the sound.
    // The tool, like a player, keeps the decoding clock going on over a
    // join, so a part whose pictures are reordered less shows its first one
    // that much sooner, though never before the last one before it.
    double offset_s = all.length_s();
    if (all.has_video() && part.has_video()) {
      // With the last picture at 2.96, a spacing of 0.04, and reordering falling from 0.08 to 0,
      // the next would be due at 2.92; the lower bound moves it to 2.961. Taking off the part's
      // own first time turns that into an offset.
      const double last_s = all.pictures.back().time_s;
      offset_s =
          std::max(last_s + all.frame_s + part.reorder_s - reorder_before_s, last_s + 0.001) -
          part.first_picture_s();
    } else if (all.has_audio() && part.has_audio())
      offset_s = all.audio_end_s - first_sound_s(part);
    // Parts with nothing before them get no entry, so starts_s can be shorter than parts.
    if (starts_s && all.length_s() > 0) starts_s->push_back(offset_s);
    if (all.pictures.empty()) all.frame_s = part.frame_s;
    if (part.has_video()) reorder_before_s = part.reorder_s;
    for (Small_Picture picture : part.pictures) {
      picture.time_s += offset_s;
      all.pictures.push_back(picture);
    }
    // Samples are laid one at a time because lay_sound() marks all it is given as sounding; a
    // part's gaps must stay gaps and not wipe sound already there.
    for (size_t i = 0; i < part.sounding.size(); ++i) {
      if (!part.sounding[i]) continue;
      lay_sound(all, std::llround(offset_s * SOUND_RATE) + static_cast<int64_t>(i), &part.sound[i],
                1);
    }
    // Needed after each part, since the next offset is worked out from the spacing and end times
    // set here.
    finish(all);
  }
  return all;
}

// Drops the first by_s seconds and moves the rest forward: by 0.5, a picture at 0.48 goes and one
// at 0.52 lands at 0.02. A zero or negative shift changes nothing.
Decoded shifted(const Decoded& decoded, double by_s) {
  Decoded out = decoded;
  if (by_s <= 0) return out;
  out.pictures.clear();
  for (Small_Picture picture : decoded.pictures) {
    picture.time_s -= by_s;
    // The millisecond keeps a picture that rounding puts just before zero.
    if (picture.time_s > -0.001) out.pictures.push_back(picture);
  }
  // Limited to the track's length, so a shift beyond its end leaves no sound. Both arrays lose the
  // same number of samples to stay in step.
  const auto dropped =
      std::min(decoded.sound.size(), static_cast<size_t>(std::llround(by_s * SOUND_RATE)));
  out.sound.erase(out.sound.begin(), out.sound.begin() + static_cast<ptrdiff_t>(dropped));
  out.sounding.erase(out.sounding.begin(), out.sounding.begin() + static_cast<ptrdiff_t>(dropped));
  finish(out);
  return out;
}

// Returns the listed frequency that holds the largest share of the stretch's energy, or a default
// Tone when the stretch is 20 ms or shorter, or all but silent.
Tone strongest_tone(const Decoded& decoded, double from_s, double to_s,
                    const std::vector<int>& tones) {
  Tone strongest;
  const auto from = static_cast<size_t>(std::max(0.0, from_s) * SOUND_RATE);
  const auto to =
      std::min(decoded.sound.size(), static_cast<size_t>(std::max(0.0, to_s) * SOUND_RATE));
  // Written as a sum because the indices are unsigned: to - from would wrap round when the stretch
  // starts after the sound's end.
  if (to <= from + SOUND_RATE / 50) return strongest;
  double energy = 0;
  for (size_t i = from; i < to; ++i) energy += double(decoded.sound[i]) * decoded.sound[i];
  if (energy <= 1e-6) return strongest;
  const auto count = static_cast<double>(to - from);
  for (int hz : tones) {
    // Goertzel: the power at hz over the stretch, against its energy (1
    // for a pure tone).
    const double coefficient = 2 * std::cos(2 * M_PI * hz / SOUND_RATE);
    double s1 = 0;
    double s2 = 0;
    for (size_t i = from; i < to; ++i) {
      const double s0 = decoded.sound[i] + coefficient * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    // For a sine of amplitude 0.5 over 1000 samples the power is 250 squared, 62500; times 2 /
    // 1000 that is 125, equal to the energy, so the share is 1.
    const double share = (s1 * s1 + s2 * s2 - coefficient * s1 * s2) * 2 / count / energy;
    if (share > strongest.share) strongest = {hz, std::min(share, 1.0)};
  }
  return strongest;
}

// Adds up the sizes of the coded video packets without decoding, so the container's overhead and
// cover art are left out. 150000 bytes over 3 s give 400000 bits a second.
double picture_bit_rate(const fs::path& file, double span_s) {
  mm::Input_Ptr input = open_input(file);
  if (!input || span_s <= 0) return 0;
  int64_t bytes = 0;
  mm::Packet_Ptr packet(av_packet_alloc());
  while (av_read_frame(input.get(), packet.get()) >= 0) {
    const AVStream* stream = input->streams[packet->stream_index];
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
        !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
      bytes += packet->size;
    av_packet_unref(packet.get());
  }
  return static_cast<double>(bytes) * 8 / span_s;
}

// The time comes as two halves of a 64-bit count of microseconds, low half first: {705032704, 1}
// is 5000000000, or 5000 s. The low half goes through uint32_t, or its top bit would spread over
// the high half as a sign.
void Picture_Receiver::transferFrame(QImage* image, int* time) {
  if (image == nullptr || image->isNull()) return;
  const int64_t t_us =
      static_cast<int64_t>(static_cast<uint32_t>(time[0])) | (static_cast<int64_t>(time[1]) << 32);
  const double t_s = static_cast<double>(t_us) / 1e6;
  {
    std::lock_guard<std::mutex> guard(lock_);
    times_.push_back(t_s);
    // Every time is recorded, but pictures are copied only at intervals, to bound the memory. The
    // distance is absolute, so a jump backwards also gets a copy.
    if (!keep_next_ && !kept_.empty() && std::fabs(t_s - kept_.back().time_s) < KEEP_EVERY_S)
      return;
    keep_next_ = false;
  }
  // Copied here, not by QImage::convertToFormat: Qt converts a large
  // picture on its thread pool, whose last write (a semaphore's, on this
  // thread's stack) may land after the call returned, on whatever this
  // thread keeps there by then.
  const int width = image->width();
  const int height = image->height();
  // These two formats store a pixel as a QRgb, so their lines can be read directly; others go
  // through the slower pixel().
  const bool lines =
      image->format() == QImage::Format_ARGB32 || image->format() == QImage::Format_RGB32;
  Kept copy{t_s, width, height, {}};
  // Widened before multiplying, so the product is not worked out in int.
  copy.rgb.resize(static_cast<size_t>(width) * height * 3);
  auto to = copy.rgb.begin();
  for (int y = 0; y < height; ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image->constScanLine(y));
    for (int x = 0; x < width; ++x) {
      const QRgb pixel = lines ? line[x] : image->pixel(x, y);
      *to++ = static_cast<uint8_t>(qRed(pixel));
      *to++ = static_cast<uint8_t>(qGreen(pixel));
      *to++ = static_cast<uint8_t>(qBlue(pixel));
    }
  }
  // The pixels were copied without the lock, so readers on other threads wait just for this step.
  std::lock_guard<std::mutex> guard(lock_);
  kept_.push_back(std::move(copy));
}

std::vector<double> Picture_Receiver::times() {
  std::lock_guard<std::mutex> guard(lock_);
  return times_;
}

// Makes the next picture be copied however soon it follows the last copy; transferFrame() clears
// the request.
void Picture_Receiver::keep_next() {
  std::lock_guard<std::mutex> guard(lock_);
  keep_next_ = true;
}

size_t Picture_Receiver::kept_count() {
  std::lock_guard<std::mutex> guard(lock_);
  return kept_.size();
}

// Copies the list under the lock and does the slow work after releasing it, so arriving pictures
// are not held up.
std::vector<Small_Picture> Picture_Receiver::kept() {
  std::vector<Kept> all;
  {
    std::lock_guard<std::mutex> guard(lock_);
    all = kept_;
  }
  // One box around the content of all pictures frames them alike; a box for each would enlarge a
  // partly dark picture differently from its neighbours.
  Box box;
  for (const Kept& k : all)
    box = unite(box, content_box(k.rgb.data(), k.width, k.height, k.width * 3));
  std::vector<Small_Picture> small;
  for (const Kept& k : all) {
    small.push_back(shrink_rgb(k.rgb.data(), k.width, k.height, k.width * 3, box));
    small.back().time_s = k.time_s;
  }
  return small;
}

}  // namespace aro::test::oracle
