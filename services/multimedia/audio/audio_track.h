#pragma once
// One of the project's three audio tracks (voice, sound effects, music): the
// items placed on it, the chain of players made from them, and the frames it
// delivers to the timeline's mixer with timeline time stamps.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "services/multimedia/audio/audio_item.h"
#include "services/multimedia/decoder/audio_params.h"

struct AVFrame;

namespace mev::svc::multimedia {

// An audio file placed on a track, possibly attached to a clip.
struct Audio_Item_Record {
  int id = 0;
  std::string file_name;
  int64_t position_us = 0;     // timeline position
  int clip_id = 0;             // the clip it is attached to
  int64_t clip_start_us = 0;   // that clip's timeline start
  int64_t clip_offset_us = 0;  // offset of the item within the clip
};

class CAudioTrack {
 public:
  // Finds a clip's timeline start by its id; false when there is no such clip.
  using Clip_Lookup = std::function<bool(int clip_id, int64_t& timeline_start_us)>;

  explicit CAudioTrack(int type);
  ~CAudioTrack();
  CAudioTrack(const CAudioTrack&) = delete;
  CAudioTrack& operator=(const CAudioTrack&) = delete;

  // The silent filler sound file: "res/sound/virtual.mp3" in the program's
  // folder unless set otherwise (tests).
  static std::string silent_filler_path();
  static void set_silent_filler_path(const std::string& path);

  int add_item(const Audio_Item_Record& record);
  // Several items at once, with one rebuild of the players.
  int add_items(const std::vector<Audio_Item_Record>& records);
  int add_or_update_item(const Audio_Item_Record& record);
  // -1 when the id is unknown.
  int remove_item(int id, bool delete_file);
  void refresh_positions(const Clip_Lookup& find_clip);
  // -1 for a negative volume or a track without players, else 0.
  int set_volume(float volume);
  float volume() const { return volume_; }
  void clear(bool delete_files);
  void set_end(int64_t t_us);
  int64_t end() const;
  void set_window(int64_t start_us, int64_t end_us);
  int64_t origin() const { return origin_; }
  int64_t local_start() const { return local_start_; }
  int64_t local_end() const { return local_end_; }
  void set_range(int64_t from_us, int64_t to_us);
  int64_t range_start() const { return range_start_; }
  int64_t range_end() const { return range_end_; }
  // -1 without an active player.
  int start();
  // 0 with a frame (time stamp: timeline microseconds), -11, the end of
  // file code, or -1 without a current player.
  int read(AVFrame* frame);
  void stop();

  int type() const { return type_; }
  bool has_items() const;
  std::size_t item_count() const;
  std::vector<Audio_Item_Record> items() const;
  bool has_active_players() const;
  // First active player, and the active player after one; null when none.
  CAudioItem* first_active_player() const;
  CAudioItem* next_active_player(const CAudioItem* player) const;
  // The players in timeline order (for inspection).
  std::vector<const CAudioItem*> players() const;
  std::size_t player_count() const;
  Audio_Params output_params() const;

 private:
  void rebuild_players_locked();
  void delete_players_locked();
  int64_t to_timeline(const CAudioItem& player, int64_t frame_time_us) const;

  const int type_;
  mutable std::mutex items_lock_;
  std::map<int, Audio_Item_Record> items_;
  mutable std::mutex players_lock_;
  std::map<int64_t, CAudioItem*> active_players_;
  std::map<int64_t, std::unique_ptr<CAudioItem>> players_;
  std::atomic<int64_t> range_start_{0};
  std::atomic<int64_t> range_end_{0};
  int64_t track_end_ = 0;
  CAudioItem* current_ = nullptr;
  Audio_Params output_params_;
  // Read by request threads while a pass runs.
  std::atomic<int64_t> origin_{0};
  std::atomic<int64_t> local_start_{0};
  std::atomic<int64_t> local_end_{0};
  std::atomic<float> volume_{1.0f};
};

}  // namespace mev::svc::multimedia
