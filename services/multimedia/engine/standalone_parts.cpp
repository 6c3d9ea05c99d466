// The engine's default parts: the real encoder and voice recorder, and
// stand-ins for the parts that are not yet in place. The timeline keeps what
// the engine hands it (mode, clips, volumes, track items) without producing
// pictures or sound, so the clip model and the orchestration work and answer
// as they will with the real parts: nothing can be played or encoded (the
// encoder finds no timeline to take material from), and the overlay store is
// empty.

#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

#include "services/multimedia/clip/clip.h"
#include "services/multimedia/engine/encoder_part.h"
#include "services/multimedia/engine/engine_parts.h"
#include "services/multimedia/engine/voice_part.h"
#include "services/multimedia/geometry/resolution_info.h"
#include "services/multimedia/geometry/size_info_text.h"
#include "services/multimedia/notify/window_notifier.h"

namespace mev::svc::multimedia {

namespace {

class Standalone_Timeline : public Engine_Timeline {
 public:
  int mode() override {
    std::lock_guard<std::mutex> guard(lock_);
    return mode_;
  }
  void set_mode(int mode) override {
    std::lock_guard<std::mutex> guard(lock_);
    mode_ = mode;
  }
  // A load that works the output size out again offers every clip's size
  // and tells the window layer the size choices.
  int load(const std::vector<const Clip*>& ordered, bool keep_size) override {
    int mode = 0;
    {
      std::lock_guard<std::mutex> guard(lock_);
      clip_count_ = ordered.size();
      mode = mode_;
    }
    if (keep_size || ordered.empty()) return 0;
    CResolutionInfo& resolution = CResolutionInfo::instance();
    resolution.clear_video_size();
    for (const Clip* clip : ordered) {
      resolution.consider_clip(clip->probe.width, clip->probe.height, mode);
    }
    const CResolutionInfo::Fields fields = resolution.fields();
    Window_Notifier::instance().resolution_info(
        size_info_text(mode, fields.video_width, fields.video_height));
    return 0;
  }
  int prepare() override { return 0; }
  void set_track_end(int64_t) override {}
  void rotate(const std::map<int, int>&) override {}
  // Without segments no range can be positioned.
  int seek(int64_t, int64_t, bool) override { return -1; }
  void set_local_range(int64_t, int64_t) override {}
  int64_t trim_offset() override { return 0; }
  bool to_trimmed(int64_t position_us, int64_t& trimmed_us) override {
    trimmed_us = position_us;
    return true;
  }
  int reload_music() override { return 0; }
  void release_last_picture() override {}
  void reset() override {
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& [id, item] : voices_) remove_file(item.file);
    voices_.clear();
    sounds_.clear();
    clip_count_ = 0;
  }
  void clear() override { reset(); }

  float master_volume() override { return get(master_); }
  void set_master_volume(float volume) override { put(master_, volume); }
  float music_volume() override { return get(music_); }
  void set_music_volume(float volume) override { put(music_, volume); }
  float voice_volume() override { return get(voice_); }
  void set_voice_volume(float volume) override { put(voice_, volume); }

  int add_voice(const Track_Item& item) override {
    std::lock_guard<std::mutex> guard(lock_);
    voices_[item.id] = item;
    return 0;
  }
  int remove_voice(int id) override {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = voices_.find(id);
    if (it == voices_.end()) return -1;
    remove_file(it->second.file);
    voices_.erase(it);
    return 0;
  }
  int add_or_update_sound(const Track_Item& item) override {
    std::lock_guard<std::mutex> guard(lock_);
    sounds_[item.id] = item;
    return 0;
  }
  int remove_sound(int id) override {
    std::lock_guard<std::mutex> guard(lock_);
    return sounds_.erase(id) != 0 ? 0 : -1;
  }

 private:
  static void remove_file(const std::string& file) {
    std::error_code error;
    std::filesystem::remove(file, error);
  }
  float get(const float& value) {
    std::lock_guard<std::mutex> guard(lock_);
    return value;
  }
  void put(float& value, float volume) {
    std::lock_guard<std::mutex> guard(lock_);
    value = volume;
  }

  std::mutex lock_;
  int mode_ = 0;
  size_t clip_count_ = 0;
  float master_ = 1.0f;
  float music_ = 1.0f;
  float voice_ = 1.0f;
  std::map<int, Track_Item> voices_;
  std::map<int, Track_Item> sounds_;
};

class Standalone_Overlays : public Engine_Overlays {
 public:
  int set_global_effect(const std::wstring&, const std::wstring&) override { return -1; }
  int add(const std::wstring&) override { return -1; }
  int remove(int) override { return -1; }
  int change(const Overlay_Change&, const Overlay_Place&) override { return -1; }
  bool find(int, Overlay_Place&) override { return false; }
  bool hit(int64_t, double, double, Overlay_Hit&) override { return false; }
  std::vector<Overlay_Place> places() override { return {}; }
  void follow_clips(const std::map<int, int64_t>&) override {}
  bool is_effect_in_use(const std::wstring&) override { return false; }
  std::wstring effect_uuid(const std::wstring&) override { return {}; }
  void set_theme(const std::wstring&, const std::wstring&, const std::wstring&, const std::wstring&,
                 const std::wstring&) override {}
  void disable_once(int) override {}
  void rescale() override {}
  void clear() override {}
};

class Standalone_Player : public Engine_Player {
 public:
  void init() override {}
  void fini() override {}
  int start() override { return -1; }
  void stop_and_wait() override {}
  void set_report_stop() override {}
  void set_output_volume(int volume) override {
    std::lock_guard<std::mutex> guard(lock_);
    volume_ = volume < 0 ? 0 : (volume > 128 ? 128 : volume);
  }
  int output_volume() override {
    std::lock_guard<std::mutex> guard(lock_);
    return volume_;
  }

 private:
  std::mutex lock_;
  int volume_ = 128;
};

}  // namespace

Engine_Parts standalone_parts() {
  Engine_Parts parts;
  parts.timeline = std::make_unique<Standalone_Timeline>();
  parts.overlays = std::make_unique<Standalone_Overlays>();
  parts.player = std::make_unique<Standalone_Player>();
  // The stand-in timeline gives no material: an encode start fails.
  parts.encoder = make_encoder_part([]() -> Encode_Timeline* { return nullptr; });
  parts.voice = make_voice_part();
  return parts;
}

}  // namespace mev::svc::multimedia
