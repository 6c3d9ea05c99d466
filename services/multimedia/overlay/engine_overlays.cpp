/*
 * Adapts the engine's overlay interface to the effect store. Requests arrive as wide strings and
 * engine records, are converted to the store's UTF-8 fields and Overlay records, and the store's
 * answers are converted back. The object keeps no overlays of its own: it holds a reference to the
 * store and two callbacks, one giving the current view for rescaling and one sending the usage
 * report.
 */
#include "services/multimedia/overlay/engine_overlays.h"

#include "common/text/text_convert.h"
#include "services/multimedia/overlay/overlay_store.h"
#include "services/multimedia/stat/effect_report.h"

namespace mev::svc::multimedia {

namespace {

std::string utf8(const std::wstring& text) {
  std::string out;
  bo::common::wide_to_utf8(text, out);
  return out;
}

std::wstring wide(const std::string& text) {
  std::wstring out;
  bo::common::utf8_to_wide(text, out);
  return out;
}

// The reverse of the mapping in change(): position_us is the absolute start, offset_us the
// distance from the start of the clip.
Overlay_Place place_of(const Overlay& o) {
  Overlay_Place place;
  place.id = o.id;
  place.effect_type = o.effect_type;
  place.position_us = o.from_us;
  place.clip_id = o.clip_id;
  place.offset_us = o.clip_offset_us;
  place.sound_file = utf8(o.sound_file);
  return place;
}

}  // namespace

// The window size is taken from the current area alone, so the previous area's numbers are later
// read against the current window. The previous area fills just the prev_ fields.
Overlay_View make_overlay_view(const PreviewGeometry::Area& now,
                               const PreviewGeometry::Area& before, bool encoding,
                               bool crop_enabled, float ratio) {
  Overlay_View view;
  view.window_width = now.window_w;
  view.window_height = now.window_h;
  view.area_width = now.area_w;
  view.area_height = now.area_h;
  view.area_x = now.area_x;
  view.area_y = now.area_y;
  view.ratio_mode = now.ratio_mode;
  view.prev_area_width = before.area_w;
  view.prev_area_height = before.area_h;
  view.prev_area_x = before.area_x;
  view.prev_area_y = before.area_y;
  view.prev_ratio_mode = before.ratio_mode;
  view.encoding = encoding;
  view.crop_enabled = crop_enabled;
  view.ratio = ratio;
  return view;
}

// The store is held by reference and must outlive this object. Either callback may be empty:
// rescale() then does nothing, and the report takes its default way.
Store_Engine_Overlays::Store_Engine_Overlays(OverlayStore& store,
                                             std::function<Overlay_View()> view,
                                             std::function<void(const OverlayStore&)> report)
    : store_(store), view_(std::move(view)), report_(std::move(report)) {}

// Passes on the store's 0 or -1; an unknown name gives -1 and changes nothing.
int Store_Engine_Overlays::set_global_effect(const std::wstring& name,
                                             const std::wstring& payload) {
  if (name == L"color") return store_.set_color(payload);
  if (name == L"border") return store_.set_border(payload);
  if (name == L"music") return store_.set_music(payload);
  return -1;
}

int Store_Engine_Overlays::add(const std::wstring& payload) { return store_.add_overlay(payload); }

int Store_Engine_Overlays::remove(int id) { return store_.del_overlay(id); }

// Builds a partial record for set_overlay(), which copies the placement and, for a subtitle, the
// text fields. Whether it is a subtitle is decided there by the stored overlay's type, not by the
// type set here. An unknown id gives -1.
int Store_Engine_Overlays::change(const Overlay_Change& change, const Overlay_Place& place) {
  Overlay o;
  o.id = change.id;
  o.effect_type = change.effect_type == 0 ? OVERLAY_SUBTITLE : change.effect_type;
  o.duration_us = change.duration_us;
  o.text = utf8(change.text);
  o.font_color = utf8(change.font_color);
  o.font_size = change.font_size;
  o.width = change.overlay_w;
  o.height = change.overlay_h;
  o.x = change.overlay_x;
  o.y = change.overlay_y;
  o.from_us = place.position_us;
  o.clip_id = place.clip_id;
  o.clip_offset_us = place.offset_us;
  // The clip's start follows from the other two: an overlay at 12 s with an offset of 2 s belongs
  // to a clip starting at 10 s. follow_clips() later adds the offset back to the clip's new start.
  o.clip_start_us = place.position_us - place.offset_us;
  return store_.set_overlay(o);
}

// When the id is unknown, place keeps what the caller had in it.
bool Store_Engine_Overlays::find(int id, Overlay_Place& place) {
  auto o = store_.find_overlay(id);
  if (!o) return false;
  place = place_of(*o);
  return true;
}

// The point is in fractions of the window width, vertically too, like the stored positions. The
// answer is made from a copy, so later changes in the store do not show in it.
bool Store_Engine_Overlays::hit(int64_t time_us, double x, double y, Overlay_Hit& hit) {
  auto o = store_.overlay_at(time_us, x, y);
  if (!o) return false;
  // Clears what the caller's record held, so that a hit on something other than a subtitle does
  // not carry an earlier text or font.
  hit = Overlay_Hit{};
  hit.effect_type = o->effect_type;
  hit.id = o->id;
  hit.from_us = o->from_us;
  hit.duration_us = o->duration_us;
  hit.overlay_file = o->second_file.path;
  hit.overlay_w = o->width;
  hit.overlay_h = o->height;
  hit.overlay_x = o->x;
  hit.overlay_y = o->y;
  if (o->effect_type == OVERLAY_SUBTITLE) {
    hit.text = wide(o->text);
    hit.font_color = wide(o->font_color);
    hit.font_size = o->font_size;
    hit.font_file = o->font_name;
  }
  return true;
}

std::vector<Overlay_Place> Store_Engine_Overlays::places() {
  std::vector<Overlay_Place> list;
  for (const Overlay& o : store_.overlays()) list.push_back(place_of(o));
  return list;
}

// A clip missing from the map makes the lookup return false, and its overlays keep their times.
// The empty second callback means that sound stickers get their new times but no sound is placed
// from here.
void Store_Engine_Overlays::follow_clips(const std::map<int, int64_t>& clip_starts) {
  store_.update_times_from_clips(
      [&](int clip_id, int64_t& start) {
        auto found = clip_starts.find(clip_id);
        if (found == clip_starts.end()) return false;
        start = found->second;
        return true;
      },
      {});
}

bool Store_Engine_Overlays::is_effect_in_use(const std::wstring& uuid) {
  return store_.is_in_use(uuid);
}

// An unknown kind and an effect that is not set both give an empty string. The theme stays in its
// own pointer type: Effect has no virtual destructor, so a Theme_Effect must not be deleted
// through an Effect pointer.
std::wstring Store_Engine_Overlays::effect_uuid(const std::wstring& kind) {
  std::unique_ptr<Effect> effect;
  if (kind == L"theme") {
    auto theme = store_.theme();
    return theme ? theme->uuid : std::wstring();
  }
  if (kind == L"border") effect = store_.border();
  if (kind == L"color") effect = store_.color();
  if (kind == L"music") effect = store_.music();
  return effect ? effect->uuid : std::wstring();
}

void Store_Engine_Overlays::set_theme(const std::wstring& uuid, const std::wstring& pre_name,
                                      const std::wstring& post_name, const std::wstring& pre_file,
                                      const std::wstring& post_file) {
  (void)post_name;
  // The opening's name becomes the theme's name. The store drops the old theme even when one of
  // the new files is missing.
  store_.set_theme(pre_name, uuid, utf8(pre_file), utf8(post_file));
}

void Store_Engine_Overlays::disable_once(int id) { store_.disable_overlay(id); }

void Store_Engine_Overlays::rescale() {
  // The view is fetched before the store takes its lock, so the callback does not run under it.
  if (view_) store_.rescale_overlays(view_());
}

void Store_Engine_Overlays::send_effect_report() {
  if (report_) {
    report_(store_);
    return;
  }
  // The namespace is needed: inside the class the bare name finds this method, not the free
  // function.
  multimedia::send_effect_report(store_.effect_usage());
}

void Store_Engine_Overlays::clear() { store_.clear(); }

}  // namespace mev::svc::multimedia
