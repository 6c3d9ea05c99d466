/*
 * Turns requests into ordered work on the project's clips and on the timeline, overlay, player,
 * encoder and voice parts. Methods that must not run beside a preview take a Playback_Hold, which
 * cuts the running pass and makes play() refuse until the hold ends. When the project lays its
 * clips out, it calls back into load_timeline, which passes the layout to the tracks, the overlays
 * and the segments. play() and encode() follow the same path: tidy the range, check the source
 * files, seek the timeline, then start the player or the encoder.
 */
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
#include "services/multimedia/decoder/acquire_decoder.h"
#include "services/multimedia/decoder/first_frame.h"
#include "services/multimedia/engine/volume_setting_thread.h"
#include "services/multimedia/geometry/resolution_info.h"
#include "services/multimedia/geometry/size_info_text.h"
#include "services/multimedia/media/av_handles.h"
#include "services/multimedia/media/clip_media.h"
#include "services/multimedia/media/give_back_memory.h"
#include "services/multimedia/media/media_probe.h"

namespace mev::svc::multimedia {

namespace {

using Tree = boost::property_tree::wptree;

constexpr int SOUND_EFFECT_TYPE = 530;
constexpr int EMBELLISH_MODE = 2;
// How long music is read for its first sound frame.
constexpr std::chrono::seconds FIRST_SOUND_WAIT{5};

bool picture_mode(int mode) { return mode == 1 || mode == 5; }

// Whether a file can be the project's music: it opens, holds sound and at
// least one frame of that sound decodes. No file (no music) is always fine.
bool usable_music(const std::wstring& path) {
  if (path.empty()) return true;
  MediaProbe probe;
  Input_Ptr analysed;
  // The probe hands over the input it opened, so the decoder below continues with it instead of
  // opening the file again. A listed sound stream is not enough: its length must be above zero
  // too.
  if (probe.probe(bo::common::to_utf8_string(path), &analysed) < 0 || !probe.has_audio ||
      probe.audio_duration_us <= 0)
    return false;
  const Decoder_Ptr decoder = share_decoder(acquire_decoder(probe, std::move(analysed)));
  Av_Frame_Ptr frame(av_frame_alloc());
  return decoder && decoder->has_audio() && frame &&
         read_first_frame(*decoder, false, frame.get(), FIRST_SOUND_WAIT) == 0;
}

// A damaged file whose length reaches the listed one while one of its
// streams ends well short of it: the readable length alone would name the
// listed length twice, so that stream is told with its own length.
struct Short_Stream {
  int part = SHORT_FILE;
  int64_t duration_us = 0;
};

// Gives the default SHORT_FILE with 0 unless the file is damaged, has both streams and can be read
// to about its listed length. With 60 s listed and readable but pictures ending at 20 s, the
// answer is SHORT_PICTURES with 20 s, as long as the margin is under 40 s. Pictures are tested
// first, so they are named when both streams end early.
Short_Stream short_stream_of(const MediaProbe& probe) {
  if (!probe.damaged || !probe.has_video || !probe.has_audio || probe.attached_picture ||
      probe.duration_us + DAMAGE_MARGIN_US < probe.listed_duration_us)
    return {};
  if (probe.video_duration_us + DAMAGE_MARGIN_US < probe.duration_us)
    return {SHORT_PICTURES, probe.video_duration_us};
  if (probe.audio_duration_us + DAMAGE_MARGIN_US < probe.duration_us)
    return {SHORT_SOUND, probe.audio_duration_us};
  return {};
}

}  // namespace

MediaEngine2::MediaEngine2() : MediaEngine2(standalone_parts()) {}

MediaEngine2::MediaEngine2(Engine_Parts parts)
    : parts_(std::move(parts)),
      project_([this](const std::vector<const Clip*>& ordered, bool keep_size) {
        return load_timeline(ordered, keep_size);
      }) {
  Engine_Parts fallback = standalone_parts();
  if (!parts_.timeline) parts_.timeline = std::move(fallback.timeline);
  if (!parts_.overlays) parts_.overlays = std::move(fallback.overlays);
  if (!parts_.player) parts_.player = std::move(fallback.player);
  if (!parts_.encoder) parts_.encoder = std::move(fallback.encoder);
  if (!parts_.voice) parts_.voice = std::move(fallback.voice);
}

MediaEngine2::~MediaEngine2() {
  {
    // The volume thread's callback holds a bare pointer to the timeline part, so the thread is
    // stopped while that part still exists.
    std::lock_guard<std::mutex> guard(volume_lock_);
    if (volume_thread_) volume_thread_->stop();
  }
  parts_.player->stop_and_wait();
}

void MediaEngine2::init() { parts_.player->init(); }

void MediaEngine2::shutdown() {
  const Playback_Hold hold(*this);
  parts_.player->fini();
  parts_.timeline->clear();
}

void MediaEngine2::stop_playback() { parts_.player->stop_and_wait(); }

MediaEngine2::Playback_Hold::Playback_Hold(MediaEngine2& engine) : engine_(engine) {
  {
    // play() keeps this lock from its check of the count until the player has started. A play
    // therefore either sees the raised count and refuses, or has already started and is cut by the
    // stop below. The lock is released before that stop, so it is not held while waiting for the
    // player.
    std::lock_guard<std::mutex> guard(engine_.play_lock_);
    ++engine_.playback_holds_;
  }
  // A play that took the lock first has started its pass: it is cut here.
  engine_.stop_playback();
}

MediaEngine2::Playback_Hold::~Playback_Hold() {
  std::lock_guard<std::mutex> guard(engine_.play_lock_);
  // Holds are counted, not flagged, so they can nest: when one method holding playback calls
  // another, the count goes 1, 2, 1, and play() stays refused until the outer hold ends.
  --engine_.playback_holds_;
}

int MediaEngine2::mode() { return parts_.timeline->mode(); }

int MediaEngine2::set_mode(int mode) {
  const Playback_Hold hold(*this);
  // The cast turns a negative mode into a huge unsigned number, so one comparison admits just 0 to
  // 5. Another value leaves the mode unchanged, and the answer is still 0.
  if (static_cast<unsigned>(mode) <= 5u) parts_.timeline->set_mode(mode);
  return 0;
}

int MediaEngine2::play(int64_t start_us, int64_t end_us, int disable_overlay_id) {
  if (disable_overlay_id != 0) parts_.overlays->disable_once(disable_overlay_id);
  std::lock_guard<std::mutex> guard(play_lock_);
  if (playback_holds_ > 0) {
    bo_log(bo::common::LM_INFO, "MediaEngine2::play: the project is being changed; not played\n");
    return -1;
  }
  stop_playback();
  // The encoder reads the same timeline, and the seek below would move it under the running
  // encode.
  if (parts_.encoder->running()) return -1;
  // A reversed range collapses onto its start: 5 s to 3 s becomes 5 s to 5 s. An end of 0 or less
  // is left alone here and reaches the seek as given.
  if (start_us > end_us && end_us > 0) end_us = start_us;
  if (start_us < 0) start_us = 0;
  // The source check gets -1 for an end that lies before the start: a start of 2 s with an end of
  // 0 is checked as 2 s to -1.
  if (!sources_unchanged(start_us, end_us >= start_us ? end_us : -1, false)) return -1;
  if (parts_.timeline->seek(start_us, end_us, false) < 0) return -1;
  // Kept only once the seek has succeeded; warm_up() later readies the clip at this position.
  preview_start_us_ = start_us;
  return parts_.player->start() < 0 ? -1 : 0;
}

void MediaEngine2::warm_up() {
  {
    std::lock_guard<std::mutex> guard(play_lock_);
    if (playback_holds_ > 0) return;
  }
  // Not while an encode reads the timeline; a pass waits for it meanwhile.
  if (parts_.encoder->running()) return;
  parts_.timeline->warm_up(preview_start_us_.load(), warm_up_idle_ms_.load());
}

int MediaEngine2::stop_preview() {
  // Must come before the stop, since it is the pass cut short next that is to report state 2.
  parts_.player->set_report_stop();
  stop_playback();
  return 0;
}

// ------------------------------------------------------------------ layout

int MediaEngine2::load_timeline(const std::vector<const Clip*>& ordered, bool keep_size) {
  std::map<int, int64_t> starts;
  for (const Clip* clip : ordered) starts[clip->id] = clip->start;
  // The last clip in play order ends the tracks. With no clips there is no such end, and the
  // tracks keep the one they had.
  if (!ordered.empty()) parts_.timeline->set_track_end(ordered.back()->end);
  // Overlays attached to clips move by clip id: if clip 7 now starts at 3 s instead of 1 s, the
  // map holds 7 with 3 s, and its overlays are placed from there.
  parts_.overlays->follow_clips(starts);
  return parts_.timeline->load(ordered, keep_size);
}

void MediaEngine2::clip_at(int64_t position_us, int& clip_id, int64_t& clip_start_us) {
  project_.clip_at(position_us, clip_id, clip_start_us);
}

std::vector<Clip_Entry> MediaEngine2::clip_entries(bool backup) { return project_.entries(backup); }

// ------------------------------------------------------------ adding clips

Clip_Entry MediaEngine2::open_clip(const std::wstring& file_name, int sort_id) {
  auto clip = std::make_shared<Clip>();
  clip->file_name = bo::common::to_utf8_string(file_name);
  clip->sort_id = sort_id;
  if (clip->open() < 0) {
    bo_log(bo::common::LM_WARNING, "MediaEngine2::open_clip: cannot open %s\n",
           clip->file_name.c_str());
    Clip_Entry entry;
    entry.file_name = file_name;
    entry.sort_id = sort_id;
    entry.id = CLIP_ID_FAILED;
    entry.refusal = clip->refusal;
    return entry;
  }
  // A picture in part is damaged with no listed length.
  const bool damaged = clip->probe.damaged || clip->picture_in_part;
  const int64_t listed = clip->probe.damaged ? clip->probe.listed_duration_us : 0;
  const Short_Stream short_stream = short_stream_of(clip->probe);
  Clip_Entry entry = project_.keep_opened(std::move(clip), mode() == EMBELLISH_MODE);
  entry.damaged = damaged;
  entry.listed_duration_us = listed;
  entry.short_part = short_stream.part;
  entry.short_duration_us = short_stream.duration_us;
  return entry;
}

int MediaEngine2::add_opened_clips(const std::vector<int>& ids) {
  const Playback_Hold hold(*this);
  return project_.add_opened(ids);
}

void MediaEngine2::drop_opened_clips(const std::vector<int>& ids) { project_.drop_opened(ids); }

// ------------------------------------------------------ changing the clips

int MediaEngine2::del_clips(bool all, const std::vector<int>& ids, std::wstring& answer) {
  const Playback_Hold hold(*this);
  const int result = project_.remove(all, ids, mode());
  // Built after the removal, so the text describes the clips that remain.
  answer = project_.time_list_text(mode());
  // The clips' decoders and pictures were freed on the threads that used
  // them; what their arenas now hold free goes back to the system, as
  // after a clear (select all + delete is how people empty a project).
  give_back_memory();
  return result;
}

int MediaEngine2::sort_clips(const std::vector<std::pair<int, int>>& sort_ids,
                             std::wstring& answer) {
  const Playback_Hold hold(*this);
  const int result = project_.sort(sort_ids);
  answer = project_.time_list_text(mode());
  return result;
}

int MediaEngine2::split_clip(int id, int64_t pos_us, std::vector<Clip_Entry>& halves) {
  const Playback_Hold hold(*this);
  return project_.split(id, pos_us, halves);
}

int MediaEngine2::revoke_split(std::vector<Clip_Entry>& restored) {
  const Playback_Hold hold(*this);
  return project_.revoke_split(restored);
}

int MediaEngine2::rotate_clips(const std::vector<std::pair<int, int>>& steps) {
  const Playback_Hold hold(*this);
  // The project works out the turning steps by clip id, and the timeline applies them to the
  // segments it already has.
  parts_.timeline->rotate(project_.rotate(steps));
  return 0;
}

int MediaEngine2::set_images_duration(int64_t duration_us, bool all, const std::vector<int>& ids,
                                      std::wstring& answer) {
  const Playback_Hold hold(*this);
  // Read once, so that the change and its answer use the same mode; this-> is needed because the
  // local variable hides the method.
  const int mode = this->mode();
  if (project_.set_images_duration(duration_us, all, ids, mode) < 0) return -1;
  answer = project_.time_list_text(mode);
  // An empty time list would leave the caller without an answer text, so success is told with this
  // word instead.
  if (answer.empty()) answer = L"confirm";
  return 0;
}

int MediaEngine2::set_image_fade(int clip_id, int fade_id) {
  const Playback_Hold hold(*this);
  if (!picture_mode(mode())) return -1;
  return project_.set_image_fade(clip_id, fade_id);
}

int MediaEngine2::set_clip_trim(int id, int64_t trim_in_us, int64_t trim_out_us) {
  const Playback_Hold hold(*this);
  const bool embellish = mode() == EMBELLISH_MODE;
  Engine_Timeline* timeline = parts_.timeline.get();
  return project_.set_clip_trim(id, trim_in_us, trim_out_us,
                                [embellish, timeline](int64_t in_us, int64_t out_us) {
                                  if (embellish) timeline->set_local_range(in_us, out_us);
                                });
}

int MediaEngine2::set_theme_videos(const Theme_Videos& theme, std::vector<Clip_Entry>& clips,
                                   std::vector<int64_t>& overlays_from_us) {
  const Playback_Hold hold(*this);
  parts_.overlays->set_theme(theme.uuid, theme.prevideo_name, theme.postvideo_name, theme.prevideo,
                             theme.postvideo);
  project_.set_theme_videos(theme, clips);
  if (mode() == EMBELLISH_MODE) {
    // Places are read after the project has taken the theme, because a new layout moves the
    // overlays with their clips. Those before the local range start are left out, so the list can
    // be shorter than the store.
    for (const Overlay_Place& place : parts_.overlays->places()) {
      int64_t from = 0;
      if (parts_.timeline->to_trimmed(place.position_us, from)) overlays_from_us.push_back(from);
    }
  }
  return 0;
}

int MediaEngine2::set_available_transitions(const std::vector<int>& fade_ids) {
  return project_.set_available_transitions(fade_ids);
}

bool MediaEngine2::is_transition_in_use(int fade_id) {
  return project_.is_transition_in_use(fade_id);
}

// ----------------------------------------------------------------- volumes

int MediaEngine2::set_volume(int audio_type, float volume) {
  if (audio_type == 0) {
    // Type 0 is the player's output volume and is set at once, scaled to 0..128 with the fraction
    // cut off: 0.5 gives 64 and 0.7 gives 89. The other types go through the volume thread.
    parts_.player->set_output_volume(static_cast<int>(volume * 128));
    return 0;
  }
  std::lock_guard<std::mutex> guard(volume_lock_);
  // The thread is made at the first request that needs it. The lock keeps two callers from making
  // two, and keeps the destructor from stopping it in the middle of a request.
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
  const Playback_Hold hold(*this);
  bo::common::Json_Document document;
  if (!document.parse(payload)) return -1;
  const std::wstring name = document.get_string(L"effect_name");
  if (name != L"color" && name != L"border" && name != L"music") return -1;
  // Music the engine cannot play is refused, and the music before stays: a
  // project would otherwise save silent and call that a success.
  if (name == L"music" && !usable_music(document.get_string(L"file_path"))) {
    bo_log(bo::common::LM_WARNING, "MediaEngine2::set_effects: %s holds no sound to play\n",
           bo::common::to_utf8_string(document.get_string(L"file_path")).c_str());
    return -1;
  }
  if (parts_.overlays->set_global_effect(name, payload) < 0) return -1;
  // The store has to take the new music first; the timeline is then told to load it again. A
  // failed reload is reported as -1.
  if (name == L"music") return parts_.timeline->reload_music() < 0 ? -1 : 0;
  return 0;
}

int MediaEngine2::add_overlay(const std::wstring& payload) {
  const Playback_Hold hold(*this);
  return parts_.overlays->add(payload);
}

int MediaEngine2::del_overlay(int id) {
  const Playback_Hold hold(*this);
  // Called for an overlay of whatever kind, with its result dropped; the answer to the caller
  // comes from the overlay store alone.
  parts_.timeline->remove_sound(id);
  return parts_.overlays->remove(id);
}

int MediaEngine2::set_overlay(const Overlay_Change& change) {
  const Playback_Hold hold(*this);
  Overlay_Place place;
  place.id = change.id;
  place.effect_type = change.effect_type;
  // The caller's time counts from the local range start, while the store and the tracks use
  // absolute time. With from_us at 1 s and a trim offset of 4 s the overlay lies at 5 s; in a clip
  // starting at 3 s its offset is 2 s.
  place.position_us = change.from_us + parts_.timeline->trim_offset();
  int64_t clip_start = 0;
  clip_at(place.position_us, place.clip_id, clip_start);
  place.offset_us = place.position_us - clip_start;
  if (parts_.overlays->change(change, place) < 0) return -1;
  if (change.effect_type != SOUND_EFFECT_TYPE) return 0;
  Overlay_Place stored;
  // The sound file's path is read back from the store after the change, since the track item needs
  // it and the place built above has none.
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
  // The hit is found in absolute time and told in trimmed time. With an offset of 4 s, a query at
  // 1 s looks at 5 s, and an overlay starting at 4.5 s is returned as 0.5 s.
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
    // Children with an empty key are how a property tree holds the elements of a JSON array.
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
  // The hold covers the gap between the seek and the encoder's start, when running() does not yet
  // stop a play from moving the timeline. Once the encoder runs, play() refuses because of
  // running().
  const Playback_Hold hold(*this);
  if (start_us > end_us && end_us > 0) end_us = start_us;
  if (start_us < 0) start_us = 0;
  // An empty range is passed on as -1 to -1. A reversed one ends here too: 4 s to 2 s first
  // becomes 4 s to 4 s, then -1 to -1.
  if (start_us == end_us) start_us = end_us = -1;
  // The save stops before it writes anything when a file it reads changed.
  if (!sources_unchanged(start_us, end_us, true)) return -1;
  if (parts_.timeline->seek(start_us, end_us, true) < 0) return -1;
  return parts_.encoder->start(path);
}

bool MediaEngine2::sources_unchanged(int64_t from_us, int64_t to_us, bool encoding) {
  // The range is stored before the check, whatever its outcome, so changed_source_of_last_pass()
  // can look at the same files again after the pass has begun.
  pass_from_us_ = from_us;
  pass_to_us_ = to_us;
  Source_Problem problem;
  if (!project_.changed_source(from_us, to_us, problem)) return true;
  bo_log(bo::common::LM_ERROR, "MediaEngine2::%s: %s is %s: not %s\n", encoding ? "encode" : "play",
         problem.file_name.c_str(), source_change_text(problem.change),
         encoding ? "saved" : "played");
  if (source_report_) source_report_(problem, encoding);
  return false;
}

bool MediaEngine2::changed_source_of_last_pass(Source_Problem& problem) {
  return project_.changed_source(pass_from_us_.load(), pass_to_us_.load(), problem);
}

int MediaEngine2::stop_encode() {
  parts_.encoder->stop();
  // The picture is released only after the encoder has stopped, because its thread reads the
  // timeline.
  parts_.timeline->release_last_picture();
  return 0;
}

// ----------------------------------------------------------------- clearing

int MediaEngine2::clear() {
  const Playback_Hold hold(*this);
  // An encode of the project being dropped is cancelled as a stop would.
  if (parts_.encoder->running()) stop_encode();
  parts_.overlays->clear();
  parts_.timeline->reset();
  geometry_.reset();
  const int result = project_.clear(mode());
  give_back_memory();
  return result;
}

// ------------------------------------------------------------------- voice

int MediaEngine2::start_voice_record() {
  std::error_code error;
  const std::filesystem::path folder =
      std::filesystem::path(bo::common::to_utf8_string(bo::utils::largest_drive_folder())) / "tmp";
  // With an error code the call does not throw. A folder that could not be made is not reported
  // here; the recorder is started on the path all the same.
  std::filesystem::create_directories(folder, error);
  // Milliseconds of a steady clock name the file, so recordings started at different moments of
  // one run get different names.
  const auto ticks = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count();
  const std::filesystem::path file = folder / (std::to_string(ticks) + ".mp3");
  return parts_.voice->start(file.string());
}

int MediaEngine2::stop_voice_record(int64_t from_us) {
  const Playback_Hold hold(*this);
  std::string path;
  const int stopped = parts_.voice->stop(path);
  if (stopped < 0) return stopped;
  Track_Item item;
  // Taken only after the recorder has stopped successfully, so a failed stop uses up no id. The
  // caller needs this id for delete_voice().
  item.id = voice_counter_++;
  item.file = path;
  item.position_us = from_us + parts_.timeline->trim_offset();
  clip_at(from_us, item.clip_id, item.clip_start_us);
  item.offset_us = from_us - item.clip_start_us;
  parts_.timeline->add_voice(item);
  return item.id;
}

int MediaEngine2::delete_voice(int id) {
  const Playback_Hold hold(*this);
  return parts_.timeline->remove_voice(id);
}

// ---------------------------------------------------------------- geometry

int MediaEngine2::set_play_win_size(int width, int height) {
  CResolutionInfo::instance().set_play_window(width, height);
  Resolution_Settings settings;
  {
    std::lock_guard<std::mutex> guard(resolution_lock_);
    // Copied under the lock so that the geometry update below runs without holding it. A
    // ratio_mode of 0 or less, as before a ratio is chosen, is replaced by 1.
    settings = resolution_;
  }
  geometry_.update(settings.ratio_mode > 0 ? settings.ratio_mode : 1, width, height, settings.crop);
  return 0;
}

int MediaEngine2::set_resolution_info(const Resolution_Settings& settings) {
  // Settings that are refused end the call here: the stored copy, the geometry and the overlays
  // all stay as they were.
  if (CResolutionInfo::instance().set_resolution(
          settings.opportunity, settings.ratio_mode, settings.width, settings.height,
          settings.crop_x, settings.crop_y, settings.crop, settings.finished) < 0) {
    return -1;
  }
  {
    std::lock_guard<std::mutex> guard(resolution_lock_);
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
  const Playback_Hold hold(*this);
  // The mode changes before the clips do, so a layout made while the project enters embellish mode
  // already finds the new mode. The timeline is prepared last, from the finished clips.
  parts_.timeline->set_mode(EMBELLISH_MODE);
  project_.enter_embellish();
  parts_.timeline->prepare();
  return 0;
}

int MediaEngine2::leave_enhance_mode(int dst_mode) {
  const Playback_Hold hold(*this);
  // set_mode takes a second hold of its own; the one above keeps playback off until the clips are
  // restored and the timeline is prepared.
  set_mode(dst_mode);
  project_.leave_embellish();
  parts_.timeline->prepare();
  return 0;
}

int MediaEngine2::jumped_clip_data(int mode, std::vector<Clip_Entry>& clips) {
  clips = project_.jumped_clips(mode == EMBELLISH_MODE);
  return 0;
}

std::wstring MediaEngine2::resolution_info_text() {
  const CResolutionInfo::Fields fields = CResolutionInfo::instance().fields();
  return size_info_text(mode(), fields.video_width, fields.video_height);
}

Effect_Data MediaEngine2::jumped_effect_data(int mode) {
  Effect_Data data;
  // Theme, border and color are given for modes 1 and 2 only; for other modes they stay empty,
  // while music and the size are filled in for each mode.
  if (mode == 1 || mode == EMBELLISH_MODE) {
    data.theme_uuid = parts_.overlays->effect_uuid(L"theme");
    data.border_uuid = parts_.overlays->effect_uuid(L"border");
    data.color_uuid = parts_.overlays->effect_uuid(L"color");
  }
  data.music_uuid = parts_.overlays->effect_uuid(L"music");
  std::lock_guard<std::mutex> guard(resolution_lock_);
  data.size = resolution_;
  return data;
}

}  // namespace mev::svc::multimedia
