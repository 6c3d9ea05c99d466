#pragma once
// A stand-in for the multimedia engine as the window plug-in sees it: it
// answers the "multimedia." requests that arrive through
// "service-find.mev-json" the way the engine's contract describes, keeps a
// small timeline of clips, hands out thumbnails by address and takes them
// back, and sends the engine's notices ("gui.operationcontainer.*",
// "gui.timeline.*", "gui.livewindow.*") into the window module, nested in
// the request that causes them, as the engine does.
//
//   aro::test::Plugin_Harness h;           // or any host entry
//   aro::test::Fake_Multimedia engine;
//   engine.attach(h);                      // answers the module's requests
//
// Files count as opened when they exist or have a duration set; pictures
// (bmp, png, jpg, jpeg) last 3 s and videos 10 s unless set otherwise.
// "multimedia.get_media_info" answers the same durations (a duration of -1
// plays a file the engine cannot measure) and nothing for other files.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

struct Memory_Buffer;
struct Thumbnail_Record;

namespace aro::test {

class Plugin_Harness;

class Fake_Multimedia {
 public:
  // Delivers one notice to the window module (target "gui....", wide JSON).
  using Notify = std::function<void(const std::string& target, const std::wstring& payload)>;

  struct Clip {
    int id = 0;
    std::string file_name;
    int sort_id = 0;
    int fade_id = -1;
    int rotate = 0;
    int64_t duration_us = 0;   // length on the timeline
    int64_t source_in_us = 0;  // where the clip starts in its file
    Thumbnail_Record* thumbnail = nullptr;
  };

  struct Request {
    std::string name;
    std::wstring payload;
    std::thread::id thread;
  };

  static constexpr int64_t VIDEO_US = 10'000'000;
  static constexpr int64_t PICTURE_US = 3'000'000;

  Fake_Multimedia();
  ~Fake_Multimedia();
  Fake_Multimedia(const Fake_Multimedia&) = delete;
  Fake_Multimedia& operator=(const Fake_Multimedia&) = delete;

  void set_notify(Notify notify);
  // Answers the harness's "service-find.mev-json" requests whose target
  // begins with "multimedia." (others get -1) and sends the notices back
  // through the harness as "internal.json" with a reply buffer.
  void attach(Plugin_Harness& harness);

  // One request: appends the answer text (wide, NUL-ended) to reply; the
  // host's result (0).
  int handle(const std::string& name, const std::wstring& payload, Memory_Buffer* reply);

  // Test controls.
  void set_duration(const std::string& file, int64_t duration_us);
  // The file is added as a damaged one: readable to its set duration, its
  // listed length listed_us ("damaged", "listed_duration"); short_part 1
  // (the pictures) or 2 (the sound) ends at short_us, the rest reaching on
  // ("short_part", "short_duration").
  void set_damaged(const std::string& file, int64_t listed_us, int short_part = 0,
                   int64_t short_us = 0);
  // The file is refused for this reason ("refusal" of its id -1 entry: 1 not
  // media, the answer for any file that does not open; 2 damaged, 3 sound
  // only, 4 picture too small, 5 picture too large).
  void set_refusal(const std::string& file, int refusal);
  void set_transitions(std::vector<int> fade_ids);
  void set_overlays_from(std::vector<int64_t> from_us);
  void add_voice(int id);
  // Voice capture: "error_code" of the start answer; a stop that answers
  // nothing; the "from" of every stop, in order.
  // A fixed answer text for every request of a verb ("add_overlay"), in place
  // of the built-in one.
  void set_answer(const std::string& verb, std::wstring answer);
  void set_voice_start_code(int code);
  void set_voice_stop_silent(bool silent);
  std::vector<int64_t> voice_stops() const;
  std::set<int> voices() const;
  bool capturing() const;
  // {"state": state} as the end of a playback run.
  void end_play(int state);
  // {"state": 1, "pts"} while encoding; finish sends state 0 (with pts -1
  // and an "error" code when error is not 0).
  void encode_progress(int64_t pts_us);
  void finish_encode(int error = 0);
  // The next encode start is refused for this reason (an FFmpeg code), told
  // as a failed encode's state 0 before the "error" answer, as the engine
  // does.
  void refuse_next_encode(int error);
  void send_thumbnail_ready(int clip_id, int count, int64_t dest);

  // What was asked and what is held.
  std::vector<Request> requests() const;
  std::vector<std::string> request_names() const;
  int mode() const;
  std::vector<Clip> clips() const;  // in timeline order
  std::size_t thumbnails_out() const;
  std::size_t unknown_releases() const;
  int64_t live_window() const;
  bool encoding() const;
  double volume(int audio_type) const;

 private:
  std::wstring dispatch(const std::string& verb, const std::wstring& payload, bool* answered);
  void notify(const std::string& target, const std::wstring& payload);
  Thumbnail_Record* new_thumbnail();
  bool opens(const std::string& file, int64_t* duration_us) const;
  void sort_locked();
  std::wstring clips_time_info_locked() const;

  mutable std::recursive_mutex lock_;
  Notify notify_;
  std::vector<Request> requests_;
  std::map<std::string, int64_t> durations_;
  struct Damage {
    int64_t listed_us = 0;
    int short_part = 0;
    int64_t short_us = 0;
  };
  std::map<std::string, Damage> damaged_;
  std::map<std::string, int> refusals_;
  std::vector<int> transitions_;
  std::vector<int64_t> overlays_from_;
  std::set<int> voices_;
  std::map<std::string, std::wstring> answers_;
  int voice_start_code_ = 0;
  bool voice_stop_silent_ = false;
  bool capturing_ = false;
  int next_voice_ = 1;
  std::vector<int64_t> voice_stops_;
  std::vector<Clip> clips_;
  std::vector<Clip> jumped_;
  bool has_split_ = false;
  Clip split_;  // the clip the last split replaced
  std::set<Thumbnail_Record*> thumbnails_;
  std::size_t unknown_releases_ = 0;
  int mode_ = 0;
  int next_id_ = 1;
  int64_t live_window_ = 0;
  bool encoding_ = false;
  int64_t encode_total_us_ = 0;
  int encode_refusal_ = 0;
  std::map<int, double> volumes_;
};

}  // namespace aro::test
