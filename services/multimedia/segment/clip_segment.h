#pragma once
// One clip of the project as finished pictures and sound on the timeline, or
// a container of such segments ordered by their timeline start. A leaf runs
// the clip's decoded frames through its picture, effect and sound graphs and
// the picture step (photo motion, transition); a container reads from its
// current child, switches children as they end and, in the embellish mode,
// lays the overlays over the composed picture. Frame times leave in
// timeline microseconds.
//
// A segment is read by one thread at a time; requests on other threads only
// raise the dirty flags, which the next read acts on.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <opencv2/core/mat.hpp>

extern "C" {
#include <libavutil/rational.h>
}

#include "services/multimedia/decoder/audio_params.h"
#include "services/multimedia/segment/segment_timeline.h"
#include "services/multimedia/segment/sound_timing.h"
#include "services/multimedia/transition/picture_step.h"

struct AVFrame;

namespace mev::svc::multimedia {

class CAudioStreamFilter2;
class CVideoStreamFilter2;
class CClipSegmentPool;

class CClipSegment {
 public:
  static constexpr int CONTAINER_ID = 1;
  static constexpr int OPENING_ID = 0;
  static constexpr int CLOSING_ID = 2147483647;
  static constexpr int EMBELLISH_MODE = 2;
  static constexpr int64_t NO_TIME = INT64_MIN;

  explicit CClipSegment(CClipSegmentPool* pool = nullptr);
  virtual ~CClipSegment();
  CClipSegment(const CClipSegment&) = delete;
  CClipSegment& operator=(const CClipSegment&) = delete;

  // The timeline the segment (and, for a container, its children) reads its
  // output format from. Must be set before start.
  void set_timeline(Segment_Timeline* timeline) { timeline_ = timeline; }

  // -1 when the clip has no decoder.
  int setup_from_clip(int mode, const Segment_Clip& clip);
  void setup_container(int mode);
  // -1 when a child already starts at the same time. The container owns
  // its children from then on and releases them with itself.
  int add_child(CClipSegment* child);

  void set_encoding(bool encoding) { encoding_ = encoding; }
  void set_range(int64_t from_us, int64_t to_us);
  void mark_dirty(bool video, bool sound);
  void rotate(int step);
  void apply_rotations(const std::map<int, int>& steps, bool all);

  int start();
  void stop();
  // Readies the picture decoding at a timeline position before any pass
  // asks for it: a leaf decodes a few pictures from there (the decoder's
  // buffers then hold what a pass needs), a container has the child
  // covering the position do so. Ends early once cancelled() says so.
  // Between passes only.
  void warm_up(int64_t position_us, const std::function<bool()>& cancelled);
  // Stops, releases the children and returns to the pool.
  void release();

  int read_video(AVFrame* frame);
  int read_audio(AVFrame* frame);

  bool is_container() const { return id_ == CONTAINER_ID && decoder_ == nullptr; }
  int id() const { return id_; }
  int mode() const { return mode_; }
  void set_mode(int mode) { mode_ = mode; }
  int rotation() const { return rotation_; }
  int64_t timeline_start() const { return timeline_start_us_; }
  int64_t timeline_end() const { return timeline_end_us_; }
  int64_t source_in() const { return source_in_us_; }
  int64_t source_out() const { return source_out_us_; }
  int64_t range_start() const { return range_start_us_; }
  int64_t range_end() const { return range_end_us_; }
  bool silent() const { return silent_; }
  bool video_ended() const;
  bool sound_ended() const;
  bool video_dirty() const { return video_dirty_; }
  bool sound_dirty() const { return sound_dirty_; }
  int64_t frame_number() const { return frame_number_; }
  bool photo() const { return kind_ == 1; }
  int fade_id() const { return step_.fade_id; }
  size_t child_count() const;
  size_t active_child_count() const;

  bool has_sound() const;
  bool has_pictures() const;
  void sound_parameters(Audio_Params& params) const;
  AVRational frame_rate() const;
  int output_width() const;
  int output_height() const;
  int output_pixel_format() const;

  // The texts of the last graphs built (empty before the first build).
  const std::string& picture_text() const { return picture_text_; }
  const std::string& effect_text() const { return effect_text_; }
  const std::string& overlay_text() const { return overlay_text_; }
  const std::string& sound_text() const { return sound_text_; }

  // Makes a leaf silent with the given sound parameters.
  void make_silent(const Audio_Params& params);

 private:
  // What a picture graph was built for.
  struct Picture_Input {
    int width = 0;
    int height = 0;
    int pixel_format = -1;
    int shape_num = 1;  // the pixels' shape (sample aspect ratio)
    int shape_den = 1;
    bool operator==(const Picture_Input&) const = default;
  };

  void reset();
  int build_picture_filters();
  int build_picture_graph(const Picture_Input& in);
  // A decoded picture of another size or format than the picture graph was
  // built for (two recordings joined into one file): the graph's pictures
  // pass on and it is built again for the new one. 0, AGAIN for a picture
  // no graph takes (dropped), or a negative error.
  int follow_picture_format(AVFrame* decoded);
  // Runs the picture graph's output through the picture step into the
  // effect graph: one picture, or every one it holds.
  void pass_pictures_on(bool all);
  // The picture step and the effect graph for the picture in work_; false
  // when the step dropped it.
  bool pass_picture_on();
  int build_sound_filter();
  int build_overlay_filter();
  // Whether a decoded picture lies at or after the end of the range (S <= t < E).
  bool past_range_end(int64_t pts_us) const;
  int read_leaf_video(AVFrame* frame);
  // The effect graph's next picture, running the graph when none waits at
  // its end: 0, AGAIN, AVERROR_EOF once the pictures have ended, or the
  // graph's error.
  int take_effect_output(AVFrame* frame);
  int read_leaf_audio(AVFrame* frame);
  int read_children_video(AVFrame* frame);
  int read_silence(AVFrame* frame);
  // The clip's next sound for the sound graph, on its timestamps (gaps
  // filled with silence, the range's rest too once the decoder ends): 0,
  // AVERROR(EAGAIN), AVERROR_EOF or an error.
  int next_sound(AVFrame* frame);
  // The decoder's pictures (or sound) ended: what it gave is held against
  // what the clip's file holds in the range.
  void check_reached(bool video);
  void to_timeline_time(const CClipSegment& child, AVFrame* frame) const;
  void set_video_ended(bool ended);
  void set_sound_ended(bool ended);
  CClipSegment* next_active_child(const CClipSegment* after) const;
  void delete_filters();
  void compute_source_range(int64_t from_us, int64_t to_us);

  CClipSegmentPool* pool_ = nullptr;
  Segment_Timeline* timeline_ = nullptr;
  int id_ = -1;
  int mode_ = 1;
  std::atomic<int> rotation_{0};  // turned by requests while a reader builds graphs
  bool encoding_ = false;
  int16_t kind_ = 0;
  int64_t timeline_start_us_ = 0;
  int64_t timeline_end_us_ = 0;
  int64_t source_in_us_ = 0;
  int64_t source_out_us_ = 0;
  int64_t range_start_us_ = NO_TIME;
  int64_t range_end_us_ = NO_TIME;
  mutable std::mutex ended_lock_;
  bool video_ended_ = false;
  bool sound_ended_ = false;
  std::atomic<bool> video_dirty_{false};
  std::atomic<bool> sound_dirty_{false};
  int64_t silent_position_us_ = 0;
  int64_t silent_samples_ = 0;
  Audio_Params silent_params_;
  bool silent_ = false;
  Picture_Step_State step_;  // fade id, photo flag, motion and the cached photo picture
  int64_t frame_number_ = 0;
  Decoder_Ptr decoder_;  // held from set-up to release
  int clip_width_ = 0;   // the size the clip is shown for; 0: the decoder's
  int clip_height_ = 0;
  int64_t video_end_us_ = 0;  // where the clip's readable pictures end; 0: not known
  int64_t audio_end_us_ = 0;
  int64_t video_start_us_ = 0;  // where they begin; 0: with the clip
  int64_t audio_start_us_ = 0;
  bool damaged_ = false;  // the add found the clip's file damaged
  // How far this pass's decoded pictures and sound reached (µs from the
  // clip's start), and whether their end was looked at.
  int64_t video_reached_us_ = NO_TIME;
  int64_t sound_reached_us_ = NO_TIME;
  bool video_checked_ = false;
  bool sound_checked_ = false;
  Sound_Timing sound_timing_;
  bool sound_source_ended_ = false;
  bool decoder_has_sound_ = false;
  bool decoder_has_pictures_ = false;
  std::unique_ptr<CAudioStreamFilter2> sound_filter_;
  std::unique_ptr<CVideoStreamFilter2> picture_filter_;
  Picture_Input picture_in_;
  // A photo's pictures are all the same picture: the picture graph's output
  // for its first (the scale, the blurred enlarged copy behind it) serves
  // every later one. Emptied with the graph.
  AVFrame* photo_output_ = nullptr;
  std::unique_ptr<CVideoStreamFilter2> effect_filter_;
  Audio_Params container_params_;
  mutable std::recursive_mutex children_lock_;
  std::map<int64_t, CClipSegment*> children_;
  std::map<int64_t, CClipSegment*> active_children_;
  CClipSegment* current_child_ = nullptr;
  std::unique_ptr<CVideoStreamFilter2> overlay_filter_;
  bool any_child_sound_ = false;
  bool any_child_pictures_ = false;
  AVRational largest_child_rate_{0, 0};
  int64_t frames_per_second_ = 0;
  int out_width_ = 0;
  int out_height_ = 0;
  AVRational out_rate_{0, 0};
  std::string picture_text_;
  std::string effect_text_;
  std::string overlay_text_;
  std::string sound_text_;
  AVFrame* work_ = nullptr;         // decoded frames on their way into the graphs
  AVFrame* own_silence_ = nullptr;  // used when the timeline offers no silent frame
  bool video_eof_pushed_ = false;
  bool sound_eof_pushed_ = false;
  bool overlay_eof_pushed_ = false;
  bool children_done_ = false;  // mode 2: no child has pictures left
};

}  // namespace mev::svc::multimedia
