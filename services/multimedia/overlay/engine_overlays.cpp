#include "services/multimedia/overlay/engine_overlays.h"

#include <boost/property_tree/ptree.hpp>

#include "common/json/json_document.h"
#include "common/json/json_put.h"
#include "common/text/text_convert.h"
#include "services/multimedia/overlay/overlay_store.h"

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

Store_Engine_Overlays::Store_Engine_Overlays(OverlayStore& store,
                                             std::function<Overlay_View()> view,
                                             std::function<void(const OverlayStore&)> report)
    : store_(store), view_(std::move(view)), report_(std::move(report)) {}

int Store_Engine_Overlays::set_global_effect(const std::wstring& name,
                                             const std::wstring& payload) {
  if (name == L"color") return store_.set_color(payload);
  if (name == L"border") return store_.set_border(payload);
  if (name == L"music") return store_.set_music(payload);
  return -1;
}

int Store_Engine_Overlays::add(const std::wstring& payload) { return store_.add_overlay(payload); }

int Store_Engine_Overlays::remove(int id) { return store_.del_overlay(id); }

int Store_Engine_Overlays::change(const std::wstring& payload, const Overlay_Place& place) {
  bo::common::Json_Document doc;
  if (!doc.parse(payload)) return -1;
  Overlay o;
  o.id = bo::common::json_node_get_int(L"id", doc);
  o.effect_type = bo::common::json_node_get_int(L"effect_type", doc);
  if (o.effect_type == 0) o.effect_type = OVERLAY_SUBTITLE;
  o.duration_us = bo::common::json_node_get_int64(L"duration", doc);
  o.text = utf8(doc.get_string(L"text"));
  o.font_color = utf8(doc.get_string(L"font_color"));
  o.font_size = bo::common::json_node_get_double(L"font_size", doc);
  o.width = bo::common::json_node_get_double(L"overlay_w", doc);
  o.height = bo::common::json_node_get_double(L"overlay_h", doc);
  o.x = bo::common::json_node_get_double(L"overlay_x", doc);
  o.y = bo::common::json_node_get_double(L"overlay_y", doc);
  o.from_us = place.position_us;
  o.clip_id = place.clip_id;
  o.clip_offset_us = place.offset_us;
  o.clip_start_us = place.position_us - place.offset_us;
  return store_.set_overlay(o);
}

bool Store_Engine_Overlays::find(int id, Overlay_Place& place) {
  auto o = store_.find_overlay(id);
  if (!o) return false;
  place = place_of(*o);
  return true;
}

std::wstring Store_Engine_Overlays::hit(int64_t time_us, double x, double y) {
  auto o = store_.overlay_at(time_us, x, y);
  if (!o) return {};
  boost::property_tree::wptree tree;
  bo::common::json_put_value(tree, L"effect_type", o->effect_type);
  bo::common::json_put_value(tree, L"id", o->id);
  bo::common::json_put_int64(tree, L"from", o->from_us);
  bo::common::json_put_int64(tree, L"duration", o->duration_us);
  bo::common::json_put_wstring(tree, L"overlay_file", o->second_file.path);
  bo::common::json_put_double(tree, L"overlay_w", o->width);
  bo::common::json_put_double(tree, L"overlay_h", o->height);
  bo::common::json_put_double(tree, L"overlay_x", o->x);
  bo::common::json_put_double(tree, L"overlay_y", o->y);
  if (o->effect_type == OVERLAY_SUBTITLE) {
    bo::common::json_put_wstring(tree, L"text", wide(o->text));
    bo::common::json_put_wstring(tree, L"font_color", wide(o->font_color));
    bo::common::json_put_double(tree, L"font_size", o->font_size);
    bo::common::json_put_wstring(tree, L"font_file", o->font_name);
  }
  return bo::common::json_to_wstring(tree);
}

std::vector<Overlay_Place> Store_Engine_Overlays::places() {
  std::vector<Overlay_Place> list;
  for (const Overlay& o : store_.overlays()) list.push_back(place_of(o));
  return list;
}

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
  store_.set_theme(pre_name, uuid, utf8(pre_file), utf8(post_file));
}

void Store_Engine_Overlays::disable_once(int id) { store_.disable_overlay(id); }

void Store_Engine_Overlays::rescale() {
  if (view_) store_.rescale_overlays(view_());
}

void Store_Engine_Overlays::send_effect_report() {
  if (report_) report_(store_);
}

void Store_Engine_Overlays::clear() { store_.clear(); }

}  // namespace mev::svc::multimedia
