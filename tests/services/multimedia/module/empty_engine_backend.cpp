/*
 * Implements the whole engine interface in one class that remembers settings but holds no clips.
 * Public methods that touch stored fields take lock_, directly or through mode() and set_mode(),
 * while the private update_geometry relies on its caller holding it. Mode gates the picture
 * requests and the overlay text. Window size and resolution may arrive in either order: each
 * request recomputes the drawing area from the other's stored values, and adjust_overlay_play_size
 * then scales by that area.
 */
#include "tests/services/multimedia/module/empty_engine_backend.h"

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

void Empty_Engine_Backend::init() {}

void Empty_Engine_Backend::shutdown() {}

int Empty_Engine_Backend::mode() {
  std::lock_guard<std::mutex> guard(lock_);
  return mode_;
}

int Empty_Engine_Backend::set_mode(int mode) {
  std::lock_guard<std::mutex> guard(lock_);
  // Negative modes wrap to large unsigned values and fail the same test as those above 5: -1
  // becomes 4294967295. A rejected mode leaves mode_ alone but still returns 0.
  if (static_cast<unsigned>(mode) <= 5u) mode_ = mode;
  return 0;
}

// Without clips the timeline cannot be positioned on any range.
int Empty_Engine_Backend::play(int64_t, int64_t, int) { return -1; }

int Empty_Engine_Backend::stop_preview() { return 0; }

// No clip can be opened yet: the file is reported as not openable.
Clip_Entry Empty_Engine_Backend::open_clip(const std::wstring& file_name, int sort_id) {
  Clip_Entry entry;
  // The id of -1 marks the failure; name and sort id are echoed so the caller can match the entry
  // to its request.
  entry.id = -1;
  entry.file_name = file_name;
  entry.sort_id = sort_id;
  return entry;
}

int Empty_Engine_Backend::add_opened_clips(const std::vector<int>& ids) {
  // Adding nothing succeeds, but any id fails because open_clip never issues a usable one.
  return ids.empty() ? 0 : -1;
}

void Empty_Engine_Backend::drop_opened_clips(const std::vector<int>&) {}

int Empty_Engine_Backend::del_clips(bool, const std::vector<int>&, std::wstring& answer) {
  answer.clear();
  return 0;
}

int Empty_Engine_Backend::sort_clips(const std::vector<std::pair<int, int>>&,
                                     std::wstring& answer) {
  answer.clear();
  return 0;
}

int Empty_Engine_Backend::split_clip(int, int64_t, std::vector<Clip_Entry>&) { return -1; }

int Empty_Engine_Backend::rotate_clips(const std::vector<std::pair<int, int>>&) { return 0; }

int Empty_Engine_Backend::set_images_duration(int64_t duration_us, bool all,
                                              const std::vector<int>&, std::wstring& answer) {
  std::lock_guard<std::mutex> guard(lock_);
  // Only modes 1 and 5 may go on. Otherwise both the default duration and the caller's answer stay
  // as they were. When all is false, the passed duration is ignored and the default goes back to
  // PICTURE_DURATION_US.
  if (!picture_mode(mode_)) return -1;
  // Every clip of the (empty) project is a picture; no listed clip is found.
  set_default_picture_duration_us(all ? duration_us : PICTURE_DURATION_US);
  answer = L"confirm";
  return 0;
}

int Empty_Engine_Backend::set_image_fade(int clip_id, int) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!picture_mode(mode_)) return -1;
  // Ids 0 and 2147483647 are accepted although no clip exists; any other id is reported as not
  // found.
  if (clip_id == THEME_OPENING_ID || clip_id == THEME_CLOSING_ID) return 0;
  return -1;
}

int Empty_Engine_Backend::set_clip_trim(int, int64_t, int64_t) { return -1; }

int Empty_Engine_Backend::set_theme_videos(const Theme_Videos&, std::vector<Clip_Entry>& clips,
                                           std::vector<int64_t>& overlays_from_us) {
  clips.clear();
  overlays_from_us.clear();
  return 0;
}

int Empty_Engine_Backend::revoke_split(std::vector<Clip_Entry>& restored) {
  restored.clear();
  return 0;
}

int Empty_Engine_Backend::set_available_transitions(const std::vector<int>& fade_ids) {
  std::lock_guard<std::mutex> guard(lock_);
  // The new list replaces the old one, so an empty list removes every stored transition.
  transitions_ = fade_ids;
  return 0;
}

bool Empty_Engine_Backend::is_transition_in_use(int) { return false; }

int Empty_Engine_Backend::set_volume(int audio_type, float volume) {
  std::lock_guard<std::mutex> guard(lock_);
  switch (audio_type) {
    // Scales a factor to the 0 to 128 range, cutting off the fraction before clamping: 0.5 gives
    // 64, 1.5 gives 192 and is held at 128, and -0.5 gives -64 and is raised to 0. Types 1 to 3
    // store the factor unclamped.
    case 0: output_volume_ = std::clamp(static_cast<int>(volume * 128), 0, 128); break;
    case 1: volumes_.main = volume; break;
    case 2: volumes_.music = volume; break;
    case 3: volumes_.voice = volume; break;
    default: break;
  }
  return 0;
}

Volumes Empty_Engine_Backend::volumes() {
  std::lock_guard<std::mutex> guard(lock_);
  return volumes_;
}

int Empty_Engine_Backend::output_volume() {
  std::lock_guard<std::mutex> guard(lock_);
  return output_volume_;
}

// No effect store yet: a global effect cannot be applied.
int Empty_Engine_Backend::set_effects(const std::wstring&) { return -1; }

int Empty_Engine_Backend::add_overlay(const std::wstring&) { return -1; }

int Empty_Engine_Backend::del_overlay(int) { return -1; }

int Empty_Engine_Backend::set_overlay(const Overlay_Change&) { return -1; }

bool Empty_Engine_Backend::overlay_at(int64_t, double, double, Overlay_Hit&) { return false; }

std::wstring Empty_Engine_Backend::overlays_from_text() {
  // Uses mode() rather than mode_ so that the read is locked; taking lock_ here as well would
  // deadlock on the non-recursive mutex.
  if (mode() != 2) return {};
  boost::property_tree::wptree root;
  root.put_child(L"overlays_from", boost::property_tree::wptree());
  return bo::common::json_to_wstring(root);
}

bool Empty_Engine_Backend::is_effect_in_use(const std::wstring&) { return false; }

// An empty timeline cannot be positioned for encoding.
int Empty_Engine_Backend::encode(int64_t, int64_t, const std::string&) { return -1; }

void Empty_Engine_Backend::send_effect_report() {}

int Empty_Engine_Backend::stop_encode() { return 0; }

int Empty_Engine_Backend::clear() {
  std::lock_guard<std::mutex> guard(lock_);
  // The area fills the window again, but the window size itself is kept. resolution_ is kept too,
  // so the next set_play_win_size applies the earlier ratio and crop once more.
  geometry_.area_w = geometry_.window_w;
  geometry_.area_h = geometry_.window_h;
  geometry_.area_x = 0;
  geometry_.area_y = 0;
  geometry_.ratio_mode = 1;
  if (picture_mode(mode_)) set_default_picture_duration_us(PICTURE_DURATION_US);
  return 0;
}

int Empty_Engine_Backend::start_voice_record() { return -1; }

int Empty_Engine_Backend::stop_voice_record(int64_t) { return -1; }

int Empty_Engine_Backend::delete_voice(int) { return -1; }

int Empty_Engine_Backend::set_play_win_size(int width, int height) {
  std::lock_guard<std::mutex> guard(lock_);
  // A ratio mode that is not positive counts as 1, which makes the area fill the window.
  update_geometry(resolution_.ratio_mode > 0 ? resolution_.ratio_mode : 1, width, height,
                  resolution_.crop);
  return 0;
}

int Empty_Engine_Backend::set_resolution_info(const Resolution_Settings& settings) {
  std::lock_guard<std::mutex> guard(lock_);
  resolution_ = settings;
  // Zero sizes tell update_geometry to keep the window it already knows.
  update_geometry(settings.ratio_mode, 0, 0, settings.crop);
  return 0;
}

// The caller must hold lock_; locking here would block forever, since both callers already own it.
void Empty_Engine_Backend::update_geometry(int ratio_mode, int window_w, int window_h, bool crop) {
  Geometry& g = geometry_;
  g.ratio_mode = ratio_mode;
  // Both sizes must be nonzero to be stored, so a call with 800 by 0 changes neither.
  if (window_w != 0 && window_h != 0) {
    g.window_w = window_w;
    g.window_h = window_h;
  }
  // Modes below 2, or cropping in any mode, use the whole window with no margins.
  if (ratio_mode < 2 || crop) {
    g.area_w = g.window_w;
    g.area_h = g.window_h;
    g.area_x = 0;
    g.area_y = 0;
    return;
  }
  const double ratio = ratio_mode == 2 ? 4.0 / 3.0 : 1.0;
  // The width comes from the window height, and the height from that width. For a 1600 by 900
  // window, mode 2 gives a width of 1200 and a height of 674, because the cast drops the fraction
  // of 674.99. Centring then puts the area at x 200, y 113. Mode 3 or higher gives 900 by 506 at x
  // 350, y 197.
  g.area_w = static_cast<int>(ratio * g.window_h);
  g.area_h = static_cast<int>(g.area_w / 1.7777778);
  g.area_x = (g.window_w - g.area_w) / 2;
  g.area_y = (g.window_h - g.area_h) / 2;
}

void Empty_Engine_Backend::adjust_overlay_play_size(double& overlay_w, double& font_size) {
  std::lock_guard<std::mutex> guard(lock_);
  if (geometry_.window_w == 0) return;
  // The cast comes before the division, as integer division would give 0 whenever the area is
  // narrower than the window. With an area of 1200 in a window of 1600 the scale is 0.75, so a
  // font size of 40 becomes 30.
  const double scale = static_cast<double>(geometry_.area_w) / geometry_.window_w;
  overlay_w *= scale;
  font_size *= scale;
}

int64_t Empty_Engine_Backend::media_duration(const std::string& path) {
  MediaProbe probe;
  if (probe.probe(path) < 0) return -1;
  return probe.duration_us;
}

int Empty_Engine_Backend::enter_enhance_mode() {
  std::lock_guard<std::mutex> guard(lock_);
  mode_ = 2;
  return 0;
}

// set_mode does the range check, so a destination outside 0 to 5 leaves the engine in mode 2.
int Empty_Engine_Backend::leave_enhance_mode(int dst_mode) { return set_mode(dst_mode); }

int Empty_Engine_Backend::jumped_clip_data(int, std::vector<Clip_Entry>& clips) {
  clips.clear();
  return 0;
}

std::wstring Empty_Engine_Backend::resolution_info_text() { return {}; }

Effect_Data Empty_Engine_Backend::jumped_effect_data(int) {
  std::lock_guard<std::mutex> guard(lock_);
  Effect_Data data;
  data.size = resolution_;
  return data;
}

}  // namespace mev::svc::multimedia
