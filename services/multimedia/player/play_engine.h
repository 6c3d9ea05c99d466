#pragma once
// The preview player: pulls pictures and mixed sound from its frame source,
// converts each picture into a QImage, paces the pictures against a master
// clock and hands them to the live window; the sound goes to the sound card
// through SDL. A pass runs per start(); its end is reported as a play state.
//
// Threads: the play thread (reads pictures, one pass per start), the picture
// thread (paces and shows), SDL's audio thread (the callback) and the caller
// of start / stop_and_wait / set_volume. Both own threads are joined by
// fini(), which the destructor also calls.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "services/multimedia/decoder/audio_params.h"
#include "services/multimedia/media/av_handles.h"
#include "services/multimedia/media/frame_pool.h"

class QImage;
struct AVFrame;

namespace mev::svc::multimedia {

class Play_Source;
class Live_Window;

// A clock that keeps running from the moment it was set. Written by the
// audio callback and the picture thread, read by both: guarded by its own lock.
class Play_Clock {
 public:
  // NaN when never set.
  double get() const;
  double get_at(double now_s) const;
  void set(double time_s);
  void set_at(double time_s, double now_s);
  void reset();

 private:
  mutable std::mutex lock_;
  double drift_ = 0.0;
  bool set_ = false;
};

class CPlayEngine {
 public:
  static constexpr int RING_SLOTS = 3;
  static constexpr int MAX_WAITING = 2;
  static constexpr int FULL_VOLUME = 128;
  static constexpr int SYNC_AUDIO = 0;
  static constexpr int SYNC_VIDEO = 1;
  static constexpr int SYNC_EXTERNAL = 2;
  static constexpr int STATE_PROJECT_END = 0;
  static constexpr int STATE_RANGE_END = 1;
  static constexpr int STATE_STOPPED = 2;

  using State_Sender = std::function<void(int state)>;
  // Told once per player when a pass with sound cannot be heard (no sound
  // device, a device that refuses, or a driver that plays into nothing);
  // why says which, for the log and the window layer.
  using Silence_Sender = std::function<void(const std::string& why)>;

  CPlayEngine();
  virtual ~CPlayEngine();
  CPlayEngine(const CPlayEngine&) = delete;
  CPlayEngine& operator=(const CPlayEngine&) = delete;

  // Wiring, done before init(): where pictures and sound come from, where
  // pictures go (play states are sent only while it has a receiver), and
  // how a play state leaves.
  void set_source(Play_Source* source);
  void set_live_window(Live_Window* window);
  void set_state_sender(State_Sender sender);
  void set_silence_sender(Silence_Sender sender);

  // Starts the two threads; -1 when a frame holder cannot be had. Without a
  // sound device the player still plays, silently, against its own clock.
  int init();
  // Ends and joins both threads and frees the conversion state. Again-safe.
  void fini();

  // Begins a pass over the source's positioned range; -1 when the player
  // is not running or has no source.
  int start();
  // Cuts the current pass short and returns once the player is idle.
  void stop_and_wait();
  // The next pass cut short by stop_and_wait reports state 2.
  void set_report_stop();
  // Clamped to 0..128 (128 = unchanged).
  void set_volume(int volume);
  int volume() const { return volume_.load(); }

  bool idle() const;
  // How often the sound device was opened (kept open across passes).
  int sound_device_opens() const { return device_opens_.load(); }

  // The sound card's callback: fills stream with len bytes.
  void fill_audio(uint8_t* stream, int len);

 private:
  struct Slot {
    double time_s = 0.0;
    std::unique_ptr<QImage> image;
    int width = 0;
    int height = 0;
    // image is the ring's own buffer, written again by later pictures; else
    // it shows a picture the source made (held by a reference of its own).
    bool own = false;
    int sar_num = 0;
    int sar_den = 1;
  };

  // The states of the sound system, started by the first pass with sound.
  enum class Sound_System { NOT_TRIED, STARTED, NONE };

  void play_loop();
  // One pass: start the source, the sound and the pictures, wait for the
  // sound to end, stop the source and report how the pass ended.
  void run_pass();
  // A stop was asked since the running pass began (the play thread's).
  bool stopped_in_pass() const;
  bool cut_short() const;
  // Wakes the play and picture threads' waits to test for a stop.
  void wake_waiters();
  // When the source had nothing ready: waits (bounded) for its readers'
  // next work after seen, which the sound callback's taking sound counts
  // as, or for the pass to be cut short.
  void wait_for_readers(uint64_t seen);
  // Reads and drops one buffer of sound; the source's answer.
  int discard_sound(Play_Source& source);
  // Moves sound_end_us_ to the end of a sound frame taken.
  void note_sound_end(const AVFrame* frame);
  // Reads and queues pictures until the source's pictures end or the pass
  // is cut short; the time of the last picture (or last_pts).
  int64_t show_pictures(Play_Source& source, bool discard_sound_meanwhile, int64_t last_pts);
  // Waits for the sound to end (taking it when no card plays it).
  void finish_sound(Play_Source& source, bool sound_on);
  void report_end(Play_Source& source, int64_t last_pts);
  // The sound device: opened by the first pass with sound and kept open
  // (paused between passes) until its format changes or the player ends.
  bool start_sound_system();
  bool start_sound(const Audio_Params& params);
  void pause_sound();
  void close_sound();
  void picture_loop();
  int queue_picture(AVFrame* frame, double time_s);
  // Puts frame into slot: a reference to it (a picture in the window's
  // format), or its conversion into the slot's own buffer. False when
  // neither can be done.
  bool hold_picture(Slot& slot, const AVFrame* frame);
  bool convert_picture(Slot& slot, const AVFrame* frame);
  void advance_locked();
  double target_delay(double delay) const;
  double master_clock() const;
  void update_video_clock(double time_s);
  static void sync_external(Play_Clock& external, const Play_Clock& slave);
  void reset();
  void report(int state);
  bool wait_stop_or_quit(int64_t timeout_us);

  int open_audio(const Audio_Params& wanted);
  // Tells the silence sender, the first time only.
  void tell_silent(const std::string& why);
  int convert_audio_frame(AVFrame* frame);
  int synchronised_count(int samples);
  void release_audio_state();

  Play_Source* source_ = nullptr;
  Live_Window* window_ = nullptr;
  State_Sender sender_;
  Silence_Sender silence_sender_;
  bool silence_told_ = false;  // the play thread's
  std::string sound_driver_;   // the play thread's: SDL's driver once started

  // Picture ring.
  Slot ring_[RING_SLOTS];
  int count_ = 0;
  int read_index_ = 0;
  int write_index_ = 0;
  uint64_t ring_epoch_ = 0;     // changes on every reset
  bool pace_from_next_ = true;  // the next picture shown is a pass's first
  bool first_of_pass_ = false;  // the picture thread's: it holds a pass's first picture
  double last_sent_s_ = 0.0;    // the picture thread's: the time of the last picture shown
  mutable std::mutex picture_lock_;
  std::condition_variable picture_cond_;

  // Start, stop and idle state.
  mutable std::mutex start_lock_;
  std::condition_variable state_cond_;
  std::atomic<bool> stop_{true};
  std::atomic<bool> report_stop_{true};
  std::atomic<bool> quit_{false};
  bool idle_ = true;
  uint64_t start_count_ = 0;
  uint64_t passes_run_ = 0;
  // Stops asked so far: a stop cuts short the pass running then even when a
  // start clears stop_ before the pass looks.
  std::atomic<uint64_t> stop_count_{0};
  uint64_t pass_stops_ = 0;  // stop_count_ as the running pass began
  bool in_pass_ = false;

  Play_Clock audio_clock_;
  Play_Clock video_clock_;
  Play_Clock external_clock_;
  std::atomic<int> sync_type_{SYNC_AUDIO};

  std::atomic<double> frame_timer_{0.0};
  std::atomic<double> last_shown_{0.0};
  std::atomic<double> last_duration_{0.0};
  std::atomic<double> max_frame_duration_{10.0};

  // Where the pass's last sound frame taken ends (µs of timeline time): a
  // range whose pictures end before its sound ends with the sound.
  std::atomic<int64_t> sound_end_us_{0};

  // Sound state, touched by the callback (and by the play thread only while
  // the sound card is closed).
  double audio_clock_value_ = 0.0;
  double diff_sum_ = 0.0;
  double diff_coefficient_ = 0.0;
  double diff_threshold_ = 0.0;
  int diff_count_ = 0;
  std::atomic<int> volume_{FULL_VOLUME};
  Audio_Params target_;
  Audio_Params source_params_;
  Swr_Ptr swr_;
  int hw_buffer_bytes_ = 0;
  const uint8_t* buffer_ = nullptr;
  uint8_t* resample_buffer_ = nullptr;
  unsigned int resample_buffer_bytes_ = 0;
  int buffer_bytes_ = 0;
  int buffer_index_ = 0;
  uint8_t silence_[1024] = {};
  Sound_System sound_system_ = Sound_System::NOT_TRIED;  // the play thread's
  bool audio_open_ = false;                              // the play thread's
  Audio_Params device_request_;                          // what the open device was asked for
  std::atomic<int> device_opens_{0};
  // Read by the callback under SDL's audio lock: off, it plays silence and
  // leaves the source alone.
  bool sound_active_ = false;

  Sws_Ptr sws_;

  Frame_Holder* video_holder_ = nullptr;
  Frame_Holder* audio_holder_ = nullptr;
  bool running_ = false;
  std::thread play_thread_;
  std::thread picture_thread_;
};

}  // namespace mev::svc::multimedia
