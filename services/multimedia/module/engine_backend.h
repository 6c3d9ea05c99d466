#pragma once
// The engine work behind the requests of the dispatcher. The dispatcher
// reads the payloads, calls these operations and writes the replies; the
// clip model, orchestration, overlays, timeline, player, encoder and voice
// recorder implement them.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace mev::svc::multimedia {

// A clip as the replies and notifications describe it.
struct Clip_Entry {
  int id = -1;  // -1: the clip could not be opened
  std::wstring file_name;
  int sort_id = -1;
  int fade_id = -1;
  int64_t duration_us = 0;
  int64_t thumbnail_addr = 0;
  int64_t from_us = 0;  // timeline position of the first frame
  int64_t end_us = 0;   // timeline position after the last frame
  // Why the file could not be opened (a Clip_Refusal; 0 for an opened clip).
  int refusal = 0;
  // An opened file whose readable data ends well before the length it lists:
  // duration_us is the readable length, listed_duration_us the listed one.
  // A still picture whose data end before the picture does (it shows what
  // they hold) is damaged with a listed_duration_us of 0.
  bool damaged = false;
  int64_t listed_duration_us = 0;
  // A damaged file that holds the listed length but one of its streams well
  // short of it: which (a Short_Part) and how far that one can be read.
  int short_part = 0;
  int64_t short_duration_us = 0;
};

// What of a damaged file ends short of its listed length.
enum Short_Part : int {
  SHORT_FILE = 0,      // the file as a whole (or not told)
  SHORT_PICTURES = 1,  // the pictures, the sound reaching on
  SHORT_SOUND = 2,     // the sound, the pictures reaching on
};

struct Overlay_Change {
  int id = 0;
  int effect_type = 0;
  int64_t duration_us = 0;
  std::wstring text;
  std::wstring font_color;
  double font_size = 0;
  int64_t from_us = 0;
  double overlay_w = 0;
  double overlay_h = 0;
  double overlay_x = 0;
  double overlay_y = 0;
};

struct Overlay_Hit {
  int effect_type = 0;
  int id = 0;
  int64_t from_us = 0;
  int64_t duration_us = 0;
  std::wstring overlay_file;
  double overlay_w = 0;
  double overlay_h = 0;
  double overlay_x = 0;
  double overlay_y = 0;
  std::wstring text;  // the last four for subtitles (type 510) only
  std::wstring font_color;
  double font_size = 0;
  std::wstring font_file;
};

struct Resolution_Settings {
  int width = 0;
  int height = 0;
  int crop_x = 0;
  int crop_y = 0;
  int ratio_mode = 0;
  bool crop = false;
  bool finished = false;
  int opportunity = 0;
};

struct Theme_Videos {
  std::wstring uuid;
  std::wstring prevideo_name;
  std::wstring postvideo_name;
  std::wstring prevideo;
  std::wstring postvideo;
};

struct Volumes {
  double main = 0;
  double music = 0;
  double voice = 0;
};

// The current global effects and output size of a mode.
struct Effect_Data {
  std::wstring theme_uuid;
  std::wstring border_uuid;
  std::wstring color_uuid;
  std::wstring music_uuid;
  Resolution_Settings size;
};

// The engine behind the requests, one interface per concern: each request
// handler takes the concern it uses, so a test engine stands in for the
// concerns it is about and takes the rest from elsewhere. Every operation
// may be called from any request thread at the same time as others.

// The engine's life and its modes.
class Engine_Control {
 public:
  virtual ~Engine_Control() = default;
  // "internal.init": the preview player starts.
  virtual void init() = 0;
  // "internal.stop", after clear(): playback stops, the player closes.
  virtual void shutdown() = 0;
  virtual int mode() = 0;
  // Stops playback; a mode from 0 to 5 becomes the current mode.
  virtual int set_mode(int mode) = 0;
  // Mode jumps: into mode 2, and out of it to dst_mode.
  virtual int enter_enhance_mode() = 0;
  virtual int leave_enhance_mode(int dst_mode) = 0;
  // Drops the whole project; the layout's result.
  virtual int clear() = 0;
};

// The project's clips.
class Clip_Requests {
 public:
  virtual ~Clip_Requests() = default;
  // Adding clips (on the add worker): opens one file as a clip kept aside
  // (entry id -1 when it cannot be opened), then either adds the kept
  // clips to the project and lays the timeline out, or drops them.
  virtual Clip_Entry open_clip(const std::wstring& file_name, int sort_id) = 0;
  virtual int add_opened_clips(const std::vector<int>& ids) = 0;
  virtual void drop_opened_clips(const std::vector<int>& ids) = 0;

  // The clip-changing requests; answer receives the engine's text (the
  // mode-5 time list, "confirm", or nothing). Negative on failure.
  virtual int del_clips(bool all, const std::vector<int>& ids, std::wstring& answer) = 0;
  // Pairs of (id, sort id).
  virtual int sort_clips(const std::vector<std::pair<int, int>>& sort_ids,
                         std::wstring& answer) = 0;
  // The two new clips (id, from, end, fade id, thumbnail) on success.
  virtual int split_clip(int id, int64_t pos_us, std::vector<Clip_Entry>& halves) = 0;
  // Pairs of (id, turning step).
  virtual int rotate_clips(const std::vector<std::pair<int, int>>& steps) = 0;
  virtual int set_images_duration(int64_t duration_us, bool all, const std::vector<int>& ids,
                                  std::wstring& answer) = 0;
  virtual int set_image_fade(int clip_id, int fade_id) = 0;
  virtual int set_clip_trim(int id, int64_t trim_in_us, int64_t trim_out_us) = 0;
  virtual int set_theme_videos(const Theme_Videos& theme, std::vector<Clip_Entry>& clips,
                               std::vector<int64_t>& overlays_from_us) = 0;
  // The restored clip, when there was a split to undo.
  virtual int revoke_split(std::vector<Clip_Entry>& restored) = 0;
  virtual int set_available_transitions(const std::vector<int>& fade_ids) = 0;
  virtual bool is_transition_in_use(int fade_id) = 0;
  // The laid-out clip list for "gui.operationcontainer.add_clip_state".
  virtual int jumped_clip_data(int mode, std::vector<Clip_Entry>& clips) = 0;
};

// Preview, volumes and the output's geometry.
class Preview_Requests {
 public:
  virtual ~Preview_Requests() = default;
  // Preview of a range; disable_overlay_id (non-zero) is left out of the
  // next overlay text. 0 when playback started.
  virtual int play(int64_t start_us, int64_t end_us, int disable_overlay_id) = 0;
  // Stops preview playback, reporting the cut-short pass.
  virtual int stop_preview() = 0;
  // 0 preview output, 1 master mix, 2 music track, 3 voice track.
  virtual int set_volume(int audio_type, float volume) = 0;
  virtual Volumes volumes() = 0;
  virtual int set_play_win_size(int width, int height) = 0;
  virtual int set_resolution_info(const Resolution_Settings& settings) = 0;
  // Lengths converted to the play window's scale.
  virtual void adjust_overlay_play_size(double& overlay_w, double& font_size) = 0;
  // The "gui.timeline.resolution_info" payload; empty when there is none.
  virtual std::wstring resolution_info_text() = 0;
  // After a project load: readies the clip where the next preview starts.
  virtual void warm_up() {}
};

// Global effects and overlays.
class Effect_Requests {
 public:
  virtual ~Effect_Requests() = default;
  // The global colour filter, border or music, from the request's payload.
  virtual int set_effects(const std::wstring& payload) = 0;
  // The new overlay id, or negative.
  virtual int add_overlay(const std::wstring& payload) = 0;
  virtual int del_overlay(int id) = 0;
  virtual int set_overlay(const Overlay_Change& change) = 0;
  // The overlay under a point at a time (trimmed time as the window gives it).
  virtual bool overlay_at(int64_t time_us, double x, double y, Overlay_Hit& hit) = 0;
  // {"overlays_from": [...]} in mode 2, else empty.
  virtual std::wstring overlays_from_text() = 0;
  virtual bool is_effect_in_use(const std::wstring& uuid) = 0;
  virtual Effect_Data jumped_effect_data(int mode) = 0;
};

// What leaves the engine as files: encodes and voice recordings, and the
// probing of a file's length.
class Output_Requests {
 public:
  virtual ~Output_Requests() = default;
  // Encoding to a file (UTF-8 path); 0 when it started.
  virtual int encode(int64_t start_us, int64_t end_us, const std::string& path) = 0;
  // The effect-usage report after a started encode.
  virtual void send_effect_report() = 0;
  virtual int stop_encode() = 0;
  virtual int start_voice_record() = 0;
  // The new voice id, or negative.
  virtual int stop_voice_record(int64_t from_us) = 0;
  virtual int delete_voice(int id) = 0;
  // The length of a media file (UTF-8 path) in microseconds, -1 when it
  // cannot be probed.
  virtual int64_t media_duration(const std::string& path) = 0;
};

// The whole engine in one object (the module's own).
class Engine_Backend : public Engine_Control,
                       public Clip_Requests,
                       public Preview_Requests,
                       public Effect_Requests,
                       public Output_Requests {};

// Where the requests of each concern go; the objects may differ.
struct Engine_Concerns {
  Engine_Control* control = nullptr;
  Clip_Requests* clips = nullptr;
  Preview_Requests* preview = nullptr;
  Effect_Requests* effects = nullptr;
  Output_Requests* output = nullptr;

  static Engine_Concerns of(Engine_Backend& engine) {
    return {&engine, &engine, &engine, &engine, &engine};
  }
  bool complete() const { return control && clips && preview && effects && output; }
};

}  // namespace mev::svc::multimedia
