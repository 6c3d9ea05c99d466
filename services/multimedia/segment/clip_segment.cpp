/*
 * Reads one clip, or a container of clips in timeline order, as pulled pictures and sound. A
 * segment with a decoder is a leaf: pictures go from the decoder through the picture graph, a
 * drawing step and the effect graph, and sound, decoded or made silence, goes through the sound
 * graph. A segment without a decoder reads its current child, moves the times to the timeline and,
 * in embellish mode, lays overlays on the pictures. The calls run setup, set_range, start, reads
 * until AVERROR_EOF, stop. Picture reads move a container to its next child; sound reads follow.
 */
#include "services/multimedia/segment/clip_segment.h"

#include <algorithm>
#include <chrono>
#include <limits>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
}

#include "common/log/log_manager.h"
#include "services/multimedia/decoder/decoder.h"
#include "services/multimedia/decoder/picture_decoder_shelf.h"
#include "services/multimedia/decoder/reader_progress.h"
#include "services/multimedia/filter/audio_stream_filter2.h"
#include "services/multimedia/filter/video_stream_filter2.h"
#include "services/multimedia/geometry/resolution_info.h"
#include "services/multimedia/media/give_back_memory.h"
#include "services/multimedia/media/av_handles.h"
#include "services/multimedia/overlay/number_text.h"
#include "services/multimedia/overlay/overlay_store.h"
#include "services/multimedia/segment/clip_segment_pool.h"
#include "services/multimedia/segment/segment_texts.h"
#include "services/multimedia/transition/transitions.h"

namespace mev::svc::multimedia {

namespace {

constexpr int AGAIN = AVERROR(EAGAIN);
// A clip's pictures or sound that end more than this before what its file
// holds in the range lost material on the way.
constexpr int64_t MAX_SHORTFALL_US = 500000;
constexpr int64_t UNLIMITED = std::numeric_limits<int64_t>::max();
constexpr int SILENT_RATE = 44100;
constexpr int SILENT_SAMPLES = 1024;
// The longest a warm-up decodes, and the pictures it decodes: a decoder's
// buffer pools grow with the pictures its threads hold at once, and every
// new buffer is memory touched for the first time (costly page faults), so
// a pass after a warm-up of one picture still paid for most of them.
constexpr auto WARM_UP_LIMIT = std::chrono::seconds(2);
constexpr int WARM_UP_PICTURES = 8;
// The longest wait for the decoder's reading to do some work after it had
// nothing ready.
constexpr std::chrono::milliseconds AGAIN_WAIT{100};

// The format of made silence when there is no timeline to ask, or when the format it gives has no
// sample rate. Rate, channel count and sample format match the frame read_silence() makes for
// itself.
Audio_Params default_silent_params() {
  Audio_Params params;
  params.sample_rate = SILENT_RATE;
  params.channels = 1;
  params.channel_layout = AV_CH_LAYOUT_MONO;
  params.sample_format = AV_SAMPLE_FMT_S16;
  return params;
}

// Opening and closing clips are kept out of two things by this test: the drawing step in
// pass_picture_on() and a rotation meant for the whole container.
bool ordinary_id(int id) {
  return id != CClipSegment::OPENING_ID && id != CClipSegment::CLOSING_ID;
}

// A zero denominator counts as rate 0, so an unset rate loses every comparison instead of dividing
// by zero. 30000/1001 gives about 29.97.
double rate_value(AVRational r) { return r.den == 0 ? 0 : static_cast<double>(r.num) / r.den; }

std::string pixel_format_name(int format) {
  const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(format));
  // FFmpeg answers null for a format it does not know, and a std::string must not be built from
  // null.
  return name != nullptr ? name : "";
}

}  // namespace

CClipSegment::CClipSegment(CClipSegmentPool* pool) : pool_(pool) {
  // One scratch frame serves picture reads, sound reads and the warm-up alike. Each empties it
  // before decoding into it, and two of them must not run on the same segment at once.
  work_ = av_frame_alloc();
  reset();
}

// Deletes the children still in the map, which the container owns. release() empties the map after
// releasing them, so children that went back to their pool are not deleted here a second time.
CClipSegment::~CClipSegment() {
  delete_filters();
  for (auto& [start, child] : children_) delete child;
  av_frame_free(&work_);
  av_frame_free(&photo_output_);
  av_frame_free(&own_silence_);
}

// Puts the clip, range and pass fields back to those of an unused segment. The child map, the
// graphs and the kept frames are left alone, so release() deals with those before it calls this.
// The timeline pointer is forgotten too and must be set again before the next pass with pictures.
void CClipSegment::reset() {
  id_ = -1;
  mode_ = 1;
  rotation_ = 0;
  encoding_ = false;
  kind_ = 0;
  timeline_start_us_ = timeline_end_us_ = source_in_us_ = source_out_us_ = 0;
  range_start_us_ = range_end_us_ = NO_TIME;
  set_video_ended(false);
  set_sound_ended(false);
  video_dirty_ = false;
  sound_dirty_ = false;
  silent_position_us_ = 0;
  silent_samples_ = 0;
  silent_params_ = Audio_Params{};
  silent_ = false;
  step_ = Picture_Step_State{};
  frame_number_ = 0;
  decoder_ = nullptr;
  clip_width_ = clip_height_ = 0;
  video_end_us_ = audio_end_us_ = 0;
  video_start_us_ = audio_start_us_ = 0;
  damaged_ = false;
  decoder_has_sound_ = decoder_has_pictures_ = false;
  container_params_.sample_rate = SILENT_RATE;
  container_params_.channels = 2;
  container_params_.channel_layout = AV_CH_LAYOUT_STEREO;
  container_params_.sample_format = AV_SAMPLE_FMT_S16;
  current_child_ = nullptr;
  active_children_.clear();
  any_child_sound_ = any_child_pictures_ = false;
  largest_child_rate_ = AVRational{0, 0};
  frames_per_second_ = 0;
  out_width_ = out_height_ = 0;
  out_rate_ = AVRational{0, 0};
  picture_text_.clear();
  effect_text_.clear();
  overlay_text_.clear();
  sound_text_.clear();
  video_eof_pushed_ = sound_eof_pushed_ = overlay_eof_pushed_ = false;
  children_done_ = false;
  timeline_ = nullptr;
}

// Copies the clip's description and asks the decoder which streams it has. Without a decoder the
// result is -1, although the other fields are already filled in by then.
int CClipSegment::setup_from_clip(int mode, const Segment_Clip& clip) {
  mode_ = mode;
  id_ = clip.id;
  timeline_start_us_ = clip.timeline_start_us;
  timeline_end_us_ = clip.timeline_end_us;
  source_in_us_ = clip.source_in_us;
  source_out_us_ = clip.source_out_us;
  kind_ = static_cast<int16_t>(clip.kind);
  // Brings any count of steps, negative ones too, into 0..3: -1 becomes (-1 + 4) % 4 = 3, and 5
  // becomes 1.
  rotation_ = ((clip.rotation % 4) + 4) % 4;
  step_ = Picture_Step_State{};
  step_.fade_id = clip.fade_id;
  step_.photo = clip.kind == 1;
  range_start_us_ = range_end_us_ = NO_TIME;
  out_width_ = out_height_ = 0;
  out_rate_ = AVRational{0, 0};
  decoder_ = clip.decoder;
  clip_width_ = clip.width;
  clip_height_ = clip.height;
  video_end_us_ = clip.video_end_us;
  audio_end_us_ = clip.audio_end_us;
  video_start_us_ = clip.video_start_us;
  audio_start_us_ = clip.audio_start_us;
  damaged_ = clip.damaged;
  if (decoder_ == nullptr) return -1;
  decoder_has_sound_ = decoder_->has_audio();
  decoder_has_pictures_ = decoder_->has_video();
  silent_ = false;
  // In mode 1 a clip without sound stays soundless here; setup_container() makes it silent later
  // if a sibling has sound.
  if (!decoder_has_sound_ && mode != 1)
    make_silent(timeline_ != nullptr ? timeline_->silent_params() : default_silent_params());
  // The motion follows from the clip's id, so a photo moves the same way in each pass: id 7 gives
  // 2, and id -3 gives (-3 + 5) % 5 = 2.
  if (step_.photo) step_.motion_mode = ((clip.id % 5) + 5) % 5;
  return 0;
}

void CClipSegment::make_silent(const Audio_Params& params) {
  silent_ = true;
  silent_params_ = params.sample_rate > 0 ? params : default_silent_params();
}

// Derives the container's span and streams from its children, so the children must be added first.
// The map is ordered by start: children at 0..4 s and 4..10 s give 0..10 s. Source and timeline
// times are set equal, which lets compute_source_range() give timeline times for a container.
// Without children the span stays zero and there is neither sound nor picture.
void CClipSegment::setup_container(int mode) {
  std::lock_guard<std::recursive_mutex> guard(children_lock_);
  mode_ = mode;
  step_ = Picture_Step_State{};
  kind_ = 0;
  id_ = CONTAINER_ID;
  decoder_ = nullptr;
  rotation_ = 0;
  timeline_start_us_ = timeline_end_us_ = source_in_us_ = source_out_us_ = 0;
  any_child_sound_ = any_child_pictures_ = false;
  largest_child_rate_ = AVRational{0, 0};
  if (children_.empty()) return;
  timeline_start_us_ = source_in_us_ = children_.begin()->second->timeline_start_us_;
  timeline_end_us_ = source_out_us_ = children_.rbegin()->second->timeline_end_us_;
  for (auto& [start, child] : children_) {
    child->mode_ = mode;
    if (child->timeline_ == nullptr) child->timeline_ = timeline_;
    if (child->has_pictures()) {
      any_child_pictures_ = true;
      const AVRational rate = child->frame_rate();
      // A zero denominator marks that no rate has been taken yet, so the first child with pictures
      // sets it and later ones replace it only when faster.
      if (largest_child_rate_.den == 0 || rate_value(rate) > rate_value(largest_child_rate_))
        largest_child_rate_ = rate;
    }
    if (child->has_sound() || mode == EMBELLISH_MODE) any_child_sound_ = true;
  }
  if (!any_child_sound_) return;
  const Audio_Params silence =
      timeline_ != nullptr ? timeline_->silent_params() : default_silent_params();
  // Needs a second walk: whether silence is wanted is known only once each child has been asked
  // for sound. Filling the gaps lets sound run on through clips that have none.
  for (auto& [start, child] : children_) {
    if (!child->has_sound()) child->make_silent(silence);
  }
}

// On success the container owns the child. A second child with the same start is refused with -1
// and stays the caller's. The start is the map's key and next_active_child() searches by it, so it
// must be set before this call and not change afterwards.
int CClipSegment::add_child(CClipSegment* child) {
  if (child == nullptr) return -1;
  std::lock_guard<std::recursive_mutex> guard(children_lock_);
  if (!children_.emplace(child->timeline_start_us_, child).second) return -1;
  if (child->timeline_ == nullptr) child->timeline_ = timeline_;
  return 0;
}

// Maps a timeline range to the clip's source times, one microsecond to one. For a clip at 10..16 s
// taken from source 2..8 s, the range 12..14 s becomes 4..6 s. A start before the clip gives its
// source in point; a negative end, or one past the clip, gives its source out point.
void CClipSegment::compute_source_range(int64_t from_us, int64_t to_us) {
  range_start_us_ =
      from_us < timeline_start_us_ ? source_in_us_ : source_in_us_ + (from_us - timeline_start_us_);
  range_end_us_ = (to_us < 0 || to_us > timeline_end_us_)
                      ? source_out_us_
                      : source_in_us_ + (to_us - timeline_start_us_);
}

// Chooses what the next start() plays. A leaf passes the range to its decoder, and a container
// picks the children the range touches. encoding_ must be set before this call, because the
// children get their copy of it here.
void CClipSegment::set_range(int64_t from_us, int64_t to_us) {
  compute_source_range(from_us, to_us);
  if (decoder_ != nullptr) {
    // The decoder is given pointers to copies, so anything it writes through them leaves the
    // segment's own range as computed.
    int64_t start = range_start_us_;
    int64_t end = range_end_us_;
    decoder_->set_range(&start, &end);
    return;
  }
  std::lock_guard<std::recursive_mutex> guard(children_lock_);
  active_children_.clear();
  if (children_.empty()) return;
  // Finds the child that covers the start: with children at 0, 4 and 10 s and a start of 5 s,
  // upper_bound gives the one at 10 and the step back the one at 4. A start before the first child
  // stays on the first.
  auto first = children_.upper_bound(range_start_us_);
  if (first != children_.begin()) --first;
  for (auto it = first; it != children_.end(); ++it) {
    // The end is exclusive: a child that starts exactly at the range's end is left out. A negative
    // end sets no limit.
    if (to_us >= 0 && it->first >= range_end_us_) break;
    active_children_.insert(*it);
  }
  // A range of one instant at a child's start leaves the set empty: from 4 s to 4 s, the child at
  // 4 s already meets the end test. It is put back so that its picture can be shown.
  if (active_children_.empty()) active_children_.insert(*first);
  for (auto& [start, child] : active_children_) {
    child->encoding_ = encoding_;
    // The children get the timeline times as they were asked for, and each cuts them to its own
    // span.
    child->set_range(from_us, to_us);
  }
}

// Sets flags and builds nothing: the next read makes the graphs anew on the reading side. A
// container keeps the picture flag for its overlay graph and hands both requests down to its
// children.
void CClipSegment::mark_dirty(bool video, bool sound) {
  if (video) video_dirty_ = true;
  if (sound && decoder_ != nullptr) sound_dirty_ = true;
  if (decoder_ != nullptr) return;
  std::lock_guard<std::recursive_mutex> guard(children_lock_);
  for (auto& [start, child] : children_) child->mark_dirty(video, sound);
}

void CClipSegment::rotate(int step) {
  if (step == 0) return;
  int turned = rotation_.load();
  // Only the sign of step counts: forwards adds 1, backwards adds 3, so 0 goes back to 3. The
  // exchange loop keeps a turn made at the same moment by another thread, as a failed try reloads
  // the value before the next one.
  while (!rotation_.compare_exchange_weak(turned, (turned + (step > 0 ? 1 : 3)) % 4)) {
  }
  // Marked after the new value is in place, so a rebuild that sees the flag also reads the new
  // rotation.
  video_dirty_ = true;
}

// With all set, the entry under CONTAINER_ID turns each ordinary child, and entries of their own
// are then passed over. Opening and closing clips still follow their own entries, as do all
// children when there is no such container entry.
void CClipSegment::apply_rotations(const std::map<int, int>& steps, bool all) {
  {
    std::lock_guard<std::recursive_mutex> guard(children_lock_);
    auto for_all = all ? steps.find(CONTAINER_ID) : steps.end();
    for (auto& [start, child] : children_) {
      if (for_all != steps.end() && ordinary_id(child->id_)) {
        child->rotate(for_all->second);
        continue;
      }
      auto own = steps.find(child->id_);
      if (own != steps.end()) child->rotate(own->second);
    }
  }
  video_dirty_ = true;
}

bool CClipSegment::video_ended() const {
  std::lock_guard<std::mutex> guard(ended_lock_);
  return video_ended_;
}

bool CClipSegment::sound_ended() const {
  std::lock_guard<std::mutex> guard(ended_lock_);
  return sound_ended_;
}

// The readers are told after the lock is released and only when the flag really changes to ended.
// Repeated calls at the end of a stream would otherwise count as fresh work and wake waits for
// nothing.
void CClipSegment::set_video_ended(bool ended) {
  {
    std::lock_guard<std::mutex> guard(ended_lock_);
    if (video_ended_ == ended) return;
    video_ended_ = ended;
  }
  // A stream's end lets the other stream on (the next clip's pictures wait
  // for this one's sound to end): it counts as the readers' work.
  if (ended) Reader_Progress::note();
}

void CClipSegment::set_sound_ended(bool ended) {
  {
    std::lock_guard<std::mutex> guard(ended_lock_);
    if (sound_ended_ == ended) return;
    sound_ended_ = ended;
  }
  if (ended) Reader_Progress::note();
}

size_t CClipSegment::child_count() const {
  std::lock_guard<std::recursive_mutex> guard(children_lock_);
  return children_.size();
}

size_t CClipSegment::active_child_count() const {
  std::lock_guard<std::recursive_mutex> guard(children_lock_);
  return active_children_.size();
}

// A clip made silent counts as having sound, since its sound reads deliver frames like those of
// any other clip.
bool CClipSegment::has_sound() const {
  if (decoder_ == nullptr) return any_child_sound_;
  return decoder_has_sound_ || silent_;
}

bool CClipSegment::has_pictures() const {
  if (decoder_ == nullptr) return any_child_pictures_;
  return decoder_has_pictures_;
}

// Describes the sound as the reads deliver it: the graph's output once there is a graph, before
// that the silent or the decoder's format. A container answers with the fixed stereo format from
// reset().
void CClipSegment::sound_parameters(Audio_Params& params) const {
  if (decoder_ == nullptr) {
    params = container_params_;
  } else if (sound_filter_) {
    sound_filter_->output_parameters(params);
  } else if (silent_) {
    params = silent_params_;
  } else {
    decoder_->get_audio_params(&params);
  }
}

AVRational CClipSegment::frame_rate() const {
  if (decoder_ == nullptr) return largest_child_rate_;
  // While a picture graph exists the clip runs at the output's rate. Without one, as when
  // setup_container() compares children before a pass, the file's own rate is given.
  if (picture_filter_ && out_rate_.den != 0) return out_rate_;
  return decoder_->frame_rate();
}

// The overlay graph answers first, then the picture graph, then the decoder when no graph is
// built. A container without an overlay graph answers 0 for the sizes and -1 for the pixel format.
int CClipSegment::output_width() const {
  if (overlay_filter_) return overlay_filter_->width();
  if (picture_filter_) return picture_filter_->width();
  return decoder_ != nullptr ? decoder_->width() : 0;
}

int CClipSegment::output_height() const {
  if (overlay_filter_) return overlay_filter_->height();
  if (picture_filter_) return picture_filter_->height();
  return decoder_ != nullptr ? decoder_->height() : 0;
}

int CClipSegment::output_pixel_format() const {
  if (overlay_filter_) return overlay_filter_->pixel_format();
  if (picture_filter_) return picture_filter_->pixel_format();
  return decoder_ != nullptr ? decoder_->pixel_format() : -1;
}

void CClipSegment::delete_filters() {
  // The kept photo is an output of the picture graph, so it goes when that graph goes. The free
  // also nulls the pointer, which makes the next pass keep a new one.
  av_frame_free(&photo_output_);
  sound_filter_.reset();
  picture_filter_.reset();
  effect_filter_.reset();
  overlay_filter_.reset();
}

// Begins a pass over the range from set_range(). A container starts its first active child here;
// the later ones are started by read_children_video() when the pictures reach them. With no active
// child start() still succeeds, and the reads of a container outside embellish mode report the end
// at once.
int CClipSegment::start() {
  set_video_ended(false);
  set_sound_ended(false);
  video_eof_pushed_ = sound_eof_pushed_ = overlay_eof_pushed_ = false;
  children_done_ = false;
  if (decoder_ == nullptr) {
    std::lock_guard<std::recursive_mutex> guard(children_lock_);
    current_child_ = active_children_.empty() ? nullptr : active_children_.begin()->second;
    if (current_child_ != nullptr) {
      if (current_child_->timeline_ == nullptr) current_child_->timeline_ = timeline_;
      if (current_child_->start() < 0) return -1;
    }
    if (mode_ == EMBELLISH_MODE && build_overlay_filter() < 0) return -1;
    return 0;
  }
  decoder_->set_flags(decoder_has_sound_, decoder_has_pictures_);
  // Forgets how far the last pass got, so that check_reached() judges this pass by its own frames
  // and runs once per stream.
  video_reached_us_ = sound_reached_us_ = NO_TIME;
  video_checked_ = sound_checked_ = false;
  sound_source_ended_ = false;
  if (decoder_has_sound_ && !silent_) {
    Audio_Params params;
    decoder_->get_audio_params(&params);
    sound_timing_.start(params, range_start_us_ == NO_TIME ? source_in_us_ : range_start_us_,
                        range_end_us_);
  }
  if (silent_) {
    silent_position_us_ = range_start_us_ == NO_TIME ? source_in_us_ : range_start_us_;
    // Counts in samples, not microseconds: a start at 2 s gives 2,000,000 * 44,100 / 1,000,000 =
    // 88,200, plus 1,024 = 89,224 as the first silent frame's pts.
    silent_samples_ = silent_position_us_ * SILENT_RATE / 1000000 + SILENT_SAMPLES;
  }
  // The graphs come before the decoder's start, so a graph that cannot be built ends the call
  // without setting the decoder running.
  if (decoder_has_pictures_ && build_picture_filters() < 0) return -1;
  if ((decoder_has_sound_ || silent_) && build_sound_filter() < 0) return -1;
  // Whole pictures per second, cut down: 30000/1001 gives 29. It must follow
  // build_picture_filters(), which fetches out_rate_; a clip without pictures gets 0.
  frames_per_second_ = out_rate_.den != 0 ? out_rate_.num / out_rate_.den : 0;
  // Taken from the clip's whole length and not from the range, so a preview from the middle has
  // the same transition as a full pass.
  step_.transition_frames = transition_frames(source_out_us_ - source_in_us_, frames_per_second_);
  if (decoder_->start() < 0) return -1;
  step_.photo_picture.release();
  return 0;
}

// Decodes a few pictures ahead of a pass and throws them away. It uses the decoder, the range and
// work_, so it must not run during a pass. A container hands the call to the child covering the
// position, or to its first child when the position lies before it.
void CClipSegment::warm_up(int64_t position_us, const std::function<bool()>& cancelled) {
  if (decoder_ == nullptr) {
    std::lock_guard<std::recursive_mutex> guard(children_lock_);
    if (children_.empty()) return;
    auto covering = children_.upper_bound(position_us);
    if (covering != children_.begin()) --covering;
    covering->second->warm_up(position_us, cancelled);
    return;
  }
  // The decoder's first pictures pay for its threads' start and buffers;
  // a few pictures from the position take that cost off the first seek. A
  // photo's one picture is decoded when it is opened: nothing to ready, and
  // its decoder is the clip's requests' to change between passes.
  if (!decoder_has_pictures_ || step_.photo) return;
  compute_source_range(position_us, -1);
  int64_t start = range_start_us_;
  int64_t end = range_end_us_;
  decoder_->set_flags(false, true);
  decoder_->set_range(&start, &end);
  if (decoder_->start() == 0) {
    const auto give_up = std::chrono::steady_clock::now() + WARM_UP_LIMIT;
    int pictures = 0;
    while (pictures < WARM_UP_PICTURES && std::chrono::steady_clock::now() < give_up &&
           !(cancelled && cancelled())) {
      av_frame_unref(work_);
      // The count is taken before the read. Work the readers do between the read and the wait then
      // already lies past it, and the wait does not sleep through it.
      const uint64_t seen = Reader_Progress::count();
      const int r = decoder_->read_video_frame(work_);
      if (r >= 0) {
        ++pictures;
      } else if (r == AGAIN) {
        // Nothing yet: the decoder's reading brings it (a cancel wakes the
        // wait).
        Reader_Progress::wait_past(seen, AGAIN_WAIT, cancelled);
      } else {
        break;
      }
    }
    av_frame_unref(work_);
  }
  decoder_->stop();
  // Leaves the segment without a range, so the warm-up's range does not carry over into a later
  // pass.
  range_start_us_ = range_end_us_ = NO_TIME;
}

// Ends a pass and marks both streams ended, which also wakes whoever waits for the readers. A
// container stops its current child; the ones before it were stopped as the pictures moved on.
// encoding_ is cleared, so a save has to set it again for its next pass.
void CClipSegment::stop() {
  set_video_ended(true);
  set_sound_ended(true);
  {
    std::lock_guard<std::recursive_mutex> guard(children_lock_);
    if (current_child_ != nullptr) current_child_->stop();
  }
  if (decoder_ != nullptr) decoder_->stop();
  silent_position_us_ = 0;
  silent_samples_ = 0;
  delete_filters();
  encoding_ = false;
  step_.photo_picture.release();
  step_.drawn.release();
}

// The order matters: stop() still needs the current child, so the children are released after it
// and the map is cleared before reset(). Handing the segment to its pool comes last, when nothing
// of the old clip is left in it.
void CClipSegment::release() {
  stop();
  {
    std::lock_guard<std::recursive_mutex> guard(children_lock_);
    for (auto& [start, child] : children_) child->release();
    children_.clear();
    active_children_.clear();
  }
  reset();
  if (pool_ != nullptr) pool_->release_segment(this);
}

// Builds the two graphs of a leaf. The picture graph brings decoded pictures to the output's size
// and format, and the effect graph adds the colour and border texts. They are kept apart so that
// pass_picture_on() can draw on a picture between them. Without a decoder or a timeline the result
// is -1.
int CClipSegment::build_picture_filters() {
  picture_filter_.reset();
  effect_filter_.reset();
  if (decoder_ == nullptr || timeline_ == nullptr) return -1;
  out_width_ = timeline_->output_width();
  out_height_ = timeline_->output_height();
  out_rate_ = timeline_->output_frame_rate();
  Picture_Input in;
  // Built for the format the decoder tells now; a decoded picture that differs is handled by
  // follow_picture_format().
  in.width = decoder_->width();
  in.height = decoder_->height();
  in.pixel_format = decoder_->pixel_format();
  const AVRational shape = decoder_->sample_aspect_ratio();
  in.shape_num = shape.num;
  in.shape_den = shape.den;
  if (build_picture_graph(in) < 0) return -1;

  CResolutionInfo& resolution = CResolutionInfo::instance();
  const int out_format = timeline_->output_pixel_format();
  // The picture graph gives square pixels.
  const AVRational aspect{1, 1};
  OverlayStore& store = OverlayStore::instance();
  const auto colour = store.color();
  const auto border = store.border();
  const Border_Box box = border_box(encoding_, out_width_, out_height_, resolution);
  effect_text_ =
      effect_filter_text(colour ? colour->filter_text : std::string(),
                         border ? border->second_file.prepared_path : std::string(), box);
  // Takes pictures of the output's size and format, so it can stay when the file changes its
  // picture format and only the picture graph is rebuilt.
  auto effect = std::make_unique<CVideoStreamFilter2>(
      UNLIMITED, NO_TIME, out_rate_.num, out_rate_.den, out_width_, out_height_, aspect.num,
      aspect.den, out_format, decoder_->sws_flags());
  effect->set_output(out_width_, out_height_, out_rate_.num, out_rate_.den,
                     pixel_format_name(out_format));
  if (effect->configure(effect_text_) < 0) {
    bo_log(bo::common::LM_ERROR, "CClipSegment::build_picture_filters: effect graph failed: %s\n",
           effect_text_.c_str());
    // Drops the first graph as well, since the reads need the pair.
    picture_filter_.reset();
    return -1;
  }
  effect_filter_ = std::move(effect);
  // A new graph has not been told of any end. The dirty flag is cleared on success alone, so after
  // a failed rebuild the next read tries again.
  video_eof_pushed_ = false;
  video_dirty_ = false;
  return 0;
}

// Builds the picture graph alone, for pictures of the given format. The output size and rate must
// already be fetched by build_picture_filters(). A photo picture kept from the old graph is freed,
// as it may no longer match.
int CClipSegment::build_picture_graph(const Picture_Input& in) {
  picture_filter_.reset();
  av_frame_free(&photo_output_);
  const int out_format = timeline_->output_pixel_format();
  const AVRational in_rate = decoder_->frame_rate();
  const AVRational aspect{in.shape_num, in.shape_den};
  Picture_Text_Input text;
  text.rotation = rotation_;
  text.mode = mode_;
  text.width = in.width;
  text.height = in.height;
  text.pixel_shape = aspect;
  text.clip_width = clip_width_;
  text.clip_height = clip_height_;
  // The file's first pictures' shape, which the decoder tells.
  text.clip_pixel_shape = decoder_->sample_aspect_ratio();
  text.photo = step_.photo;
  text.encoding = encoding_;
  text.output_width = out_width_;
  text.output_height = out_height_;
  picture_text_ = picture_filter_text(text, CResolutionInfo::instance());
  auto picture = std::make_unique<CVideoStreamFilter2>(UNLIMITED, NO_TIME, in_rate.num, in_rate.den,
                                                       in.width, in.height, aspect.num, aspect.den,
                                                       in.pixel_format, decoder_->sws_flags());
  picture->set_output(out_width_, out_height_, out_rate_.num, out_rate_.den,
                      pixel_format_name(out_format));
  if (picture->configure(picture_text_) < 0) {
    bo_log(bo::common::LM_ERROR, "CClipSegment::build_picture_graph: picture graph failed: %s\n",
           picture_text_.c_str());
    return -1;
  }
  picture_filter_ = std::move(picture);
  // Remembered only once the graph works; follow_picture_format() compares each decoded picture
  // with it.
  picture_in_ = in;
  return 0;
}

// Rebuilds the picture graph when a file changes its picture size, pixel format or pixel shape
// midway, say from 1920 x 1080 to 1280 x 720. It gives 0 when the picture can be pushed, AGAIN
// when the picture is to be dropped and the read repeated, and another negative value on failure.
int CClipSegment::follow_picture_format(AVFrame* decoded) {
  Picture_Input in;
  in.width = decoded->width;
  in.height = decoded->height;
  in.pixel_format = decoded->format;
  // A picture that does not say its pixels' shape has the decoder's.
  const AVRational shape =
      decoded->sample_aspect_ratio.num > 0 && decoded->sample_aspect_ratio.den > 0
          ? decoded->sample_aspect_ratio
          : decoder_->sample_aspect_ratio();
  in.shape_num = shape.num;
  in.shape_den = shape.den;
  if (in == picture_in_) return 0;
  // A picture without a size or a format cannot go through any graph.
  if (in.width <= 0 || in.height <= 0 || in.pixel_format < 0) return AGAIN;
  bo_log(bo::common::LM_INFO,
         "CClipSegment::follow_picture_format: clip %d: pictures of %d x %d (format %d, pixels "
         "%d:%d) from %lld us on\n",
         id_, in.width, in.height, in.pixel_format, in.shape_num, in.shape_den,
         static_cast<long long>(decoded->pts));
  // The pictures the graph still holds go on before it is built for the
  // new format; the one just decoded waits meanwhile.
  Av_Frame_Ptr waiting(av_frame_alloc());
  if (!waiting) return AVERROR(ENOMEM);
  // The caller passes work_ itself, and pass_pictures_on() pulls into work_. Without moving the
  // new picture aside, the old graph's last pictures would overwrite it.
  av_frame_move_ref(waiting.get(), decoded);
  picture_filter_->push_eof();
  picture_filter_->request_oldest();
  pass_pictures_on(true);
  if (build_picture_graph(in) < 0) return -1;
  av_frame_move_ref(decoded, waiting.get());
  return 0;
}

// Builds the container's graph that lays the overlays on the children's pictures. The overlays and
// the text depend on the range, so it has to follow set_range(). Pictures the old graph still held
// go with it.
int CClipSegment::build_overlay_filter() {
  overlay_filter_.reset();
  if (timeline_ == nullptr) return -1;
  const int W = timeline_->output_width();
  const int H = timeline_->output_height();
  const AVRational rate = timeline_->output_frame_rate();
  const int format = timeline_->output_pixel_format();
  Overlay_View view = timeline_->overlay_view();
  view.encoding = encoding_;
  const std::vector<Overlay> overlays =
      OverlayStore::instance().take_overlays_for_range(range_start_us_, range_end_us_);
  overlay_text_ = overlay_filter_text(overlays, W, range_start_us_, range_end_us_, view);
  auto filter = std::make_unique<CVideoStreamFilter2>(UNLIMITED, NO_TIME, rate.num, rate.den, W, H,
                                                      1, 1, format, CVideoStreamFilter2::BICUBIC);
  filter->set_output(W, H, rate.num, rate.den, pixel_format_name(format));
  if (filter->configure(overlay_text_) < 0) {
    bo_log(bo::common::LM_ERROR, "CClipSegment::build_overlay_filter: overlay graph failed: %s\n",
           overlay_text_.c_str());
    return -1;
  }
  overlay_filter_ = std::move(filter);
  // children_done_ is left as it is: if the children have already ended, the next read pushes the
  // end into the new graph straight away.
  overlay_eof_pushed_ = false;
  video_dirty_ = false;
  return 0;
}

int CClipSegment::build_sound_filter() {
  sound_filter_.reset();
  // The graph takes the pass's sound format, which every decoded frame is
  // brought into, whatever format the decoder gives now.
  Audio_Params params = silent_ ? silent_params_ : sound_timing_.params();
  if (params.sample_rate <= 0 && decoder_ != nullptr) decoder_->get_audio_params(&params);
  const double volume = timeline_ != nullptr ? timeline_->master_volume() : 1.0;
  // The volume is written into the graph's text, so a change of the master volume is heard once
  // the graph is rebuilt. A photo's sound passes unchanged.
  sound_text_ = step_.photo ? "anull" : "volume=" + fixed6(volume);
  auto filter = std::make_unique<CAudioStreamFilter2>(UNLIMITED, NO_TIME, &params, 1);
  filter->set_default_output_format();
  if (filter->configure(sound_text_) < 0) {
    bo_log(bo::common::LM_ERROR, "CClipSegment::build_sound_filter: sound graph failed: %s\n",
           sound_text_.c_str());
    return -1;
  }
  filter->set_sink_frame_size();
  sound_filter_ = std::move(filter);
  sound_eof_pushed_ = false;
  sound_dirty_ = false;
  return 0;
}

// Gives 0 with a picture, AGAIN to call again, AVERROR_EOF at the end, or another error. In
// embellish mode one call feeds at most one child picture into the overlay graph, and the finished
// picture may come out in a later call.
int CClipSegment::read_video(AVFrame* frame) {
  if (decoder_ != nullptr) return read_leaf_video(frame);
  std::lock_guard<std::recursive_mutex> guard(children_lock_);
  if (mode_ != EMBELLISH_MODE) {
    if (video_ended()) return AVERROR_EOF;
    return read_children_video(frame);
  }
  if (video_dirty_ && build_overlay_filter() < 0) return -1;
  if (!overlay_filter_) return -1;
  // Finished pictures come first; the graph is run only when none is waiting, and fed only when
  // running it shows that it needs input.
  if (overlay_filter_->pull_frame(frame) >= 0) return 0;
  int r = overlay_filter_->request_oldest();
  if (r >= 0 || r == AVERROR_EOF) {
    if (overlay_filter_->pull_frame(frame) >= 0) return 0;
    if (r == AVERROR_EOF) {
      set_video_ended(true);
      return AVERROR_EOF;
    }
  } else if (r != AGAIN) {
    return r;
  }
  r = children_done_ ? AVERROR_EOF : read_children_video(work_);
  if (r >= 0) {
    overlay_filter_->push_frame(0, work_);
    av_frame_unref(work_);
  } else if (r != AGAIN) {
    // Any answer but AGAIN, an error included, ends the children's pictures. The graph gets its
    // end mark once, and what it still holds comes out over this and the following calls.
    children_done_ = true;
    if (!overlay_eof_pushed_) overlay_filter_->push_eof();
    overlay_eof_pushed_ = true;
    r = overlay_filter_->request_oldest();
    if (overlay_filter_->pull_frame(frame) >= 0) return 0;
    if (r == AVERROR_EOF) {
      set_video_ended(true);
      return AVERROR_EOF;
    }
    return AGAIN;
  } else {
    return AGAIN;
  }
  return overlay_filter_->pull_frame(frame) >= 0 ? 0 : AGAIN;
}

// Turns a child's source time into timeline time: for a child at 10 s with its source in point at
// 2 s, a pts of 4 s becomes 4 + 10 - 2 = 12 s. A frame without a time stays so, as the sum would
// make a false one.
void CClipSegment::to_timeline_time(const CClipSegment& child, AVFrame* frame) const {
  if (frame->pts == AV_NOPTS_VALUE) return;
  frame->pts += child.timeline_start_us_ - child.source_in_us_;
}

CClipSegment* CClipSegment::next_active_child(const CClipSegment* after) const {
  auto it = active_children_.upper_bound(after->timeline_start_us_);
  return it == active_children_.end() ? nullptr : it->second;
}

// Reads the current child and moves on to the next when its pictures and sound are both done. The
// new child is started only then, after the old one is stopped, so children of a container run one
// at a time.
int CClipSegment::read_children_video(AVFrame* frame) {
  if (current_child_ == nullptr) {
    // In embellish mode the flag stays off here: the overlay graph may still hold pictures, and
    // read_video() sets it when that graph is empty.
    set_video_ended(mode_ != EMBELLISH_MODE);
    return AVERROR_EOF;
  }
  int r = current_child_->read_video(frame);
  if (r == AVERROR_EOF) {
    // Stopping the child also ends its sound. When pictures end at 5.0 s and sound at 5.2 s, the
    // pictures wait with AGAIN until the sound side has taken the rest, unless the timeline says
    // its sound is over.
    const bool sound_to_come = current_child_->has_sound() && !current_child_->sound_ended() &&
                               !(timeline_ != nullptr && timeline_->sound_ended());
    if (sound_to_come) return AGAIN;
    current_child_->stop();
    // A save never comes back to a clip it has read.
    if (encoding_ && current_child_->decoder_ != nullptr) {
      current_child_->decoder_->let_go();
      // What a video clip held goes back to the system before the next
      // clip's decoder and graphs are made. A photo's pictures and graph
      // buffers are of the sizes the next photo takes again at once:
      // handing them back would only have the next one fault in and zero
      // fresh pages (a third more processor time over a slide-show). So
      // are a kept picture decoder's, waiting for the next clip alike.
      if (!current_child_->photo() && !Picture_Decoder_Shelf::instance().holding())
        give_back_memory();
    }
    CClipSegment* next = next_active_child(current_child_);
    // current_child_ stays on the last child, so read_audio() can still ask it and find that
    // nothing follows.
    if (next == nullptr) {
      if (mode_ != EMBELLISH_MODE) set_video_ended(true);
      return AVERROR_EOF;
    }
    current_child_ = next;
    if (current_child_->timeline_ == nullptr) current_child_->timeline_ = timeline_;
    if (current_child_->start() < 0) return -1;
    r = current_child_->read_video(frame);
  }
  if (r < 0) return r;
  // Every picture of a photo past its transition may be the one the next
  // transition starts from: a pass that begins late in the photo (a preview
  // from a point) has no earlier ones.
  if (timeline_ != nullptr && current_child_->photo() &&
      current_child_->frame_number() > TRANSITION_FRAMES)
    timeline_->set_last_picture(frame);
  to_timeline_time(*current_child_, frame);
  return 0;
}

// The end is exclusive: for the range 0..5,000,000 a picture at 4,960,000 is shown and one at
// 5,000,000 is past it. Without a full range or a pts nothing counts as past.
bool CClipSegment::past_range_end(int64_t pts_us) const {
  if (pts_us == AV_NOPTS_VALUE || range_start_us_ == NO_TIME || range_end_us_ == NO_TIME)
    return false;
  // A single instant's range still shows its one picture.
  return range_end_us_ > range_start_us_ && pts_us >= range_end_us_;
}

// Gives the next finished picture of a clip, decoding at most one per call. AGAIN therefore often
// means that a picture went in and none has come out yet.
int CClipSegment::read_leaf_video(AVFrame* frame) {
  if (video_dirty_) {
    step_.photo_picture.release();
    if (build_picture_filters() < 0) return -1;
  }
  if (!picture_filter_ || !effect_filter_) {
    // Missing graphs are an error for a clip with pictures; a clip with sound alone simply ends
    // its picture side.
    if (decoder_has_pictures_) return -1;
    set_video_ended(true);
    return AVERROR_EOF;
  }
  int r = take_effect_output(frame);
  // Goes on to the decoder only when the effect graph wants input and has not been given its end.
  if (r != AGAIN || video_eof_pushed_) return r;

  av_frame_unref(work_);
  r = decoder_->read_video_frame(work_);
  if (r == AGAIN) return AGAIN;
  if (r >= 0 && work_->pts != AV_NOPTS_VALUE) {
    const AVRational rate = decoder_->frame_rate();
    const int64_t picture_us = rate.num > 0 ? av_rescale(1000000, rate.den, rate.num) : 0;
    // A picture reaches to the end of its own duration: at 25 pictures a second the one at
    // 9,960,000 reaches 10,000,000. Pictures can come out of order, hence the maximum.
    video_reached_us_ = std::max(video_reached_us_, work_->pts + picture_us);
  }
  if (r >= 0 && past_range_end(work_->pts)) {
    // The still picture's decoder also gives one at the range's end, the
    // instant the next clip's first picture takes.
    av_frame_unref(work_);
    r = AVERROR_EOF;
  }
  if (r >= 0) {
    const int followed = follow_picture_format(work_);
    if (followed < 0) {
      av_frame_unref(work_);
      return followed;
    }
  }
  // Once a photo's first picture has gone through the picture graph, later ones reuse that result:
  // the decoded pixels are dropped and only the time is kept. This skips the scaling for each
  // further picture.
  if (r >= 0 && photo_output_ != nullptr) {
    const int64_t pts = work_->pts;
    av_frame_unref(work_);
    r = av_frame_ref(work_, photo_output_);
    if (r < 0) return r;
    work_->pts = work_->pkt_dts = work_->best_effort_timestamp = pts;
    pass_picture_on();
    return take_effect_output(frame);
  }
  if (r < 0) {
    // An error counts as the end when the decoder says its pictures are over; any other error goes
    // to the caller, with the graphs left open.
    if (r != AVERROR_EOF && !decoder_->video_eof()) return r;
    check_reached(true);
    // Flush what the picture graph still holds into the effect graph.
    picture_filter_->push_eof();
    r = AVERROR_EOF;
  } else {
    picture_filter_->push_frame(0, work_);
    av_frame_unref(work_);
    picture_filter_->request_oldest();
  }
  pass_pictures_on(r == AVERROR_EOF);
  if (r == AVERROR_EOF) {
    // Comes after the picture graph has been emptied, or its last pictures would arrive behind the
    // end mark.
    effect_filter_->push_eof();
    video_eof_pushed_ = true;
  }
  // A picture just pushed waits at the effect graph's source until the graph
  // runs: running it now gives the picture in this call, not the next.
  return take_effect_output(frame);
}

void CClipSegment::pass_pictures_on(bool all) {
  // Pictures are numbered from the clip's own start, wherever the range
  // begins: a preview from a point inside the clip is past its transition.
  // A single picture (a paused preview) shows the clip without the blend.
  step_.blend = range_end_us_ != range_start_us_;
  while (picture_filter_->pull_frame(work_) >= 0) {
    // Kept before the drawing step sees it, as the undrawn picture later pictures of the photo
    // start from.
    if (step_.photo && photo_output_ == nullptr) photo_output_ = av_frame_clone(work_);
    if (!pass_picture_on()) continue;
    // In normal running one picture goes on per call. With all set, the graph is run again and
    // again until it gives no more.
    if (!all) break;
    picture_filter_->request_oldest();
  }
}

// Numbers the picture in work_, draws on it where the clip calls for it and pushes it into the
// effect graph. False means that the drawing failed and the picture was not pushed.
bool CClipSegment::pass_picture_on() {
  // The namespace is spelled out because the member function of the same name would hide the free
  // one.
  frame_number_ = multimedia::frame_number(work_->pts, source_in_us_, frames_per_second_);
  if (ordinary_id(id_) && picture_step_draws(frame_number_, step_)) {
    // The picture the transition starts from, left with the timeline by read_children_video()
    // while an earlier photo was read. It is empty without a timeline.
    const cv::Mat previous = timeline_ != nullptr ? timeline_->last_picture() : cv::Mat();
    if (picture_step(work_, frame_number_, step_, previous) < 0) return false;
  }
  effect_filter_->push_frame(0, work_);
  av_frame_unref(work_);
  return true;
}

// Pulls from the effect graph, running it once if nothing is ready. The end flag is set here,
// after the graph's last picture is out, and not when the decoder ends.
int CClipSegment::take_effect_output(AVFrame* frame) {
  if (effect_filter_->pull_frame(frame) >= 0) return 0;
  const int r = effect_filter_->request_oldest();
  if (r >= 0 || r == AVERROR_EOF) {
    if (effect_filter_->pull_frame(frame) >= 0) return 0;
    if (r == AVERROR_EOF) {
      set_video_ended(true);
      return AVERROR_EOF;
    }
    // The graph ran without a picture out yet: work done, and the next
    // call goes on with it.
    Reader_Progress::note();
    return AGAIN;
  }
  return r;
}

// Makes sound for a silent clip by handing out references to one silent frame, each with its own
// time. Two counters run along: samples for the pts and microseconds for the end test.
int CClipSegment::read_silence(AVFrame* frame) {
  // A position equal to the end still gets a frame, so the silence covers the whole range. A range
  // without an end goes on until the pass is stopped.
  if (silent_position_us_ > range_end_us_ && range_end_us_ != NO_TIME) return AVERROR_EOF;
  const AVFrame* silence = timeline_ != nullptr ? timeline_->silent_frame() : nullptr;
  if (silence == nullptr) {
    if (own_silence_ == nullptr) {
      own_silence_ = av_frame_alloc();
      if (own_silence_ == nullptr) return AVERROR(ENOMEM);
      own_silence_->format = AV_SAMPLE_FMT_S16;
      own_silence_->sample_rate = SILENT_RATE;
      av_channel_layout_default(&own_silence_->ch_layout, 1);
      own_silence_->nb_samples = SILENT_SAMPLES;
      if (av_frame_get_buffer(own_silence_, 0) < 0) {
        av_frame_free(&own_silence_);
        return AVERROR(ENOMEM);
      }
      av_samples_set_silence(own_silence_->extended_data, 0, SILENT_SAMPLES, 1, AV_SAMPLE_FMT_S16);
    }
    silence = own_silence_;
  }
  int r = av_frame_ref(frame, silence);
  if (r < 0) return r;
  frame->pts = frame->pkt_dts = silent_samples_;
  silent_samples_ += frame->nb_samples;
  // 1,024 samples add 23,219 µs, cut down. For a range of 0..1 s that makes 44 frames, as the
  // position after 43 is 998,417 and after 44 is 1,021,636.
  silent_position_us_ += static_cast<int64_t>(frame->nb_samples) * 1000000 / SILENT_RATE;
  return 0;
}

// Feeds decoded sound through sound_timing_ and gives out what that has ready. Several decoded
// frames may go in before one comes out, hence the loop.
int CClipSegment::next_sound(AVFrame* frame) {
  if (silent_) return read_silence(frame);
  while (true) {
    if (sound_timing_.next(frame)) return 0;
    if (sound_source_ended_) return AVERROR_EOF;
    const int r = decoder_->read_audio_frame(frame);
    if (r >= 0) {
      // Sound times are in samples here: a frame at 43,008 with 1,024 samples at 44,100 Hz ends at
      // 44,032, which is 998,458 µs.
      if (frame->pts != AV_NOPTS_VALUE && frame->sample_rate > 0)
        sound_reached_us_ = std::max(sound_reached_us_, av_rescale(frame->pts + frame->nb_samples,
                                                                   1000000, frame->sample_rate));
      sound_timing_.take(frame);
      av_frame_unref(frame);
      continue;
    }
    if (r == AGAIN) return AGAIN;
    if (r != AVERROR_EOF && !decoder_->audio_eof()) return r;
    check_reached(false);
    // The loop goes round once more after this, so frames released by finish() still come out
    // before the end is reported.
    sound_source_ended_ = true;
    sound_timing_.finish();
  }
}

void CClipSegment::check_reached(bool video) {
  bool& checked = video ? video_checked_ : sound_checked_;
  if (checked) return;
  checked = true;
  const int64_t file_end = video ? video_end_us_ : audio_end_us_;
  // Without a known stream end or a full range there is nothing to measure against.
  if (file_end <= 0 || range_end_us_ == NO_TIME || range_start_us_ == NO_TIME) return;
  const int64_t expected = std::min(file_end, range_end_us_);
  if (expected <= range_start_us_) return;
  // A stream that begins with a later recording has nothing before it.
  if (expected <= (video ? video_start_us_ : audio_start_us_)) return;
  const int64_t reached = video ? video_reached_us_ : sound_reached_us_;
  // A stream that gave no timed frame counts as having got no further than the range's start.
  const int64_t got = reached == NO_TIME ? range_start_us_ : reached;
  if (got + MAX_SHORTFALL_US >= expected) return;
  // Damage the add saw (a file whose data decodes in places only) may end
  // a stream sooner than the add could tell: the clip keeps what decodes.
  if (damaged_) {
    bo_log(bo::common::LM_INFO,
           "CClipSegment::check_reached: clip %d of a damaged file: the %s end at %lld us of %lld "
           "us\n",
           id_, video ? "pictures" : "sound", static_cast<long long>(got),
           static_cast<long long>(expected));
    return;
  }
  bo_log(
      bo::common::LM_ERROR,
      "CClipSegment::check_reached: clip %d: the %s end at %lld us of the %lld us its file holds\n",
      id_, video ? "pictures" : "sound", static_cast<long long>(got),
      static_cast<long long>(expected));
  if (timeline_ != nullptr) timeline_->material_lost(id_, video, got, expected);
}

// Unlike the picture read, this goes on decoding until a sound frame comes out, the decoder has
// nothing ready or the sound ends.
int CClipSegment::read_leaf_audio(AVFrame* frame) {
  if (sound_dirty_ && (decoder_has_sound_ || silent_) && build_sound_filter() < 0) return -1;
  if (!sound_filter_) {
    set_sound_ended(true);
    return AVERROR_EOF;
  }
  while (true) {
    if (sound_filter_->pull_frame(frame) >= 0) return 0;
    int r = sound_filter_->request_oldest();
    if (r >= 0 || r == AVERROR_EOF) {
      if (sound_filter_->pull_frame(frame) >= 0) return 0;
      if (r == AVERROR_EOF) {
        set_sound_ended(true);
        return AVERROR_EOF;
      }
    } else if (r != AGAIN) {
      return r;
    }
    if (sound_eof_pushed_) return AGAIN;
    // The shared scratch frame may still hold something from another read, so it is emptied before
    // decoding into it.
    av_frame_unref(work_);
    r = next_sound(work_);
    if (r >= 0) {
      sound_filter_->push_frame(0, work_);
      av_frame_unref(work_);
      continue;
    }
    if (r == AGAIN) return AGAIN;
    if (r != AVERROR_EOF) return r;
    // The end is pushed once; the loop then goes round to fetch what the graph still holds before
    // the end is reported.
    sound_filter_->push_eof();
    sound_eof_pushed_ = true;
  }
}

// Reads the current child's sound but does not change children. When a child's sound ends, AGAIN
// is given until read_children_video() has seen that and moved on; the end itself is reported when
// no active child follows and the last one's pictures are done or absent.
int CClipSegment::read_audio(AVFrame* frame) {
  if (decoder_ != nullptr) return read_leaf_audio(frame);
  std::lock_guard<std::recursive_mutex> guard(children_lock_);
  if (sound_ended()) return AVERROR_EOF;
  if (current_child_ == nullptr) {
    set_sound_ended(true);
    return AVERROR_EOF;
  }
  const int r = current_child_->read_audio(frame);
  if (r == AVERROR_EOF) {
    // The picture side switches children; after the last one nothing follows.
    if (next_active_child(current_child_) == nullptr &&
        (current_child_->video_ended() || !current_child_->has_pictures())) {
      set_sound_ended(true);
      return AVERROR_EOF;
    }
    return AGAIN;
  }
  if (r < 0) return r;
  to_timeline_time(*current_child_, frame);
  return 0;
}

}  // namespace mev::svc::multimedia
