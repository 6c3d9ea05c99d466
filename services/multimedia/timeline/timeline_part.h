/*
 * Gives the engine its timeline interface on top of a CTimeline that lives elsewhere. The object
 * holds nothing but a reference, so several parts over the same timeline would all act on the same
 * project, tracks and volumes.
 */
#pragma once
// The timeline as the engine's timeline part: the engine's requests mapped
// onto CTimeline and its three audio tracks.

#include <memory>

#include "services/multimedia/engine/engine_parts.h"

namespace mev::svc::multimedia {

class CTimeline;

class Timeline_Part : public Engine_Timeline {
 public:
  // The timeline must outlive the part.
  explicit Timeline_Part(CTimeline& timeline) : timeline_(timeline) {}

  int mode() override;
  void set_mode(int mode) override;
  int load(const std::vector<const Clip*>& ordered, bool keep_size) override;
  int prepare() override;
  void set_track_end(int64_t end_us) override;
  void rotate(const std::map<int, int>& steps) override;
  // Returns 0 when the range was set and -1 when the timeline refused it.
  int seek(int64_t start_us, int64_t end_us, bool encoding) override;
  void set_local_range(int64_t in_us, int64_t out_us) override;
  int64_t trim_offset() override;
  // False when the position lies before the local start; trimmed_us is written even then.
  bool to_trimmed(int64_t position_us, int64_t& trimmed_us) override;
  int reload_music() override;
  void warm_up(int64_t position_us, int idle_ms) override;
  void release_last_picture() override;
  void reset() override;
  void clear() override;

  float master_volume() override;
  void set_master_volume(float volume) override;
  float music_volume() override;
  void set_music_volume(float volume) override;
  float voice_volume() override;
  void set_voice_volume(float volume) override;

  int add_voice(const Track_Item& item) override;
  int remove_voice(int id) override;
  int add_or_update_sound(const Track_Item& item) override;
  int remove_sound(int id) override;

 private:
  // Not owned, and fixed for the life of the part because a reference cannot be pointed elsewhere.
  CTimeline& timeline_;
};

}  // namespace mev::svc::multimedia
