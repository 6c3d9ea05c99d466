/*
 * Turns the items placed on a track into a chain of players keyed by timeline start, and reads
 * frames from that chain one player after another. Changes to the items or their positions rebuild
 * the whole chain, which also drops the selected range and the current player. After such a change
 * set_range and then start must run again before read delivers anything. items_lock_ guards the
 * items and players_lock_ the chain; methods that need both take them in one scoped_lock, so they
 * cannot deadlock against each other.
 */
#include "services/multimedia/audio/audio_track.h"

#include <filesystem>
#include <system_error>

#include "common/fs/module_path.h"
#include "common/log/log_manager.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

namespace mev::svc::multimedia {

namespace {

std::mutex filler_lock;
std::string filler_override;

// A file that is already gone counts as deleted: remove reports no error for it. Other failures
// are only logged, never thrown.
void delete_file(const std::string& file) {
  if (file.empty()) return;
  std::error_code error;
  std::filesystem::remove(file, error);
  if (error) bo_log(bo::common::LM_INFO, "CAudioTrack::clear: cannot delete %s\n", file.c_str());
}

}  // namespace

std::string CAudioTrack::silent_filler_path() {
  std::lock_guard<std::mutex> guard(filler_lock);
  if (!filler_override.empty()) return filler_override;
  return bo::utils::module_folder() + "res/sound/virtual.mp3";
}

void CAudioTrack::set_silent_filler_path(const std::string& path) {
  std::lock_guard<std::mutex> guard(filler_lock);
  filler_override = path;
}

CAudioTrack::CAudioTrack(int type) : type_(type) {}

CAudioTrack::~CAudioTrack() {
  std::scoped_lock guard(items_lock_, players_lock_);
  delete_players_locked();
}

int CAudioTrack::add_item(const Audio_Item_Record& record) {
  std::scoped_lock guard(items_lock_, players_lock_);
  items_[record.id] = record;
  rebuild_players_locked();
  return 0;
}

int CAudioTrack::add_items(const std::vector<Audio_Item_Record>& records) {
  std::scoped_lock guard(items_lock_, players_lock_);
  for (const auto& record : records) items_[record.id] = record;
  rebuild_players_locked();
  return 0;
}

// For a known id only position_us is taken over from the record. An unchanged position skips the
// rebuild, so a running read is not interrupted.
int CAudioTrack::add_or_update_item(const Audio_Item_Record& record) {
  std::scoped_lock guard(items_lock_, players_lock_);
  auto found = items_.find(record.id);
  if (found == items_.end()) {
    items_[record.id] = record;
    rebuild_players_locked();
    return 0;
  }
  if (found->second.position_us != record.position_us) {
    found->second.position_us = record.position_us;
    rebuild_players_locked();
  }
  return 0;
}

int CAudioTrack::remove_item(int id, bool delete_file_too) {
  std::string file;
  {
    std::scoped_lock guard(items_lock_, players_lock_);
    auto found = items_.find(id);
    if (found == items_.end()) return -1;
    // Copied before the erase, because the file is deleted only after the locks are released and
    // the rebuild has destroyed the item's player.
    file = found->second.file_name;
    items_.erase(found);
    rebuild_players_locked();
  }
  if (delete_file_too && file != silent_filler_path()) delete_file(file);
  return 0;
}

// find_clip runs with both locks held, so it must not call back into this track's locking methods.
// A clip now starting at 5000000 with an item offset of 200000 puts the item at 5200000. Items
// whose clip is not found are dropped, and an empty find_clip drops them all.
void CAudioTrack::refresh_positions(const Clip_Lookup& find_clip) {
  std::scoped_lock guard(items_lock_, players_lock_);
  for (auto it = items_.begin(); it != items_.end();) {
    int64_t clip_start = 0;
    if (find_clip && find_clip(it->second.clip_id, clip_start)) {
      it->second.clip_start_us = clip_start;
      it->second.position_us = clip_start + it->second.clip_offset_us;
      ++it;
    } else {
      it = items_.erase(it);
    }
  }
  rebuild_players_locked();
}

int CAudioTrack::set_volume(float volume) {
  if (volume < 0) return -1;
  // Stored even when the result is -1 for want of players: players are built with a pointer to
  // volume_, so later ones use this value too.
  volume_ = volume;
  std::lock_guard<std::mutex> guard(players_lock_);
  for (auto& [start, player] : players_) player->mark_dirty();
  return players_.empty() ? -1 : 0;
}

void CAudioTrack::clear(bool delete_files) {
  std::vector<std::string> files;
  {
    std::scoped_lock guard(items_lock_, players_lock_);
    volume_ = 1.0f;
    track_end_ = 0;
    output_params_ = Audio_Params{};
    delete_players_locked();
    // Every item's file, including those that never got a player.
    for (auto& [id, item] : items_) files.push_back(item.file_name);
    items_.clear();
  }
  if (!delete_files) return;
  // The filler file is shared by all tracks, so it is kept even if an item names it.
  const std::string filler = silent_filler_path();
  for (const auto& file : files)
    if (file != filler) delete_file(file);
}

void CAudioTrack::set_end(int64_t t_us) {
  std::scoped_lock guard(items_lock_, players_lock_);
  track_end_ = t_us;
  local_end_ = t_us;
  // The last player ends where the track ends.
  if (!players_.empty()) players_.rbegin()->second->set_timeline_end(t_us);
}

int64_t CAudioTrack::end() const {
  std::lock_guard<std::mutex> guard(players_lock_);
  return track_end_;
}

void CAudioTrack::set_window(int64_t start_us, int64_t end_us) {
  std::lock_guard<std::mutex> guard(players_lock_);
  // A negative bound leaves the stored one as it is.
  if (start_us >= 0) local_start_ = start_us;
  if (end_us >= 0) local_end_ = end_us;
}

void CAudioTrack::set_range(int64_t from_us, int64_t to_us) {
  std::lock_guard<std::mutex> guard(players_lock_);
  const int64_t origin = origin_;
  const int64_t local_start = local_start_;
  const int64_t local_end = local_end_;
  // Maps timeline time into the track's local time. With origin 0 and a window of 2 s to 10 s, a
  // from of 3 s becomes 5 s; a from before the origin becomes the window's start.
  int64_t start = from_us >= origin ? local_start + (from_us - origin) : local_start;
  // A negative to, or one longer than the window, means the window's end. In the same window a to
  // of 4 s gives 6 s, and 9 s exceeds the 8 s length and gives 10 s.
  int64_t end =
      (to_us < 0 || to_us > local_end - local_start) ? local_end : local_start + (to_us - origin);
  // An inverted range changes nothing: the previous range and active players stay.
  if (end < start) return;
  active_players_.clear();
  if (!players_.empty() && end < 0) end = players_.rbegin()->second->timeline_end();
  range_start_ = start;
  range_end_ = end;
  if (players_.empty()) return;

  // From the player containing the start up to the first one starting at or
  // after the end.
  auto first = players_.upper_bound(start);
  // upper_bound gives the first player after start, so the one before it contains start. With
  // players at 0, 4 s and 9 s and a range of 5 s to 9 s, only the player at 4 s is chosen.
  if (first != players_.begin()) --first;
  auto stop = players_.lower_bound(end);
  for (auto it = first; it != players_.end() && it != stop; ++it)
    active_players_[it->first] = it->second.get();
  // An empty range that falls exactly on a player's start selects nothing above, so that player is
  // added here.
  if (active_players_.empty()) active_players_[first->first] = first->second.get();

  for (auto& [player_start, player] : active_players_) {
    int64_t length = player->length();
    // Source times count from the player's own start. A 6 s long player at 4 s, for a range of 5 s
    // to 9 s, reads from 1 s to 5 s of its source.
    int64_t source_start = player_start >= start ? 0 : start - player_start;
    int64_t source_end = player_start + length <= end ? length : end - player_start;
    if (source_start < 0) source_start = 0;
    // A sound shorter than its slot may be over before the range starts: a 2 s sound at 0 with a
    // start of 5 s gets the empty range 5 s to 5 s.
    if (source_end < source_start) source_end = source_start;
    int64_t play_end = std::min(player->timeline_end(), end);
    player->set_source_range(source_start, source_end, play_end);
  }
}

int CAudioTrack::start() {
  std::lock_guard<std::mutex> guard(players_lock_);
  current_ = nullptr;
  // A player that cannot start is passed over.
  for (auto& [player_start, player] : active_players_) {
    if (player->start() == 0) {
      current_ = player;
      output_params_ = player->output_params();
      return 0;
    }
  }
  return -1;
}

// The inverse of the mapping in set_range: with origin 0 and a local start of 2 s, a frame 1 s
// into the player at 4 s is stamped 3 s.
int64_t CAudioTrack::to_timeline(const CAudioItem& player, int64_t frame_time_us) const {
  return origin_ + player.timeline_start() + frame_time_us - local_start_;
}

int CAudioTrack::read(AVFrame* frame) {
  std::lock_guard<std::mutex> guard(players_lock_);
  if (!current_) return -1;
  int ret = current_->read(frame);
  bool switch_player = ret == AVERROR_EOF;
  // A frame at or past play_end belongs to the next player's time, so it is released and handled
  // like the end of the file.
  if (ret >= 0 && current_->timeline_start() + frame->pts >= current_->play_end()) {
    av_frame_unref(frame);
    switch_player = true;
  }
  if (!switch_player) {
    if (ret >= 0) frame->pts = to_timeline(*current_, frame->pts);
    // Errors other than the end of file keep the current player, so the caller can read again.
    return ret;
  }

  while (current_) {
    current_->stop();
    auto next = active_players_.upper_bound(current_->timeline_start());
    if (next == active_players_.end()) {
      current_ = nullptr;
      return AVERROR_EOF;
    }
    current_ = next->second;
    // A player that fails to start stays current for one more turn of the loop, which stops it and
    // looks up its successor.
    if (current_->start() != 0) continue;
    // The next player's sound format may differ, so output_params can change between two reads.
    output_params_ = current_->output_params();
    ret = current_->read(frame);
    if (ret >= 0) frame->pts = to_timeline(*current_, frame->pts);
    return ret;
  }
  return AVERROR_EOF;
}

void CAudioTrack::stop() {
  std::lock_guard<std::mutex> guard(players_lock_);
  if (current_) current_->stop();
  // The active players are kept, so start can run again over the same range.
  current_ = nullptr;
}

bool CAudioTrack::has_items() const {
  std::lock_guard<std::mutex> guard(items_lock_);
  return !items_.empty();
}

std::size_t CAudioTrack::item_count() const {
  std::lock_guard<std::mutex> guard(items_lock_);
  return items_.size();
}

std::vector<Audio_Item_Record> CAudioTrack::items() const {
  std::lock_guard<std::mutex> guard(items_lock_);
  std::vector<Audio_Item_Record> list;
  for (const auto& [id, item] : items_) list.push_back(item);
  return list;
}

bool CAudioTrack::has_active_players() const {
  std::lock_guard<std::mutex> guard(players_lock_);
  return !active_players_.empty();
}

// The pointer stays owned by the track and dangles after the next rebuild or clear.
CAudioItem* CAudioTrack::first_active_player() const {
  std::lock_guard<std::mutex> guard(players_lock_);
  return active_players_.empty() ? nullptr : active_players_.begin()->second;
}

CAudioItem* CAudioTrack::next_active_player(const CAudioItem* player) const {
  if (!player) return nullptr;
  std::lock_guard<std::mutex> guard(players_lock_);
  // Looks up by start time, so player must still exist, though it need not be active.
  auto next = active_players_.upper_bound(player->timeline_start());
  return next == active_players_.end() ? nullptr : next->second;
}

std::vector<const CAudioItem*> CAudioTrack::players() const {
  std::lock_guard<std::mutex> guard(players_lock_);
  std::vector<const CAudioItem*> list;
  for (const auto& [start, player] : players_) list.push_back(player.get());
  return list;
}

std::size_t CAudioTrack::player_count() const {
  std::lock_guard<std::mutex> guard(players_lock_);
  return players_.size();
}

Audio_Params CAudioTrack::output_params() const {
  std::lock_guard<std::mutex> guard(players_lock_);
  return output_params_;
}

// current_ and active_players_ point into players_, so they are reset before the owners are
// destroyed. The caller holds players_lock_.
void CAudioTrack::delete_players_locked() {
  current_ = nullptr;
  active_players_.clear();
  players_.clear();
}

// The caller holds both locks.
void CAudioTrack::rebuild_players_locked() {
  delete_players_locked();
  for (const auto& [id, item] : items_) {
    // Items are visited in id order, so of several at one position the lowest id whose file opens
    // gets the player; the others stay in items_ without one.
    if (players_.count(item.position_us)) continue;
    auto player = std::make_unique<CAudioItem>(&volume_);
    if (player->open(item.file_name) < 0) continue;
    player->set_type(type_);
    player->set_item_id(id);
    player->set_timeline_start(item.position_us);
    players_[item.position_us] = std::move(player);
  }
  // The chain has to begin at 0, so silence fills the time before the first item.
  if (!players_.empty() && !players_.count(0)) {
    auto filler = std::make_unique<CAudioItem>(&volume_);
    if (filler->open(silent_filler_path()) == 0) {
      filler->set_type(type_);
      filler->set_item_id(0);
      filler->set_filler(true);
      filler->set_timeline_start(0);
      players_[0] = std::move(filler);
    } else {
      bo_log(bo::common::LM_INFO, "CAudioTrack::rebuild_players: no silent filler at %s\n",
             silent_filler_path().c_str());
    }
  }
  for (auto it = players_.begin(); it != players_.end(); ++it) {
    auto next = std::next(it);
    // Players run without gaps: with items at 3 s and 8 s and a track end of 12 s, the filler
    // covers 0 to 3 s and the items 3 to 8 s and 8 to 12 s.
    it->second->set_timeline_end(next == players_.end() ? track_end_ : next->first);
  }
  output_params_ = Audio_Params{};
  if (!players_.empty()) {
    CAudioItem& first = *players_.begin()->second;
    // The format is known before start is called; it stays at the default when the first player's
    // filter cannot be built.
    if (first.has_filter() || first.build_filter() == 0) output_params_ = first.output_params();
  }
}

}  // namespace mev::svc::multimedia
