/*
 * Plays a project as one pass of pictures and mixed sound. load builds the segment tree under a
 * root, prepare derives size, rate and sound format, seek chooses the range, and start resets the
 * pass and builds the mixer. read_video and read_audio are then called repeatedly, AVERROR(EAGAIN)
 * meaning "ask again", until each reports its end; stop closes the pass. The frame lock covers
 * reading and the recursive segments lock covers the tree: a method needing both takes the frame
 * lock first, or both at once through scoped_lock.
 */
#include "services/multimedia/timeline/timeline.h"

#include <algorithm>
#include <chrono>
#include <climits>

#include "common/log/log_manager.h"
#include "common/text/text_convert.h"
#include "services/multimedia/clip/clip.h"
#include "services/multimedia/decoder/decoder.h"
#include "services/multimedia/decoder/decoder_pool.h"
#include "services/multimedia/decoder/reader_progress.h"
#include "services/multimedia/filter/audio_stream_filter2.h"
#include "services/multimedia/geometry/pixel_shape.h"
#include "services/multimedia/geometry/resolution_info.h"
#include "services/multimedia/media/media_probe.h"
#include "services/multimedia/overlay/overlay_store.h"
#include "services/multimedia/segment/clip_segment.h"
#include "services/multimedia/segment/clip_segment_pool.h"
#include "services/multimedia/transition/picture_convert.h"

extern "C" {
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
#include <libavutil/samplefmt.h>
}

#include <opencv2/core.hpp>

namespace mev::svc::multimedia {

namespace {

constexpr int64_t SECOND_US = 1000000;

// Counts a caller waiting for the segments for as long as it holds them: a
// warm-up running meanwhile sees it and ends.
class Warm_Up_Stopper {
 public:
  explicit Warm_Up_Stopper(std::atomic<int>& waiting) : waiting_(waiting) {
    // Raised before the wake-up, so a warm-up that wakes finds the count already above zero.
    ++waiting_;
    // A warm-up waiting for its decoder's reading tests its stop again.
    Reader_Progress::wake_all();
  }
  ~Warm_Up_Stopper() { --waiting_; }
  Warm_Up_Stopper(const Warm_Up_Stopper&) = delete;
  Warm_Up_Stopper& operator=(const Warm_Up_Stopper&) = delete;

 private:
  std::atomic<int>& waiting_;
};

bool ordinary_clip(int id) { return id != CLIP_ID_OPENING && id != CLIP_ID_CLOSING; }

// The music effect's file and its length, from the overlay store.
bool store_music(std::string& file, int64_t& duration_us) {
  auto music = OverlayStore::instance().music();
  if (!music) return false;
  // The prepared file is preferred; the original path is wide text and serves, converted to UTF-8,
  // only when nothing was prepared.
  file = music->second_file.prepared_path;
  if (file.empty()) bo::common::wide_to_utf8(music->second_file.path, file);
  if (file.empty()) return false;
  MediaProbe probe;
  // Music of unknown length is refused, because fill_music_track divides the project's length by
  // it.
  if (probe.probe(file) < 0 || probe.duration_us == MEDIA_NO_TIME) return false;
  duration_us = probe.duration_us;
  return true;
}

}  // namespace

CTimeline::CTimeline() {
  // The tracks' players hand their decoders back to the pool when the
  // timeline goes, so the pool must be made first (and so outlive it).
  CDecoderPool::instance();
  silent_params_.sample_rate = 44100;
  silent_params_.channels = 1;
  silent_params_.channel_layout = AV_CH_LAYOUT_MONO;
  silent_params_.sample_format = AV_SAMPLE_FMT_S16;

  silent_frame_ = av_frame_alloc();
  if (silent_frame_) {
    silent_frame_->nb_samples = SILENT_FRAME_SAMPLES;
    silent_frame_->format = AV_SAMPLE_FMT_S16;
    silent_frame_->sample_rate = 44100;
    av_channel_layout_default(&silent_frame_->ch_layout, 1);
    // av_frame_free also nulls the pointer, so silent_frame_ is either a complete frame of silence
    // or null, never one without a buffer.
    if (av_frame_get_buffer(silent_frame_, 0) < 0) {
      av_frame_free(&silent_frame_);
    } else {
      av_samples_set_silence(silent_frame_->extended_data, 0, SILENT_FRAME_SAMPLES, 1,
                             AV_SAMPLE_FMT_S16);
    }
  }
  work_ = av_frame_alloc();
  voice_track_.set_volume(VOICE_VOLUME);
  music_source_ = store_music;

  std::lock_guard<std::recursive_mutex> guard(segments_lock_);
  // The root is borrowed from the pool and goes back through release_root_locked; segments_[0] is
  // a second pointer to the same segment, not another owner.
  root_ = CClipSegmentPool::instance().get_segment();
  if (root_) {
    root_->set_timeline(this);
    segments_[0] = root_;
  }
}

CTimeline::~CTimeline() {
  {
    // Both locks, so that no reader is still inside a segment when the tree is released.
    std::scoped_lock guard(frame_lock_, segments_lock_);
    mixer_.reset();
    release_root_locked();
  }
  av_frame_free(&work_);
  av_frame_free(&silent_frame_);
}

// The caller holds both the frame lock and the segments lock. Every pointer into the tree is
// dropped before the root goes back, so none is left pointing at a released segment.
void CTimeline::release_root_locked() {
  current_ = nullptr;
  active_segments_.clear();
  segments_.clear();
  if (root_) root_->release();
  root_ = nullptr;
}

void CTimeline::set_music_source(Music_Source source) { music_source_ = std::move(source); }

void CTimeline::set_resolution_listener(std::function<void()> listener) {
  resolution_listener_ = std::move(listener);
}

void CTimeline::set_overlay_view_source(std::function<Overlay_View()> source) {
  overlay_view_source_ = std::move(source);
}

// Copies what the segments need out of each clip into plain records and leaves the rest to the
// other load. Null clips are skipped.
int CTimeline::load(const std::vector<const Clip*>& clips, bool keep_geometry) {
  std::vector<Timeline_Clip> list;
  list.reserve(clips.size());
  for (const Clip* clip : clips) {
    if (!clip) continue;
    Timeline_Clip entry;
    Segment_Clip& source = entry.segment;
    source.id = clip->id;
    source.timeline_start_us = clip->start;
    source.timeline_end_us = clip->end;
    source.source_in_us = clip->trim_in;
    source.source_out_us = clip->trim_out;
    source.kind = clip->probe.media_kind == MEDIA_KIND_PICTURE ? 1 : 0;
    source.width = clip->probe.width;
    source.height = clip->probe.height;
    // The stream's own turn comes first, the user's turns on top of it.
    source.rotation = (clip->rotate + clip->probe.display_turns) % 4;
    source.fade_id = clip->fade_id;
    source.decoder = clip->shared_decoder();
    source.video_end_us = clip->probe.video_duration_us;
    source.audio_end_us = clip->probe.audio_duration_us;
    source.video_start_us = clip->probe.video_start_us;
    source.audio_start_us = clip->probe.audio_start_us;
    source.damaged = clip->probe.damaged;
    entry.media_kind = clip->probe.media_kind;
    // The project's size is chosen from the size the clip is shown at.
    const bool turned = clip->probe.display_turns % 2 != 0;
    const int shown = shown_width(clip->probe.width, clip->probe.pixel_shape());
    // Only the stream's own odd turns swap the sides; the user's clip->rotate does not count here.
    // A clip shown at 1920x1080 with one display turn is entered as 1080x1920.
    entry.width = turned ? clip->probe.height : shown;
    entry.height = turned ? shown : clip->probe.height;
    // The pictures' rate as the stream lists it, else as measured: a
    // container without rates per stream must not leave the sound's alone.
    const int64_t picture_rate = clip->probe.video_bit_rate > 0
                                     ? clip->probe.video_bit_rate
                                     : clip->probe.measured_video_bit_rate;
    entry.bit_rate = picture_rate + clip->probe.audio_bit_rate;
    list.push_back(entry);
  }
  return load(list, keep_geometry);
}

// Rebuilds the tree from nothing. A clip that cannot be set up or added is left out and the rest
// still load; a pool without segments ends the list early. Neither is reported: the result is -1
// only when prepare finds no usable frame rate. With keep_geometry the project's size, the largest
// bit rate and the music items stay as they were.
int CTimeline::load(const std::vector<Timeline_Clip>& clips, bool keep_geometry) {
  bool notify = false;
  {
    // Made before the locks are asked for: a running warm-up holds both of them, and it is this
    // count that makes it give them up early.
    const Warm_Up_Stopper stopper(waiting_for_segments_);
    announce_segment_request();
    // The frame lock too: a reader (a warm-up, an encode) is never inside a
    // segment that is released here.
    std::scoped_lock guard(frame_lock_, segments_lock_);
    release_root_locked();
    root_ = CClipSegmentPool::instance().get_segment();
    if (!root_) return 0;
    root_->set_timeline(this);
    segments_[0] = root_;

    CResolutionInfo& resolution = CResolutionInfo::instance();
    if (!keep_geometry) {
      resolution.clear_video_size();
      largest_bit_rate_ = 0;
    }
    encoding_ = false;
    if (mode_ == 1 || mode_ == 5) release_last_picture();

    for (const Timeline_Clip& clip : clips) {
      CClipSegment* segment = CClipSegmentPool::instance().get_segment();
      if (!segment) break;
      segment->set_timeline(this);
      if (segment->setup_from_clip(mode_, clip.segment) < 0 || root_->add_child(segment) < 0) {
        segment->release();
        continue;
      }
      // The opening and closing clips play like the others but have no say in the project's size
      // or its largest bit rate.
      if (keep_geometry || !ordinary_clip(clip.segment.id)) continue;
      resolution.consider_clip(clip.width, clip.height, mode_);
      if (mode_ != 1 && clip.media_kind == MEDIA_KIND_VIDEO && clip.bit_rate > largest_bit_rate_)
        largest_bit_rate_ = clip.bit_rate;
    }
    if (prepare() < 0) return -1;
    notify = !keep_geometry && root_->child_count() > 0;
  }
  // Called after both locks are let go. The frame lock is not recursive, so a listener that called
  // stop(), for instance, would otherwise hang.
  if (notify && resolution_listener_) resolution_listener_();

  music_track_.set_end(project_end());
  if (!keep_geometry) reload_music();
  return 0;
}

void CTimeline::reload_music() {
  std::string file;
  int64_t duration_us = 0;
  music_track_.clear(false);
  music_track_.set_end(project_end());
  if (music_source_ && music_source_(file, duration_us)) fill_music_track(file, duration_us);
  std::lock_guard<std::recursive_mutex> guard(segments_lock_);
  // Needed even when no music was found: has_sound_ may have been true only because of the items
  // just cleared.
  prepare();
}

// Lays the file end to end from zero until the project's end is covered.
void CTimeline::fill_music_track(const std::string& file, int64_t duration_us) {
  music_track_.clear(false);
  int64_t end_us = project_end();
  music_track_.set_end(end_us);
  if (duration_us < MIN_MUSIC_REPEAT_US) {
    bo_log(bo::common::LM_INFO, "CTimeline::fill_music_track: %s is too short to repeat\n",
           file.c_str());
  } else {
    // The loop below includes the last index, hence the -1 that keeps the count within
    // MAX_MUSIC_ITEMS. A project of 10 s and music of 4 s give 10 / 4 = 2, so three items start at
    // 0, 4 and 8 s.
    int64_t repeats = std::min(end_us / duration_us, MAX_MUSIC_ITEMS - 1);
    std::vector<Audio_Item_Record> records;
    for (int64_t i = 0; i <= repeats; ++i) {
      Audio_Item_Record record;
      record.id = static_cast<int>(i);
      record.file_name = file;
      record.position_us = i * duration_us;
      records.push_back(record);
    }
    music_track_.add_items(records);
  }
  std::lock_guard<std::recursive_mutex> guard(segments_lock_);
  prepare();
}

// Works out everything the getters answer. It fails when there are clips but no usable frame rate;
// prepared_ then stays false, so the next getter tries again. Without clips a missing rate is no
// error, which lets music alone be prepared.
int CTimeline::prepare() {
  std::lock_guard<std::recursive_mutex> guard(segments_lock_);
  prepared_ = false;
  AVRational rate{0, 0};
  pixel_format_ = encoding_ ? PIXEL_FORMAT_ENCODE : PIXEL_FORMAT_PREVIEW;
  if (root_) {
    root_->setup_container(mode_);
    rate = root_->frame_rate();
  }
  has_pictures_ = root_ && root_->child_count() > 0;
  has_sound_ = (root_ && root_->has_sound()) || music_track_.has_items();
  int width = 0;
  int height = 0;
  CResolutionInfo::instance().output_size(width, height);
  width_ = width;
  height_ = height;
  Audio_Params sound;
  if (has_sound_) {
    sound.sample_rate = 44100;
    sound.channels = 2;
    sound.channel_layout = AV_CH_LAYOUT_STEREO;
    sound.sample_format = AV_SAMPLE_FMT_S16;
  }
  {
    // Rate and sound format are structures of several fields; the lock keeps a getter from seeing
    // a new numerator beside an old denominator.
    std::lock_guard<std::mutex> format_guard(format_lock_);
    frame_rate_ = rate;
    output_params_ = has_pictures_ && (rate.num == 0 || rate.den == 0) ? Audio_Params{} : sound;
  }
  if (has_pictures_ && (rate.num == 0 || rate.den == 0)) return -1;
  prepared_ = true;
  return 0;
}

// Chooses what the next start() plays. False means that there is no clip to play; the list of
// active segments is then empty.
bool CTimeline::seek(int64_t from_us, int64_t to_us, bool encoding) {
  const Warm_Up_Stopper stopper(waiting_for_segments_);
  announce_segment_request();
  std::lock_guard<std::recursive_mutex> guard(segments_lock_);
  // Set even when the seek fails: it keeps warm_up away from the segments until stop() clears it.
  positioned_ = true;
  active_segments_.clear();
  if (!root_ || root_->child_count() == 0) return false;
  range_start_ = from_us;
  // A negative end means the project's end. Only range_end_ holds the resolved time; the segments
  // and tracks below are passed to_us as it was given.
  range_end_ = to_us < 0 ? root_->timeline_end() : to_us;
  // The root is the only top-level segment; it selects its own children.
  active_segments_[root_->timeline_start()] = root_;

  encoding_ = encoding;
  CResolutionInfo& resolution = CResolutionInfo::instance();
  // Must come before output_size is asked again below, so that the size read there belongs to the
  // new encoding state.
  resolution.set_encoding(encoding);
  pixel_format_ = encoding ? PIXEL_FORMAT_ENCODE : PIXEL_FORMAT_PREVIEW;
  for (auto& [start, segment] : active_segments_) {
    segment->set_encoding(encoding);
    segment->set_range(from_us, to_us);
  }
  int width = 0;
  int height = 0;
  resolution.output_size(width, height);
  width_ = width;
  height_ = height;

  if (music_track_.has_items()) music_track_.set_range(from_us, to_us);
  if (mode_ == 2) {
    voice_track_.set_range(from_us, to_us);
    effects_track_.set_range(from_us, to_us);
  }
  return true;
}

// Music can play in every mode, the voice and effects tracks only in mode 2.
bool CTimeline::track_takes_part(const CAudioTrack& track) const {
  if (!track.has_items()) return false;
  return track.type() == AUDIO_TRACK_MUSIC || mode_ == 2;
}

// Begins the pass over the range that seek chose. When the first segment cannot start, the result
// is -1 with pass_running_ already set, so stop() is still needed before a warm-up can run again.
int CTimeline::start() {
  std::lock_guard<std::mutex> frame_guard(frame_lock_);
  std::lock_guard<std::recursive_mutex> guard(segments_lock_);
  pass_running_ = true;
  for (Mixer_Input* input : mixer_input_list()) *input = Mixer_Input{};
  // Sound counts as done until a segment with sound is found below; otherwise a silent segment
  // would make read_video wait for sound that never comes.
  main_sound_done_ = true;
  last_sound_pts_ = 0;
  material_lost_ = false;
  set_ended(false, false);

  current_ = active_segments_.empty() ? nullptr : active_segments_.begin()->second;
  if (current_) {
    if (current_->start() < 0) return -1;
    if (current_->has_sound()) {
      main_input_.taking_part = true;
      main_input_.ended = false;
      main_sound_done_ = false;
      current_->sound_parameters(main_params_);
    }
    // When the segment stopped last starts again, the picture kept from it is its own last one and
    // must not be offered as that of a predecessor.
    if (current_->id() == last_stopped_id_) release_last_picture();
  }
  // A track without anything to play in the range takes no part, so the
  // mixer never waits for it.
  struct Track_Input {
    CAudioTrack* track;
    Mixer_Input* input;
  } tracks[] = {{&voice_track_, &voice_input_},
                {&effects_track_, &effects_input_},
                {&music_track_, &music_input_}};
  // start() is called only on tracks that take part, and one that fails to start is left out like
  // an empty one.
  for (auto& t : tracks) {
    if (!track_takes_part(*t.track) || t.track->start() < 0) continue;
    t.input->taking_part = true;
    t.input->ended = false;
  }
  build_mixer();
  return 0;
}

void CTimeline::announce_segment_request() {
  {
    std::lock_guard<std::mutex> guard(requests_lock_);
    // A counter rather than a flag, so nobody has to reset it: a warm-up that saw 7 gives up as
    // soon as it reads 8, however many requests came in between.
    ++segment_requests_;
  }
  requests_wake_.notify_all();
}

// Waits until no segment request has come for idle_ms, then readies the segments around the
// position, which is clamped to the project. A request during the wait cancels it; one that comes
// later shows up in waiting_for_segments_, which the stop test passed to the root reads.
void CTimeline::warm_up(int64_t position_us, int idle_ms) {
  if (idle_ms > 0) {
    std::unique_lock<std::mutex> lock(requests_lock_);
    const uint64_t seen = segment_requests_;
    if (requests_wake_.wait_for(lock, std::chrono::milliseconds(idle_ms),
                                [&] { return segment_requests_ != seen; }))
      return;
  }
  std::scoped_lock guard(frame_lock_, segments_lock_);
  // A positioned range belongs to the pass about to start.
  if (pass_running_ || positioned_ || !root_ || root_->child_count() == 0) return;
  root_->warm_up(std::clamp<int64_t>(position_us, 0, root_->timeline_end()),
                 [this] { return waiting_for_segments_.load() > 0; });
}

// Gives the inputs that take part consecutive numbers and builds one amix filter over them. With
// sound only from the segments and the music, those become inputs 0 and 1 and the text is
// "amix=inputs=2". Without any input mixer_ stays null.
void CTimeline::build_mixer() {
  mixer_.reset();
  mixer_inputs_ = 0;
  Audio_Params inputs[CAudioStreamFilter2::MAX_INPUTS];
  const Audio_Params sources[] = {main_params_, voice_track_.output_params(),
                                  effects_track_.output_params(), music_track_.output_params()};
  // Position i here must name the same source as sources[i], so the two orders have to change
  // together.
  auto list = mixer_input_list();
  for (size_t i = 0; i < list.size(); ++i) {
    if (!list[i]->taking_part) continue;
    list[i]->index = mixer_inputs_;
    inputs[mixer_inputs_++] = sources[i];
  }
  if (mixer_inputs_ == 0) return;

  auto mixer = std::make_unique<CAudioStreamFilter2>(
      CAudioStreamFilter2::UNLIMITED, CAudioStreamFilter2::NO_TIME, inputs, mixer_inputs_);
  mixer->set_default_output_format();
  std::string text = "amix=inputs=" + std::to_string(mixer_inputs_);
  int ret = mixer->configure(text);
  if (ret < 0) {
    // Without a mixer no sound can come; ending the sound lets the pass end
    // on its pictures instead of waiting for sound forever.
    bo_log(bo::common::LM_INFO, "CTimeline::build_mixer: cannot build %s\n", text.c_str());
    // With no inputs left, read_audio answers -1, the same as for a pass without sound.
    mixer_inputs_ = 0;
    for (Mixer_Input* input : mixer_input_list()) *input = Mixer_Input{};
    main_sound_done_ = true;
    set_sound_ended();
    return;
  }
  mixer->set_sink_frame_size();
  mixer_ = std::move(mixer);
}

// What turns a source time into a timeline time. A segment placed at 10 s and cut from 3 s has an
// offset of 7 s, so its frame at 4 s plays at 11 s.
int64_t CTimeline::segment_time_offset(const CClipSegment* segment) const {
  return segment->timeline_start() - segment->source_in();
}

// Reads from the current segment and moves its time to the timeline. At a segment's end it holds
// back until the sound is through, then stops that segment and goes on with the next. The result
// is -1 for a project without pictures and AVERROR_EOF after the last segment.
int CTimeline::read_video(AVFrame* frame) {
  if (!has_pictures_) return -1;
  if (video_ended() || !prepared_) return AVERROR_EOF;
  std::lock_guard<std::mutex> guard(frame_lock_);
  if (!current_) {
    set_video_ended();
    return AVERROR_EOF;
  }
  int ret = current_->read_video(frame);
  if (ret >= 0 && frame->pts != AV_NOPTS_VALUE) frame->pts += segment_time_offset(current_);
  if (ret != AVERROR_EOF) return ret;

  // The pictures wait while sound of this pass is still to come.
  if (!sound_ended()) {
    // Stopping the segment now would cut off the sound it has yet to give; the caller comes back
    // after read_audio has drawn more.
    if (!current_->sound_ended() && current_->has_sound()) return AVERROR(EAGAIN);
    // The segment may have been read to its end while the mixer still holds sound that was not
    // handed out.
    if (mixer_ && !main_sound_done_) return AVERROR(EAGAIN);
  }
  current_->stop();
  last_stopped_id_ = current_->id();
  CClipSegment* next = next_active_segment(current_);
  current_ = next;
  if (!next) {
    release_last_picture();
    set_video_ended();
    return AVERROR_EOF;
  }
  if (next->start() < 0) return -1;
  main_input_.taking_part = main_input_.taking_part || next->has_sound();
  next->sound_parameters(main_params_);
  ret = next->read_video(frame);
  if (ret >= 0 && frame->pts != AV_NOPTS_VALUE) frame->pts += segment_time_offset(next);
  return ret;
}

// source_done says that a source has no more to give, ended that the mixer has been told. The null
// frame is FFmpeg's end-of-stream mark for a buffer source; without it amix would go on waiting
// for this input.
void CTimeline::end_input(Mixer_Input& input) {
  input.ended = true;
  input.source_done = true;
  if (!mixer_ || !mixer_->input(input.index)) return;
  // Closing fails only for an input already closed: nothing more to do then.
  [[maybe_unused]] const int closed =
      av_buffersrc_add_frame_flags(mixer_->input(input.index), nullptr, 0);
}

// The order is part of the contract: build_mixer pairs the list with its sources by position and
// numbers the inputs in this order.
std::array<CTimeline::Mixer_Input*, 4> CTimeline::mixer_input_list() {
  return {&main_input_, &voice_input_, &effects_input_, &music_input_};
}

// True when no other live input has been given fewer samples. With 4096 pushed from the segments
// and 3072 from the music, only the music may read; at equal counts both may, so the inputs cannot
// block each other. Finished inputs are passed over, as their counts no longer grow.
bool CTimeline::input_may_read(const Mixer_Input& input) {
  if (!input.taking_part || input.ended || input.source_done) return false;
  for (Mixer_Input* other : mixer_input_list()) {
    if (other == &input || !other->taking_part || other->ended || other->source_done) continue;
    if (other->pushed < input.pushed) return false;
  }
  return true;
}

// Takes over the outcome of one read into work_. AVERROR(EAGAIN) changes nothing and the source is
// asked again in a later round. read_audio calls this only with a mixer in place.
void CTimeline::push_source(Mixer_Input& input, int ret, int64_t time_offset_us) {
  if (ret >= 0) {
    if (work_->pts != AV_NOPTS_VALUE) {
      // Microseconds on the timeline become a count of samples: 1000000 plus an offset of 500000
      // at 44100 Hz gives 66150.
      work_->pts += time_offset_us;
      if (work_->sample_rate > 0)
        work_->pts = av_rescale(work_->pts, work_->sample_rate, SECOND_US);
    }
    input.pushed += work_->nb_samples;
    mixer_->push_frame(input.index, work_);
    // Sound taken on is the readers' work too: a consumer that found nothing
    // ready asks again at once.
    Reader_Progress::note();
  } else if (ret != AVERROR(EAGAIN)) {
    // The end, or a source that cannot go on: the mixer stops waiting for it.
    input.source_done = true;
    Reader_Progress::note();
  }
  // work_ is shared by all the inputs and must be empty before the next one reads into it.
  av_frame_unref(work_);
}

// Checks a mixed frame against the range: one that starts at or after the end is dropped and ends
// the sound, one that crosses it is shortened.
int CTimeline::deliver_sound(AVFrame* frame) {
  last_sound_pts_ = frame->pts;
  // Sources end on whole frames; the sound stops where the range ends.
  if (range_end_ < 0 || frame->pts == AV_NOPTS_VALUE || frame->sample_rate <= 0) return 0;
  if (frame->pts >= range_end_) {
    av_frame_unref(frame);
    set_sound_ended();
    return AVERROR_EOF;
  }
  // With the range ending at 2000000, a frame of 1024 samples at 1990000 and 44100 Hz keeps 10000
  // * 44100 / 1000000 = 441 samples.
  int64_t keep = av_rescale(range_end_ - frame->pts, frame->sample_rate, SECOND_US);
  if (keep < frame->nb_samples) frame->nb_samples = static_cast<int>(keep);
  return 0;
}

// One round of mixing: hand out what is ready, else feed the inputs that are due, close the
// finished ones and look once more. AVERROR(EAGAIN) means that this round gave nothing but the
// sound goes on.
int CTimeline::read_audio(AVFrame* frame) {
  std::lock_guard<std::mutex> guard(frame_lock_);
  if (mixer_inputs_ == 0 && !main_input_.taking_part) return -1;
  if (sound_ended() || !has_sound_) return AVERROR_EOF;
  if (!mixer_) return AVERROR(EAGAIN);

  // Asked first, so that no source is read while mixed sound is still waiting.
  int ret = mixer_->pull_frame(frame);
  if (ret >= 0) return deliver_sound(frame);

  // The inputs are read in step, the one furthest behind first, so no
  // input's queue inside the mixer runs far ahead of the others.
  if (input_may_read(main_input_)) {
    // Without a current segment the end is reported for it, so that the segments' input gets
    // closed and the mixer stops waiting.
    int got = current_ ? current_->read_audio(work_) : AVERROR_EOF;
    push_source(main_input_, got, current_ ? segment_time_offset(current_) : 0);
  }
  if (input_may_read(voice_input_)) push_source(voice_input_, voice_track_.read(work_), 0);
  if (input_may_read(effects_input_)) push_source(effects_input_, effects_track_.read(work_), 0);
  if (input_may_read(music_input_)) push_source(music_input_, music_track_.read(work_), 0);

  // The mixer drops what is still queued on its first input when that input
  // ends, so the first input's end waits until the others have caught up.
  for (Mixer_Input* input : mixer_input_list()) {
    if (!input->taking_part || input->ended || !input->source_done) continue;
    bool behind = false;
    // Index 0 is whichever input came first in build_mixer, not necessarily the segments': in a
    // pass with music alone it is the music.
    if (input->index == 0) {
      for (Mixer_Input* other : mixer_input_list())
        if (other != input && other->taking_part && !other->ended && !other->source_done &&
            other->pushed < input->pushed)
          behind = true;
    }
    if (!behind) end_input(*input);
  }

  int request = mixer_->request_oldest();
  // Neither "try again" nor the end is a failure here: a finished frame may still be waiting, so
  // the mixer is pulled once more before anything is decided.
  if (request < 0 && request != AVERROR(EAGAIN) && request != AVERROR_EOF) return request;
  ret = mixer_->pull_frame(frame);
  if (ret >= 0) return deliver_sound(frame);

  bool tracks_done = true;
  for (Mixer_Input* input : {&voice_input_, &effects_input_, &music_input_})
    if (input->taking_part && !input->ended) tracks_done = false;
  bool segment_sound_done = !main_input_.taking_part || main_input_.ended;
  // Releases read_video, which holds the pictures back while this is false. The sound itself goes
  // on as long as the request returns 0, since the mixer still had something to work on.
  if (segment_sound_done && tracks_done) main_sound_done_ = true;
  // A segment without sound counts as done from its start, but a track may
  // still be playing under it (music under pictures): only every input's end
  // ends the sound.
  if (request == AVERROR_EOF || (segment_sound_done && tracks_done && request != 0)) {
    set_sound_ended();
    return AVERROR_EOF;
  }
  return AVERROR(EAGAIN);
}

// Waits for a read in progress, then ends the pass. Clearing both flags lets warm-ups run again,
// and the segment's id is kept for the comparison in start().
void CTimeline::stop() {
  std::lock_guard<std::mutex> guard(frame_lock_);
  pass_running_ = false;
  positioned_ = false;
  voice_track_.stop();
  effects_track_.stop();
  music_track_.stop();
  if (current_) {
    current_->stop();
    last_stopped_id_ = current_->id();
  }
  // Marks both streams as ended, so that a reader arriving late does not go on into the stopped
  // segments.
  set_ended(true, true);
}

// Gives the whole tree back; there is no root again until the next load. Unlike reset(), it leaves
// the music items, the volumes and the kept picture alone.
void CTimeline::clear() {
  std::scoped_lock guard(frame_lock_, segments_lock_);
  mixer_.reset();
  mixer_inputs_ = 0;
  release_root_locked();
  voice_track_.clear(true);
  effects_track_.clear(false);
  prepared_ = false;
  has_pictures_ = false;
  has_sound_ = false;
}

// Returns the settings to their starting values but keeps the tree, which is only marked dirty for
// pictures and sound.
void CTimeline::reset() {
  {
    std::lock_guard<std::recursive_mutex> guard(segments_lock_);
    if (root_) root_->mark_dirty(true, true);
  }
  voice_track_.clear(true);
  effects_track_.clear(false);
  music_track_.clear(false);
  voice_track_.set_volume(VOICE_VOLUME);
  master_volume_ = 1.0f;
  largest_bit_rate_ = 0;
  release_last_picture();
  CResolutionInfo::instance().reset();
}

int CTimeline::set_master_volume(float volume) {
  // Zero is a valid volume and means silence; only negative values are refused, and they leave the
  // old volume in place.
  if (volume < 0) return -1;
  master_volume_ = volume;
  std::lock_guard<std::recursive_mutex> guard(segments_lock_);
  if (root_) root_->mark_dirty(false, true);
  return 0;
}

void CTimeline::mark_dirty(bool video, bool sound) {
  std::lock_guard<std::recursive_mutex> guard(segments_lock_);
  if (root_) root_->mark_dirty(video, sound);
}

void CTimeline::apply_rotations(const std::map<int, int>& steps, bool all) {
  std::lock_guard<std::recursive_mutex> guard(segments_lock_);
  if (root_) root_->apply_rotations(steps, all);
}

void CTimeline::keep_last_picture(const AVFrame* frame) {
  if (!frame || frame->width <= 0 || frame->height <= 0 || !frame->data[0]) return;
  // A reference now; the conversion waits until a transition asks for the
  // picture (a photo hands in thirty of them, of which only the last counts).
  Av_Frame_Ptr kept(av_frame_alloc());
  // Done before the lock is taken; if no reference can be made, the picture kept earlier stays.
  if (!kept || av_frame_ref(kept.get(), frame) < 0) return;
  std::lock_guard<std::mutex> guard(picture_lock_);
  last_frame_ = std::move(kept);
  // The converted picture belongs to the frame just replaced; emptying it makes last_picture()
  // convert the new one.
  last_picture_.release();
}

void CTimeline::release_last_picture() {
  std::lock_guard<std::mutex> guard(picture_lock_);
  last_frame_.reset();
  last_picture_.release();
}

// Converts the kept frame on the first call and answers later calls from the result. The picture
// is empty when nothing was kept or the conversion failed.
cv::Mat CTimeline::last_picture() {
  std::lock_guard<std::mutex> guard(picture_lock_);
  if (last_picture_.empty() && last_frame_) {
    if (frame_to_bgra(last_frame_.get(), last_picture_) < 0) last_picture_.release();
    // Dropped after a failure as well, so a frame that cannot be converted is not tried again on
    // every call.
    last_frame_.reset();
  }
  // The kept picture is never drawn into, and a new one replaces it whole.
  return last_picture_;
}

bool CTimeline::has_last_picture() const {
  std::lock_guard<std::mutex> guard(picture_lock_);
  return last_frame_ || !last_picture_.empty();
}

void CTimeline::material_lost(int, bool, int64_t, int64_t) { material_lost_ = true; }

Overlay_View CTimeline::overlay_view() {
  Overlay_View view;
  if (overlay_view_source_) view = overlay_view_source_();
  // Set last, so the timeline's own state overrides whatever the source filled in.
  view.encoding = encoding_;
  return view;
}

// True within the last 4 s of the range: with an end at 30 s, from 26 s on. A range of a single
// instant has no end to come near.
bool CTimeline::near_range_end(int64_t t_us) const {
  int64_t end_us = range_end_;
  return range_start_ != end_us && t_us >= end_us - 4 * SECOND_US;
}

bool CTimeline::near_project_end(int64_t t_us) const {
  std::lock_guard<std::recursive_mutex> guard(segments_lock_);
  if (!root_ || root_->child_count() == 0) return false;
  // A range of one instant shows one picture and plays nothing to an end:
  // reporting one would send the preview back to the first picture (and
  // round again for a project shorter than a second).
  if (range_start_ == range_end_) return false;
  int64_t end_us = root_->timeline_end();
  // The range must reach to within a second of the project's end and the time must lie in its last
  // second. In a project of 60 s, a range up to 59.5 s reports from 59 s on, one up to 40 s not at
  // all.
  return end_us <= range_end_ + SECOND_US && t_us >= end_us - SECOND_US;
}

int64_t CTimeline::sound_track_offset() const {
  std::lock_guard<std::recursive_mutex> guard(segments_lock_);
  if (mode_ != 2 || !root_ || root_->child_count() == 0) return 0;
  return effects_track_.local_start() - effects_track_.origin();
}

Audio_Params CTimeline::output_sound_params() {
  // prepare() takes format_lock_ itself and that lock is not recursive, so it has to run before
  // the guard below. If it fails, the answer is an empty format when clips lack a frame rate.
  if (!prepared_) prepare();
  std::lock_guard<std::mutex> guard(format_lock_);
  return output_params_;
}

AVRational CTimeline::frame_rate() {
  if (!prepared_) prepare();
  std::lock_guard<std::mutex> guard(format_lock_);
  return frame_rate_;
}

int CTimeline::width() {
  if (!prepared_) prepare();
  int width = width_;
  // Before any size is known the default is answered instead of zero.
  return width > 0 ? width : DEFAULT_WIDTH;
}

int CTimeline::height() {
  if (!prepared_) prepare();
  int height = height_;
  return height > 0 ? height : DEFAULT_HEIGHT;
}

int CTimeline::pixel_format() {
  if (!prepared_) prepare();
  return pixel_format_;
}

// The two ends have a small lock of their own, so that read_video can test for the end before it
// waits for the frame lock.
void CTimeline::set_ended(bool video, bool sound) {
  std::lock_guard<std::mutex> guard(ended_lock_);
  video_ended_ = video;
  sound_ended_ = sound;
}

void CTimeline::set_video_ended() {
  std::lock_guard<std::mutex> guard(ended_lock_);
  video_ended_ = true;
}

void CTimeline::set_sound_ended() {
  // Set along with the end, so that nothing still counts the segments' sound as outstanding.
  main_sound_done_ = true;
  std::lock_guard<std::mutex> guard(ended_lock_);
  sound_ended_ = true;
}

bool CTimeline::video_ended() const {
  std::lock_guard<std::mutex> guard(ended_lock_);
  return video_ended_;
}

bool CTimeline::sound_ended() const {
  std::lock_guard<std::mutex> guard(ended_lock_);
  return sound_ended_;
}

// Zero for an empty project. The segments lock is recursive, so this may also be called by code
// that already holds it.
int64_t CTimeline::project_end() const {
  std::lock_guard<std::recursive_mutex> guard(segments_lock_);
  return root_ && root_->child_count() > 0 ? root_->timeline_end() : 0;
}

int CTimeline::active_segment_count() const {
  std::lock_guard<std::recursive_mutex> guard(segments_lock_);
  return static_cast<int>(active_segments_.size());
}

CClipSegment* CTimeline::first_active_segment() const {
  std::lock_guard<std::recursive_mutex> guard(segments_lock_);
  return active_segments_.empty() ? nullptr : active_segments_.begin()->second;
}

// The map is keyed by start time and upper_bound looks for a strictly later one, so the segment
// passed in is never returned. Null tells read_video that the pictures are over.
CClipSegment* CTimeline::next_active_segment(const CClipSegment* segment) const {
  if (!segment) return nullptr;
  std::lock_guard<std::recursive_mutex> guard(segments_lock_);
  auto next = active_segments_.upper_bound(segment->timeline_start());
  return next == active_segments_.end() ? nullptr : next->second;
}

}  // namespace mev::svc::multimedia
