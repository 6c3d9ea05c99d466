/*
 * Keeps the effects in use: one colour filter, border, music and theme, and the overlays by id.
 * Requests come as JSON, are checked against the files on disk, and become records whose paths are
 * prepared for filter-graph texts. One mutex guards the records, and readers get copies, so
 * nothing outside holds a pointer into the store. An overlay is first added with its content, then
 * placed by set_overlay(), and later moved by rescale_overlays() or update_times_from_clips().
 */
#include "services/multimedia/overlay/overlay_store.h"

#include <sys/stat.h>

#include <atomic>
#include <cmath>

#include <boost/property_tree/ptree.hpp>

#include "common/fs/data_folders.h"
#include "common/fs/path_utils.h"
#include "common/json/json_document.h"
#include "common/json/json_put.h"
#include "common/log/log_manager.h"
#include "common/text/text_convert.h"
#include "services/multimedia/decoder/filter_path.h"
#include "services/multimedia/filter/colour_filter_check.h"
#include "services/multimedia/filter/drawtext_text.h"

namespace mev::svc::multimedia {

namespace {

using bo::common::Json_Document;

// Atomic because ids are drawn before the store's lock is taken. Ids start at 1, so 0 and negative
// numbers can stand for no overlay.
std::atomic<int> next_overlay_id{1};

std::string utf8(const std::wstring& text) {
  std::string out;
  bo::common::wide_to_utf8(text, out);
  return out;
}

// An empty path, a folder and a path that cannot be read by stat all count as missing; a link
// counts as the file it leads to.
bool file_exists(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool file_exists(const std::wstring& path) { return file_exists(utf8(path)); }

// Sets both forms of the path together, so that the graph text and the path shown to callers name
// the same file.
void set_second_file(Effect& effect, const std::wstring& path) {
  effect.second_file.path = path;
  effect.second_file.prepared_path = escape_filter_path(utf8(path));
}

std::string narrow(const Json_Document& doc, const wchar_t* key) {
  return utf8(doc.get_string(key));
}

// Reads the prepared path, so read_picture() must have run before.
int picture_kind(const Overlay& o) {
  return o.second_file.prepared_path.find(".gif") != std::string::npos ? OVERLAY_GIF
                                                                       : OVERLAY_STILL;
}

// The keys every overlay reader takes; false when the picture is missing.
bool read_picture(const Json_Document& doc, Overlay& o) {
  // The picture is checked before the record is touched; a refused request leaves o without a
  // path.
  const std::wstring picture = doc.get_string(L"overlay_file_name");
  if (!file_exists(picture)) return false;
  set_second_file(o, picture);
  o.uuid = doc.get_string(L"uuid");
  o.width = bo::common::json_node_get_double(L"overlay_w", doc);
  // The request gives whole seconds, the store keeps microseconds: 6 becomes 6000000.
  o.duration_us = bo::common::json_node_get_int64(L"duration", doc) * 1000000;
  return true;
}

// A subtitle needs both its background picture and a font file that exists.
bool read_subtitle(const Json_Document& doc, Overlay& o) {
  if (!read_picture(doc, o)) return false;
  o.font_name = doc.get_string(L"font_name");
  std::string font = utf8(o.font_name);
  // A missing font is replaced by the default one from the font folder. font_name keeps the
  // requested name, while font_prepared_path names the file in use. Without either file the
  // subtitle is refused.
  if (!file_exists(font)) {
    font = bo::utils::path_join_utf8(OverlayStore::font_folder(), OverlayStore::DEFAULT_FONT);
    if (!file_exists(font)) return false;
  }
  o.font_prepared_path = escape_filter_path(font);
  o.kind = OVERLAY_TEXT;
  // The drawtext form is not made here; set_overlay() makes it together with the final text.
  o.text = narrow(doc, L"text");
  o.font_size = bo::common::json_node_get_double(L"font_size", doc);
  o.font_color = narrow(doc, L"font_color");
  return true;
}

bool read_animation(const Json_Document& doc, Overlay& o) {
  if (!read_picture(doc, o)) return false;
  o.kind = picture_kind(o);
  // Any positive number switches motion on. Without it the motion fields keep their zeros.
  o.motion = bo::common::json_node_get_int(L"motion", doc) > 0 ? 1 : 0;
  if (o.motion) {
    o.motion_x = bo::common::json_node_get_double(L"motion_x", doc);
    o.motion_y = bo::common::json_node_get_double(L"motion_y", doc);
    o.motion_mode_x = bo::common::json_node_get_int(L"motion_mode_x", doc);
    o.motion_mode_y = bo::common::json_node_get_int(L"motion_mode_y", doc);
  }
  return true;
}

// The sound is required as well as the picture, and is checked first.
bool read_sound_sticker(const Json_Document& doc, Overlay& o) {
  const std::wstring sound = doc.get_string(L"sound_file_name");
  if (!file_exists(sound) || !read_picture(doc, o)) return false;
  o.sound_file = sound;
  o.kind = picture_kind(o);
  return true;
}

bool read_decoration(const Json_Document& doc, Overlay& o) {
  if (!read_picture(doc, o)) return false;
  o.kind = picture_kind(o);
  return true;
}

// A colour-filter record with its chain checked and its file inserted;
// null (logged) when the chain is refused.
std::unique_ptr<Effect> make_colour(const std::wstring& uuid, const std::wstring& file,
                                    const std::string& source_text) {
  auto effect = std::make_unique<Effect>();
  effect->uuid = uuid;
  // Must come before the check below, which puts the prepared path in place of the file marker.
  if (!file.empty()) set_second_file(*effect, file);
  effect->source_filter_text = source_text;
  // An effect without a chain is valid and keeps an empty filter_text.
  if (source_text.empty()) return effect;
  std::string reason;
  if (!check_colour_filter(source_text, OverlayStore::FILE_MARKER,
                           effect->second_file.prepared_path, effect->filter_text, reason)) {
    bo_log(bo::common::LM_WARNING, "OverlayStore::set_color: filter refused: %s\n", reason.c_str());
    return nullptr;
  }
  return effect;
}

}  // namespace

// Creates the folders one level at a time, since mkdir does not make missing parents. A folder
// that is already there makes mkdir fail harmlessly, so its result is not looked at. New folders
// are open to the owner alone.
std::string OverlayStore::font_folder() {
  std::string folder = bo::utils::app_data_folder_utf8();
  for (const char* part : {"effects", "font"}) {
    folder = bo::utils::path_join_utf8(folder, part);
    ::mkdir(folder.c_str(), 0700);
  }
  return folder;
}

// Parsing and the file checks run before the lock, so slow disk access does not hold up other
// users of the store. The new overlay has no clip and starts at 0 until set_overlay() places it.
// Returns the new id, or -1 when the JSON, the type or a needed file is wrong.
int OverlayStore::add_overlay(const std::wstring& json) {
  Json_Document doc;
  if (!doc.parse(json)) return -1;
  Overlay o;
  o.effect_type = bo::common::json_node_get_int(L"effect_type", doc);
  bool read = false;
  // The type decides which keys are read and which files must exist. An unknown type leaves read
  // false and is refused below.
  switch (o.effect_type) {
    case OVERLAY_SUBTITLE: read = read_subtitle(doc, o); break;
    case OVERLAY_ANIMATION: read = read_animation(doc, o); break;
    case OVERLAY_SOUND_STICKER: read = read_sound_sticker(doc, o); break;
    case OVERLAY_DECORATION: read = read_decoration(doc, o); break;
    default: break;
  }
  if (!read) {
    bo_log(bo::common::LM_WARNING, "OverlayStore::add_overlay: refused overlay of type %d\n",
           o.effect_type);
    return -1;
  }
  // Drawn after all checks, so a refused request uses up no id.
  o.id = next_overlay_id++;
  std::lock_guard<std::mutex> guard(lock_);
  overlays_[o.id] = o;
  return o.id;
}

// Updates a stored overlay from a partly filled record. Placement and size are copied as given for
// any type; the files, uuid, kind and motion stay as they were added. An unknown id gives -1.
int OverlayStore::set_overlay(const Overlay& o) {
  std::lock_guard<std::mutex> guard(lock_);
  auto found = overlays_.find(o.id);
  if (found == overlays_.end()) return -1;
  Overlay& s = found->second;
  s.from_us = o.from_us;
  s.clip_start_us = o.clip_start_us;
  s.clip_offset_us = o.clip_offset_us;
  s.clip_id = o.clip_id;
  s.width = o.width;
  s.height = o.height;
  s.x = o.x;
  s.y = o.y;
  // Goes by the stored type, so the type in the passed record has no effect. For other types a new
  // duration or text is ignored.
  if (s.effect_type == OVERLAY_SUBTITLE) {
    // A zero duration, an empty colour or a zero font size means keep the old value. The text has
    // no such mark: an empty text replaces the old one.
    if (o.duration_us != 0) s.duration_us = o.duration_us;
    if (!o.font_color.empty()) s.font_color = o.font_color;
    if (o.font_size != 0) s.font_size = o.font_size;
    s.text = o.text;
    // Derived from the text, so the two must change together or the graph would draw the old
    // wording.
    s.drawtext_form = drawtext_text(o.text);
  }
  return 0;
}

int OverlayStore::del_overlay(int id) {
  std::lock_guard<std::mutex> guard(lock_);
  return overlays_.erase(id) != 0 ? 0 : -1;
}

// Marks the overlay to be skipped once; take_overlays_for_range() clears the mark. An unknown id
// is ignored.
void OverlayStore::disable_overlay(int id) {
  if (id <= 0) return;
  std::lock_guard<std::mutex> guard(lock_);
  auto found = overlays_.find(id);
  if (found != overlays_.end()) found->second.disabled_once = 1;
}

// Returns a copy that can be used without the lock; changes to it do not reach the store. Null
// means the id is unknown.
std::unique_ptr<Overlay> OverlayStore::find_overlay(int id) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto found = overlays_.find(id);
  if (found == overlays_.end()) return nullptr;
  return std::make_unique<Overlay>(found->second);
}

std::vector<Overlay> OverlayStore::overlays() const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<Overlay> list;
  list.reserve(overlays_.size());
  for (const auto& [id, o] : overlays_) list.push_back(o);
  return list;
}

// Not a plain query: it uses up the skip-once marks, so a second call with the same range can
// return more overlays than the first.
std::vector<Overlay> OverlayStore::take_overlays_for_range(int64_t range_start_us,
                                                           int64_t range_end_us) {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<Overlay> list;
  for (auto& [id, o] : overlays_) {
    // The range is tested before the mark, so a graph for another range does not use the mark up.
    // An overlay at 20 s that is skipped once stays marked while ranges ending before 20 s are
    // taken.
    if (!overlay_in_range(o, range_start_us, range_end_us)) continue;
    if (o.disabled_once) {
      o.disabled_once = 0;
      continue;
    }
    list.push_back(o);
  }
  return list;
}

bool OverlayStore::has_overlays() const {
  std::lock_guard<std::mutex> guard(lock_);
  return !overlays_.empty();
}

// JSON that cannot be parsed leaves the old filter in place. After that point the old filter is
// gone, whatever the outcome.
int OverlayStore::set_color(const std::wstring& json) {
  Json_Document doc;
  if (!doc.parse(json)) return -1;
  const std::wstring uuid = doc.get_string(L"uuid");
  const std::wstring file = doc.get_string(L"file_name");
  std::lock_guard<std::mutex> guard(lock_);
  color_.reset();
  // The uuid -1 is the request to remove the effect, so it counts as success.
  if (uuid == L"-1") return 0;
  // A colour filter may come without a file, but a file that is named must exist.
  if (!file.empty() && !file_exists(file)) return -1;
  color_ = make_colour(uuid, file, narrow(doc, L"filter_str"));
  return color_ ? 0 : -1;
}

// Works like set_color(), except that a border cannot do without its file.
int OverlayStore::set_border(const std::wstring& json) {
  Json_Document doc;
  if (!doc.parse(json)) return -1;
  const std::wstring uuid = doc.get_string(L"uuid");
  const std::wstring file = doc.get_string(L"file_name");
  std::lock_guard<std::mutex> guard(lock_);
  border_.reset();
  if (uuid == L"-1") return 0;
  if (!file_exists(file)) return -1;
  border_ = std::make_unique<Effect>();
  border_->uuid = uuid;
  set_second_file(*border_, file);
  return 0;
}

// Here an empty path, not a uuid of -1, removes the music. The file is not looked for at this
// point.
int OverlayStore::set_music(const std::wstring& json) {
  Json_Document doc;
  if (!doc.parse(json)) return -1;
  const std::wstring uuid = doc.get_string(L"uuid");
  const std::wstring path = doc.get_string(L"file_path");
  std::lock_guard<std::mutex> guard(lock_);
  music_.reset();
  if (path.empty()) return 0;
  music_ = std::make_unique<Effect>();
  music_->uuid = uuid;
  music_->second_file.path = path;
  // This is the plain UTF-8 path, without the filter escaping that set_second_file() applies.
  music_->second_file.prepared_path = utf8(path);
  return 0;
}

// A theme needs both its opening and its closing file. The old theme is dropped first, so a
// refused call leaves none.
int OverlayStore::set_theme(const std::wstring& name, const std::wstring& uuid,
                            const std::string& opening, const std::string& closing) {
  std::lock_guard<std::mutex> guard(lock_);
  theme_.reset();
  if (!file_exists(opening) || !file_exists(closing)) return -1;
  theme_ = std::make_unique<Theme_Effect>();
  theme_->name = name;
  theme_->uuid = uuid;
  theme_->opening_path = opening;
  theme_->closing_path = closing;
  return 0;
}

// Replaces border, colour and music as a set: a null argument clears that effect. Theme and
// overlays are not touched.
void OverlayStore::restore_effects(const Effect* border, const Effect* colour,
                                   const Effect* music) {
  std::lock_guard<std::mutex> guard(lock_);
  border_.reset();
  color_.reset();
  music_.reset();
  if (border != nullptr && border->uuid != L"-1" && file_exists(border->second_file.path)) {
    border_ = std::make_unique<Effect>(*border);
    // The prepared path is made anew from the plain path instead of trusting the saved one.
    set_second_file(*border_, border->second_file.path);
  }
  if (colour != nullptr && colour->uuid != L"-1") {
    // A record without the source chain falls back to its filter text. Either way the chain passes
    // the check again, and a refused one leaves no colour filter.
    const std::string& source =
        colour->source_filter_text.empty() ? colour->filter_text : colour->source_filter_text;
    color_ = make_colour(colour->uuid, colour->second_file.path, source);
  }
  // Copied as it is, with its saved prepared path, provided the file still exists.
  if (music != nullptr && file_exists(music->second_file.path))
    music_ = std::make_unique<Effect>(*music);
}

// The getters for single effects return a copy, or null when the effect is not set, so callers can
// keep it after the store has changed.
std::unique_ptr<Effect> OverlayStore::color() const {
  std::lock_guard<std::mutex> guard(lock_);
  return color_ ? std::make_unique<Effect>(*color_) : nullptr;
}

std::unique_ptr<Effect> OverlayStore::border() const {
  std::lock_guard<std::mutex> guard(lock_);
  return border_ ? std::make_unique<Effect>(*border_) : nullptr;
}

std::unique_ptr<Effect> OverlayStore::music() const {
  std::lock_guard<std::mutex> guard(lock_);
  return music_ ? std::make_unique<Effect>(*music_) : nullptr;
}

std::unique_ptr<Theme_Effect> OverlayStore::theme() const {
  std::lock_guard<std::mutex> guard(lock_);
  return theme_ ? std::make_unique<Theme_Effect>(*theme_) : nullptr;
}

// Compares colour, border, theme and the overlays; the music is not part of the answer.
bool OverlayStore::is_in_use(const std::wstring& uuid) const {
  std::lock_guard<std::mutex> guard(lock_);
  if (color_ && color_->uuid == uuid) return true;
  if (border_ && border_->uuid == uuid) return true;
  if (theme_ && theme_->uuid == uuid) return true;
  for (const auto& [id, o] : overlays_) {
    if (o.uuid == uuid) return true;
  }
  return false;
}

void overlay_position_at(const Overlay& o, int64_t t_us, double& x, double& y) {
  x = o.x;
  y = o.y;
  if (!o.motion) return;
  // The offset grows evenly over the duration: x 0.1, motion_x 0.2, start 2 s and duration 4 s
  // give 0.2 at 4 s. A zero duration is left out because it is the divisor.
  if (o.motion_x != 0 && o.duration_us != 0)
    x = o.x +
        o.motion_x * static_cast<double>(t_us - o.from_us) / static_cast<double>(o.duration_us);
  // The angle is 4 pi times the seconds, so a swing takes half a second; at 0.125 s y is 0.025
  // lower in the picture.
  if (o.motion_mode_y != 0) y = o.y + 0.025 * std::sin(t_us * 4 / 1e6 * 3.1416);
}

// Searches from the back of the map, so where overlays cover each other the last one in it is hit.
// Positions are worked out for the given time, so a moving overlay is hit where it is then, not
// where it started.
std::unique_ptr<Overlay> OverlayStore::overlay_at(int64_t t_us, double x, double y) const {
  std::lock_guard<std::mutex> guard(lock_);
  for (auto it = overlays_.rbegin(); it != overlays_.rend(); ++it) {
    const Overlay& o = it->second;
    // Both the first and the last microsecond belong to the overlay.
    if (t_us < o.from_us || t_us > o.from_us + o.duration_us) continue;
    double ox = 0, oy = 0;
    overlay_position_at(o, t_us, ox, oy);
    if (point_in_rect(x, y, ox, oy, o.width, o.height)) return std::make_unique<Overlay>(o);
  }
  return nullptr;
}

// Keeps overlays at the same place in the picture when the play area changes its shape. It acts on
// a change of ratio mode alone, and multiplies stored values, so a second call with the same view
// would scale them again.
void OverlayStore::rescale_overlays(const Overlay_View& v) {
  if (v.prev_ratio_mode == v.ratio_mode) return;
  // These three are divisors below.
  if (v.prev_area_width <= 0 || v.prev_area_height <= 0 || v.window_width <= 0) return;
  const double Ww = v.window_width, Aw = v.area_width, Ah = v.area_height;
  const double pAw = v.prev_area_width, pAh = v.prev_area_height;
  const double scale = Aw / pAw;
  std::lock_guard<std::mutex> guard(lock_);
  for (auto& [id, o] : overlays_) {
    o.width *= scale;
    // Heights are fractions of the width too, so they take the width's scale and the box keeps its
    // shape.
    o.height *= scale;
    // Takes the point's window pixel, finds its share of the old area, and puts it at the same
    // share of the new one. With a 1600 window, an old area of 1600 at 0 and a new one of 1200 at
    // 200, x 0.25 is pixel 400, moves to pixel 500 and becomes 0.3125.
    o.x = ((Ww * o.x - v.prev_area_x) * Aw + pAw * v.area_x) / (pAw * Ww);
    // Uses the area's heights, but still divides by the window width, the unit of vertical
    // positions.
    o.y = ((Ww * o.y - v.prev_area_y) * Ah + pAh * v.area_y) / (pAh * Ww);
    o.font_size *= scale;
  }
}

void OverlayStore::update_times_from_clips(
    const std::function<bool(int, int64_t&)>& clip_start,
    const std::function<void(int, const std::wstring&, int64_t)>& place_sound) {
  // The callbacks reach the engine and the timeline, which take their own
  // locks: they run on a copy, outside the store's lock.
  std::vector<Overlay> list = overlays();
  for (Overlay& o : list) {
    int64_t start = 0;
    // Overlays without a clip, and those whose clip the callback does not know, keep their times.
    if (o.clip_id < 0 || !clip_start || !clip_start(o.clip_id, start)) continue;
    // The offset inside the clip is kept: a clip moved to 10 s puts an overlay with offset 2 s at
    // 12 s.
    const int64_t from = start + o.clip_offset_us;
    {
      std::lock_guard<std::mutex> guard(lock_);
      // The overlay is looked up again because it may have been deleted while the callback ran.
      // Writing back just the two times keeps other changes made meanwhile.
      auto found = overlays_.find(o.id);
      if (found == overlays_.end()) continue;
      found->second.clip_start_us = start;
      found->second.from_us = from;
    }
    if (o.effect_type == OVERLAY_SOUND_STICKER && place_sound)
      place_sound(o.id, o.sound_file, from);
  }
}

// Moves the starts from the source range to base_us: base 5 s, range start 10 s and an overlay at
// 12 s give 7 s. There is no upper limit, and an overlay that began before the range is left out
// even if it is still showing.
std::vector<int64_t> OverlayStore::overlays_from(int64_t base_us, int64_t range_start_us) const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<int64_t> list;
  for (const auto& [id, o] : overlays_) {
    if (o.from_us >= range_start_us) list.push_back(base_us + o.from_us - range_start_us);
  }
  return list;
}

// Must not hold the lock itself: overlays_from() takes the same non-recursive mutex.
std::wstring OverlayStore::overlays_from_text(int64_t base_us, int64_t range_start_us) const {
  boost::property_tree::wptree list;
  for (int64_t from : overlays_from(base_us, range_start_us)) {
    boost::property_tree::wptree item;
    bo::common::json_put_int64(item, L"from", from);
    list.push_back({L"", item});
  }
  boost::property_tree::wptree root;
  root.add_child(L"overlays_from", list);
  return bo::common::json_to_wstring(root);
}

// Effects that are not set leave their uuid as it was created. The overlays give one entry each,
// so a uuid used twice appears twice. Music is not reported.
Effect_Usage OverlayStore::effect_usage() const {
  std::lock_guard<std::mutex> guard(lock_);
  Effect_Usage usage;
  if (theme_) usage.theme_uuid = theme_->uuid;
  if (color_) usage.color_uuid = color_->uuid;
  if (border_) usage.border_uuid = border_->uuid;
  for (const auto& [id, o] : overlays_) usage.overlays.push_back({o.uuid, o.effect_type});
  return usage;
}

// The id counter goes on, so an id from before the clearing does not come to mean a new overlay.
void OverlayStore::clear() {
  std::lock_guard<std::mutex> guard(lock_);
  color_.reset();
  border_.reset();
  music_.reset();
  theme_.reset();
  overlays_.clear();
}

}  // namespace mev::svc::multimedia
