#include "services/multimedia/clip/clip.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <QImageReader>
#include <QSize>
#include <QString>
#include <opencv2/core.hpp>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
}

#include "common/log/log_manager.h"
#include "common/media/thumbnail_record.h"
#include "common/picture/picture_payload.h"
#include "services/multimedia/decoder/acquire_decoder.h"
#include "services/multimedia/decoder/decoder.h"
#include "services/multimedia/decoder/first_frame.h"
#include "services/multimedia/decoder/movie_decoder2.h"
#include "services/multimedia/decoder/reader_progress.h"
#include "services/multimedia/decoder/windowed_decoder.h"
#include "services/multimedia/geometry/resolution_info.h"
#include "services/multimedia/media/clip_media.h"
#include "services/multimedia/media/frame_pool.h"
#include "services/multimedia/module/pointer_registry.h"
#include "services/multimedia/transition/picture_convert.h"

namespace mev::svc::multimedia {

namespace {

constexpr int64_t PICTURE_THUMBNAIL_END_US = 1000000;
constexpr int64_t VIDEO_THUMBNAIL_DEFAULT_US = 100000;
constexpr int64_t VIDEO_THUMBNAIL_STEP_US = 500000;
constexpr int VIDEO_THUMBNAIL_ATTEMPTS = 10;
// A part of a file (a split's second half) is read from its start this far
// for its thumbnail, waiting at most this long for the reading thread.
constexpr int64_t PART_THUMBNAIL_SPAN_US = 1000000;
constexpr std::chrono::seconds PART_THUMBNAIL_WAIT{5};
// The longest wait for a decoder's reading to do some work after it had
// nothing ready.
constexpr std::chrono::milliseconds AGAIN_WAIT{100};
// How long a file whose pictures no seek found is read for its first one.
constexpr std::chrono::seconds FIRST_PICTURE_WAIT{5};
// Bounded waits for the picture decoder's first picture.
constexpr int PICTURE_READ_ATTEMPTS = 200;
// A still picture is shown fitted into the output over a blurred copy of its
// left half; the filters need this many pixels on each side of the fitted
// picture.
constexpr int64_t MIN_FITTED_PICTURE_SIDE = 8;
// The picture decoder takes pictures of up to this many pixels a side.
constexpr int64_t MAX_PICTURE_SIDE = 16384;

// Whether a still picture can be shown in every project: fitted into the
// smallest output the engine makes, in either orientation, it keeps
// MIN_FITTED_PICTURE_SIDE pixels on each side (a 1 x 1 picture or an 8000 x
// 2 strip does not).
bool picture_can_be_shown(int width, int height) {
  const int64_t shorter = std::min(width, height);
  const int64_t longer = std::max(width, height);
  if (shorter < MIN_FITTED_PICTURE_SIDE) return false;
  const int64_t output_side = CResolutionInfo::MIN_REFERENCE_HEIGHT;
  return longer <= output_side || shorter * output_side >= MIN_FITTED_PICTURE_SIDE * longer;
}

void free_thumbnail(void* address) {
  std::unique_ptr<Thumbnail_Record> record(static_cast<Thumbnail_Record*>(address));
  std::unique_ptr<uint8_t[]> pixels(record->pixels);
}

// Turns picture by the clip's rotation (quarter turns anticlockwise).
void apply_rotation(cv::Mat& picture, int rotate) {
  cv::Mat turned;
  switch (rotate) {
    case 1:
      cv::transpose(picture, turned);
      cv::flip(turned, picture, 0);
      break;
    case 2: cv::flip(picture, turned, -1), picture = turned; break;
    case 3:
      cv::transpose(picture, turned);
      cv::flip(turned, picture, 1);
      break;
    default: break;
  }
}

// One picture from a still-picture decoder over its first second.
bool read_picture_frame(CDecoder& decoder, AVFrame* frame) {
  int64_t start = 0;
  int64_t end = PICTURE_THUMBNAIL_END_US;
  decoder.set_flags(false, true);
  decoder.set_range(&start, &end);
  if (decoder.start() < 0) return false;
  int result = DECODER_AGAIN;
  for (int i = 0; i < PICTURE_READ_ATTEMPTS && result == DECODER_AGAIN; ++i) {
    av_frame_unref(frame);
    result = decoder.read_video_frame(frame);
  }
  decoder.stop();
  return result >= 0;
}

// The picture at a position inside a movie, read as playback reads it: a
// seek lands on the key picture before the position, and playback decodes
// on to the position itself (a part of a file shows its own start).
bool read_video_frame_from(CDecoder& decoder, int64_t position_us, AVFrame* frame) {
  int64_t start = position_us;
  int64_t end = position_us + PART_THUMBNAIL_SPAN_US;
  decoder.set_flags(false, true);
  decoder.set_range(&start, &end);
  if (decoder.start() < 0) return false;
  int result = DECODER_AGAIN;
  const auto until = std::chrono::steady_clock::now() + PART_THUMBNAIL_WAIT;
  while (result == DECODER_AGAIN && std::chrono::steady_clock::now() < until) {
    av_frame_unref(frame);
    const uint64_t seen = Reader_Progress::count();
    result = decoder.read_video_frame(frame);
    // Nothing yet: the decoder's reading brings it.
    if (result == DECODER_AGAIN) Reader_Progress::wait_past(seen, AGAIN_WAIT);
  }
  decoder.stop();
  return result >= 0;
}

// 0 with a picture, -1 without, AVERROR_EOF when no picture of the whole
// file decodes.
int read_video_frame_at(CDecoder& decoder, int64_t position_us, AVFrame* frame) {
  auto* movie = dynamic_cast<CMovieDecoder2*>(&decoder);
  if (movie == nullptr) return -1;
  for (int attempt = 0; attempt < VIDEO_THUMBNAIL_ATTEMPTS; ++attempt) {
    int64_t position = position_us;
    av_frame_unref(frame);
    const int r = movie->decode_frame_at(&position, &frame);
    if (r >= 0) return 0;
    // Nothing in the whole file decodes: later positions are no better.
    if (r == AVERROR_EOF) return r;
    position_us += VIDEO_THUMBNAIL_STEP_US;
  }
  return -1;
}

// What the media library would expand or walk in a still picture, read
// before it reads the file: it inflates every text of a PNG whole and works
// over a progressive picture once per scan. An animation is a video to it.
picture_payload::Limits still_picture_limits() {
  picture_payload::Limits limits;
  limits.max_pixels = static_cast<uint64_t>(MAX_PICTURE_SIDE) * MAX_PICTURE_SIDE;
  limits.pixels_name = "the picture decoder's most";
  limits.max_beside_bytes = 16 << 20;
  limits.max_frames = UINT32_MAX;
  limits.inflate_image_data = false;
  return limits;
}

// Whether a picture file's header gives a size larger than the media
// library decodes (its probing then fails for want of a picture size).
bool header_too_large(const std::string& file, const picture_payload::Check& picture) {
  QSize size(static_cast<int>(std::min<uint32_t>(picture.width, INT32_MAX)),
             static_cast<int>(std::min<uint32_t>(picture.height, INT32_MAX)));
  // Of the kinds the check does not read, the header is asked.
  if (picture.kind == picture_payload::Kind::unknown)
    size = QImageReader(QString::fromStdString(file)).size();
  if (!size.isValid() || size.isEmpty()) return false;
  return av_image_check_size(static_cast<unsigned>(size.width()),
                             static_cast<unsigned>(size.height()), 0, nullptr) < 0;
}

// Why a file whose probing failed cannot be a clip.
Clip_Refusal probe_refusal(const MediaProbe& probe, const std::string& file,
                           const picture_payload::Check& picture) {
  if (header_too_large(file, picture)) return CLIP_REFUSAL_PICTURE_TOO_LARGE;
  return probe.known_format ? CLIP_REFUSAL_DAMAGED : CLIP_REFUSAL_NOT_MEDIA;
}

// Why a probed file cannot be a clip; NONE when it can.
Clip_Refusal shown_refusal(const MediaProbe& probe) {
  if (probe.media_kind == MEDIA_KIND_AUDIO) return CLIP_REFUSAL_NO_PICTURE;
  // Larger still pictures than the picture decoder takes.
  if (probe.media_kind == MEDIA_KIND_PICTURE &&
      (std::max(probe.width, probe.height) > MAX_PICTURE_SIDE ||
       int64_t{probe.width} * probe.height > MAX_PICTURE_SIDE * MAX_PICTURE_SIDE))
    return CLIP_REFUSAL_PICTURE_TOO_LARGE;
  if (probe.media_kind == MEDIA_KIND_PICTURE && !picture_can_be_shown(probe.width, probe.height))
    return CLIP_REFUSAL_PICTURE_TOO_SMALL;
  // Larger moving pictures than the movie decoder takes.
  if (probe.media_kind == MEDIA_KIND_VIDEO && !probe.attached_picture &&
      int64_t{probe.width} * probe.height > CMovieDecoder2::MAX_PIXELS)
    return CLIP_REFUSAL_PICTURE_TOO_LARGE;
  return CLIP_REFUSAL_NONE;
}

}  // namespace

Clip::~Clip() { release_decoder(); }

void Clip::release_decoder() { decoder_.reset(); }

int64_t Clip::duration() const { return decoder_ != nullptr ? decoder_->duration() : 0; }

int Clip::open() {
  source_name = file_name;
  refusal = CLIP_REFUSAL_NOT_MEDIA;
  std::error_code error;
  if (file_name.empty() || !std::filesystem::is_regular_file(file_name, error)) return -1;
  if (file_name.find('.') == std::string::npos) return -1;
  // Taken before anything is read of it: a change during the add shows too.
  identity = Source_Identity::of(file_name);
  picture_payload::Check picture;
  const bool checked =
      picture_payload::check_picture_file(file_name, still_picture_limits(), &picture);
  if (checked && picture.over_limit) {
    bo_log(bo::common::LM_ERROR, "Clip::open: %s %s: it is not added\n", file_name.c_str(),
           picture.refusal.c_str());
    refusal = CLIP_REFUSAL_PICTURE_TOO_LARGE;
    return -1;
  }
  picture_in_part = checked && picture.kind != picture_payload::Kind::unknown && picture.partial;
  Input_Ptr analysed;
  const int probed = probe.probe(file_name, &analysed);
  if (probed < 0) {
    refusal = probe_refusal(probe, file_name, picture);
    return probed;
  }
  // Damage that leaves less to read than the margin that tells damage
  // (a file zeroed past its first pictures) leaves nothing to use.
  if (probe.damaged && probe.duration_us < DAMAGE_MARGIN_US) {
    bo_log(bo::common::LM_ERROR, "Clip::open: %s is damaged: readable to %lld us of %lld us\n",
           file_name.c_str(), static_cast<long long>(probe.duration_us),
           static_cast<long long>(probe.listed_duration_us));
    refusal = CLIP_REFUSAL_DAMAGED;
    return -1;
  }
  refusal = shown_refusal(probe);
  if (refusal != CLIP_REFUSAL_NONE) {
    bo_log(bo::common::LM_ERROR, "Clip::open: %s cannot be shown (refusal %d, %d x %d)\n",
           file_name.c_str(), static_cast<int>(refusal), probe.width, probe.height);
    return -1;
  }
  release_decoder();
  decoder_ = share_decoder(acquire_decoder(probe, std::move(analysed)));
  if (decoder_ == nullptr) {
    refusal = CLIP_REFUSAL_DAMAGED;
    return -1;
  }
  trim_out = decoder_->duration();
  const int thumbnail = make_thumbnail();
  decoder_->stop();
  if (thumbnail == AVERROR_EOF) {
    // Not one picture of the file decodes: it has nothing to show.
    bo_log(bo::common::LM_ERROR, "Clip::open: no picture of %s can be decoded\n",
           file_name.c_str());
    release_decoder();
    refusal = CLIP_REFUSAL_DAMAGED;
    return -1;
  }
  // A movie's file stays open only while it is near what is read; a still
  // picture's decoder holds the picture its segment shows.
  if (probe.media_kind == MEDIA_KIND_VIDEO)
    decoder_ = CWindowedDecoder::wrap(decoder_, probe, identity);
  if (picture_in_part)
    bo_log(bo::common::LM_WARNING,
           "Clip::open: %s ends before its picture does: it is added with what it holds\n",
           file_name.c_str());
  return 0;
}

int Clip::make_thumbnail() {
  if (decoder_ == nullptr) return 0;
  Frame_Ptr holder = take_frame();
  if (!holder || holder->frame == nullptr) return 0;
  AVFrame* frame = holder->frame;
  int have = -1;
  if (probe.media_kind == MEDIA_KIND_PICTURE) {
    have = read_picture_frame(*decoder_, frame) ? 0 : -1;
  } else if (probe.media_kind == MEDIA_KIND_VIDEO) {
    // A part of a file shows its own start; where that cannot be read the
    // first picture found from there on stands for it.
    have = trim_in != 0 && read_video_frame_from(*decoder_, trim_in, frame)
               ? 0
               : read_video_frame_at(*decoder_, trim_in != 0 ? trim_in : VIDEO_THUMBNAIL_DEFAULT_US,
                                     frame);
    // The search by seeking found none: a file is a clip only when at least
    // one of its pictures decodes, read from its start as a pass reads it.
    if (have == -1) have = read_first_frame(*decoder_, true, frame, FIRST_PICTURE_WAIT);
  }
  if (have < 0) return have == AVERROR_EOF ? have : 0;

  cv::Mat picture;
  if (frame_to_picture(frame, 0, 0, picture) < 0) return 0;
  apply_rotation(picture, (rotate + probe.display_turns) % 4);
  cv::Mat square;
  if (square_crop(picture, square) < 0) return 0;
  thumbnail_ = square;
  return 0;
}

int64_t Clip::hand_out_thumbnail() const {
  if (thumbnail_.empty()) return 0;
  auto record = std::make_unique<Thumbnail_Record>();
  record->width = thumbnail_.cols;
  record->height = thumbnail_.rows;
  record->bytes_per_line = thumbnail_.cols * 4;
  const size_t bytes = static_cast<size_t>(record->bytes_per_line) * thumbnail_.rows;
  auto pixels = std::make_unique<uint8_t[]>(bytes);
  for (int row = 0; row < thumbnail_.rows; ++row) {
    std::memcpy(pixels.get() + static_cast<size_t>(row) * record->bytes_per_line,
                thumbnail_.ptr(row), static_cast<size_t>(record->bytes_per_line));
  }
  record->pixels = pixels.release();
  return Pointer_Registry::instance().hand_out(Pointer_Type::IMAGE, record.release(),
                                               free_thumbnail);
}

std::shared_ptr<Clip> Clip::open_part(const Clip_Part& part) {
  auto clip = std::make_shared<Clip>();
  clip->file_name = part.file_name;
  clip->trim_in = part.trim_in;
  clip->sort_id = part.sort_id;
  clip->rotate = part.rotate;
  if (clip->open() < 0) return nullptr;
  if (part.trim_out > 0) clip->trim_out = part.trim_out;
  clip->fade_id = part.fade_id;
  return clip;
}

Clip_Part Clip::part() const {
  Clip_Part part;
  part.file_name = source_name;
  part.trim_in = trim_in;
  part.trim_out = trim_out;
  part.sort_id = sort_id;
  part.rotate = rotate;
  part.fade_id = fade_id;
  return part;
}

}  // namespace mev::svc::multimedia
