/*
 * Holds a project's clips in maps keyed by id and turns requests into changed places, trims or map
 * entries, new start and end times and a reload of the timeline. An opened clip waits in opened_
 * until add_opened moves it in; edits that change the strip then go through lay_out, which sorts
 * the clips by place, sets them end to end and calls the layout. A non-empty backup_ is the mark
 * of the embellish mode: layout_map then picks it, and insert writes to both maps. lay_out,
 * insert, new_clip_id and remove_theme_clips expect the caller to hold lock_, which a thread
 * cannot take twice.
 */
#include "services/multimedia/clip/clip_project.h"

#include <algorithm>
#include <limits>

#include <boost/property_tree/ptree.hpp>

#include "common/json/json_put.h"
#include "common/log/log_manager.h"
#include "common/text/text_convert.h"
#include "services/multimedia/media/clip_media.h"
#include "services/multimedia/media/media_probe.h"
#include "services/multimedia/module/pointer_registry.h"

namespace mev::svc::multimedia {

namespace {

using Tree = boost::property_tree::wptree;
using Lock = std::lock_guard<std::mutex>;

constexpr int CUT_AND_JOIN_MODE = 5;

// The modes in which set_images_duration accepts a length and clear puts the default picture
// duration back.
bool picture_mode(int mode) { return mode == 1 || mode == CUT_AND_JOIN_MODE; }
bool theme_id(int id) { return id == CLIP_ID_OPENING || id == CLIP_ID_CLOSING; }

// The clips of a map in play order: by sort id, equal sort ids by id.
std::vector<Clip*> in_sort_order(const std::map<int, std::shared_ptr<Clip>>& clips) {
  std::vector<Clip*> ordered;
  for (const auto& [id, clip] : clips) ordered.push_back(clip.get());
  // The map is walked by ascending id and the sort is stable, which is what leaves equal places in
  // id order. The raw pointers last only while the map holds the clips, so callers keep the lock
  // while using them.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const Clip* a, const Clip* b) { return a->sort_id < b->sort_id; });
  return ordered;
}

// The ids of clips in play order.
std::vector<int> ids_of(const std::vector<Clip*>& ordered) {
  std::vector<int> ids;
  ids.reserve(ordered.size());
  for (const Clip* clip : ordered) ids.push_back(clip->id);
  return ids;
}

// Two clips that share a place leave their order to their ids, which the
// strip never shows: a request that made them is wrong, and says so.
void report_shared_places(const std::vector<Clip*>& ordered) {
  // Equal places are neighbours after the sort, so comparing each clip with the one before finds
  // them all. This only logs; the layout goes on with the order the ids give.
  for (size_t i = 1; i < ordered.size(); ++i) {
    if (ordered[i]->sort_id != ordered[i - 1]->sort_id) continue;
    bo_log(bo::common::LM_ERROR,
           "Clip_Project::lay_out: clips %d and %d share the place %d; their order is not the "
           "strip's\n",
           ordered[i - 1]->id, ordered[i]->id, ordered[i]->sort_id);
  }
}

// Starts and ends from the clips' lengths, one after another.
void lay_end_to_end(const std::vector<Clip*>& ordered) {
  // Trims of 1,000,000 to 4,000,000 and 0 to 2,000,000 become 0 to 3,000,000 and 3,000,000 to
  // 5,000,000 on the timeline: each end is the next start, without gap or overlap.
  int64_t sum = 0;
  for (Clip* clip : ordered) {
    clip->start = sum;
    clip->end = clip->start + (clip->trim_out - clip->trim_in);
    sum = clip->end;
  }
}

void give_showing_time(Clip& clip, int64_t duration_us) {
  // The new points are worked out on a copy, so a failure leaves the clip's own trim as it was.
  Photo_Clip_Times times{clip.trim_in, clip.trim_out};
  if (set_photo_duration(clip.probe, clip.decoder(), times, duration_us) < 0) return;
  clip.trim_in = times.trim_in_us;
  clip.trim_out = times.trim_out_us;
}

}  // namespace

Clip_Project::Clip_Project(Layout layout, Opener opener)
    : layout_(std::move(layout)), opener_(std::move(opener)), random_(std::random_device{}()) {}

// Clips are edited in place, so finding the same object again does not show that it is unchanged;
// split compares these values as well.
bool Clip_Project::same_part(const Clip_Part& a, const Clip_Part& b) {
  return a.file_name == b.file_name && a.trim_in == b.trim_in && a.trim_out == b.trim_out &&
         a.sort_id == b.sort_id && a.rotate == b.rotate && a.fade_id == b.fade_id;
}

Clip_Entry Clip_Project::entry_of(const Clip& clip, bool file_duration, bool thumbnail) {
  Clip_Entry entry;
  entry.id = clip.id;
  entry.file_name = bo::common::to_wide(clip.file_name);
  entry.sort_id = clip.sort_id;
  entry.fade_id = clip.fade_id;
  // For a 10 s file trimmed to 2 to 5 s, file_duration gives 10,000,000 and otherwise the laid-out
  // length, 3,000,000. The latter, like from_us and end_us, is only as fresh as the last layout.
  entry.duration_us = file_duration ? clip.duration() : clip.end - clip.start;
  entry.thumbnail_addr = thumbnail ? clip.hand_out_thumbnail() : 0;
  entry.from_us = clip.start;
  entry.end_us = clip.end;
  return entry;
}

// Draws until an id is free in all three maps. The id is not reserved by this call, so a caller
// that needs two before storing either passes the first as taken.
int Clip_Project::new_clip_id(int taken) {
  // Ids 0, 1 and the largest are the theme videos' and the synthetic clip's.
  std::uniform_int_distribution<int> draw(2, std::numeric_limits<int>::max() - 1);
  for (;;) {
    const int id = draw(random_);
    if (id == taken || main_.count(id) || backup_.count(id) || opened_.count(id)) continue;
    // The id of the clip the last split replaced stays free, so that revoke_split can give it
    // back.
    if (undo_ && undo_->id == id) continue;
    return id;
  }
}

int Clip_Project::lay_out(bool keep_size) {
  // In the embellish mode this lays out the real clips in the backup map, not the synthetic one.
  // The times must be set before the layout is called, since it reads them from the clips.
  const std::vector<Clip*> ordered = in_sort_order(layout_map());
  report_shared_places(ordered);
  lay_end_to_end(ordered);
  return layout_(std::vector<const Clip*>(ordered.begin(), ordered.end()), keep_size);
}

void Clip_Project::insert(const std::vector<std::shared_ptr<Clip>>& clips) {
  const bool embellish = !backup_.empty();
  for (const auto& clip : clips) {
    main_[clip->id] = clip;
    // Both maps share the one clip object, so a later edit found through either map is seen
    // through the other.
    if (embellish) backup_[clip->id] = clip;
  }
}

// ------------------------------------------------------------ adding clips

Clip_Entry Clip_Project::keep_opened(std::shared_ptr<Clip> clip, bool embellish) {
  Lock guard(lock_);
  clip->id = new_clip_id();
  if (!transitions_.empty() && !embellish) {
    // Both bounds of the draw are included, hence the size less one; with an empty list that would
    // wrap around, which the check above prevents.
    std::uniform_int_distribution<size_t> pick(0, transitions_.size() - 1);
    clip->fade_id = transitions_[pick(random_)];
  }
  opened_[clip->id] = clip;
  return entry_of(*clip, true, true);
}

int Clip_Project::add_opened(const std::vector<int>& ids) {
  Lock guard(lock_);
  std::vector<std::shared_ptr<Clip>> clips;
  for (int id : ids) {
    auto it = opened_.find(id);
    if (it == opened_.end()) continue;
    clips.push_back(it->second);
    // Taking the clip out of the waiting map makes an id listed twice count once; ids that are not
    // waiting are skipped. The order of the list does not matter, as the clips' places decide
    // where they go.
    opened_.erase(it);
  }
  insert(clips);
  return lay_out(false);
}

void Clip_Project::drop_opened(const std::vector<int>& ids) {
  Lock guard(lock_);
  for (int id : ids) opened_.erase(id);
}

// ------------------------------------------------------ changing the clips

int Clip_Project::remove(bool all, const std::vector<int>& ids, int mode) {
  Lock guard(lock_);
  if (all) {
    main_.clear();
  } else {
    for (int id : ids) main_.erase(id);
  }
  if (!backup_.empty()) {
    for (int id : ids) backup_.erase(id);
  }
  // Revoking puts one clip in the place of both halves, so the record is of no use once either has
  // gone.
  if (undo_ && (!main_.count(undo_->first_half) || !main_.count(undo_->second_half))) {
    undo_.reset();
  }
  if (mode == 1 && main_.empty()) set_default_picture_duration_us(PICTURE_DURATION_US);
  return lay_out(false);
}

int Clip_Project::sort(const std::vector<std::pair<int, int>>& sort_ids) {
  Lock guard(lock_);
  // Taken before any place changes, so that renumbering without reordering, such as 0, 1, 2 to 0,
  // 10, 20, is recognised below and the timeline is not loaded again.
  const std::vector<int> before = ids_of(in_sort_order(layout_map()));
  for (const auto& [id, sort_id] : sort_ids) {
    auto it = main_.find(id);
    if (it == main_.end()) continue;
    it->second->sort_id = sort_id;
  }
  // The strip sends its whole order after every edit: places renumbered
  // around the halves of the last split keep its undo, a half moved away
  // from the other ends it.
  if (undo_) {
    // The second half must come directly after the first. With halves 3 and 9, the order 7, 3, 9
    // keeps the record and 3, 7, 9 drops it. The end is tested before stepping on, since there is
    // nothing to step to from there.
    const std::vector<int> order = ids_of(in_sort_order(main_));
    const auto first = std::find(order.begin(), order.end(), undo_->first_half);
    if (first == order.end() || std::next(first) == order.end() ||
        *std::next(first) != undo_->second_half)
      undo_.reset();
  }
  // The same order again leaves every clip where it is.
  if (ids_of(in_sort_order(layout_map())) == before) return 0;
  return lay_out(true);
}

// Works in three steps: copy the clip's values and find the cut under the lock, open both halves
// without it, then lock again and swap them in if the clip is still the same. Every return of -1
// comes before the project is changed.
int Clip_Project::split(int id, int64_t pos_us, std::vector<Clip_Entry>& halves) {
  std::shared_ptr<Clip> old;
  Clip_Part old_part;
  Clip_Part first_part;
  Clip_Part second_part;
  {
    Lock guard(lock_);
    auto it = main_.find(id);
    if (it == main_.end()) return -1;
    // Holding the clip keeps its address from being reused while the lock is released, so the
    // pointer comparison further down cannot mistake a new clip for this one.
    old = it->second;
    // Turns a timeline position into a point of the file. With start 4,000,000, trim_in 1,000,000
    // and pos_us 6,000,000 the cut is 3,000,000: the first half ends there and the second begins
    // there.
    const int64_t cut = old->trim_in + (pos_us - old->start);
    // The cut must lie strictly inside the trim; at either edge one half would have no length.
    if (!(old->trim_in < cut && cut < old->trim_out)) return -1;
    old_part = old->part();
    first_part = old_part;
    first_part.trim_out = cut;
    second_part = old_part;
    second_part.trim_in = cut;
    second_part.sort_id = old->sort_id + 1;
    // The cut point gets the next transition of the list, never one the clip
    // did not have: no transition stays none.
    if (old->fade_id >= 0 && std::find(transitions_.begin(), transitions_.end(),
                                       old->fade_id + 1) != transitions_.end()) {
      // With the list 3, 4, 5, a clip with transition 4 gives its second half 5, while one with 5
      // finds no 6 and the second half keeps 5.
      second_part.fade_id = old->fade_id + 1;
    }
  }
  const std::shared_ptr<Clip> first = opener_(first_part);
  if (!first) return -1;
  const std::shared_ptr<Clip> second = opener_(second_part);
  if (!second) return -1;

  Lock guard(lock_);
  // The clip may have been removed, moved or trimmed while the halves opened.
  auto it = main_.find(id);
  if (it == main_.end() || it->second != old || !same_part(old->part(), old_part)) return -1;
  first->id = new_clip_id();
  // The first half is in no map yet, so its id has to be named for the draw to avoid it.
  second->id = new_clip_id(first->id);

  // Makes room for the second half: splitting the clip at place 1 of 0, 1, 2 moves the last to 3
  // and leaves 1 and 2 to the halves. This has to come before the insert, or the second half would
  // be moved as well.
  for (auto& [other_id, clip] : main_) {
    if (clip->sort_id > old->sort_id) ++clip->sort_id;
  }
  auto record = std::make_unique<Undo_Record>();
  record->serial = ++undo_serial_;
  record->restored = old->part();
  record->restored.file_name = old->file_name;
  record->id = old->id;
  record->first_half = first->id;
  record->second_half = second->id;
  // Replaces the record of an earlier split, so only the latest one can be revoked.
  undo_ = std::move(record);

  main_.erase(it);
  if (!backup_.empty()) backup_.erase(id);
  insert({first, second});
  lay_out(false);
  // The entries are made after the layout so that they carry the halves' new start and end.
  halves.push_back(entry_of(*first, true, true));
  halves.push_back(entry_of(*second, true, true));
  return 0;
}

// Answers 0 in every case; an empty restored list is how the caller learns that nothing was
// brought back.
int Clip_Project::revoke_split(std::vector<Clip_Entry>& restored) {
  restored.clear();
  uint64_t serial = 0;
  Clip_Part part;
  {
    Lock guard(lock_);
    if (!undo_) return 0;
    auto first = main_.find(undo_->first_half);
    if (first == main_.end() || !main_.count(undo_->second_half)) {
      undo_.reset();
      return 0;
    }
    serial = undo_->serial;
    part = undo_->restored;
    // The strip may have renumbered its places since the split, so the clip returns to where the
    // first half is now, not to its recorded place.
    part.sort_id = first->second->sort_id;
  }
  const std::shared_ptr<Clip> clip = opener_(part);
  if (!clip) return 0;

  Lock guard(lock_);
  // Another split, a removal or a move may have come while the clip opened.
  if (!undo_ || undo_->serial != serial) return 0;
  auto first = main_.find(undo_->first_half);
  auto second = main_.find(undo_->second_half);
  if (first == main_.end() || second == main_.end() || first->second->sort_id != part.sort_id)
    return 0;
  clip->id = main_.count(undo_->id) || backup_.count(undo_->id) ? new_clip_id() : undo_->id;

  // These are copied out first because the erases end the iterators and the reset below ends the
  // record.
  const int second_sort = second->second->sort_id;
  const int first_id = undo_->first_half;
  const int second_id = undo_->second_half;
  main_.erase(first_id);
  main_.erase(second_id);
  if (!backup_.empty()) {
    backup_.erase(first_id);
    backup_.erase(second_id);
  }
  // Closes the place the second half leaves, the reverse of what split did: with halves at 1 and
  // 2, a clip at 3 goes back to 2.
  for (auto& [id, other] : main_) {
    if (other->sort_id > second_sort) --other->sort_id;
  }
  undo_.reset();
  insert({clip});
  lay_out(false);
  restored.push_back(entry_of(*clip, true, true));
  return 0;
}

std::map<int, int> Clip_Project::rotate(const std::vector<std::pair<int, int>>& steps) {
  std::map<int, int> table;
  // When an id is listed twice the last step wins, so a clip turns at most once per call.
  for (const auto& [id, step] : steps) table[id] = step;
  Lock guard(lock_);
  for (const auto& [id, step] : table) {
    auto it = main_.find(id);
    if (it == main_.end() || step == 0) continue;
    Clip& clip = *it->second;
    // Only the sign of the step counts, and the turn is kept within 0 to 3. Adding 3 is one turn
    // back without going negative: from 0 it gives 3.
    clip.rotate = step > 0 ? (clip.rotate + 1) % 4 : (clip.rotate + 3) % 4;
  }
  return table;
}

int Clip_Project::set_images_duration(int64_t duration_us, bool all, const std::vector<int>& ids,
                                      int mode) {
  Lock guard(lock_);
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
  // All clips are checked before the first is changed, so a single one that is not a picture
  // refuses the request and leaves everything as it was.
  for (const Clip* clip : concerned) {
    if (clip->probe.media_kind != MEDIA_KIND_PICTURE) return -1;
  }
  // A length given to all clips becomes the default too, while one given to listed clips puts the
  // default back to the standard length.
  set_default_picture_duration_us(all ? duration_us : PICTURE_DURATION_US);
  for (Clip* clip : concerned) give_showing_time(*clip, duration_us);
  lay_out(true);
  return 0;
}

int Clip_Project::set_image_fade(int clip_id, int fade_id) {
  Lock guard(lock_);
  // A theme video's transition is left alone, and the request still counts as done.
  if (theme_id(clip_id)) return 0;
  auto it = main_.find(clip_id);
  if (it == main_.end()) return -1;
  it->second->fade_id = fade_id;
  return lay_out(true);
}

int Clip_Project::set_clip_trim(
    int id, int64_t in_us, int64_t out_us,
    const std::function<void(int64_t in_us, int64_t out_us)>& set_local_range) {
  Lock guard(lock_);
  auto it = main_.find(id);
  if (it == main_.end()) return -1;
  Clip& clip = *it->second;
  const int64_t in = std::max<int64_t>(in_us, 0);
  // For a 10 s file, a request for -1 s to 12 s becomes 0 to 10 s. Without a decoder the end is
  // taken as given.
  const int64_t out = clip.decoder() != nullptr ? std::min(out_us, clip.duration()) : out_us;
  // An empty or reversed range would give the clip a negative length.
  if (in >= out) return -1;
  clip.trim_in = in;
  clip.trim_out = out;
  // Runs with the project's lock held, so the function must not call back into the project.
  if (set_local_range) set_local_range(in, out);
  return lay_out(true);
}

void Clip_Project::remove_theme_clips() {
  for (int id : {CLIP_ID_OPENING, CLIP_ID_CLOSING}) {
    main_.erase(id);
    backup_.erase(id);
  }
}

int Clip_Project::set_theme_videos(const Theme_Videos& theme, std::vector<Clip_Entry>& clips) {
  // The default picture duration lives outside the project. It is set to the standard length while
  // the theme files open and put back afterwards, so a length the user chose does not apply to
  // them.
  const int64_t saved_duration = default_picture_duration_us();
  set_default_picture_duration_us(PICTURE_DURATION_US);
  std::vector<std::shared_ptr<Clip>> made;
  std::vector<std::wstring> names;
  auto open_theme = [&](const std::wstring& file, const std::wstring& name, int id) {
    if (file.empty()) return;
    Clip_Part part;
    part.file_name = bo::common::to_utf8_string(file);
    // Place -1 puts the opening before clips numbered from 0; the closing uses its id as its
    // place.
    part.sort_id = id == CLIP_ID_OPENING ? -1 : CLIP_ID_CLOSING;
    std::shared_ptr<Clip> clip = opener_(part);
    if (!clip) return;
    clip->id = id;
    made.push_back(clip);
    names.push_back(name);
  };
  open_theme(theme.prevideo, theme.prevideo_name, CLIP_ID_OPENING);
  open_theme(theme.postvideo, theme.postvideo_name, CLIP_ID_CLOSING);
  set_default_picture_duration_us(saved_duration);

  Lock guard(lock_);
  // The old theme videos go even when a new file is not given or cannot be opened, so the theme is
  // replaced as a whole.
  remove_theme_clips();
  for (size_t i = 0; i < made.size(); ++i) {
    Clip_Entry entry = entry_of(*made[i], true, true);
    // The window gets the name that came with the theme instead of the path of the file.
    entry.file_name = names[i];
    clips.push_back(entry);
  }
  insert(made);
  lay_out(false);
  return 0;
}

int Clip_Project::set_available_transitions(const std::vector<int>& fade_ids) {
  if (fade_ids.empty()) return -1;
  Lock guard(lock_);
  transitions_ = fade_ids;
  return 0;
}

bool Clip_Project::is_transition_in_use(int fade_id) {
  Lock guard(lock_);
  return std::any_of(main_.begin(), main_.end(),
                     [fade_id](const auto& item) { return item.second->fade_id == fade_id; });
}

int Clip_Project::clear(int mode) {
  Lock guard(lock_);
  backup_.clear();
  main_.clear();
  // An undo record would bring back a clip of the dropped project.
  undo_.reset();
  if (picture_mode(mode)) set_default_picture_duration_us(PICTURE_DURATION_US);
  // Both maps are empty by now, so the layout is called with no clips.
  return lay_out(false);
}

// -------------------------------------------------------- embellish mode

void Clip_Project::enter_embellish() {
  Lock guard(lock_);
  // A second entry must stop here, or it would put the synthetic clip among the real ones in the
  // backup map.
  if (main_.empty() || !backup_.empty()) return;
  int64_t span_start = 0;
  int64_t span_end = 0;
  bool theme = false;
  for (auto it = main_.begin(); it != main_.end();) {
    const std::shared_ptr<Clip>& clip = it->second;
    backup_[it->first] = clip;
    // The span covers the real clips only. With an opening at 0 to 2 s, clips at 2 to 5 and 5 to 9
    // s and a closing at 9 to 10 s, it ends up as 2 to 9 s.
    span_start = std::min(span_start, clip->start);
    span_end = std::max(span_end, clip->end);
    if (it->first == CLIP_ID_OPENING) {
      theme = true;
      span_start = clip->end;
    } else if (it->first == CLIP_ID_CLOSING) {
      theme = true;
      span_end = clip->start;
    }
    // The theme videos stay in the main map beside their backup entry. For the others the erase
    // ends the clip reference above, so it comes last in the loop.
    it = theme_id(it->first) ? std::next(it) : main_.erase(it);
  }
  auto synthetic = std::make_shared<Clip>();
  synthetic->id = CLIP_ID_SYNTHETIC;
  synthetic->file_name = "mv2enhance";
  synthetic->source_name = synthetic->file_name;
  synthetic->sort_id = theme ? 1 : 0;
  // Trim and timeline points are the same, so the clip's length is exactly the span it stands for.
  synthetic->start = synthetic->trim_in = span_start;
  synthetic->end = synthetic->trim_out = span_end;
  for (const auto& [id, clip] : backup_) {
    // The clip that begins where the span does is the first real one, and its picture stands for
    // the whole.
    if (clip->start == span_start) {
      synthetic->share_thumbnail(*clip);
      break;
    }
  }
  main_[CLIP_ID_SYNTHETIC] = synthetic;
}

void Clip_Project::leave_embellish() {
  Lock guard(lock_);
  main_.erase(CLIP_ID_SYNTHETIC);
  // emplace leaves the theme videos that stayed in the main map alone; both maps hold the same
  // objects anyway. Outside the mode the backup map is empty and nothing changes.
  for (const auto& [id, clip] : backup_) main_.emplace(id, clip);
  backup_.clear();
}

std::vector<Clip_Entry> Clip_Project::jumped_clips(bool embellish) {
  Lock guard(lock_);
  const std::vector<Clip*> ordered = in_sort_order(main_);
  // Sets the times of the main map's clips without loading the timeline.
  lay_end_to_end(ordered);
  std::vector<Clip_Entry> clips;
  for (const Clip* clip : ordered) clips.push_back(entry_of(*clip, !embellish, true));
  return clips;
}

// --------------------------------------------------------------- queries

void Clip_Project::clip_at(int64_t position_us, int& clip_id, int64_t& clip_start_us) {
  Lock guard(lock_);
  for (const auto& [id, clip] : layout_map()) {
    // The end is not part of a clip: with clips at 0 to 3 s and 3 to 8 s, position 3,000,000
    // belongs to the second.
    if (clip->start <= position_us && position_us < clip->end) {
      clip_id = id;
      clip_start_us = clip->start;
      return;
    }
  }
}

bool Clip_Project::changed_source(int64_t from_us, int64_t to_us, Source_Problem& problem) {
  Lock guard(lock_);
  // The embellish mode's passes read its clips on a trimmed clock.
  const bool every_clip = !backup_.empty();
  std::vector<const Clip*> read;
  // Outside the embellish mode both entries are the same map, and in it the theme videos are in
  // both, so the search by pointer below keeps a clip from being listed twice.
  for (const Clip_Map* map : {&layout_map(), &main_}) {
    for (const auto& [id, clip] : *map) {
      const bool in_range = clip->end > from_us && (to_us < 0 || clip->start <= to_us);
      if ((every_clip || in_range) && std::find(read.begin(), read.end(), clip.get()) == read.end())
        read.push_back(clip.get());
    }
  }
  // The loop below stops at the first changed file, so this order decides which clip is reported.
  std::sort(read.begin(), read.end(),
            [](const Clip* a, const Clip* b) { return a->start < b->start; });
  for (const Clip* clip : read) {
    const Source_Change change = clip->identity.change_at(clip->file_name);
    if (change == SOURCE_SAME) continue;
    problem.clip_id = clip->id;
    problem.file_name = clip->file_name;
    problem.change = change;
    bo_log(bo::common::LM_WARNING, "Clip_Project::changed_source: clip %d: %s is %s\n", clip->id,
           clip->file_name.c_str(), source_change_text(change));
    return true;
  }
  return false;
}

std::wstring Clip_Project::time_list_text(int mode) {
  Lock guard(lock_);
  if (mode != CUT_AND_JOIN_MODE || main_.empty()) return {};
  Tree root;
  Tree list;
  for (const auto& [id, clip] : main_) {
    Tree item;
    bo::common::json_put_value(item, L"id", id);
    bo::common::json_put_int64(item, L"from", clip->start);
    bo::common::json_put_int64(item, L"end", clip->end);
    // Children with an empty key are how a property tree holds an array. They follow the ids, not
    // the play order.
    list.push_back({L"", item});
  }
  root.add_child(L"clips_time_info", list);
  return bo::common::json_to_wstring(root);
}

std::vector<Clip_Entry> Clip_Project::entries(bool backup) {
  Lock guard(lock_);
  std::vector<Clip_Entry> entries;
  // Outside the embellish mode the backup map is empty, and so is the list asked for from it.
  for (const Clip* clip : in_sort_order(backup ? backup_ : main_))
    entries.push_back(entry_of(*clip, true, false));
  return entries;
}

}  // namespace mev::svc::multimedia
