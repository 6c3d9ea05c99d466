/*
 * Maps the engine's calls onto one CTimeline and its voice, effects and music tracks, mostly by
 * plain forwarding. Beyond that it turns track items into the audio tracks' records, spreads end
 * and window requests over the tracks concerned, and gives the engine integer results where the
 * timeline answers with a bool or nothing. It stores nothing between calls, so each answer
 * reflects the timeline at that moment.
 */
#include "services/multimedia/timeline/timeline_part.h"

#include "services/multimedia/timeline/timeline.h"

namespace mev::svc::multimedia {

namespace {

Audio_Item_Record to_record(const Track_Item& item) {
  Audio_Item_Record record;
  record.id = item.id;
  record.file_name = item.file;
  record.position_us = item.position_us;
  record.clip_id = item.clip_id;
  record.clip_start_us = item.clip_start_us;
  // The item's plain offset is the record's offset within the clip; the other fields keep their
  // meaning under nearly the same names.
  record.clip_offset_us = item.offset_us;
  return record;
}

}  // namespace

int Timeline_Part::mode() { return timeline_.mode(); }
void Timeline_Part::set_mode(int mode) { timeline_.set_mode(mode); }

int Timeline_Part::load(const std::vector<const Clip*>& ordered, bool keep_size) {
  return timeline_.load(ordered, keep_size);
}

int Timeline_Part::prepare() { return timeline_.prepare(); }

void Timeline_Part::set_track_end(int64_t end_us) {
  // The music track is left out: its end is not changed by this call.
  timeline_.voice_track().set_end(end_us);
  timeline_.effects_track().set_end(end_us);
}

void Timeline_Part::rotate(const std::map<int, int>& steps) {
  // A step stored under key 1 also switches on the "all" flag; only the presence of the key
  // counts, not its value.
  timeline_.apply_rotations(steps, steps.count(1) != 0);
}

int Timeline_Part::seek(int64_t start_us, int64_t end_us, bool encoding) {
  // The timeline answers false for an empty project, which the engine receives as -1.
  return timeline_.seek(start_us, end_us, encoding) ? 0 : -1;
}

void Timeline_Part::set_local_range(int64_t in_us, int64_t out_us) {
  // Unlike the track end, the window goes to all three tracks, music included.
  timeline_.voice_track().set_window(in_us, out_us);
  timeline_.effects_track().set_window(in_us, out_us);
  timeline_.music_track().set_window(in_us, out_us);
}

int64_t Timeline_Part::trim_offset() { return timeline_.sound_track_offset(); }

bool Timeline_Part::to_trimmed(int64_t position_us, int64_t& trimmed_us) {
  const CAudioTrack& track = timeline_.effects_track();
  // With origin 0 and a local start of 2000000, position 5000000 becomes 3000000. Position 1000000
  // gives -1000000 and false: the output is written in either case, so callers must look at the
  // result before using it.
  trimmed_us = track.origin() + position_us - track.local_start();
  return position_us >= track.local_start();
}

int Timeline_Part::reload_music() {
  timeline_.reload_music();
  return 0;
}

void Timeline_Part::release_last_picture() { timeline_.release_last_picture(); }
void Timeline_Part::reset() { timeline_.reset(); }
void Timeline_Part::clear() { timeline_.clear(); }

// The timeline stores this volume as a float and only reports it as a double, so the cast back
// loses nothing.
float Timeline_Part::master_volume() { return static_cast<float>(timeline_.master_volume()); }
void Timeline_Part::set_master_volume(float volume) { timeline_.set_master_volume(volume); }
float Timeline_Part::music_volume() { return timeline_.music_track().volume(); }
void Timeline_Part::set_music_volume(float volume) { timeline_.music_track().set_volume(volume); }
float Timeline_Part::voice_volume() { return timeline_.voice_track().volume(); }
void Timeline_Part::set_voice_volume(float volume) { timeline_.voice_track().set_volume(volume); }

int Timeline_Part::add_voice(const Track_Item& item) {
  return timeline_.voice_track().add_item(to_record(item));
}

int Timeline_Part::remove_voice(int id) { return timeline_.voice_track().remove_item(id, true); }

int Timeline_Part::add_or_update_sound(const Track_Item& item) {
  return timeline_.effects_track().add_or_update_item(to_record(item));
}

void Timeline_Part::warm_up(int64_t position_us, int idle_ms) {
  timeline_.warm_up(position_us, idle_ms);
}

int Timeline_Part::remove_sound(int id) { return timeline_.effects_track().remove_item(id, false); }

}  // namespace mev::svc::multimedia
