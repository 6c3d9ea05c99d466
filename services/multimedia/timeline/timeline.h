#pragma once
// The engine's single frame source: the project's clips laid out as one root
// container segment, the three audio tracks, and the mixer combining the
// clips' own sound with the tracks. The preview player and the encoder pull
// finished pictures and mixed sound from it; the request handlers load the
// project, set the range and change volumes and geometry through it.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "services/multimedia/audio/audio_track.h"
#include "services/multimedia/decoder/audio_params.h"
#include "services/multimedia/media/av_handles.h"
#include "services/multimedia/segment/segment_timeline.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

struct AVFrame;

namespace mev::svc::multimedia {

class CAudioStreamFilter2;
class CClipSegment;
class Clip;

// A clip as the timeline lays it out: what its segment copies, and what the
// output geometry and the encoder's bit rate take from its media.
struct Timeline_Clip {
  Segment_Clip segment;
  int media_kind = 0;  // Media_Kind of its probe
  int width = 0;
  int height = 0;
  int64_t bit_rate = 0;
};

class CTimeline : public Segment_Timeline {
 public:
  static constexpr int DEFAULT_WIDTH = 1280;
  static constexpr int DEFAULT_HEIGHT = 720;
  static constexpr int PIXEL_FORMAT_PREVIEW = AV_PIX_FMT_BGRA;
  static constexpr int PIXEL_FORMAT_ENCODE = AV_PIX_FMT_YUV420P;
  static constexpr float VOICE_VOLUME = 5.0f;
  static constexpr int SILENT_FRAME_SAMPLES = 1024;
  // Music shorter than this is not repeated to fill the project, and the
  // number of repeats is capped, so a tiny file cannot make a flood of players.
  static constexpr int64_t MIN_MUSIC_REPEAT_US = 500000;
  static constexpr int64_t MAX_MUSIC_ITEMS = 1000;

  CTimeline();
  ~CTimeline() override;
  CTimeline(const CTimeline&) = delete;
  CTimeline& operator=(const CTimeline&) = delete;

  // Finds the music to repeat under the project: false when there is none;
  // otherwise the file and its duration in microseconds.
  using Music_Source = std::function<bool(std::string& file, int64_t& duration_us)>;
  void set_music_source(Music_Source source);
  // Told after a load that changed the geometry of a non-empty project.
  void set_resolution_listener(std::function<void()> listener);
  // Where the output lies in the play window, for the overlay positions;
  // without a source only the output resolution record's part is filled.
  void set_overlay_view_source(std::function<Overlay_View()> source);

  // Builds the project from the clips in list order; 0, or -1 when prepare
  // fails.
  int load(const std::vector<const Clip*>& clips, bool keep_geometry);
  int load(const std::vector<Timeline_Clip>& clips, bool keep_geometry);
  // -1 when pictures are expected but the frame rate is not known.
  int prepare();
  // Sets the range to play (timeline microseconds; to < 0: up to the end);
  // false for an empty project.
  bool seek(int64_t from_us, int64_t to_us, bool encoding);
  int start();
  // Between passes: readies the clip at a timeline position (a few pictures
  // decoded there), so the first pass does not pay the decoder's first use.
  // A positioning or a load asked for meanwhile ends it early: it never
  // holds up a seek by more than a picture. With idle_ms, it first waits
  // that long for the preview to stay unused, and does nothing when a
  // positioning or a load comes within it: that pass pays the first use
  // once, instead of after pictures decoded for nothing.
  void warm_up(int64_t position_us, int idle_ms = 0);
  int read_video(AVFrame* frame);
  int read_audio(AVFrame* frame);
  void stop();
  void clear();
  void reset();

  int set_master_volume(float volume);
  void mark_dirty(bool video, bool sound);
  void apply_rotations(const std::map<int, int>& steps, bool all);

  // Lays the music of the music source out again (after the music effect
  // changed).
  void reload_music();
  // Repeats a music file of duration_us under the project (items at 0, D,
  // 2D, ... up to the music track's end), then prepares.
  void fill_music_track(const std::string& file, int64_t duration_us);

  // The last picture of the most recent photo, for the picture transitions.
  void keep_last_picture(const AVFrame* frame);
  void release_last_picture();
  bool has_last_picture() const;

  bool near_range_end(int64_t t_us) const;
  bool near_project_end(int64_t t_us) const;
  int64_t sound_track_offset() const;

  void set_mode(int mode) { mode_ = mode; }
  int mode() const { return mode_; }

  // What the segments read from the timeline. The silent frame (1024
  // samples, mono, 16-bit, 44100 Hz, zero) is shared: segments hand out new
  // references to it.
  int output_width() override { return width(); }
  int output_height() override { return height(); }
  AVRational output_frame_rate() override { return frame_rate(); }
  int output_pixel_format() override { return pixel_format(); }
  bool encoding() override { return encoding_; }
  double master_volume() override { return master_volume_; }
  Audio_Params silent_params() override { return silent_params_; }
  const AVFrame* silent_frame() override { return silent_frame_; }
  cv::Mat last_picture() override;
  void set_last_picture(const AVFrame* frame) override { keep_last_picture(frame); }
  Overlay_View overlay_view() override;
  void material_lost(int clip_id, bool video, int64_t reached_us, int64_t expected_us) override;

  // A clip of this pass gave less than its file holds (damage that could be
  // read only in part).
  bool material_lost() const { return material_lost_.load(); }
  Audio_Params output_sound_params();
  AVRational sample_aspect_ratio() const { return AVRational{1, 1}; }
  AVRational frame_rate();
  int width();
  int height();
  int pixel_format();
  bool video_ended() const;
  bool sound_ended() const override;
  int64_t largest_bit_rate() const { return largest_bit_rate_; }
  int64_t range_start() const { return range_start_; }
  int64_t range_end() const { return range_end_; }
  // The end of the last clip on the timeline; 0 without clips.
  int64_t project_end() const;
  int active_segment_count() const;
  CClipSegment* first_active_segment() const;
  CClipSegment* next_active_segment(const CClipSegment* segment) const;
  CClipSegment* root() const { return root_; }

  CAudioTrack& voice_track() { return voice_track_; }
  CAudioTrack& effects_track() { return effects_track_; }
  CAudioTrack& music_track() { return music_track_; }
  // Number of mixer inputs (0: no mixer).
  int mixer_inputs() const { return mixer_inputs_; }

 private:
  struct Mixer_Input {
    bool taking_part = false;
    bool ended = true;         // the mixer has been given the end
    bool source_done = false;  // the source has nothing more
    int index = -1;            // mixer input number
    int64_t pushed = 0;        // samples given to the mixer
  };

  void build_mixer();
  bool track_takes_part(const CAudioTrack& track) const;
  int64_t segment_time_offset(const CClipSegment* segment) const;
  void set_ended(bool video, bool sound);
  void set_sound_ended();
  void set_video_ended();
  void release_root_locked();
  void announce_segment_request();
  std::array<Mixer_Input*, 4> mixer_input_list();
  bool input_may_read(const Mixer_Input& input);
  void push_source(Mixer_Input& input, int ret, int64_t time_offset_us);
  void end_input(Mixer_Input& input);
  int deliver_sound(AVFrame* frame);

  std::atomic<int> mode_{1};
  std::mutex frame_lock_;
  bool pass_running_ = false;                 // from start to stop, under the frame lock
  std::atomic<bool> positioned_{false};       // from seek to stop
  std::atomic<int> waiting_for_segments_{0};  // seeks and loads that end a warm-up
  // Seeks and loads asked for so far, which end a warm-up's idle wait.
  std::mutex requests_lock_;
  std::condition_variable requests_wake_;
  uint64_t segment_requests_ = 0;
  CClipSegment* current_ = nullptr;
  int last_stopped_id_ = -1;
  std::map<int64_t, CClipSegment*> active_segments_;
  std::map<int64_t, CClipSegment*> segments_;
  mutable std::recursive_mutex segments_lock_;
  mutable std::mutex ended_lock_;
  bool video_ended_ = false;
  bool sound_ended_ = false;
  // The output format is written by the request threads and read by the
  // player's and encoder's threads (through the segments).
  std::atomic<int> width_{0};
  std::atomic<int> height_{0};
  mutable std::mutex format_lock_;  // frame rate and sound parameters
  AVRational frame_rate_{0, 0};
  Audio_Params output_params_;
  std::atomic<int64_t> largest_bit_rate_{0};
  std::atomic<bool> prepared_{false};
  std::atomic<bool> has_pictures_{false};
  std::atomic<bool> has_sound_{false};
  std::atomic<int> pixel_format_{PIXEL_FORMAT_PREVIEW};
  std::atomic<bool> encoding_{false};
  std::atomic<int64_t> range_start_{0};
  std::atomic<int64_t> range_end_{-1};
  std::atomic<bool> main_sound_done_{true};
  std::atomic<bool> material_lost_{false};
  Mixer_Input main_input_;
  Mixer_Input voice_input_;
  Mixer_Input effects_input_;
  Mixer_Input music_input_;
  std::unique_ptr<CAudioStreamFilter2> mixer_;
  int mixer_inputs_ = 0;
  int64_t last_sound_pts_ = 0;
  CAudioTrack voice_track_{AUDIO_TRACK_VOICE};
  CAudioTrack effects_track_{AUDIO_TRACK_EFFECTS};
  CAudioTrack music_track_{AUDIO_TRACK_MUSIC};
  Audio_Params main_params_;
  std::atomic<float> master_volume_{1.0f};
  AVFrame* silent_frame_ = nullptr;
  Audio_Params silent_params_;
  mutable std::mutex picture_lock_;
  Av_Frame_Ptr last_frame_;  // the kept picture, until it is asked for
  cv::Mat last_picture_;     // it as BGRA, once asked for
  CClipSegment* root_ = nullptr;
  Music_Source music_source_;
  std::function<void()> resolution_listener_;
  std::function<Overlay_View()> overlay_view_source_;
  AVFrame* work_ = nullptr;
};

}  // namespace mev::svc::multimedia
