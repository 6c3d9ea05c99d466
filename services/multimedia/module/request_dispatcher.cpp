// Manager::dispatch and the handlers of the request catalogue, in the
// catalogue's order. Each handler reads its payload, asks the engine and
// writes its own reply text; a negative result makes the dispatcher append
// "error" after whatever the handler wrote.

#include <cstring>
#include <filesystem>
#include <shared_mutex>
#include <string_view>
#include <system_error>
#include <vector>

#include <boost/property_tree/ptree.hpp>

#include "common/io/memory_buffer.h"
#include "common/json/json_document.h"
#include "common/json/json_put.h"
#include "common/log/log_manager.h"
#include "common/text/text_convert.h"
#include "services/multimedia/module/engine_backend.h"
#include "services/multimedia/module/manager.h"
#include "services/multimedia/module/pointer_registry.h"
#include "services/multimedia/module/reply_writer.h"

// Turns a named request with a JSON payload into a call on one part of the manager, and the
// outcome into reply text. Manager::dispatch looks the name up in a constant table, holds the
// engine lock shared while the handler runs, then appends the text to the caller's buffer.
// Handlers keep no state between calls: parsed values live in a local Payload, and lists are
// walked with its document's cursor, so select must succeed before an item is read. Callers learn
// of a failure from the text, since dispatch returns 0 either way.
class ITransferLive;

namespace mev::svc::multimedia {

namespace {

using Tree = boost::property_tree::wptree;
using bo::common::Json_Document;

using Handler = int (*)(Manager& manager, const std::wstring& payload, std::wstring& reply);

// set_overlay falls back to this type when the payload gives none, and the text and font fields
// are read and reported for this type alone.
constexpr int SUBTITLE_EFFECT_TYPE = 510;

// Small readers over the parsed document; missing or malformed values read
// as zero values.
struct Payload {
  Json_Document document;
  bool parse(const std::wstring& text) { return document.parse(text); }
  int get_int(const wchar_t* key) const { return bo::common::json_node_get_int(key, document); }
  int64_t get_int64(const wchar_t* key) const {
    return bo::common::json_node_get_int64(key, document);
  }
  double get_double(const wchar_t* key) const {
    return bo::common::json_node_get_double(key, document);
  }
  bool get_bool(const wchar_t* key) const { return bo::common::json_node_get_bool(key, document); }
  std::wstring get_string(const wchar_t* key) const { return document.get_string(key); }
  // Compares the text exactly, so L"true" or a missing key both read as false.
  bool flag_one(const wchar_t* key) const { return get_string(key) == L"1"; }
};

std::wstring write(const Tree& tree) { return bo::common::json_to_wstring(tree); }

// Each reply picks its own subset of fields through keys. A key with no matching line below is
// skipped silently, so a new field needs both a line here and its name in the callers' lists.
Tree clip_item(const Clip_Entry& entry, std::initializer_list<std::wstring_view> keys) {
  Tree item;
  for (std::wstring_view key : keys) {
    const std::wstring k(key);
    if (key == L"id") bo::common::json_put_value(item, k, entry.id);
    if (key == L"file_name") bo::common::json_put_wstring(item, k, entry.file_name);
    if (key == L"sort_id") bo::common::json_put_value(item, k, entry.sort_id);
    if (key == L"fade_id") bo::common::json_put_value(item, k, entry.fade_id);
    if (key == L"duration") bo::common::json_put_int64(item, k, entry.duration_us);
    if (key == L"thumbnail_addr") bo::common::json_put_int64(item, k, entry.thumbnail_addr);
    if (key == L"from") bo::common::json_put_int64(item, k, entry.from_us);
    if (key == L"end") bo::common::json_put_int64(item, k, entry.end_us);
  }
  return item;
}

// select places the document's cursor on the list and next moves it on until the list ends. The
// loop reads before it moves, so it may only start after a successful select. A list that cannot
// be selected gives an empty vector; what that means is left to the caller:
// set_available_transitions refuses it, del_clips passes it on.
std::vector<int> read_ids(Payload& payload, const wchar_t* list, const wchar_t* key) {
  std::vector<int> ids;
  if (!payload.document.select(list)) return ids;
  do {
    ids.push_back(payload.document.item_int(key));
  } while (payload.document.next());
  return ids;
}

int play_start(Manager& manager, const std::wstring& text, std::wstring& reply) {
  Payload payload;
  if (!payload.parse(text)) return -1;
  payload.get_int(L"clip_id");
  const int64_t start = payload.get_int64(L"start_pos");
  const int64_t end = payload.get_int64(L"end_pos");
  const int disable_overlay_id = payload.get_int(L"disable_overlay_id");
  // Only 0 counts as started here; a positive result is refused as well, unlike in the handlers
  // that test for a negative one.
  if (manager.preview().play(start, end, disable_overlay_id) != 0) return -1;
  reply = REPLY_CONFIRM;
  return 0;
}

// Also serves "multimedia.play_pause", so a pause takes the same path as a stop. The payload is
// not looked at.
int play_stop(Manager& manager, const std::wstring&, std::wstring& reply) {
  manager.preview().stop_preview();
  reply = REPLY_CONFIRM;
  return 0;
}

int add_clips(Manager& manager, const std::wstring& text, std::wstring&) {
  // A payload that does not parse gets no worker and so no notification;
  // the reply stays empty either way.
  Json_Document document;
  // This parse is only a check: the document is dropped and start_add_clips receives the raw text.
  if (!document.parse(text)) return 0;
  manager.start_add_clips(text);
  return 0;
}

int del_clips(Manager& manager, const std::wstring& text, std::wstring& reply) {
  Payload payload;
  if (!payload.parse(text)) return -1;
  const bool all = payload.flag_one(L"all");
  // With all set the list is not read, and it is the flag, not the empty vector, that tells the
  // engine every clip is meant.
  const std::vector<int> ids = all ? std::vector<int>() : read_ids(payload, L"clips", L"id");
  std::wstring answer;
  const int result = manager.clips().del_clips(all, ids, answer);
  // The engine's answer is passed on only for named clips. With all set the reply stays empty on
  // success and is just "error" on failure.
  if (!all) reply = answer;
  return result;
}

int sort_clips(Manager& manager, const std::wstring& text, std::wstring& reply) {
  Payload payload;
  if (!payload.parse(text)) return -1;
  std::vector<std::pair<int, int>> sort_ids;
  if (payload.document.select(L"clips")) {
    do {
      const int sort_id = payload.document.item_int(L"sort_id");
      const int id = payload.document.item_int(L"id");
      // The pair is (id, sort_id), the reverse of the reading order above. Both are int, so
      // swapping them would still compile.
      sort_ids.emplace_back(id, sort_id);
    } while (payload.document.next());
  }
  return manager.clips().sort_clips(sort_ids, reply);
}

int split_clip(Manager& manager, const std::wstring& text, std::wstring& reply) {
  Payload payload;
  if (!payload.parse(text)) return -1;
  const int id = payload.get_int(L"id");
  const int64_t pos = payload.get_int64(L"pos");
  std::vector<Clip_Entry> halves;
  if (manager.clips().split_clip(id, pos, halves) < 0) return -1;
  Tree root;
  Tree list;
  for (const Clip_Entry& half : halves) {
    // Boost's JSON convention for property trees makes children with an empty key the elements of
    // an array; a named key here would turn the list into an object.
    list.push_back({L"", clip_item(half, {L"id", L"from", L"end", L"fade_id", L"thumbnail_addr"})});
  }
  root.add_child(L"clips", list);
  reply = write(root);
  return 0;
}

int rotate_clips(Manager& manager, const std::wstring& text, std::wstring& reply) {
  Payload payload;
  if (!payload.parse(text)) return -1;
  std::vector<std::pair<int, int>> steps;
  if (payload.document.select(L"clips")) {
    do {
      const int step = payload.document.item_int(L"rotate");
      const int id = payload.document.item_int(L"id");
      // The pair is (id, step), again with the id first. Without a clips list the vector stays
      // empty and the engine is still asked.
      steps.emplace_back(id, step);
    } while (payload.document.next());
  }
  if (manager.clips().rotate_clips(steps) < 0) return -1;
  reply = REPLY_CONFIRM;
  return 0;
}

int set_images_duration(Manager& manager, const std::wstring& text, std::wstring& reply) {
  Payload payload;
  if (!payload.parse(text)) return -1;
  const int64_t duration = payload.get_int64(L"duration");
  const bool all = payload.flag_one(L"all");
  const std::vector<int> ids = all ? std::vector<int>() : read_ids(payload, L"clips", L"id");
  // A missing duration reads as 0, so it ends here as a success with an empty reply, before any
  // clip is changed.
  if (duration <= 0) return 0;
  return manager.clips().set_images_duration(duration, all, ids, reply);
}

int set_volume(Manager& manager, const std::wstring& text, std::wstring&) {
  Payload payload;
  if (!payload.parse(text)) return -1;
  const auto volume = static_cast<float>(payload.get_double(L"volume"));
  const int audio_type = payload.get_int(L"audio_type");
  // The player's result goes straight to the dispatcher and no text is written, so success gives
  // an empty reply and a negative result gives just "error".
  return manager.preview().set_volume(audio_type, volume);
}

int get_volume(Manager& manager, const std::wstring&, std::wstring& reply) {
  // All three numbers come from this one call, so they belong to the same reading of the player's
  // state.
  const Volumes volumes = manager.preview().volumes();
  Tree root;
  bo::common::json_put_double(root, L"main", volumes.main);
  bo::common::json_put_double(root, L"music", volumes.music);
  bo::common::json_put_double(root, L"voice", volumes.voice);
  reply = write(root);
  return 0;
}

int set_effects(Manager& manager, const std::wstring& text, std::wstring& reply) {
  Payload payload;
  if (!payload.parse(text)) return -1;
  // A payload whose global is not "1" is confirmed without reaching the engine, so "confirm" alone
  // does not prove that an effect was applied.
  if (!payload.flag_one(L"global")) {
    reply = REPLY_CONFIRM;
    return 0;
  }
  // The raw text is handed on; the parse above served to check it and to read the global flag.
  if (manager.effects().set_effects(text) < 0) return -1;
  reply = REPLY_CONFIRM;
  return 0;
}

int set_theme_videos(Manager& manager, const std::wstring& text, std::wstring& reply) {
  Payload payload;
  if (!payload.parse(text)) return -1;
  Theme_Videos theme;
  theme.uuid = payload.get_string(L"uuid");
  theme.prevideo_name = payload.get_string(L"prevideo_name");
  theme.postvideo_name = payload.get_string(L"postvideo_name");
  theme.prevideo = payload.get_string(L"prevideo");
  theme.postvideo = payload.get_string(L"postvideo");
  std::vector<Clip_Entry> clips;
  std::vector<int64_t> overlays_from;
  const int result = manager.clips().set_theme_videos(theme, clips, overlays_from);
  // Returning before the reply is built keeps a failure's text to "error" alone, with no
  // half-filled clip list in front of it.
  if (result < 0) return result;

  Tree root;
  Tree list;
  for (const Clip_Entry& clip : clips) {
    list.push_back(
        {L"", clip_item(clip, {L"id", L"file_name", L"sort_id", L"duration", L"thumbnail_addr"})});
  }
  // A tree without children has no array form in Boost's JSON writer, so one empty item keeps
  // clips a list. A reader therefore meets an item with no fields when there are no clips.
  if (list.empty()) list.push_back({L"", Tree()});
  root.add_child(L"clips", list);
  // The overlays_from key is written only when there are entries, so its absence means that there
  // are none to report.
  if (!overlays_from.empty()) {
    Tree from_list;
    for (int64_t from : overlays_from) {
      Tree item;
      bo::common::json_put_int64(item, L"from", from);
      from_list.push_back({L"", item});
    }
    root.add_child(L"overlays_from", from_list);
  }
  reply = write(root);
  // A positive result passes through unchanged; the dispatcher looks only at the sign.
  return result;
}

int add_overlay(Manager& manager, const std::wstring& text, std::wstring& reply) {
  Payload payload;
  if (!payload.parse(text)) return -1;
  const int id = manager.effects().add_overlay(text);
  if (id < 0) return -1;
  // The reply is the bare number, not JSON: id 7 gives L"7". Id 0 is valid, as only negative ids
  // are refused above.
  reply = std::to_wstring(id);
  return 0;
}

int del_overlay(Manager& manager, const std::wstring& text, std::wstring& reply) {
  Payload payload;
  if (!payload.parse(text)) return -1;
  const int result = manager.effects().del_overlay(payload.get_int(L"id"));
  // Read after the deletion, so the text shows the overlays that are left. It is written whatever
  // the result, so on failure the caller gets this text with "error" directly behind it.
  reply = manager.effects().overlays_from_text();
  return result;
}

int set_overlay(Manager& manager, const std::wstring& text, std::wstring& reply) {
  Payload payload;
  if (!payload.parse(text)) return -1;
  Overlay_Change change;
  change.id = payload.get_int(L"id");
  change.effect_type = payload.get_int(L"effect_type");
  // A missing effect_type reads as 0 and becomes 510 here. This must come before the test below,
  // or such a request would lose its text and font fields.
  if (change.effect_type == 0) change.effect_type = SUBTITLE_EFFECT_TYPE;
  change.duration_us = payload.get_int64(L"duration");
  // For other types these three members keep the values a new Overlay_Change has, even if the
  // payload carries the keys.
  if (change.effect_type == SUBTITLE_EFFECT_TYPE) {
    change.text = payload.get_string(L"text");
    change.font_color = payload.get_string(L"font_color");
    change.font_size = payload.get_double(L"font_size");
  }
  change.from_us = payload.get_int64(L"from");
  change.overlay_w = payload.get_double(L"overlay_w");
  change.overlay_h = payload.get_double(L"overlay_h");
  change.overlay_x = payload.get_double(L"overlay_x");
  change.overlay_y = payload.get_double(L"overlay_y");
  const int result = manager.effects().set_overlay(change);
  // As in del_overlay, the text is taken after the change and is sent on failure too.
  reply = manager.effects().overlays_from_text();
  return result;
}

int get_overlay_by_mouse(Manager& manager, const std::wstring& text, std::wstring& reply) {
  Payload payload;
  if (!payload.parse(text)) return -1;
  const int64_t time_pos = payload.get_int64(L"time_pos");
  const double x = payload.get_double(L"x");
  const double y = payload.get_double(L"y");
  Overlay_Hit hit;
  // No overlay under the point is not an error: the result is 0 and the reply stays empty, so the
  // caller must check for empty text before parsing it.
  if (!manager.effects().overlay_at(time_pos, x, y, hit)) return 0;
  Tree root;
  bo::common::json_put_value(root, L"effect_type", hit.effect_type);
  bo::common::json_put_value(root, L"id", hit.id);
  bo::common::json_put_int64(root, L"from", hit.from_us);
  bo::common::json_put_int64(root, L"duration", hit.duration_us);
  bo::common::json_put_wstring(root, L"overlay_file", hit.overlay_file);
  bo::common::json_put_double(root, L"overlay_w", hit.overlay_w);
  bo::common::json_put_double(root, L"overlay_h", hit.overlay_h);
  bo::common::json_put_double(root, L"overlay_x", hit.overlay_x);
  bo::common::json_put_double(root, L"overlay_y", hit.overlay_y);
  // The text and font keys are present only for type 510, so a reader has to look at effect_type
  // first.
  if (hit.effect_type == SUBTITLE_EFFECT_TYPE) {
    bo::common::json_put_wstring(root, L"text", hit.text);
    bo::common::json_put_wstring(root, L"font_color", hit.font_color);
    bo::common::json_put_double(root, L"font_size", hit.font_size);
    bo::common::json_put_wstring(root, L"font_file", hit.font_file);
  }
  reply = write(root);
  return 0;
}

int get_overlays_from(Manager& manager, const std::wstring&, std::wstring& reply) {
  reply = manager.effects().overlays_from_text();
  return 0;
}

int set_clip_trim(Manager& manager, const std::wstring& text, std::wstring& reply) {
  Payload payload;
  if (!payload.parse(text)) return -1;
  const int id = payload.get_int(L"id");
  const int64_t trim_in = payload.get_int64(L"trim_in");
  const int64_t trim_out = payload.get_int64(L"trim_out");
  // The trim comes before the overlay text is read, so the reply reflects the overlays as they
  // stand after it. The reply describes overlays, not the clip, and is filled on failure as well.
  const int result = manager.clips().set_clip_trim(id, trim_in, trim_out);
  reply = manager.effects().overlays_from_text();
  return result;
}

// The folder and the file name as one path.
std::string join_output_path(const std::wstring& folder, const std::wstring& name) {
  std::wstring path = folder;
  // L"/out" and L"/out/" both give "/out/a.mp4" for the name L"a.mp4". An empty folder gets no
  // slash, since that would turn the relative "a.mp4" into "/a.mp4" in the root directory.
  if (!path.empty() && path.back() != L'/') path += L'/';
  path += name;
  return bo::common::to_utf8_string(path);
}

int encode_start(Manager& manager, const std::wstring& text, std::wstring& reply) {
  Payload payload;
  if (!payload.parse(text)) return -1;
  const int64_t start = payload.get_int64(L"start_pos");
  const int64_t end = payload.get_int64(L"end_pos");
  const std::wstring name = payload.get_string(L"des_file_name");
  const std::wstring folder = payload.get_string(L"des_file_path");
  // The preview is stopped before the encoder is asked, and this handler does not restart it if
  // encode then refuses.
  manager.preview().stop_preview();
  if (manager.output().encode(start, end, join_output_path(folder, name)) != 0) return -1;
  reply = REPLY_CONFIRM;
  const int mode = manager.control().mode();
  // The report is sent only once encode has returned 0, and only in modes 1 and 2. Its outcome
  // does not alter the reply.
  if (mode == 1 || mode == 2) manager.output().send_effect_report();
  return 0;
}

// Confirms whether or not an encode was running, since nothing comes back from stop_encode here.
int encode_stop(Manager& manager, const std::wstring&, std::wstring& reply) {
  manager.output().stop_encode();
  reply = REPLY_CONFIRM;
  return 0;
}

// Any negative result is reduced to -1 and anything else to 0. No text is written, so success is
// an empty reply.
int clear(Manager& manager, const std::wstring&, std::wstring&) {
  return manager.clear_project() < 0 ? -1 : 0;
}

int start_voice_record(Manager& manager, const std::wstring&, std::wstring& reply) {
  Tree root;
  // The recorder's code travels inside the JSON while the handler itself returns 0. A start that
  // fails is thus seen in error_code, not by an "error" at the end of the reply.
  bo::common::json_put_value(root, L"error_code", manager.output().start_voice_record());
  reply = write(root);
  return 0;
}

// The value returned for the recording goes out as id without being checked, so the reader of the
// reply has to judge it. Only a payload that does not parse gives "error".
int stop_voice_record(Manager& manager, const std::wstring& text, std::wstring& reply) {
  Payload payload;
  if (!payload.parse(text)) return -1;
  Tree root;
  bo::common::json_put_value(root, L"id",
                             manager.output().stop_voice_record(payload.get_int64(L"from")));
  reply = write(root);
  return 0;
}

// A missing id reads as 0 and is passed on as id 0. Success leaves the reply empty.
int delete_voice(Manager& manager, const std::wstring& text, std::wstring&) {
  Payload payload;
  if (!payload.parse(text)) return -1;
  return manager.output().delete_voice(payload.get_int(L"id")) < 0 ? -1 : 0;
}

// Needs no engine, because it works on the process-wide Pointer_Registry alone; pointers can still
// be given back after the engine has stopped. A payload without a pointers list succeeds and does
// nothing.
int release_pointer(Manager&, const std::wstring& text, std::wstring&) {
  Payload payload;
  if (!payload.parse(text)) return -1;
  if (!payload.document.select(L"pointers")) return 0;
  do {
    const std::wstring type = payload.document.item_string(L"ptr_type");
    const int64_t address = payload.document.item_int64(L"ptr_addr");
    // The answer is not used: a pointer that is refused does not stop the loop, so the rest of the
    // list is still taken back and the request succeeds.
    if (address != 0) Pointer_Registry::instance().take_back(type, address);
  } while (payload.document.next());
  return 0;
}

int get_video_thumbnail(Manager&, const std::wstring&, std::wstring&) { return 0; }

int set_mode(Manager& manager, const std::wstring& text, std::wstring&) {
  Payload payload;
  if (!payload.parse(text)) return -1;
  // A missing mode reads as 0 and is passed on as mode 0; whether that is accepted is decided by
  // set_mode, whose result is returned as is.
  return manager.control().set_mode(payload.get_int(L"mode"));
}

int set_livewindow(Manager& manager, const std::wstring& text, std::wstring&) {
  Payload payload;
  if (!payload.parse(text)) return -1;
  const int64_t address = payload.get_int64(L"ptr_addr");
  // ITransferLive is only declared here, so the cast adjusts nothing: the number must be the
  // address of the ITransferLive part itself, not of a derived object whose base lies at another
  // offset. A missing ptr_addr becomes a null pointer.
  manager.live_window().set_target(
      reinterpret_cast<ITransferLive*>(static_cast<std::intptr_t>(address)));
  return 0;
}

int set_play_win_size(Manager& manager, const std::wstring& text, std::wstring&) {
  Payload payload;
  if (!payload.parse(text)) return -1;
  const int width = payload.get_int(L"win_w");
  const int height = payload.get_int(L"win_h");
  // The sizes are not checked here; missing ones arrive as 0 and the player's result decides.
  return manager.preview().set_play_win_size(width, height);
}

int check_effect_in_use(Manager& manager, const std::wstring& text, std::wstring& reply) {
  Payload payload;
  if (!payload.parse(text)) return -1;
  Tree root;
  // The answer is the number 1 or 0. An effect that is not in use is a normal answer, so the
  // handler returns 0 for both.
  bo::common::json_put_value(
      root, L"ret", manager.effects().is_effect_in_use(payload.get_string(L"uuid")) ? 1 : 0);
  reply = write(root);
  return 0;
}

int get_media_info(Manager& manager, const std::wstring& text, std::wstring& reply) {
  Payload payload;
  if (!payload.parse(text)) return -1;
  const std::string file = bo::common::to_utf8_string(payload.get_string(L"file_name"));
  std::error_code error;
  // The error_code overload keeps exists from throwing: a path that cannot be examined reads as
  // absent and gives "error", just like an empty name.
  if (file.empty() || !std::filesystem::exists(file, error)) return -1;
  Tree root;
  bo::common::json_put_int64(root, L"file_duration", manager.output().media_duration(file));
  reply = write(root);
  return 0;
}

int set_resolution_info(Manager& manager, const std::wstring& text, std::wstring& reply) {
  Payload payload;
  if (!payload.parse(text)) return -1;
  Resolution_Settings settings;
  settings.width = payload.get_int(L"width");
  settings.height = payload.get_int(L"height");
  // A missing width or height reads as 0 and is refused here, before the player is asked to change
  // anything.
  if (settings.width == 0 || settings.height == 0) return -1;
  // The payload's key really is spelled crap_x, and the lookup depends on that spelling.
  // get_jumped_effect_data uses other names for its crop values, x and y.
  settings.crop_x = payload.get_int(L"crap_x");
  settings.crop_y = payload.get_int(L"crap_y");
  settings.ratio_mode = payload.get_int(L"ratio_mode");
  settings.crop = payload.get_bool(L"bCrop");
  settings.finished = payload.get_bool(L"bFinished");
  settings.opportunity = payload.get_int(L"opportunity");
  if (manager.preview().set_resolution_info(settings) < 0) return -1;
  reply = REPLY_CONFIRM;
  return 0;
}

int set_image_fade(Manager& manager, const std::wstring& text, std::wstring& reply) {
  Payload payload;
  if (!payload.parse(text)) return -1;
  const int fade_id = payload.get_int(L"fade_id");
  const int clip_id = payload.get_int(L"clip_id");
  // The clip id goes first and the fade id second, the reverse of the reading order. Both are int,
  // so the compiler would not notice a swap.
  if (manager.clips().set_image_fade(clip_id, fade_id) < 0) return -1;
  reply = REPLY_CONFIRM;
  return 0;
}

int adjust_overlay_play_size(Manager& manager, const std::wstring& text, std::wstring& reply) {
  Payload payload;
  if (!payload.parse(text)) return -1;
  double overlay_w = payload.get_double(L"overlay_w");
  double font_size = payload.get_double(L"font_size");
  // The reply is built from these same two locals after the call. They are not const, unlike the
  // values read in other handlers, so that the call can adjust them in place.
  manager.preview().adjust_overlay_play_size(overlay_w, font_size);
  Tree root;
  bo::common::json_put_double(root, L"overlay_w", overlay_w);
  bo::common::json_put_double(root, L"font_size", font_size);
  reply = write(root);
  return 0;
}

int set_available_transitions(Manager& manager, const std::wstring& text, std::wstring&) {
  Payload payload;
  if (!payload.parse(text)) return -1;
  const std::vector<int> fade_ids = read_ids(payload, L"fade_list", L"fade_id");
  // A missing list and an empty one look the same here and both are refused, so this request
  // cannot be used to clear the available transitions.
  if (fade_ids.empty()) return -1;
  return manager.clips().set_available_transitions(fade_ids);
}

// Like check_effect_in_use, this treats "not in use" as a normal answer: the result is 0 and the
// reader looks at is_use.
int is_transition_in_use(Manager& manager, const std::wstring& text, std::wstring& reply) {
  Payload payload;
  if (!payload.parse(text)) return -1;
  Tree root;
  bo::common::json_put_value_4(root, L"is_use",
                               manager.clips().is_transition_in_use(payload.get_int(L"fade_id")));
  reply = write(root);
  return 0;
}

int jump_to_other_mode(Manager& manager, const std::wstring& text, std::wstring& reply) {
  Payload payload;
  if (!payload.parse(text)) return -1;
  const int src_mode = payload.get_int(L"src_mode");
  const int dst_mode = payload.get_int(L"dst_mode");
  // Stays -1 when neither mode is 2, so such a jump fails without reaching the engine.
  int result = -1;
  // The source is tested first: 2 to 1 calls leave_enhance_mode(1), 1 to 2 calls
  // enter_enhance_mode, and 2 to 2 takes the leaving path with 2 as its target.
  if (src_mode == 2) {
    result = manager.control().leave_enhance_mode(dst_mode);
  } else if (dst_mode == 2) {
    result = manager.control().enter_enhance_mode();
  }
  if (result < 0) return -1;
  reply = REPLY_CONFIRM;
  return 0;
}

int get_jumped_clip_data(Manager& manager, const std::wstring& text, std::wstring& reply) {
  Payload payload;
  if (!payload.parse(text)) return -1;
  std::vector<Clip_Entry> clips;
  if (manager.clips().jumped_clip_data(payload.get_int(L"mode"), clips) < 0) return -1;
  Tree root;
  bo::common::json_put_value(root, L"state", 1);
  Tree list;
  for (const Clip_Entry& clip : clips) {
    list.push_back({L"", clip_item(clip, {L"id", L"file_name", L"sort_id", L"fade_id", L"duration",
                                          L"thumbnail_addr"})});
  }
  root.add_child(L"clips", list);
  // The clips go out as a notification, not in the reply, which is only "confirm". Both
  // notifications are sent before the handler returns, so they precede the confirmation.
  manager.notify_add_clip_state(write(root));
  const std::wstring resolution = manager.preview().resolution_info_text();
  // With no resolution text the second notification is left out, so a receiver cannot count on
  // getting both.
  if (!resolution.empty()) manager.notify_resolution_info(resolution);
  reply = REPLY_CONFIRM;
  return 0;
}

int get_jumped_effect_data(Manager& manager, const std::wstring& text, std::wstring& reply) {
  Payload payload;
  if (!payload.parse(text)) return -1;
  const int mode = payload.get_int(L"mode");
  const Effect_Data data = manager.effects().jumped_effect_data(mode);
  Tree root;
  bo::common::json_put_value(root, L"mode", mode);
  Tree list;
  // Captures list by reference, so each call appends to the list that is put in the reply further
  // down; the order of calls is the order of entries.
  auto add_effect = [&list](const wchar_t* name, const std::wstring& uuid) {
    Tree item;
    bo::common::json_put_wstring(item, L"effect_name", name);
    bo::common::json_put_wstring(item, L"uuid", uuid);
    list.push_back({L"", item});
  };
  // Modes 1 and 2 give five entries: theme, border, color, music and size. Another mode, such as
  // 3, gives only music and size.
  if (mode == 1 || mode == 2) {
    add_effect(L"theme", data.theme_uuid);
    add_effect(L"border", data.border_uuid);
    add_effect(L"color", data.color_uuid);
  }
  add_effect(L"music", data.music_uuid);
  // This entry shares the list with the effects but carries numbers in place of a uuid, so a
  // reader has to tell it apart by effect_name.
  Tree size;
  bo::common::json_put_wstring(size, L"effect_name", L"size");
  bo::common::json_put_value(size, L"width", data.size.width);
  bo::common::json_put_value(size, L"height", data.size.height);
  bo::common::json_put_value(size, L"x", data.size.crop_x);
  bo::common::json_put_value(size, L"y", data.size.crop_y);
  bo::common::json_put_value(size, L"ratio_mode", data.size.ratio_mode);
  bo::common::json_put_value_4(size, L"bCrop", data.size.crop);
  bo::common::json_put_value_4(size, L"bFinished", data.size.finished);
  bo::common::json_put_value(size, L"opportunity", data.size.opportunity);
  list.push_back({L"", size});
  root.add_child(L"effect_info", list);
  reply = write(root);
  return 0;
}

int revoke_split(Manager& manager, const std::wstring&, std::wstring& reply) {
  std::vector<Clip_Entry> restored;
  const int result = manager.clips().revoke_split(restored);
  Tree root;
  Tree list;
  for (const Clip_Entry& clip : restored) {
    list.push_back({L"", clip_item(clip, {L"id", L"file_name", L"sort_id", L"fade_id", L"duration",
                                          L"thumbnail_addr"})});
  }
  root.add_child(L"clips", list);
  // Written before the result is looked at, so a negative result sends this JSON with "error"
  // directly behind it.
  reply = write(root);
  return result;
}

// One row of the table that dispatch searches. The handler is a plain function pointer, which lets
// the whole table be constexpr.
struct Request {
  const char* name;
  Handler handler;
  // Rows are guarded by default; one that passes false has its handler run even when the engine is
  // not complete, so that handler must not rely on the engine's parts being there.
  bool needs_engine = true;
};

// The request catalogue, in dispatch order.
constexpr Request CATALOGUE[] = {
    {"multimedia.play_start", play_start},
    {"multimedia.play_stop", play_stop},
    {"multimedia.play_pause", play_stop},
    {"multimedia.add_clips", add_clips, false},  // the worker looks for the engine
    {"multimedia.del_clips", del_clips},
    {"multimedia.sort_clips", sort_clips},
    {"multimedia.split_clip", split_clip},
    {"multimedia.rotate_clips", rotate_clips},
    {"multimedia.set_images_duration", set_images_duration},
    {"multimedia.set_volume", set_volume},
    {"multimedia.get_volume", get_volume},
    {"multimedia.set_effects", set_effects},
    {"multimedia.set_theme_videos", set_theme_videos},
    {"multimedia.add_overlay", add_overlay},
    {"multimedia.del_overlay", del_overlay},
    {"multimedia.set_overlay", set_overlay},
    {"multimedia.get_overlay_by_mouse", get_overlay_by_mouse},
    {"multimedia.get_overlays_from", get_overlays_from},
    {"multimedia.set_clip_trim", set_clip_trim},
    {"multimedia.encode_start", encode_start},
    {"multimedia.encode_stop", encode_stop},
    {"multimedia.clear", clear},
    {"multimedia.start_voice_record", start_voice_record},
    {"multimedia.stop_voice_record", stop_voice_record},
    {"multimedia.delete_voice", delete_voice},
    {"multimedia.release_pointer", release_pointer, false},
    {"multimedia.get_video_thumbnail", get_video_thumbnail, false},
    {"multimedia.set_mode", set_mode},
    {"multimedia.set_livewindow", set_livewindow, false},
    {"multimedia.set_play_win_size", set_play_win_size},
    {"multimedia.check_effect_in_use", check_effect_in_use},
    {"multimedia.get_media_info", get_media_info},
    {"multimedia.set_resolution_info", set_resolution_info},
    {"multimedia.set_image_fade", set_image_fade},
    {"multimedia.adjust_overlay_play_size", adjust_overlay_play_size},
    {"multimedia.set_available_transitions", set_available_transitions},
    {"multimedia.is_transition_in_use", is_transition_in_use},
    {"multimedia.jump_to_other_mode", jump_to_other_mode},
    {"multimedia.get_jumped_clip_data", get_jumped_clip_data},
    {"multimedia.get_jumped_effect_data", get_jumped_effect_data},
    {"multimedia.revoke_split", revoke_split},
};

// Compares whole names, case included, and the first match wins. The returned pointer refers to
// the constant table, so it stays valid; nullptr means the name is not in it.
const Request* find_request(const std::string& name) {
  for (const Request& request : CATALOGUE) {
    if (name == request.name) return &request;
  }
  return nullptr;
}

}  // namespace

int Manager::dispatch(const std::string& name, const std::wstring& payload, Memory_Buffer* reply) {
  std::wstring text;
  // Starts as a failure, so each path that runs no handler ends with "error" in the reply.
  int result = -1;
  // rfind with position 0 matches only at the start of the name. A name without the prefix gets
  // "error" without taking the lock or logging.
  if (name.rfind("multimedia", 0) == 0) {
    // Held until the handler has returned. Requests can run side by side, while code that wants
    // this lock exclusively waits for them to finish. A handler must not lock engine_lock_ again,
    // as a std::shared_mutex may not be taken twice by one thread.
    std::shared_lock<std::shared_mutex> engine(engine_lock_);
    const Request* request = find_request(name);
    // Tested under the lock, so code that changes the engine while holding the lock exclusively
    // cannot do so between this test and the handler's use of it.
    if (request != nullptr && request->needs_engine && !engine_.complete()) {
      // Before "internal.init" or after "internal.stop" there is no engine.
      bo_log(bo::common::LM_INFO, "Manager::dispatch: %s while the engine is not running\n",
             name.c_str());
    } else if (request != nullptr) {
      try {
        // text is filled in place, so whatever the handler wrote before it failed or threw is
        // still sent, ahead of "error".
        result = request->handler(*this, payload, text);
      } catch (const std::exception& error) {
        bo_log(bo::common::LM_ERROR, "Manager::dispatch: %s failed: %s\n", name.c_str(),
               error.what());
        result = -1;
      }
    } else {
      bo_log(bo::common::LM_INFO, "Manager::dispatch: unknown request %s\n", name.c_str());
    }
  }
  // Appended, not assigned: a failed set_clip_trim sends its overlay text followed by "error",
  // while a handler that wrote nothing sends "error" alone. A reader should therefore look at the
  // end of the text.
  if (result < 0) text += REPLY_ERROR;
  // Done after the engine lock is released. A null reply is ignored by append_reply, so a caller
  // that wants no answer may pass one.
  append_reply(reply, text);
  return 0;
}

}  // namespace mev::svc::multimedia
