// The engine's stand-in parts and the pieces the module engine builds its
// real parts from. A stand-in keeps what the requests set and does no media
// work: its timeline positions nothing (so nothing plays or encodes), its
// player and encoder cannot start.

#include <algorithm>
#include <mutex>

#include "services/multimedia/engine/default_parts.h"
#include "services/multimedia/engine/engine_parts.h"
#include "services/multimedia/engine/voice_part.h"
#include "services/multimedia/geometry/resolution_info.h"
#include "services/multimedia/geometry/size_info_text.h"
#include "services/multimedia/notify/window_notifier.h"
#include "services/multimedia/overlay/engine_overlays.h"
#include "services/multimedia/overlay/overlay_store.h"
#include "services/multimedia/timeline/timeline.h"

namespace mev::svc::multimedia {

namespace {

// The fields share one lock. The private get, set, add and remove take it themselves, and
// std::mutex is not recursive, so a method must not call them while it holds the lock.
class Standalone_Timeline : public Engine_Timeline {
 public:
  int mode() override { return get(mode_); }
  void set_mode(int mode) override { set(mode_, mode); }
  // Answering 0 lets a change of the project go through although no clip is opened; the failure
  // comes only with seek, which answers -1 for every position.
  int load(const std::vector<const Clip*>&, bool) override { return 0; }
  int prepare() override { return 0; }
  void set_track_end(int64_t) override {}
  void rotate(const std::map<int, int>&) override {}
  int seek(int64_t, int64_t, bool) override { return -1; }
  void set_local_range(int64_t, int64_t) override {}
  int64_t trim_offset() override { return 0; }
  // With no trims to take into account, a position maps to itself and the answer is true even for
  // one outside the project.
  bool to_trimmed(int64_t position_us, int64_t& trimmed_us) override {
    trimmed_us = position_us;
    return true;
  }
  int reload_music() override { return 0; }
  void release_last_picture() override {}
  // Puts volumes and tracks back to their starting values but leaves the mode as it was set.
  void reset() override {
    std::lock_guard<std::mutex> guard(lock_);
    voices_.clear();
    sounds_.clear();
    master_ = music_ = 1.0f;
    voice_ = CTimeline::VOICE_VOLUME;
  }
  // Must not take the lock first, since reset takes it.
  void clear() override { reset(); }
  float master_volume() override { return get(master_); }
  void set_master_volume(float volume) override { set(master_, volume); }
  float music_volume() override { return get(music_); }
  void set_music_volume(float volume) override { set(music_, volume); }
  float voice_volume() override { return get(voice_); }
  void set_voice_volume(float volume) override { set(voice_, volume); }
  // Ids are not compared on adding: two voices with the same id are both kept, and one removal
  // takes out only the earlier one.
  int add_voice(const Track_Item& item) override { return add(voices_, item); }
  int remove_voice(int id) override { return remove(voices_, id); }
  // Leaves one entry per id by erasing the old one and appending the new. With sounds 1, 2, 3,
  // updating 2 leaves 1, 3, 2. Both steps run under a single hold of the lock, so a removal from
  // another thread cannot miss the sound in between.
  int add_or_update_sound(const Track_Item& item) override {
    std::lock_guard<std::mutex> guard(lock_);
    sounds_.erase(std::remove_if(sounds_.begin(), sounds_.end(),
                                 [&item](const Track_Item& i) { return i.id == item.id; }),
                  sounds_.end());
    sounds_.push_back(item);
    return 0;
  }
  int remove_sound(int id) override { return remove(sounds_, id); }

 private:
  // Returns a copy made under the lock, so the caller never holds a reference to a field another
  // thread may write.
  template <typename T>
  T get(const T& field) {
    std::lock_guard<std::mutex> guard(lock_);
    return field;
  }
  template <typename T>
  void set(T& field, T value) {
    std::lock_guard<std::mutex> guard(lock_);
    field = value;
  }
  int add(std::vector<Track_Item>& items, const Track_Item& item) {
    std::lock_guard<std::mutex> guard(lock_);
    items.push_back(item);
    return 0;
  }
  // Takes out the first item with the id; an unknown id gives -1 and leaves the list unchanged.
  int remove(std::vector<Track_Item>& items, int id) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto it =
        std::find_if(items.begin(), items.end(), [id](const Track_Item& i) { return i.id == id; });
    if (it == items.end()) return -1;
    items.erase(it);
    return 0;
  }

  std::mutex lock_;
  int mode_ = 1;
  float master_ = 1.0f;
  float music_ = 1.0f;
  // Starts from the real timeline's constant, as reset does, so both give the same voice volume.
  float voice_ = CTimeline::VOICE_VOLUME;
  std::vector<Track_Item> voices_;
  std::vector<Track_Item> sounds_;
};

// Since start always fails, no pass ever runs, and stop_and_wait can return at once. Only the
// output volume is kept, under its own lock.
class Standalone_Player : public Engine_Player {
 public:
  void init() override {}
  void fini() override {}
  int start() override { return -1; }
  void stop_and_wait() override {}
  void set_report_stop() override {}
  void set_output_volume(int volume) override {
    std::lock_guard<std::mutex> guard(lock_);
    // Values outside the range are pulled to its ends: 200 is stored as 128 and -5 as 0.
    volume_ = std::clamp(volume, 0, 128);
  }
  int output_volume() override {
    std::lock_guard<std::mutex> guard(lock_);
    return volume_;
  }

 private:
  std::mutex lock_;
  int volume_ = 128;
};

// Holds no state: running is false at all times, so a stop has nothing to end and answers 0.
class Standalone_Encoder : public Engine_Encoder {
 public:
  bool running() override { return false; }
  int start(const std::string&) override { return -1; }
  int stop() override { return 0; }
};

}  // namespace

// Builds the view without a play window: both areas keep their default 1x1 size, and only the crop
// flag and the ratio come from the current resolution settings. They are read on each call, so a
// later change of the settings shows in the next view.
Overlay_View output_only_overlay_view() {
  const CResolutionInfo::Fields fields = CResolutionInfo::instance().fields();
  return make_overlay_view(PreviewGeometry::Area{}, PreviewGeometry::Area{}, false,
                           fields.crop_enabled, fields.ratio);
}

// The part works on the process-wide overlay store, so parts made by separate calls share the same
// overlays. The view is passed as a function, not as a value, so it can be worked out when it is
// needed.
Engine_Overlays_Ptr make_store_overlays(std::function<Overlay_View()> view) {
  return std::make_unique<Store_Engine_Overlays>(OverlayStore::instance(), std::move(view));
}

// The listener keeps references to the timeline and the notifier, so both must still exist
// whenever the timeline calls it.
void listen_to_timeline(CTimeline& timeline, Window_Notifier& notifier,
                        std::function<Overlay_View()> view) {
  timeline.set_overlay_view_source(std::move(view));
  // A load that works the output size out again tells the window layer the
  // new size choices.
  timeline.set_resolution_listener([&timeline, &notifier] {
    // Read inside the listener, not when it is installed, so the text carries the video size in
    // force at the time of the call.
    const CResolutionInfo::Fields fields = CResolutionInfo::instance().fields();
    notifier.resolution_info(
        size_info_text(timeline.mode(), fields.video_width, fields.video_height));
  });
}

Engine_Parts standalone_parts() {
  Engine_Parts parts;
  parts.timeline = std::make_unique<Standalone_Timeline>();
  parts.overlays = make_store_overlays(output_only_overlay_view);
  parts.player = std::make_unique<Standalone_Player>();
  parts.encoder = std::make_unique<Standalone_Encoder>();
  parts.voice = make_voice_part();
  return parts;
}

}  // namespace mev::svc::multimedia
