/*
 * Plays the multimedia engine for tests without decoding any media: requests enter through handle,
 * which notes them, and dispatch picks the behaviour by verb and returns the answer text. Clips,
 * voices, volumes and the encode flag are plain state, so a later request sees what an earlier one
 * did. Notices leave through notify, either during a request or when a test calls a method such as
 * finish_encode. One recursive lock guards the state, and clip notices are sent after letting go
 * of it. Preview pictures are real heap records, tracked until a request releases them or the
 * object is destroyed.
 */
#include "tests/support/fake_multimedia.h"

#include <algorithm>
#include <utility>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <filesystem>

#include "common/io/memory_buffer.h"
#include "common/json/json_document.h"
#include "common/json/json_writer.h"
#include "common/media/thumbnail_record.h"
#include "common/text/text_convert.h"
#include "tests/support/plugin_harness.h"

namespace aro::test {
namespace {

using bo::common::Json_Document;

// A JSON object whose values are texts, as the engine writes them.
class Object {
 public:
  Object& put(const std::wstring& key, const std::wstring& value) {
    key_(key);
    text_ += L'"';
    bo::common::append_json_escaped(text_, value);
    text_ += L'"';
    return *this;
  }
  // Numbers are quoted as well: put(L"id", 5) writes "id":"5".
  Object& put(const std::wstring& key, int64_t value) { return put(key, std::to_wstring(value)); }
  Object& put(const std::wstring& key, const std::string& value) {
    return put(key, bo::common::to_wide(value));
  }
  // For a value that is JSON already, such as an array; it is neither quoted nor escaped.
  Object& raw(const std::wstring& key, const std::wstring& json) {
    key_(key);
    text_ += json;
    return *this;
  }
  // The closing brace goes on a copy, so more members can be put after a call.
  std::wstring str() const { return text_ + L"}"; }

 private:
  void key_(const std::wstring& key) {
    // The text starts as a lone brace, so a length above 1 means a member is already there and a
    // comma is due.
    if (text_.size() > 1) text_ += L',';
    text_ += L'"';
    bo::common::append_json_escaped(text_, key);
    text_ += L"\":";
  }
  std::wstring text_ = L"{";
};

// The items must be finished JSON, since they are joined as they stand.
std::wstring array(const std::vector<std::wstring>& items) {
  std::wstring text = L"[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) text += L',';
    text += items[i];
  }
  return text + L"]";
}

// Addresses travel through the JSON as decimal numbers; release_pointer turns them back into
// pointers.
int64_t address(const void* p) { return static_cast<int64_t>(reinterpret_cast<std::intptr_t>(p)); }

bool is_picture(const std::string& file) {
  std::string ext = std::filesystem::path(file).extension().string();
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes of UTF-8 names can be.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".bmp" || ext == ".png" || ext == ".jpg" || ext == ".jpeg";
}

bool iequals(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  return true;
}

const std::wstring ERROR_TEXT = L"error";
const std::wstring CONFIRM = L"confirm";

}  // namespace

Fake_Multimedia::Fake_Multimedia() = default;

// Frees the pictures nobody released; released ones have already left the set, so none is freed
// twice.
Fake_Multimedia::~Fake_Multimedia() {
  for (Thumbnail_Record* t : thumbnails_) {
    delete[] t->pixels;
    delete t;
  }
}

void Fake_Multimedia::set_notify(Notify notify) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  notify_ = std::move(notify);
}

void Fake_Multimedia::attach(Plugin_Harness& harness) {
  harness.answer("service-find.mev-json", [this](const Recorded_Message& m) {
    if (m.target.rfind("multimedia.", 0) != 0) return -1;
    return handle(m.target, m.payload, reinterpret_cast<Memory_Buffer*>(m.p2));
  });
  // The notify function keeps this bare pointer, so the harness must outlive the last notice or be
  // replaced through set_notify first.
  Plugin_Harness* h = &harness;
  set_notify([h](const std::string& target, const std::wstring& payload) {
    // Receives whatever the module answers to the notice and is then dropped.
    Memory_Buffer reply(nullptr, 1024, 1);
    h->send("internal.json", 0, reinterpret_cast<std::intptr_t>(&reply),
            reinterpret_cast<std::intptr_t>(target.c_str()),
            reinterpret_cast<std::intptr_t>(payload.c_str()));
  });
}

void Fake_Multimedia::notify(const std::string& target, const std::wstring& payload) {
  Notify n;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Copied under the lock and called after it, so set_notify may replace the function while a
    // notice is being delivered.
    n = notify_;
  }
  if (n) n(target, payload);
}

// Returns 0 for failures and silent verbs too: a caller tells an error by the text "error" and
// silence by a reply buffer to which nothing was added.
int Fake_Multimedia::handle(const std::string& name, const std::wstring& payload,
                            Memory_Buffer* reply) {
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // The thread id is kept so that a test can check which thread a request came from.
    requests_.push_back({name, payload, std::this_thread::get_id()});
  }
  bool answered = true;
  // The prefix with its dot is 11 characters long, so "multimedia.clear" gives "clear". Without
  // the dot the verb is empty and matches none of the built-in ones.
  const std::string verb = name.rfind("multimedia.", 0) == 0 ? name.substr(11) : std::string();
  std::wstring answer =
      name.rfind("multimedia", 0) == 0 ? dispatch(verb, payload, &answered) : ERROR_TEXT;
  if (answered && reply && !answer.empty()) {
    // The terminating NUL is part of the reply and of its byte count: "error" takes six wide
    // characters.
    answer.push_back(L'\0');
    reply->append(answer.data(), static_cast<uint32_t>(answer.size() * sizeof(wchar_t)));
  }
  return 0;
}

// The caller must hold the lock. The record stays owned by the set, whoever is given its address,
// until release_pointer or the destructor frees it.
Thumbnail_Record* Fake_Multimedia::new_thumbnail() {
  auto* t = new Thumbnail_Record;
  t->width = Thumbnail_Record::WIDTH;
  t->height = Thumbnail_Record::HEIGHT;
  t->bytes_per_line = t->width * 4;
  // Four bytes a pixel; the trailing parentheses set them all to zero.
  t->pixels = new uint8_t[static_cast<std::size_t>(t->bytes_per_line) * t->height]();
  thumbnails_.insert(t);
  return t;
}

// Decides in a fixed order: a refusal wins over a set duration, and a set duration wins over the
// disk, so a file with one need not exist. The duration is left alone when the answer is false.
bool Fake_Multimedia::opens(const std::string& file, int64_t* duration_us) const {
  if (refusals_.count(file) != 0) return false;
  auto it = durations_.find(file);
  if (it != durations_.end()) {
    *duration_us = it->second;
    return true;
  }
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return false;
  *duration_us = is_picture(file) ? PICTURE_US : VIDEO_US;
  return true;
}

void Fake_Multimedia::sort_locked() {
  // Stable, so clips with equal sort ids keep the order in which they were added.
  std::stable_sort(clips_.begin(), clips_.end(),
                   [](const Clip& a, const Clip& b) { return a.sort_id < b.sort_id; });
}

// Lays the clips end to end in list order, which is why callers sort first. Durations of 2000000
// and 3000000 give 0 to 2000000 and 2000000 to 5000000.
std::wstring Fake_Multimedia::clips_time_info_locked() const {
  std::vector<std::wstring> items;
  int64_t from = 0;
  for (const Clip& c : clips_) {
    items.push_back(
        Object().put(L"id", c.id).put(L"from", from).put(L"end", from + c.duration_us).str());
    from += c.duration_us;
  }
  return Object().raw(L"clips_time_info", array(items)).str();
}

std::wstring Fake_Multimedia::dispatch(const std::string& verb, const std::wstring& payload,
                                       bool* answered) {
  // A unique_lock rather than a guard, because some verbs must let go of it before they notify.
  std::unique_lock<std::recursive_mutex> guard(lock_);
  Json_Document doc;
  const bool parsed = doc.parse(payload);
  // Describes one clip for the add_clip_state notice. It reads the damage and refusal tables, so
  // it has to run under the lock.
  auto clip_element = [this](const Clip& c, bool opened) {
    Object o;
    // A clip that did not open is still listed, with id -1, so the receiver can match it by file
    // name and sort id.
    o.put(L"id", opened ? c.id : -1).put(L"file_name", c.file_name).put(L"sort_id", c.sort_id);
    o.put(L"fade_id", c.fade_id);
    if (opened) {
      o.put(L"duration", c.duration_us).put(L"thumbnail_addr", address(c.thumbnail));
      const auto damaged = damaged_.find(c.file_name);
      o.put(L"damaged", damaged != damaged_.end() ? 1 : 0);
      if (damaged != damaged_.end()) {
        o.put(L"listed_duration", damaged->second.listed_us);
        // The short part is mentioned only when one was set; zero stands for none.
        if (damaged->second.short_part != 0)
          o.put(L"short_part", damaged->second.short_part)
              .put(L"short_duration", damaged->second.short_us);
      }
    } else {
      const auto refusal = refusals_.find(c.file_name);
      // A file that failed without a set refusal, for instance because it is missing, gets reason
      // 1.
      o.put(L"refusal", refusal != refusals_.end() ? refusal->second : 1);
    }
    return o.str();
  };

  // A fixed answer replaces the whole verb, state changes included: with one for "set_mode" the
  // mode stays as it was.
  if (auto fixed = answers_.find(verb); fixed != answers_.end()) return fixed->second;
  if (verb == "set_mode") {
    mode_ = bo::common::json_node_get_int(L"mode", doc);
    return CONFIRM;
  }
  if (verb == "add_clips") {
    *answered = false;
    // Collected before the loop below, which gives up the lock between clips. An unreadable
    // payload leaves the list empty and ends in a notice with no clips.
    std::vector<std::pair<std::string, int>> wanted;
    if (parsed && doc.select(L"clips")) {
      do {
        wanted.emplace_back(bo::common::to_utf8_string(doc.item_string(L"file_name")),
                            doc.item_int(L"sort_id"));
      } while (doc.next());
    }
    // Mode 2 takes a single clip per request; the rest are dropped without mention.
    if (mode_ == 2 && wanted.size() > 1) wanted.resize(1);
    std::vector<std::wstring> elements;
    const int n = static_cast<int>(wanted.size());
    for (int k = 1; k <= n; ++k) {
      Clip c;
      c.file_name = wanted[k - 1].first;
      c.sort_id = wanted[k - 1].second;
      const bool opened = opens(c.file_name, &c.duration_us);
      if (opened) {
        c.id = next_id_++;
        // New clips all get the first transition of the list, or -1 when the list is empty or the
        // mode is 2.
        c.fade_id = (!transitions_.empty() && mode_ != 2) ? transitions_.front() : -1;
        c.thumbnail = new_thumbnail();
        clips_.push_back(c);
      }
      // Elements follow the order of the request, not the sorted order, and include the files that
      // did not open.
      elements.push_back(clip_element(c, opened));
      // Released so the receiver can send requests, even from another thread, while it handles the
      // notice. The clip list may therefore change between two rounds.
      guard.unlock();
      // Progress stops at 95 until everything is sorted: three clips report 31, 63 and 95, and 100
      // follows after the loop.
      notify("gui.operationcontainer.add_clip_state",
             Object().put(L"state", 0).put(L"progress", 95 * k / n).str());
      guard.lock();
    }
    sort_locked();
    guard.unlock();
    notify("gui.operationcontainer.add_clip_state",
           Object().put(L"state", 0).put(L"progress", 100).str());
    // The clips themselves come last, with state 1; the request's own reply stays empty.
    notify("gui.operationcontainer.add_clip_state",
           Object().put(L"state", 1).raw(L"clips", array(elements)).str());
    return std::wstring();
  }
  // These four verbs share one walk over the listed ids. Ids that match no clip are skipped
  // without an error.
  if (verb == "set_images_duration" || verb == "sort_clips" || verb == "del_clips" ||
      verb == "rotate_clips") {
    if (!parsed) return ERROR_TEXT;
    const int64_t duration = bo::common::json_node_get_int64(L"duration", doc);
    const bool all = bo::common::json_node_get_int(L"all", doc) == 1;
    if (doc.select(L"clips")) {
      do {
        const int id = doc.item_int(L"id");
        auto it =
            std::find_if(clips_.begin(), clips_.end(), [id](const Clip& c) { return c.id == id; });
        if (verb == "del_clips") {
          // Only the clip goes; its picture stays allocated until the receiver releases it.
          if (it != clips_.end()) clips_.erase(it);
          // In a do-while loop this still moves on to the next item, and it keeps the erased
          // iterator from being used below.
          continue;
        }
        if (it == clips_.end()) continue;
        if (verb == "sort_clips") it->sort_id = doc.item_int(L"sort_id");
        if (verb == "rotate_clips") it->rotate += doc.item_int(L"rotate");
        // Videos keep their length even when they are listed.
        if (verb == "set_images_duration" && !all && is_picture(it->file_name))
          it->duration_us = duration;
      } while (doc.next());
    }
    if (verb == "set_images_duration" && all) {
      for (Clip& c : clips_)
        if (is_picture(c.file_name)) c.duration_us = duration;
    }
    // Needed before the times are worked out, as the new sort ids decide where each clip starts.
    sort_locked();
    return verb == "rotate_clips" ? CONFIRM : clips_time_info_locked();
  }
  if (verb == "clear") {
    clips_.clear();
    has_split_ = false;
    return CONFIRM;
  }
  if (verb == "split_clip") {
    if (!parsed) return ERROR_TEXT;
    const int id = bo::common::json_node_get_int(L"id", doc);
    const int64_t pos = bo::common::json_node_get_int64(L"pos", doc);
    int64_t from = 0;
    for (std::size_t i = 0; i < clips_.size(); ++i) {
      // A copy, because the erase and push_back calls below would invalidate a reference into the
      // list.
      const Clip old = clips_[i];
      if (old.id != id) {
        from += old.duration_us;
        continue;
      }
      // The position is on the whole timeline and must lie strictly inside the clip, so neither
      // half can be empty.
      if (pos <= from || pos >= from + old.duration_us) return ERROR_TEXT;
      Clip first = old, second = old;
      first.id = next_id_++;
      second.id = next_id_++;
      // With 4000000 of clips before it, a clip of 6000000 split at 7000000 gives two halves of
      // 3000000, and the second starts 3000000 further into the source.
      first.duration_us = pos - from;
      second.duration_us = old.duration_us - first.duration_us;
      second.source_in_us = old.source_in_us + first.duration_us;
      second.sort_id = old.sort_id + 1;
      first.thumbnail = new_thumbnail();
      second.thumbnail = new_thumbnail();
      // Makes room for the second half. Both halves are added only afterwards, so their own sort
      // ids are not shifted.
      for (Clip& c : clips_)
        if (c.sort_id > old.sort_id) ++c.sort_id;
      clips_.erase(clips_.begin() + static_cast<std::ptrdiff_t>(i));
      clips_.push_back(first);
      clips_.push_back(second);
      sort_locked();
      has_split_ = true;
      // Only the latest split is remembered; a further one overwrites it.
      split_ = old;
      auto element = [](const Clip& c, int64_t at) {
        return Object()
            .put(L"id", c.id)
            .put(L"from", at)
            .put(L"end", at + c.duration_us)
            .put(L"fade_id", c.fade_id)
            .put(L"thumbnail_addr", address(c.thumbnail))
            .str();
      };
      return Object().raw(L"clips", array({element(first, from), element(second, pos)})).str();
    }
    return ERROR_TEXT;
  }
  if (verb == "revoke_split") {
    // With nothing to undo, the answer is an empty clip list rather than an error.
    if (!has_split_) return Object().raw(L"clips", L"[]").str();
    const int s = split_.sort_id;
    // The halves are found by sort id, not by clip id, so this relies on them still holding the
    // places split_clip gave them.
    clips_.erase(
        std::remove_if(clips_.begin(), clips_.end(),
                       [s](const Clip& c) { return c.sort_id == s || c.sort_id == s + 1; }),
        clips_.end());
    // Closes the gap that split_clip opened: with the pair at 2 and 3, a clip at 4 moves back to
    // 3.
    for (Clip& c : clips_)
      if (c.sort_id > s + 1) --c.sort_id;
    Clip back = split_;
    // The clip returns under its old id but with a new picture, since the old address may have
    // been released by now.
    back.thumbnail = new_thumbnail();
    clips_.push_back(back);
    sort_locked();
    has_split_ = false;
    return Object()
        .raw(L"clips", array({Object()
                                  .put(L"id", back.id)
                                  .put(L"file_name", back.file_name)
                                  .put(L"sort_id", back.sort_id)
                                  .put(L"fade_id", back.fade_id)
                                  .put(L"duration", back.duration_us)
                                  .put(L"thumbnail_addr", address(back.thumbnail))
                                  .str()}))
        .str();
  }
  if (verb == "set_image_fade") {
    // Fades are accepted in modes 1 and 5 only.
    if (mode_ != 1 && mode_ != 5) return ERROR_TEXT;
    const int id = bo::common::json_node_get_int(L"clip_id", doc);
    // These two ids name no single clip: they are confirmed and change nothing.
    if (id == 0 || id == INT_MAX) return CONFIRM;
    for (Clip& c : clips_) {
      if (c.id != id) continue;
      c.fade_id = bo::common::json_node_get_int(L"fade_id", doc);
      return CONFIRM;
    }
    return ERROR_TEXT;
  }
  if (verb == "start_voice_record") {
    // A negative code means that recording did not start; it is still reported in the answer.
    if (voice_start_code_ >= 0) capturing_ = true;
    return Object().put(L"error_code", voice_start_code_).str();
  }
  if (verb == "stop_voice_record") {
    if (!parsed) return ERROR_TEXT;
    // Noted before the silent case, so a test sees the stop even when it gets no answer.
    voice_stops_.push_back(bo::common::json_node_get_int64(L"from", doc));
    // Leaves the capture running and hands out no id, as if the stop had never finished.
    if (voice_stop_silent_) {
      *answered = false;
      return std::wstring();
    }
    capturing_ = false;
    const int id = next_voice_++;
    voices_.insert(id);
    return Object().put(L"id", id).str();
  }
  if (verb == "delete_voice") {
    *answered = false;
    // Success is silent; only an unreadable payload or an unknown id brings an answer.
    if (!parsed || voices_.erase(bo::common::json_node_get_int(L"id", doc)) == 0) {
      *answered = true;
      return ERROR_TEXT;
    }
    return std::wstring();
  }
  if (verb == "release_pointer") {
    *answered = false;
    if (parsed && doc.select(L"pointers")) {
      do {
        const std::wstring type = doc.item_string(L"ptr_type");
        auto* t = reinterpret_cast<Thumbnail_Record*>(
            static_cast<std::intptr_t>(doc.item_int64(L"ptr_addr")));
        // Pointers of other types are passed over and not counted as unknown.
        if (!iequals(type, L"IplImage")) continue;
        // Only addresses handed out and not yet taken back are freed.
        if (thumbnails_.erase(t) == 0) {
          ++unknown_releases_;
          continue;
        }
        delete[] t->pixels;
        delete t;
      } while (doc.next());
    }
    return std::wstring();
  }
  if (verb == "get_video_thumbnail") {
    *answered = false;
    // The picture does not follow by itself: a test delivers it with send_thumbnail_ready.
    return std::wstring();
  }
  if (verb == "jump_to_other_mode") {
    const int src = bo::common::json_node_get_int(L"src_mode", doc);
    const int dst = bo::common::json_node_get_int(L"dst_mode", doc);
    // Exactly one of the two modes must be 2: going from 1 to 2 is confirmed, from 1 to 5 or from
    // 2 to 2 is an error.
    if ((src == 2) == (dst == 2)) return ERROR_TEXT;
    // A snapshot, so clearing or editing the clips afterwards does not affect what
    // get_jumped_clip_data returns.
    jumped_ = clips_;
    return CONFIRM;
  }
  if (verb == "get_jumped_clip_data") {
    std::vector<std::wstring> elements;
    for (Clip& c : jumped_) {
      c.thumbnail = new_thumbnail();  // a fresh picture, never a released one
      elements.push_back(clip_element(c, true));
    }
    // Everything needed is in the elements by now, and the lock is not taken again.
    guard.unlock();
    notify("gui.operationcontainer.add_clip_state",
           Object().put(L"state", 1).raw(L"clips", array(elements)).str());
    notify("gui.timeline.resolution_info", Object()
                                               .put(L"default_w", 1280)
                                               .put(L"default_h", 720)
                                               .put(L"b_src_ratio", L"false")
                                               .raw(L"size_info", L"[]")
                                               .str());
    return CONFIRM;
  }
  if (verb == "get_jumped_effect_data") return Object().raw(L"effect_info", L"[]").str();
  if (verb == "set_theme_videos") return Object().raw(L"clips", L"[]").str();
  if (verb == "set_effects") return CONFIRM;
  if (verb == "set_livewindow") {
    if (!parsed) return ERROR_TEXT;
    live_window_ = bo::common::json_node_get_int64(L"ptr_addr", doc);
    return CONFIRM;
  }
  if (verb == "set_play_win_size" || verb == "play_start" || verb == "play_pause") return CONFIRM;
  if (verb == "set_clip_trim" || verb == "get_overlays_from") {
    std::vector<std::wstring> items;
    for (int64_t from : overlays_from_) items.push_back(Object().put(L"from", from).str());
    return Object().raw(L"overlays_from", array(items)).str();
  }
  if (verb == "set_volume") {
    volumes_[bo::common::json_node_get_int(L"audio_type", doc)] =
        bo::common::json_node_get_double(L"volume", doc);
    return CONFIRM;
  }
  if (verb == "get_volume") {
    // Types never set read as full volume. The numbers are written bare here, not as texts like
    // those of Object.
    auto text = [this](int type, double fallback) {
      auto it = volumes_.find(type);
      char number[32];
      std::snprintf(number, sizeof number, "%g", it == volumes_.end() ? fallback : it->second);
      return bo::common::to_wide(number);
    };
    return L"{\"music\":" + text(2, 1.0) + L",\"main\":" + text(1, 1.0) + L",\"voice\":" +
           text(3, 1.0) + L"}";
  }
  if (verb == "get_media_info") {
    // The engine answers only for a file it finds (or was told about); -1
    // is its answer for one it cannot measure.
    int64_t duration = 0;
    if (!parsed || !opens(bo::common::to_utf8_string(doc.get_string(L"file_name")), &duration)) {
      *answered = false;
      return std::wstring();
    }
    return Object().put(L"file_duration", duration).str();
  }
  if (verb == "encode_start") {
    // These checks run before the refusal is used up, so a start that fails here leaves it armed
    // for the next one.
    if (!parsed || encoding_ || doc.get_string(L"des_file_name").empty()) return ERROR_TEXT;
    // Taking the value also resets it, so one refusal affects one start.
    if (const int refusal = std::exchange(encode_refusal_, 0)) {
      // Sent with the lock still held; it is recursive, so a receiver may send requests from
      // within this call on the same thread.
      notify("gui.livewindow.encode_state",
             Object().put(L"state", 0).put(L"pts", -1).put(L"error", refusal).str());
      return ERROR_TEXT;
    }
    encoding_ = true;
    encode_total_us_ = 0;
    // Summed at the start, so edits made during the encode do not change the length that
    // finish_encode reports.
    for (const Clip& c : clips_) encode_total_us_ += c.duration_us;
    return CONFIRM;
  }
  if (verb == "encode_stop") {
    encoding_ = false;
    return CONFIRM;
  }
  return ERROR_TEXT;
}

void Fake_Multimedia::set_duration(const std::string& file, int64_t duration_us) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  durations_[file] = duration_us;
}

void Fake_Multimedia::set_damaged(const std::string& file, int64_t listed_us, int short_part,
                                  int64_t short_us) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  damaged_[file] = {listed_us, short_part, short_us};
}

void Fake_Multimedia::set_refusal(const std::string& file, int refusal) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  refusals_[file] = refusal;
}

void Fake_Multimedia::set_transitions(std::vector<int> fade_ids) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Only the first id is used for new clips; an empty list means no transition.
  transitions_ = std::move(fade_ids);
}

void Fake_Multimedia::set_overlays_from(std::vector<int64_t> from_us) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  overlays_from_ = std::move(from_us);
}

void Fake_Multimedia::set_answer(const std::string& verb, std::wstring answer) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  answers_[verb] = std::move(answer);
}

void Fake_Multimedia::set_voice_start_code(int code) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  voice_start_code_ = code;
}

void Fake_Multimedia::set_voice_stop_silent(bool silent) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  voice_stop_silent_ = silent;
}

std::vector<int64_t> Fake_Multimedia::voice_stops() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return voice_stops_;
}

std::set<int> Fake_Multimedia::voices() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return voices_;
}

bool Fake_Multimedia::capturing() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return capturing_;
}

// Makes an id known without a recording, so that delete_voice accepts it. The counter for new ids
// is not moved.
void Fake_Multimedia::add_voice(int id) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  voices_.insert(id);
}

void Fake_Multimedia::end_play(int state) {
  notify("gui.livewindow.play_state", Object().put(L"state", state).str());
}

// Sends the notice only; it neither checks nor changes whether an encode is running.
void Fake_Multimedia::encode_progress(int64_t pts_us) {
  notify("gui.livewindow.encode_state", Object().put(L"state", 1).put(L"pts", pts_us).str());
}

void Fake_Multimedia::finish_encode(int error) {
  int64_t total;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Cleared before the notice goes out, so a receiver may start the next encode from inside it.
    encoding_ = false;
    total = encode_total_us_;
  }
  Object o;
  // A failure reports -1 as its position and adds the error; success reports the full length and
  // no error field.
  o.put(L"state", 0).put(L"pts", error ? -1 : total);
  if (error) o.put(L"error", error);
  notify("gui.livewindow.encode_state", o.str());
}

// Zero takes back a refusal that has not been used yet.
void Fake_Multimedia::refuse_next_encode(int error) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  encode_refusal_ = error;
}

void Fake_Multimedia::send_thumbnail_ready(int clip_id, int count, int64_t dest) {
  int64_t addr;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Counts as handed out from here on, so the receiver is expected to release it like a clip's
    // picture.
    addr = address(new_thumbnail());
  }
  notify("gui.operationcontainer.clip_thumbnail_ready", Object()
                                                            .put(L"clip_id", clip_id)
                                                            .put(L"count", count)
                                                            .put(L"thumbnail_addr", addr)
                                                            .put(L"destWnd", dest)
                                                            .str());
}

std::vector<Fake_Multimedia::Request> Fake_Multimedia::requests() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return requests_;
}

std::vector<std::string> Fake_Multimedia::request_names() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  std::vector<std::string> names;
  for (const Request& r : requests_) names.push_back(r.name);
  return names;
}

int Fake_Multimedia::mode() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return mode_;
}

std::vector<Fake_Multimedia::Clip> Fake_Multimedia::clips() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return clips_;
}

// Pictures not yet released, including those of deleted clips; a test can compare it with zero to
// find leaks.
std::size_t Fake_Multimedia::thumbnails_out() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return thumbnails_.size();
}

std::size_t Fake_Multimedia::unknown_releases() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return unknown_releases_;
}

int64_t Fake_Multimedia::live_window() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return live_window_;
}

bool Fake_Multimedia::encoding() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return encoding_;
}

double Fake_Multimedia::volume(int audio_type) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto it = volumes_.find(audio_type);
  // The same fallback as get_volume gives for a type never set.
  return it == volumes_.end() ? 1.0 : it->second;
}

}  // namespace aro::test
