#pragma once
// The parts the engine ties together, each behind a small interface: the
// timeline with its three sound tracks, the overlay and effect store, the
// preview player, the encoder and the voice recorder. The engine owns one of
// each; a part not given to it is a stand-in (standalone_parts()).

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "services/multimedia/module/engine_backend.h"
#include "services/multimedia/stat/effect_report.h"

namespace mev::svc::multimedia {

class Clip;

// An item of a sound track: a voice recording or a sound overlay.
struct Track_Item {
  int id = 0;
  std::string file;         // UTF-8 path
  int64_t position_us = 0;  // absolute timeline position
  int clip_id = 0;          // the clip covering the position
  int64_t clip_start_us = 0;
  int64_t offset_us = 0;  // position within that clip
};

class Engine_Timeline {
 public:
  virtual ~Engine_Timeline() = default;
  virtual int mode() = 0;
  virtual void set_mode(int mode) = 0;
  // Rebuilds the segments from the clips in play order (start/end already
  // laid out); keep_size false works the output size out again. The result
  // of the layout.
  virtual int load(const std::vector<const Clip*>& ordered, bool keep_size) = 0;
  virtual int prepare() = 0;
  // The end of the last clip: the voice and sound tracks end there, and the
  // voice items move with their clips.
  virtual void set_track_end(int64_t end_us) = 0;
  // Hands a table of clip id -> turning step to the segments.
  virtual void rotate(const std::map<int, int>& steps) = 0;
  // Positions the timeline on a range for preview or encoding; 0 or -1.
  virtual int seek(int64_t start_us, int64_t end_us, bool encoding) = 0;
  // Embellish mode: the three tracks take a clip's points as local range.
  virtual void set_local_range(int64_t in_us, int64_t out_us) = 0;
  // In mode 2 with segments: local range start minus origin; else 0.
  virtual int64_t trim_offset() = 0;
  // Converts an absolute position back to trimmed time and tells whether it
  // lies at or after the local range start.
  virtual bool to_trimmed(int64_t position_us, int64_t& trimmed_us) = 0;
  virtual int reload_music() = 0;
  // Readies the clip at a position before the first pass plays it, once the
  // preview has stayed unused for idle_ms.
  virtual void warm_up(int64_t position_us, int idle_ms) {}
  virtual void release_last_picture() = 0;
  // Empties the tracks (deleting recordings) and the segments.
  virtual void reset() = 0;
  virtual void clear() = 0;

  virtual float master_volume() = 0;
  virtual void set_master_volume(float volume) = 0;
  virtual float music_volume() = 0;
  virtual void set_music_volume(float volume) = 0;
  virtual float voice_volume() = 0;
  virtual void set_voice_volume(float volume) = 0;

  virtual int add_voice(const Track_Item& item) = 0;
  // Removes a voice item and deletes its recording; negative when unknown.
  virtual int remove_voice(int id) = 0;
  virtual int add_or_update_sound(const Track_Item& item) = 0;
  // Removes a sound overlay's item, keeping its file.
  virtual int remove_sound(int id) = 0;
};

// An overlay's place in the store as the engine sees it.
struct Overlay_Place {
  int id = 0;
  int effect_type = 0;
  int64_t position_us = 0;  // absolute timeline position
  int clip_id = 0;
  int64_t offset_us = 0;   // position within its clip
  std::string sound_file;  // sound overlays (type 530)
};

class Engine_Overlays {
 public:
  virtual ~Engine_Overlays() = default;
  // "color", "border", "music" from a "multimedia.set_effects" payload.
  virtual int set_global_effect(const std::wstring& name, const std::wstring& payload) = 0;
  virtual int add(const std::wstring& payload) = 0;
  virtual int remove(int id) = 0;
  // place: the overlay's absolute position and the clip covering it.
  virtual int change(const Overlay_Change& change, const Overlay_Place& place) = 0;
  virtual bool find(int id, Overlay_Place& place) = 0;
  // Hit test at an absolute time; hit.from_us is absolute.
  virtual bool hit(int64_t time_us, double x, double y, Overlay_Hit& hit) = 0;
  virtual std::vector<Overlay_Place> places() = 0;
  // Moves overlays attached to clips to their clips' new starts.
  virtual void follow_clips(const std::map<int, int64_t>& clip_starts) = 0;
  virtual bool is_effect_in_use(const std::wstring& uuid) = 0;
  // The uuid of the current "theme", "border", "color" or "music".
  virtual std::wstring effect_uuid(const std::wstring& kind) = 0;
  virtual void set_theme(const std::wstring& uuid, const std::wstring& pre_name,
                         const std::wstring& post_name, const std::wstring& pre_file,
                         const std::wstring& post_file) = 0;
  virtual void disable_once(int id) = 0;
  virtual void rescale() = 0;
  // What the project uses, for the effect-usage report; empty by default.
  virtual Effect_Usage effect_usage() { return {}; }
  // Sends the effect-usage report after an encode has started; by default
  // the effect_usage() answer, nothing when it is empty.
  virtual void send_effect_report();
  virtual void clear() = 0;
};

class Engine_Player {
 public:
  virtual ~Engine_Player() = default;
  virtual void init() = 0;
  virtual void fini() = 0;
  // Starts a pass over the positioned timeline; 0 or -1.
  virtual int start() = 0;
  // Stops playback and waits until the player is idle.
  virtual void stop_and_wait() = 0;
  // The next cut-short pass reports state 2.
  virtual void set_report_stop() = 0;
  // 0..128.
  virtual void set_output_volume(int volume) = 0;
  virtual int output_volume() = 0;
};

class Engine_Encoder {
 public:
  virtual ~Engine_Encoder() = default;
  virtual bool running() = 0;
  // Opens the output, configures itself from the positioned timeline and
  // starts its thread; on failure it is closed again. 0 or the error.
  virtual int start(const std::string& path) = 0;
  // Stops and waits for the encoder's thread.
  virtual int stop() = 0;
};

class Engine_Voice_Recorder {
 public:
  virtual ~Engine_Voice_Recorder() = default;
  virtual int start(const std::string& path) = 0;
  // The recording's path in path; negative on failure.
  virtual int stop(std::string& path) = 0;
};

struct Engine_Parts {
  std::unique_ptr<Engine_Timeline> timeline;
  std::unique_ptr<Engine_Overlays> overlays;
  std::unique_ptr<Engine_Player> player;
  std::unique_ptr<Engine_Encoder> encoder;
  std::unique_ptr<Engine_Voice_Recorder> voice;
};

// The stand-in parts: the recorder over the process-wide CVoiceRecorder, the
// effect store seen without a play window, a timeline that keeps the mode,
// the volumes and the tracks' items but positions nothing (so nothing plays
// or encodes), and a player and an encoder that cannot start.
Engine_Parts standalone_parts();

}  // namespace mev::svc::multimedia
