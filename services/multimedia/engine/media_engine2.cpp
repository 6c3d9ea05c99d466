#include "services/multimedia/engine/media_engine2.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <limits>
#include <system_error>

#include <boost/property_tree/ptree.hpp>

#include "common/fs/work_root.h"
#include "common/json/json_document.h"
#include "common/json/json_put.h"
#include "common/log/log_manager.h"
#include "common/text/text_convert.h"
#include "services/multimedia/clip/clip.h"
#include "services/multimedia/engine/volume_setting_thread.h"
#include "services/multimedia/geometry/resolution_info.h"
#include "services/multimedia/geometry/size_info_text.h"
#include "services/multimedia/media/clip_media.h"
#include "services/multimedia/media/media_probe.h"

namespace mev::svc::multimedia {

namespace {

using Tree = boost::property_tree::wptree;
using Lock = std::lock_guard<std::recursive_mutex>;

constexpr int SOUND_EFFECT_TYPE = 530;
constexpr int EMBELLISH_MODE = 2;
constexpr int CUT_AND_JOIN_MODE = 5;

bool picture_mode(int mode) { return mode == 1 || mode == CUT_AND_JOIN_MODE; }
bool theme_id(int id) { return id == CLIP_ID_OPENING || id == CLIP_ID_CLOSING; }

// The clips of a map in play order: by sort id, equal sort ids by id.
std::vector<Clip*> in_sort_order(const std::map<int, std::shared_ptr<Clip>>& clips) {
  std::vector<Clip*> ordered;
  for (const auto& [id, clip] : clips) ordered.push_back(clip.get());
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const Clip* a, const Clip* b) { return a->sort_id < b->sort_id; });
  return ordered;
}

}  // namespace

MediaEngine2::MediaEngine2() : MediaEngine2(standalone_parts()) {}

MediaEngine2::MediaEngine2(Engine_Parts parts)
    : parts_(std::move(parts)), random_(std::random_device{}()) {
  Engine_Parts fallback = standalone_parts();
  if (!parts_.timeline) parts_.timeline = std::move(fallback.timeline);
  if (!parts_.overlays) parts_.overlays = std::move(fallback.overlays);
  if (!parts_.player) parts_.player = std::move(fallback.player);
  if (!parts_.encoder) parts_.encoder = std::move(fallback.encoder);
  if (!parts_.voice) parts_.voice = std::move(fallback.voice);
}

MediaEngine2::~MediaEngine2() {
  {
    std::lock_guard<std::mutex> guard(volume_lock_);
    if (volume_thread_) volume_thread_->stop();
  }
  parts_.player->stop_and_wait();
  Lock guard(lock_);
  main_.clear();
  backup_.clear();
  opened_.clear();
}

void MediaEngine2::init() { parts_.player->init(); }

void MediaEngine2::shutdown() {
  stop_playback();
  parts_.player->fini();
  parts_.timeline->clear();
}

void MediaEngine2::stop_playback() { parts_.player->stop_and_wait(); }

int MediaEngine2::mode() { return parts_.timeline->mode(); }

int MediaEngine2::set_mode(int mode) {
  stop_playback();
  if (static_cast<unsigned>(mode) <= 5u) parts_.timeline->set_mode(mode);
  return 0;
}

int MediaEngine2::play(int64_t start_us, int64_t end_us, int disable_overlay_id) {
  if (disable_overlay_id != 0) parts_.overlays->disable_once(disable_overlay_id);
  stop_playback();
  if (parts_.encoder->running()) return -1;
  if (start_us > end_us && end_us > 0) end_us = start_us;
  if (start_us < 0) start_us = 0;
  if (parts_.timeline->seek(start_us, end_us, false) < 0) return -1;
  return parts_.player->start() < 0 ? -1 : 0;
}

int MediaEngine2::stop_preview() {
  parts_.player->set_report_stop();
  stop_playback();
  return 0;
}

// ---------------------------------------------------------------- clip ids

int MediaEngine2::new_clip_id() { return new_clip_id_except(CLIP_ID_FAILED); }

int MediaEngine2::new_clip_id_except(int taken) {
  Lock guard(lock_);
  // Ids 0, 1 and the largest are the theme videos' and the synthetic clip's.
  std::uniform_int_distribution<int> draw(2, std::numeric_limits<int>::max() - 1);
  for (;;) {
    const int id = draw(random_);
    if (id == taken || main_.count(id) || backup_.count(id) || opened_.count(id)) continue;
    if (undo_ && undo_->id == id) continue;
    return id;
  }
}

Clip* MediaEngine2::find_clip(int id) {
  Lock guard(lock_);
  Clip_Map& clips = backup_.empty() ? main_ : backup_;
  auto it = clips.find(id);
  return it == clips.end() ? nullptr : it->second.get();
}

MediaEngine2::Clip_Map& MediaEngine2::layout_map() { return backup_.empty() ? main_ : backup_; }

Clip_Entry MediaEngine2::entry_of(const Clip& clip, bool with_duration) {
  Clip_Entry entry;
  entry.id = clip.id;
  entry.file_name = bo::common::to_wide(clip.file_name);
  entry.sort_id = clip.sort_id;
  entry.fade_id = clip.fade_id;
  entry.duration_us = with_duration ? clip.duration() : clip.end - clip.start;
  entry.thumbnail_addr = clip.thumbnail;
  entry.from_us = clip.start;
  entry.end_us = clip.end;
  return entry;
}

std::vector<Clip_Entry> MediaEngine2::clip_entries(bool backup) {
  Lock guard(lock_);
  std::vector<Clip_Entry> entries;
  for (Clip* clip : in_sort_order(backup ? backup_ : main_))
    entries.push_back(entry_of(*clip, true));
  return entries;
}

// ------------------------------------------------------------------ layout

int MediaEngine2::relayout_timeline(bool keep_size) {
  Lock guard(lock_);
  const std::vector<Clip*> ordered = in_sort_order(layout_map());
  int64_t sum = 0;
  std::map<int, int64_t> starts;
  for (Clip* clip : ordered) {
    clip->start = sum;
    clip->end = clip->start + (clip->trim_out - clip->trim_in);
    sum = clip->end;
    starts[clip->id] = clip->start;
  }
  if (!ordered.empty()) parts_.timeline->set_track_end(ordered.back()->end);
  parts_.overlays->follow_clips(starts);
  return parts_.timeline->load(std::vector<const Clip*>(ordered.begin(), ordered.end()), keep_size);
}

std::wstring MediaEngine2::time_list_text() {
  Lock guard(lock_);
  if (parts_.timeline->mode() != CUT_AND_JOIN_MODE || main_.empty()) return {};
  Tree root;
  Tree list;
  for (const auto& [id, clip] : main_) {
    Tree item;
    bo::common::json_put_value(item, L"id", id);
    bo::common::json_put_int64(item, L"from", clip->start);
    bo::common::json_put_int64(item, L"end", clip->end);
    list.push_back({L"", item});
  }
  root.add_child(L"clips_time_info", list);
  return bo::common::json_to_wstring(root);
}

void MediaEngine2::clip_at(int64_t position_us, int& clip_id, int64_t& clip_start_us) {
  Lock guard(lock_);
  for (const auto& [id, clip] : layout_map()) {
    if (clip->start <= position_us && position_us < clip->end) {
      clip_id = id;
      clip_start_us = clip->start;
      return;
    }
  }
}

// ------------------------------------------------------------ adding clips

Clip_Entry MediaEngine2::open_clip(const std::wstring& file_name, int sort_id) {
  auto clip = std::make_shared<Clip>();
  clip->file_name = bo::common::to_utf8_string(file_name);
  clip->sort_id = sort_id;
  const int opened = clip->open();

  Clip_Entry entry;
  entry.file_name = file_name;
  entry.sort_id = sort_id;
  if (opened < 0) {
    bo_log(bo::common::LM_WARNING, "MediaEngine2::open_clip: cannot open %s\n",
           clip->file_name.c_str());
    entry.id = CLIP_ID_FAILED;
    return entry;
  }
  Lock guard(lock_);
  clip->id = new_clip_id();
  if (!transitions_.empty() && parts_.timeline->mode() != EMBELLISH_MODE) {
    std::uniform_int_distribution<size_t> pick(0, transitions_.size() - 1);
    clip->fade_id = transitions_[pick(random_)];
  }
  opened_[clip->id] = clip;
  return entry_of(*clip, true);
}

void MediaEngine2::insert_clips(const std::vector<std::shared_ptr<Clip>>& clips) {
  const bool embellish = !backup_.empty();
  for (const auto& clip : clips) {
    main_[clip->id] = clip;
    if (embellish) backup_[clip->id] = clip;
  }
}

int MediaEngine2::add_opened_clips(const std::vector<int>& ids) {
  stop_playback();
  Lock guard(lock_);
  std::vector<std::shared_ptr<Clip>> clips;
  for (int id : ids) {
    auto it = opened_.find(id);
    if (it == opened_.end()) continue;
    clips.push_back(it->second);
    opened_.erase(it);
  }
  insert_clips(clips);
  return relayout_timeline(false);
}

void MediaEngine2::drop_opened_clips(const std::vector<int>& ids) {
  Lock guard(lock_);
  for (int id : ids) opened_.erase(id);
}

// ------------------------------------------------------ changing the clips

int MediaEngine2::del_clips(bool all, const std::vector<int>& ids, std::wstring& answer) {
  stop_playback();
  Lock guard(lock_);
  if (all) {
    main_.clear();
  } else {
    for (int id : ids) main_.erase(id);
  }
  if (!backup_.empty()) {
    for (int id : ids) backup_.erase(id);
  }
  if (undo_ && (!main_.count(undo_->first_half) || !main_.count(undo_->second_half))) {
    undo_.reset();
  }
  if (parts_.timeline->mode() == 1 && main_.empty()) {
    set_default_picture_duration_us(PICTURE_DURATION_US);
  }
  const int result = relayout_timeline(false);
  answer = time_list_text();
  return result;
}

int MediaEngine2::sort_clips(const std::vector<std::pair<int, int>>& sort_ids,
                             std::wstring& answer) {
  stop_playback();
  Lock guard(lock_);
  for (const auto& [id, sort_id] : sort_ids) {
    auto it = main_.find(id);
    if (it == main_.end()) continue;
    // Moving a half of the last split away from its place ends its undo.
    if (undo_ && (id == undo_->first_half || id == undo_->second_half) &&
        it->second->sort_id != sort_id) {
      undo_.reset();
    }
    it->second->sort_id = sort_id;
  }
  const int result = relayout_timeline(true);
  answer = time_list_text();
  return result;
}

int MediaEngine2::split_clip(int id, int64_t pos_us, std::vector<Clip_Entry>& halves) {
  stop_playback();
  Lock guard(lock_);
  auto it = main_.find(id);
  if (it == main_.end()) return -1;
  const std::shared_ptr<Clip> old = it->second;
  const int64_t cut = old->trim_in + (pos_us - old->start);
  if (!(old->trim_in < cut && cut < old->trim_out)) return -1;

  auto first = std::make_shared<Clip>();
  first->file_name = old->source_name;
  first->trim_in = old->trim_in;
  first->sort_id = old->sort_id;
  first->rotate = old->rotate;
  if (first->open() < 0) return -1;
  first->id = new_clip_id();
  first->trim_out = cut;
  first->fade_id = old->fade_id;

  auto second = std::make_shared<Clip>();
  second->file_name = old->source_name;
  second->trim_in = cut;
  second->sort_id = old->sort_id + 1;
  second->rotate = old->rotate;
  if (second->open() < 0) return -1;
  second->id = new_clip_id_except(first->id);
  second->trim_out = old->trim_out;
  // The cut point gets the next transition of the list, never one the clip
  // did not have: no transition stays none.
  second->fade_id = old->fade_id;
  if (old->fade_id >= 0 &&
      std::find(transitions_.begin(), transitions_.end(), old->fade_id + 1) != transitions_.end()) {
    second->fade_id = old->fade_id + 1;
  } else if (old->fade_id < 0) {
    second->fade_id = -1;
  }

  for (auto& [other_id, clip] : main_) {
    if (clip->sort_id > old->sort_id) ++clip->sort_id;
  }
  auto record = std::make_unique<Undo_Record>();
  record->file_name = old->file_name;
  record->trim_in = old->trim_in;
  record->trim_out = old->trim_out;
  record->id = old->id;
  record->sort_id = old->sort_id;
  record->rotate = old->rotate;
  record->fade_id = old->fade_id;
  record->first_half = first->id;
  record->second_half = second->id;
  undo_ = std::move(record);

  main_.erase(it);
  if (!backup_.empty()) backup_.erase(id);
  insert_clips({first, second});
  relayout_timeline(false);
  halves.push_back(entry_of(*first, true));
  halves.push_back(entry_of(*second, true));
  return 0;
}

int MediaEngine2::revoke_split(std::vector<Clip_Entry>& restored) {
  stop_playback();
  Lock guard(lock_);
  restored.clear();
  if (!undo_) return 0;
  auto first = main_.find(undo_->first_half);
  auto second = main_.find(undo_->second_half);
  if (first == main_.end() || second == main_.end()) {
    undo_.reset();
    return 0;
  }
  auto clip = std::make_shared<Clip>();
  clip->file_name = undo_->file_name;
  clip->trim_in = undo_->trim_in;
  clip->rotate = undo_->rotate;
  if (clip->open() < 0) return 0;
  clip->trim_out = undo_->trim_out;
  clip->id = main_.count(undo_->id) || backup_.count(undo_->id) ? new_clip_id() : undo_->id;
  clip->sort_id = first->second->sort_id;
  clip->fade_id = undo_->fade_id;

  const int second_sort = second->second->sort_id;
  const int first_id = undo_->first_half;
  const int second_id = undo_->second_half;
  main_.erase(first_id);
  main_.erase(second_id);
  if (!backup_.empty()) {
    backup_.erase(first_id);
    backup_.erase(second_id);
  }
  for (auto& [id, other] : main_) {
    if (other->sort_id > second_sort) --other->sort_id;
  }
  undo_.reset();
  insert_clips({clip});
  relayout_timeline(false);
  restored.push_back(entry_of(*clip, true));
  return 0;
}

int MediaEngine2::rotate_clips(const std::vector<std::pair<int, int>>& steps) {
  stop_playback();
  std::map<int, int> table;
  for (const auto& [id, step] : steps) table[id] = step;
  Lock guard(lock_);
  for (const auto& [id, step] : table) {
    auto it = main_.find(id);
    if (it == main_.end() || step == 0) continue;
    Clip& clip = *it->second;
    clip.rotate = step > 0 ? (clip.rotate + 1) % 4 : (clip.rotate + 3) % 4;
  }
  parts_.timeline->rotate(table);
  return 0;
}

void MediaEngine2::give_showing_time(Clip& clip, int64_t duration_us) {
  Photo_Clip_Times times{clip.trim_in, clip.trim_out};
  if (set_photo_duration(clip.probe, clip.decoder(), times, duration_us) < 0) return;
  clip.trim_in = times.trim_in_us;
  clip.trim_out = times.trim_out_us;
}

int MediaEngine2::set_images_duration(int64_t duration_us, bool all, const std::vector<int>& ids,
                                      std::wstring& answer) {
  stop_playback();
  Lock guard(lock_);
  const int mode = parts_.timeline->mode();
  if (!picture_mode(mode) || duration_us <= 0) return -1;
  // The theme videos keep their own lengths.
  std::vector<Clip*> concerned;
  if (all) {
    for (auto& [id, clip] : main_) {
      if (!theme_id(id)) concerned.push_back(clip.get());
    }
  } else {
    for (int id : ids) {
      auto it = main_.find(id);
      if (it != main_.end()) concerned.push_back(it->second.get());
    }
  }
  for (const Clip* clip : concerned) {
    if (clip->probe.media_kind != MEDIA_KIND_PICTURE) return -1;
  }
  set_default_picture_duration_us(all ? duration_us : PICTURE_DURATION_US);
  for (Clip* clip : concerned) give_showing_time(*clip, duration_us);
  relayout_timeline(true);
  answer = mode == CUT_AND_JOIN_MODE && !main_.empty() ? time_list_text() : L"confirm";
  return 0;
}

int MediaEngine2::set_image_fade(int clip_id, int fade_id) {
  stop_playback();
  Lock guard(lock_);
  if (!picture_mode(parts_.timeline->mode())) return -1;
  if (theme_id(clip_id)) return 0;
  auto it = main_.find(clip_id);
  if (it == main_.end()) return -1;
  it->second->fade_id = fade_id;
  return relayout_timeline(true);
}

int MediaEngine2::set_clip_trim(int id, int64_t trim_in_us, int64_t trim_out_us) {
  stop_playback();
  Lock guard(lock_);
  auto it = main_.find(id);
  if (it == main_.end()) return -1;
  Clip& clip = *it->second;
  const int64_t in = std::max<int64_t>(trim_in_us, 0);
  const int64_t out =
      clip.decoder() != nullptr ? std::min(trim_out_us, clip.duration()) : trim_out_us;
  // An empty or reversed range would give the clip a negative length.
  if (in >= out) return -1;
  clip.trim_in = in;
  clip.trim_out = out;
  if (parts_.timeline->mode() == EMBELLISH_MODE) parts_.timeline->set_local_range(in, out);
  return relayout_timeline(true);
}

void MediaEngine2::remove_theme_clips() {
  for (int id : {CLIP_ID_OPENING, CLIP_ID_CLOSING}) {
    main_.erase(id);
    backup_.erase(id);
  }
}

int MediaEngine2::set_theme_videos(const Theme_Videos& theme, std::vector<Clip_Entry>& clips,
                                   std::vector<int64_t>& overlays_from_us) {
  stop_playback();
  Lock guard(lock_);
  remove_theme_clips();
  const int64_t saved_duration = default_picture_duration_us();
  set_default_picture_duration_us(PICTURE_DURATION_US);

  std::vector<std::shared_ptr<Clip>> made;
  auto open_theme = [&](const std::wstring& file, const std::wstring& name, int id) {
    if (file.empty()) return;
    auto clip = std::make_shared<Clip>();
    clip->file_name = bo::common::to_utf8_string(file);
    if (clip->open() < 0) return;
    clip->id = id;
    clip->sort_id = id == CLIP_ID_OPENING ? -1 : CLIP_ID_CLOSING;
    Clip_Entry entry = entry_of(*clip, true);
    entry.file_name = name;
    clips.push_back(entry);
    made.push_back(clip);
  };
  open_theme(theme.prevideo, theme.prevideo_name, CLIP_ID_OPENING);
  open_theme(theme.postvideo, theme.postvideo_name, CLIP_ID_CLOSING);
  set_default_picture_duration_us(saved_duration);

  parts_.overlays->set_theme(theme.uuid, theme.prevideo_name, theme.postvideo_name, theme.prevideo,
                             theme.postvideo);
  if (!made.empty()) {
    insert_clips(made);
  } else {
    remove_theme_clips();
  }
  relayout_timeline(false);
  if (parts_.timeline->mode() == EMBELLISH_MODE) {
    for (const Overlay_Place& place : parts_.overlays->places()) {
      int64_t from = 0;
      if (parts_.timeline->to_trimmed(place.position_us, from)) overlays_from_us.push_back(from);
    }
  }
  return 0;
}

int MediaEngine2::set_available_transitions(const std::vector<int>& fade_ids) {
  if (fade_ids.empty()) return -1;
  Lock guard(lock_);
  transitions_ = fade_ids;
  return 0;
}

bool MediaEngine2::is_transition_in_use(int fade_id) {
  Lock guard(lock_);
  return std::any_of(main_.begin(), main_.end(),
                     [fade_id](const auto& item) { return item.second->fade_id == fade_id; });
}

// ----------------------------------------------------------------- volumes

int MediaEngine2::set_volume(int audio_type, float volume) {
  if (audio_type == 0) {
    parts_.player->set_output_volume(static_cast<int>(volume * 128));
    return 0;
  }
  std::lock_guard<std::mutex> guard(volume_lock_);
  if (!volume_thread_) {
    Engine_Timeline* timeline = parts_.timeline.get();
    volume_thread_ = std::make_unique<VolumeSettingThread>([timeline](int kind, float value) {
      if (kind == 1) timeline->set_master_volume(value);
      if (kind == 2) timeline->set_music_volume(value);
      if (kind == 3) timeline->set_voice_volume(value);
    });
  }
  volume_thread_->request(audio_type, volume);
  return 0;
}

Volumes MediaEngine2::volumes() {
  Volumes volumes;
  volumes.main = parts_.timeline->master_volume();
  volumes.music = parts_.timeline->music_volume();
  volumes.voice = parts_.timeline->voice_volume();
  return volumes;
}

// ------------------------------------------------------ effects, overlays

int MediaEngine2::set_effects(const std::wstring& payload) {
  stop_playback();
  bo::common::Json_Document document;
  if (!document.parse(payload)) return -1;
  const std::wstring name = document.get_string(L"effect_name");
  if (name != L"color" && name != L"border" && name != L"music") return -1;
  if (parts_.overlays->set_global_effect(name, payload) < 0) return -1;
  if (name == L"music") return parts_.timeline->reload_music() < 0 ? -1 : 0;
  return 0;
}

int MediaEngine2::add_overlay(const std::wstring& payload) {
  stop_playback();
  return parts_.overlays->add(payload);
}

int MediaEngine2::del_overlay(int id) {
  stop_playback();
  parts_.timeline->remove_sound(id);
  return parts_.overlays->remove(id);
}

int MediaEngine2::set_overlay(const Overlay_Change& change) {
  stop_playback();
  Overlay_Place place;
  place.id = change.id;
  place.effect_type = change.effect_type;
  place.position_us = change.from_us + parts_.timeline->trim_offset();
  int64_t clip_start = 0;
  clip_at(place.position_us, place.clip_id, clip_start);
  place.offset_us = place.position_us - clip_start;
  if (parts_.overlays->change(change, place) < 0) return -1;
  if (change.effect_type != SOUND_EFFECT_TYPE) return 0;
  Overlay_Place stored;
  if (!parts_.overlays->find(change.id, stored)) return -1;
  Track_Item item;
  item.id = change.id;
  item.file = stored.sound_file;
  item.position_us = place.position_us;
  item.clip_id = place.clip_id;
  item.clip_start_us = clip_start;
  item.offset_us = place.offset_us;
  return parts_.timeline->add_or_update_sound(item);
}

bool MediaEngine2::overlay_at(int64_t time_us, double x, double y, Overlay_Hit& hit) {
  const int64_t offset = parts_.timeline->trim_offset();
  if (!parts_.overlays->hit(time_us + offset, x, y, hit)) return false;
  hit.from_us -= offset;
  return true;
}

std::wstring MediaEngine2::overlays_from_text() {
  if (mode() != EMBELLISH_MODE) return {};
  Tree root;
  Tree list;
  for (const Overlay_Place& place : parts_.overlays->places()) {
    int64_t from = 0;
    if (!parts_.timeline->to_trimmed(place.position_us, from)) continue;
    Tree item;
    bo::common::json_put_int64(item, L"from", from);
    list.push_back({L"", item});
  }
  root.put_child(L"overlays_from", list);
  return bo::common::json_to_wstring(root);
}

bool MediaEngine2::is_effect_in_use(const std::wstring& uuid) {
  return parts_.overlays->is_effect_in_use(uuid);
}

void MediaEngine2::send_effect_report() { parts_.overlays->send_effect_report(); }

// ----------------------------------------------------------------- encoding

int MediaEngine2::encode(int64_t start_us, int64_t end_us, const std::string& path) {
  // A second start must not move the timeline under the running encoder.
  if (parts_.encoder->running()) return -1;
  stop_playback();
  if (start_us > end_us && end_us > 0) end_us = start_us;
  if (start_us < 0) start_us = 0;
  if (start_us == end_us) start_us = end_us = -1;
  if (parts_.timeline->seek(start_us, end_us, true) < 0) return -1;
  return parts_.encoder->start(path);
}

int MediaEngine2::stop_encode() {
  parts_.encoder->stop();
  parts_.timeline->release_last_picture();
  return 0;
}

// ----------------------------------------------------------------- clearing

int MediaEngine2::clear() {
  stop_playback();
  Lock guard(lock_);
  backup_.clear();
  main_.clear();
  // An undo record would bring back a clip of the dropped project.
  undo_.reset();
  parts_.overlays->clear();
  parts_.timeline->reset();
  geometry_.reset();
  if (picture_mode(parts_.timeline->mode())) set_default_picture_duration_us(PICTURE_DURATION_US);
  return relayout_timeline(false);
}

// ------------------------------------------------------------------- voice

int MediaEngine2::start_voice_record() {
  std::error_code error;
  const std::filesystem::path folder =
      std::filesystem::path(bo::common::to_utf8_string(bo::utils::largest_drive_folder())) / "tmp";
  std::filesystem::create_directories(folder, error);
  const auto ticks = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count();
  const std::filesystem::path file = folder / (std::to_string(ticks) + ".mp3");
  return parts_.voice->start(file.string());
}

int MediaEngine2::stop_voice_record(int64_t from_us) {
  stop_playback();
  std::string path;
  const int stopped = parts_.voice->stop(path);
  if (stopped < 0) return stopped;
  Track_Item item;
  {
    Lock guard(lock_);
    item.id = voice_counter_++;
  }
  item.file = path;
  item.position_us = from_us + parts_.timeline->trim_offset();
  clip_at(from_us, item.clip_id, item.clip_start_us);
  item.offset_us = from_us - item.clip_start_us;
  parts_.timeline->add_voice(item);
  return item.id;
}

int MediaEngine2::delete_voice(int id) {
  stop_playback();
  return parts_.timeline->remove_voice(id);
}

// ---------------------------------------------------------------- geometry

int MediaEngine2::set_play_win_size(int width, int height) {
  CResolutionInfo::instance().set_play_window(width, height);
  Resolution_Settings settings;
  {
    Lock guard(lock_);
    settings = resolution_;
  }
  geometry_.update(settings.ratio_mode > 0 ? settings.ratio_mode : 1, width, height, settings.crop);
  return 0;
}

int MediaEngine2::set_resolution_info(const Resolution_Settings& settings) {
  if (CResolutionInfo::instance().set_resolution(
          settings.opportunity, settings.ratio_mode, settings.width, settings.height,
          settings.crop_x, settings.crop_y, settings.crop, settings.finished) < 0) {
    return -1;
  }
  {
    Lock guard(lock_);
    resolution_ = settings;
  }
  geometry_.update(settings.ratio_mode, 0, 0, settings.crop);
  parts_.overlays->rescale();
  return 0;
}

void MediaEngine2::adjust_overlay_play_size(double& overlay_w, double& font_size) {
  overlay_w = geometry_.to_play(overlay_w);
  font_size = geometry_.to_play(font_size);
}

int64_t MediaEngine2::media_duration(const std::string& path) {
  MediaProbe probe;
  if (probe.probe(path) < 0) return -1;
  return probe.duration_us;
}

// -------------------------------------------------------------- mode jumps

int MediaEngine2::enter_enhance_mode() {
  stop_playback();
  parts_.timeline->set_mode(EMBELLISH_MODE);
  Lock guard(lock_);
  if (main_.empty() || !backup_.empty()) return 0;
  int64_t span_start = 0;
  int64_t span_end = 0;
  bool theme = false;
  for (auto it = main_.begin(); it != main_.end();) {
    const std::shared_ptr<Clip>& clip = it->second;
    backup_[it->first] = clip;
    span_start = std::min(span_start, clip->start);
    span_end = std::max(span_end, clip->end);
    if (it->first == CLIP_ID_OPENING) {
      theme = true;
      span_start = clip->end;
    } else if (it->first == CLIP_ID_CLOSING) {
      theme = true;
      span_end = clip->start;
    }
    it = theme_id(it->first) ? std::next(it) : main_.erase(it);
  }
  auto synthetic = std::make_shared<Clip>();
  synthetic->id = CLIP_ID_SYNTHETIC;
  synthetic->file_name = "mv2enhance";
  synthetic->source_name = synthetic->file_name;
  synthetic->sort_id = theme ? 1 : 0;
  synthetic->start = synthetic->trim_in = span_start;
  synthetic->end = synthetic->trim_out = span_end;
  for (const auto& [id, clip] : backup_) {
    if (clip->start == span_start) {
      synthetic->thumbnail = clip->thumbnail;
      break;
    }
  }
  main_[CLIP_ID_SYNTHETIC] = synthetic;
  parts_.timeline->prepare();
  return 0;
}

int MediaEngine2::leave_enhance_mode(int dst_mode) {
  set_mode(dst_mode);
  Lock guard(lock_);
  main_.erase(CLIP_ID_SYNTHETIC);
  for (const auto& [id, clip] : backup_) main_.emplace(id, clip);
  backup_.clear();
  parts_.timeline->prepare();
  return 0;
}

int MediaEngine2::jumped_clip_data(int mode, std::vector<Clip_Entry>& clips) {
  Lock guard(lock_);
  clips.clear();
  int64_t sum = 0;
  for (Clip* clip : in_sort_order(main_)) {
    clip->start = sum;
    clip->end = clip->start + (clip->trim_out - clip->trim_in);
    sum = clip->end;
    clips.push_back(entry_of(*clip, mode != EMBELLISH_MODE));
  }
  return 0;
}

std::wstring MediaEngine2::resolution_info_text() {
  const CResolutionInfo::Fields fields = CResolutionInfo::instance().fields();
  return size_info_text(mode(), fields.video_width, fields.video_height);
}

Effect_Data MediaEngine2::jumped_effect_data(int mode) {
  Effect_Data data;
  if (mode == 1 || mode == EMBELLISH_MODE) {
    data.theme_uuid = parts_.overlays->effect_uuid(L"theme");
    data.border_uuid = parts_.overlays->effect_uuid(L"border");
    data.color_uuid = parts_.overlays->effect_uuid(L"color");
  }
  data.music_uuid = parts_.overlays->effect_uuid(L"music");
  Lock guard(lock_);
  data.size = resolution_;
  return data;
}

}  // namespace mev::svc::multimedia
