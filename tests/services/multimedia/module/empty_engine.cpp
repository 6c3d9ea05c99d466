/*
 * Answers engine requests from a small record of settings instead of real clips. Setters store
 * values in the shared Empty_State under its mutex, and later requests read them back: the stored
 * mode decides whether picture requests and the overlay text get a real answer, and the stored
 * resolution shapes the play geometry. Requests about clips clear their output lists, so a
 * caller's old contents do not survive. The default picture duration is set through a free
 * function and is not a member of Empty_State.
 */
#include "tests/services/multimedia/module/empty_engine.h"

#include <algorithm>

#include <boost/property_tree/ptree.hpp>

#include "common/json/json_put.h"
#include "services/multimedia/media/media_probe.h"

namespace mev::svc::multimedia {

namespace {

constexpr int THEME_OPENING_ID = 0;
constexpr int THEME_CLOSING_ID = 2147483647;

bool picture_mode(int mode) { return mode == 1 || mode == 5; }

}  // namespace

int Empty_State::mode() {
  std::lock_guard<std::mutex> guard(lock);
  return mode_value;
}

// ---------------------------------------------------------------- control

int Empty_Control::set_mode(int mode) {
  std::lock_guard<std::mutex> guard(state_.lock);
  // The cast turns negative modes into huge unsigned values, so one comparison accepts exactly 0
  // to 5. With -1 or 6 the old mode stays, and the result is still 0.
  if (static_cast<unsigned>(mode) <= 5u) state_.mode_value = mode;
  return 0;
}

int Empty_Control::enter_enhance_mode() {
  std::lock_guard<std::mutex> guard(state_.lock);
  state_.mode_value = 2;
  return 0;
}

int Empty_Control::clear() {
  // Geometry has its own lock, so this runs before the state lock is taken. Mode, volumes,
  // resolution and transitions survive a clear.
  state_.geometry.reset();
  std::lock_guard<std::mutex> guard(state_.lock);
  if (picture_mode(state_.mode_value)) set_default_picture_duration_us(PICTURE_DURATION_US);
  return 0;
}

// ------------------------------------------------------------------ clips

// No clip can be opened yet: the file is reported as not openable.
Clip_Entry Empty_Clips::open_clip(const std::wstring& file_name, int sort_id) {
  Clip_Entry entry;
  entry.id = -1;
  entry.file_name = file_name;
  entry.sort_id = sort_id;
  return entry;
}

int Empty_Clips::del_clips(bool, const std::vector<int>&, std::wstring& answer) {
  answer.clear();
  return 0;
}

int Empty_Clips::sort_clips(const std::vector<std::pair<int, int>>&, std::wstring& answer) {
  answer.clear();
  return 0;
}

int Empty_Clips::set_images_duration(int64_t duration_us, bool all, const std::vector<int>&,
                                     std::wstring& answer) {
  std::lock_guard<std::mutex> guard(state_.lock);
  // Outside modes 1 and 5 the call fails before the default duration or the answer is touched.
  if (!picture_mode(state_.mode_value)) return -1;
  // Every clip of the (empty) project is a picture; no listed clip is found.
  set_default_picture_duration_us(all ? duration_us : PICTURE_DURATION_US);
  answer = L"confirm";
  return 0;
}

int Empty_Clips::set_image_fade(int clip_id, int) {
  std::lock_guard<std::mutex> guard(state_.lock);
  if (!picture_mode(state_.mode_value)) return -1;
  // The two theme ids succeed without a lookup; every other id fails, since there is no clip to
  // find.
  if (clip_id == THEME_OPENING_ID || clip_id == THEME_CLOSING_ID) return 0;
  return -1;
}

int Empty_Clips::set_theme_videos(const Theme_Videos&, std::vector<Clip_Entry>& clips,
                                  std::vector<int64_t>& overlays_from_us) {
  clips.clear();
  overlays_from_us.clear();
  return 0;
}

int Empty_Clips::revoke_split(std::vector<Clip_Entry>& restored) {
  restored.clear();
  return 0;
}

int Empty_Clips::set_available_transitions(const std::vector<int>& fade_ids) {
  std::lock_guard<std::mutex> guard(state_.lock);
  state_.transitions = fade_ids;
  return 0;
}

int Empty_Clips::jumped_clip_data(int, std::vector<Clip_Entry>& clips) {
  clips.clear();
  return 0;
}

// ---------------------------------------------------------------- preview

int Empty_Preview::set_volume(int audio_type, float volume) {
  std::lock_guard<std::mutex> guard(state_.lock);
  // Types other than 1, 2 and 3 change nothing, yet the call still reports success.
  switch (audio_type) {
    case 1: state_.volumes.main = volume; break;
    case 2: state_.volumes.music = volume; break;
    case 3: state_.volumes.voice = volume; break;
    default: break;
  }
  return 0;
}

Volumes Empty_Preview::volumes() {
  std::lock_guard<std::mutex> guard(state_.lock);
  return state_.volumes;
}

int Empty_Preview::set_play_win_size(int width, int height) {
  std::lock_guard<std::mutex> guard(state_.lock);
  const Resolution_Settings& r = state_.resolution;
  // A ratio mode of 0 or less, as before a resolution is chosen, is passed on as 1.
  state_.geometry.update(r.ratio_mode > 0 ? r.ratio_mode : 1, width, height, r.crop);
  return 0;
}

int Empty_Preview::set_resolution_info(const Resolution_Settings& settings) {
  std::lock_guard<std::mutex> guard(state_.lock);
  state_.resolution = settings;
  // The new window size is passed as 0 by 0 because this request carries none.
  state_.geometry.update(settings.ratio_mode, 0, 0, settings.crop);
  return 0;
}

void Empty_Preview::adjust_overlay_play_size(double& overlay_w, double& font_size) {
  overlay_w = state_.geometry.to_play(overlay_w);
  font_size = state_.geometry.to_play(font_size);
}

// ---------------------------------------------------------------- effects

std::wstring Empty_Effects::overlays_from_text() {
  // mode() takes the state lock itself, and std::mutex is not recursive, so this method must not
  // hold that lock here.
  if (state_.mode() != 2) return {};
  boost::property_tree::wptree root;
  root.put_child(L"overlays_from", boost::property_tree::wptree());
  return bo::common::json_to_wstring(root);
}

Effect_Data Empty_Effects::jumped_effect_data(int) {
  std::lock_guard<std::mutex> guard(state_.lock);
  Effect_Data data;
  // Only the size is filled in, copied while the lock keeps set_resolution_info out.
  data.size = state_.resolution;
  return data;
}

// ----------------------------------------------------------------- output

int64_t Empty_Output::media_duration(const std::string& path) {
  MediaProbe probe;
  // A negative probe result becomes -1, so callers can tell failure from a length.
  if (probe.probe(path) < 0) return -1;
  return probe.duration_us;
}

}  // namespace mev::svc::multimedia
