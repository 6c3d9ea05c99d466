#pragma once
// The project's clips and what belongs to them: the main map (in the
// embellish mode the synthetic clip and the theme videos), the backup map
// holding the real clips in that mode, the clips an add worker opened but has
// not put in yet, the undo record of the last split, the clip ids and the
// transitions new clips draw theirs from.
//
// Requests arrive on several threads at once; every operation takes the
// project's lock, and the only call out made while holding it is the layout
// (the timeline loading the laid-out clips), which never calls back. Files
// are opened (probed, decoders acquired, thumbnails made) outside it: a
// split, a revoke or new theme videos open theirs first and then check,
// under the lock, that what they replace is still there.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "services/multimedia/clip/clip.h"
#include "services/multimedia/module/engine_backend.h"

namespace mev::svc::multimedia {

class Clip_Project {
 public:
  // Loads the laid-out clips (in play order, start and end set) into the
  // timeline; keep_size false works the output size out again. Its result
  // is the layout's.
  using Layout = std::function<int(const std::vector<const Clip*>& ordered, bool keep_size)>;

  // Opens a clip of a file with a part's points, place, rotation and
  // transition (Clip::open_part); null when it cannot be opened.
  using Opener = std::function<std::shared_ptr<Clip>(const Clip_Part& part)>;

  explicit Clip_Project(Layout layout, Opener opener = &Clip::open_part);

  // Adding (the add worker): keeps an opened clip aside with a new id and,
  // unless embellish is set, a transition drawn from the list; its entry
  // (with a thumbnail handed out).
  Clip_Entry keep_opened(std::shared_ptr<Clip> clip, bool embellish);
  int add_opened(const std::vector<int>& ids);
  void drop_opened(const std::vector<int>& ids);

  // The clip requests; mode is the timeline's. Negative on failure.
  int remove(bool all, const std::vector<int>& ids, int mode);
  int sort(const std::vector<std::pair<int, int>>& sort_ids);
  int split(int id, int64_t pos_us, std::vector<Clip_Entry>& halves);
  int revoke_split(std::vector<Clip_Entry>& restored);
  // Turns the listed clips' own rotation; the table of steps for the segments.
  std::map<int, int> rotate(const std::vector<std::pair<int, int>>& steps);
  int set_images_duration(int64_t duration_us, bool all, const std::vector<int>& ids, int mode);
  int set_image_fade(int clip_id, int fade_id);
  // in_us and out_us clamped to the clip; set_local_range gets them (the
  // embellish mode's tracks follow the clip's points).
  int set_clip_trim(int id, int64_t in_us, int64_t out_us,
                    const std::function<void(int64_t in_us, int64_t out_us)>& set_local_range);
  // Replaces the theme's opening and closing videos; their entries.
  int set_theme_videos(const Theme_Videos& theme, std::vector<Clip_Entry>& clips);
  int set_available_transitions(const std::vector<int>& fade_ids);
  bool is_transition_in_use(int fade_id);
  // Drops every clip and the undo record; laid out again.
  int clear(int mode);

  // The embellish mode: the real clips move to the backup map and one
  // synthetic clip spans them; leaving brings them back.
  void enter_embellish();
  void leave_embellish();
  // The main map laid out in play order, each clip with a thumbnail handed
  // out ("duration" the clip's length in the embellish mode, else its file's).
  std::vector<Clip_Entry> jumped_clips(bool embellish);

  // The clip covering an absolute position: its id and start (unchanged
  // when none covers it).
  void clip_at(int64_t position_us, int& clip_id, int64_t& clip_start_us);
  // The first clip, in play order, of those a pass over [from_us, to_us]
  // reads (to_us negative: to the end; in the embellish mode every clip)
  // whose file is no longer the one it was made from; false when there is
  // none.
  bool changed_source(int64_t from_us, int64_t to_us, Source_Problem& problem);
  // The mode-5 time list ("clips_time_info"), empty in other modes.
  std::wstring time_list_text(int mode);
  // A snapshot of the main map (or of the backup map) in play order, without
  // thumbnails, for replies and tests.
  std::vector<Clip_Entry> entries(bool backup);

 private:
  // Shared: in the embellish mode the theme videos are in both maps.
  using Clip_Map = std::map<int, std::shared_ptr<Clip>>;

  struct Undo_Record {
    uint64_t serial = 0;  // tells this record from a later one
    Clip_Part restored;   // the clip the split replaced
    int id = 0;
    int first_half = 0;
    int second_half = 0;
  };

  Clip_Map& layout_map() { return backup_.empty() ? main_ : backup_; }
  int lay_out(bool keep_size);
  int new_clip_id(int taken = CLIP_ID_FAILED);
  void insert(const std::vector<std::shared_ptr<Clip>>& clips);
  void remove_theme_clips();
  static Clip_Entry entry_of(const Clip& clip, bool file_duration, bool thumbnail);
  static bool same_part(const Clip_Part& a, const Clip_Part& b);

  const Layout layout_;
  const Opener opener_;
  std::mutex lock_;
  Clip_Map main_;
  Clip_Map backup_;
  Clip_Map opened_;
  std::unique_ptr<Undo_Record> undo_;
  uint64_t undo_serial_ = 0;
  std::vector<int> transitions_;
  std::mt19937 random_;
};

}  // namespace mev::svc::multimedia
