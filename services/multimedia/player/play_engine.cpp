#include "services/multimedia/player/play_engine.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <QImage>
#include <SDL.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/samplefmt.h>
#include <libavutil/time.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "common/log/log_manager.h"
#include "services/multimedia/decoder/reader_progress.h"
#include "services/multimedia/module/live_window.h"
#include "services/multimedia/player/play_source.h"

namespace mev::svc::multimedia {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double NO_SYNC_THRESHOLD_S = 10.0;
constexpr double SYNC_MIN_S = 0.01;
constexpr double SYNC_MAX_S = 0.1;
constexpr double FRAMEDROP_THRESHOLD_S = 0.1;
constexpr int AUDIO_DIFF_AVG_COUNT = 20;
constexpr int SAMPLE_CORRECTION_PERCENT = 10;
constexpr int SDL_SAMPLES = 1024;
constexpr uint64_t DOWNMIX_BITS = 0x60000000ULL;
constexpr auto SHOWN_PAUSE = std::chrono::milliseconds(20);
// Waits that end on a signalled condition; their bound only guards against
// a wake that never comes.
constexpr auto WAKE_GUARD = std::chrono::seconds(1);
// The longest wait for the source's readers (the sound card's taking sound
// among them) to work after the source had nothing ready.
constexpr auto READERS_WAIT = std::chrono::milliseconds(100);
constexpr auto END_REPORT_PAUSE = std::chrono::milliseconds(80);

double now_s() { return static_cast<double>(av_gettime()) / 1e6; }

uint64_t default_layout(int channels) {
  AVChannelLayout layout{};
  av_channel_layout_default(&layout, channels);
  const uint64_t mask = layout.order == AV_CHANNEL_ORDER_NATIVE ? layout.u.mask : 0;
  av_channel_layout_uninit(&layout);
  return mask;
}

int layout_channels(uint64_t mask) { return std::popcount(mask); }

// A picture of the ring: its lines and its end have room for libswscale's
// block writes, which reach up to 32 bytes past a line at some widths.
std::unique_ptr<QImage> make_slot_image(int width, int height) {
  constexpr int SLACK = 64;
  const int line_bytes = (width * 4 + SLACK - 1) / SLACK * SLACK + SLACK;
  auto* data = static_cast<uchar*>(av_malloc(static_cast<size_t>(line_bytes) * (height + 1)));
  if (data == nullptr) return nullptr;
  return std::make_unique<QImage>(
      data, width, height, line_bytes, QImage::Format_ARGB32, [](void* bytes) { av_free(bytes); },
      data);
}

void sdl_callback(void* user, Uint8* stream, int len) {
  static_cast<CPlayEngine*>(user)->fill_audio(stream, len);
}

}  // namespace

double Play_Clock::get() const { return get_at(now_s()); }

double Play_Clock::get_at(double now) const {
  std::lock_guard<std::mutex> guard(lock_);
  return set_ ? drift_ + now : NaN;
}

void Play_Clock::set(double time_s) { set_at(time_s, now_s()); }

void Play_Clock::set_at(double time_s, double now) {
  std::lock_guard<std::mutex> guard(lock_);
  if (std::isnan(time_s)) {
    set_ = false;
    return;
  }
  drift_ = time_s - now;
  set_ = true;
}

void Play_Clock::reset() {
  std::lock_guard<std::mutex> guard(lock_);
  set_ = false;
}

CPlayEngine::CPlayEngine() = default;

CPlayEngine::~CPlayEngine() { fini(); }

void CPlayEngine::set_source(Play_Source* source) { source_ = source; }

void CPlayEngine::set_live_window(Live_Window* window) { window_ = window; }

void CPlayEngine::set_state_sender(State_Sender sender) { sender_ = std::move(sender); }

void CPlayEngine::set_silence_sender(Silence_Sender sender) { silence_sender_ = std::move(sender); }

void CPlayEngine::tell_silent(const std::string& why) {
  if (silence_told_) return;
  silence_told_ = true;
  if (silence_sender_) silence_sender_(why);
}

int CPlayEngine::init() {
  if (running_) return 0;
  {
    std::lock_guard<std::mutex> guard(start_lock_);
    idle_ = true;
    stop_ = true;
    report_stop_ = true;
    start_count_ = passes_run_ = 0;
  }
  volume_ = FULL_VOLUME;
  // The sound system is started by the first pass that has sound.
  if (get_frame(&video_holder_) < 0 || get_frame(&audio_holder_) < 0) {
    release_frame(video_holder_);
    release_frame(audio_holder_);
    video_holder_ = audio_holder_ = nullptr;
    bo_log(bo::common::LM_ERROR, "CPlayEngine::init: no frame holder\n");
    return -1;
  }
  quit_ = false;
  reset();
  running_ = true;
  play_thread_ = std::thread([this] { play_loop(); });
  picture_thread_ = std::thread([this] { picture_loop(); });
  return 0;
}

void CPlayEngine::fini() {
  if (!running_) return;
  {
    std::lock_guard<std::mutex> guard(start_lock_);
    quit_ = true;
    stop_ = true;
  }
  state_cond_.notify_all();
  wake_waiters();
  if (play_thread_.joinable()) play_thread_.join();
  if (picture_thread_.joinable()) picture_thread_.join();
  close_sound();
  {
    std::lock_guard<std::mutex> guard(picture_lock_);
    for (Slot& slot : ring_) slot = Slot{};
    count_ = read_index_ = write_index_ = 0;
    ++ring_epoch_;
  }
  release_audio_state();
  sws_.reset();
  release_frame(video_holder_);
  release_frame(audio_holder_);
  video_holder_ = audio_holder_ = nullptr;
  if (sound_system_ == Sound_System::STARTED) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  sound_system_ = Sound_System::NOT_TRIED;
  {
    std::lock_guard<std::mutex> guard(start_lock_);
    idle_ = true;
  }
  running_ = false;
}

int CPlayEngine::start() {
  if (!running_ || source_ == nullptr) return -1;
  {
    std::lock_guard<std::mutex> guard(start_lock_);
    stop_ = false;
    report_stop_ = false;
    ++start_count_;
  }
  state_cond_.notify_all();
  return 0;
}

void CPlayEngine::stop_and_wait() {
  std::unique_lock<std::mutex> lock(start_lock_);
  stop_ = true;
  const uint64_t stop = ++stop_count_;
  const uint64_t starts = start_count_;
  state_cond_.notify_all();
  wake_waiters();
  if (!running_) return;
  // A start asked after this stop (from another thread) keeps the player
  // from going idle: the wait then ends once no pass begun before the stop
  // is running.
  state_cond_.wait(lock, [&] {
    return idle_ || quit_.load() || (start_count_ != starts && !(in_pass_ && pass_stops_ < stop));
  });
}

void CPlayEngine::set_report_stop() { report_stop_ = true; }

void CPlayEngine::set_volume(int volume) { volume_ = std::clamp(volume, 0, FULL_VOLUME); }

bool CPlayEngine::idle() const {
  std::lock_guard<std::mutex> guard(start_lock_);
  return idle_;
}

void CPlayEngine::play_loop() {
  while (!quit_) {
    {
      std::unique_lock<std::mutex> lock(start_lock_);
      if (stop_) {
        if (!idle_) {
          // The pictures of the pass cut short must not be shown later.
          lock.unlock();
          reset();
          lock.lock();
          idle_ = true;
          state_cond_.notify_all();
        }
        state_cond_.wait_for(lock, WAKE_GUARD,
                             [this] { return quit_ || (!stop_ && start_count_ != passes_run_); });
        continue;
      }
      if (start_count_ == passes_run_) {
        state_cond_.wait_for(lock, WAKE_GUARD,
                             [this] { return quit_ || stop_ || start_count_ != passes_run_; });
        continue;
      }
      passes_run_ = start_count_;
      pass_stops_ = stop_count_;
      in_pass_ = true;
      idle_ = false;
    }
    run_pass();
    bool stopped = false;
    {
      std::lock_guard<std::mutex> guard(start_lock_);
      in_pass_ = false;
      stopped = stop_count_ != pass_stops_;
    }
    state_cond_.notify_all();
    // The pictures of a pass cut short must not be shown by a pass started
    // before the player went idle.
    if (stopped) reset();
  }
}

void CPlayEngine::run_pass() {
  Play_Source* source = source_;
  if (source == nullptr) return;
  const int64_t range_start = source->range_start_us();
  int64_t last_pts = range_start;
  sound_end_us_ = range_start;
  audio_clock_value_ = static_cast<double>(range_start) / 1e6;
  max_frame_duration_ = 3600.0;
  // Paced from the moment the pass's first picture is at hand, not from the
  // moment the player last stopped nor from this start: the source's start
  // (opening and seeking its clips) would make the first pictures late, and
  // they would be dropped.
  {
    std::lock_guard<std::mutex> guard(picture_lock_);
    pace_from_next_ = true;
  }
  picture_cond_.notify_all();

  if (source->start() >= 0) {
    const Audio_Params params = source->output_sound_params();
    const bool has_sound = params.channels > 0 && params.sample_rate > 0;
    const bool sound_on = has_sound && start_sound(params);
    sync_type_ = sound_on ? SYNC_AUDIO : SYNC_EXTERNAL;
    last_pts = show_pictures(*source, has_sound && !sound_on, last_pts);
    if (has_sound) finish_sound(*source, sound_on);
  }
  source->stop();
  av_frame_unref(video_holder_->frame);
  // Pictures that end before the sound (a recording whose pictures stop
  // part-way) end the pass where the sound ends.
  report_end(*source, std::max(last_pts, sound_end_us_.load()));
}

bool CPlayEngine::stopped_in_pass() const {
  return stop_.load() || stop_count_.load() != pass_stops_;
}

bool CPlayEngine::cut_short() const { return stopped_in_pass() || quit_.load(); }

void CPlayEngine::wake_waiters() {
  // The lock taken once: a waiter tests its condition under it, so the
  // wake cannot fall between its test and its wait.
  { std::lock_guard<std::mutex> guard(picture_lock_); }
  picture_cond_.notify_all();
  Reader_Progress::wake_all();
}

void CPlayEngine::wait_for_readers(uint64_t seen) {
  Reader_Progress::wait_past(seen, READERS_WAIT, [this] { return cut_short(); });
}

void CPlayEngine::note_sound_end(const AVFrame* frame) {
  if (frame->pts == AV_NOPTS_VALUE || frame->sample_rate <= 0) return;
  const int64_t end_us =
      frame->pts + av_rescale(frame->nb_samples, AV_TIME_BASE, frame->sample_rate);
  if (end_us > sound_end_us_.load()) sound_end_us_ = end_us;
}

int CPlayEngine::discard_sound(Play_Source& source) {
  AVFrame* sound = audio_holder_->frame;
  av_frame_unref(sound);
  const int result = source.read_audio(sound);
  if (result >= 0) note_sound_end(sound);
  av_frame_unref(sound);
  return result;
}

int64_t CPlayEngine::show_pictures(Play_Source& source, bool discard, int64_t last_pts) {
  AVFrame* frame = video_holder_->frame;
  while (!cut_short()) {
    if (source.video_ended()) break;
    av_frame_unref(frame);
    const uint64_t seen = Reader_Progress::count();
    const int result = source.read_video(frame);
    if (result == AVERROR(EAGAIN)) {
      // With no sound card nothing else pulls the sound, and the source
      // holds back the end of its pictures until the sound has been taken.
      // Otherwise the readers' work (the card's taking sound included) is
      // what lets the pictures on.
      if (discard) {
        discard_sound(source);
      } else {
        wait_for_readers(seen);
      }
      continue;
    }
    if (result < 0) break;
    const double time_s =
        frame->pts == AV_NOPTS_VALUE ? NaN : static_cast<double>(frame->pts) / 1e6;
    queue_picture(frame, time_s);
    if (frame->pts != AV_NOPTS_VALUE) last_pts = frame->pts;
  }
  return last_pts;
}

void CPlayEngine::finish_sound(Play_Source& source, bool sound_on) {
  while (!cut_short()) {
    const uint64_t seen = Reader_Progress::count();
    if (source.sound_ended()) break;
    if (sound_on) {
      wait_for_readers(seen);
      continue;
    }
    const int result = discard_sound(source);
    if (result < 0 && result != AVERROR(EAGAIN)) break;
  }
  if (sound_on) pause_sound();
}

void CPlayEngine::report_end(Play_Source& source, int64_t last_pts) {
  if (quit_) return;
  if (!stopped_in_pass()) {
    // A pass that ran to its own end reports it also when its pictures
    // ended before the range's end (a damaged file that decodes less than
    // its add could tell): the preview never waits for an end that cannot
    // come.
    if (!source.near_project_end(last_pts) && !source.near_range_end(last_pts)) {
      bo_log(bo::common::LM_INFO, "CPlayEngine::report_end: the pictures ended at %lld us\n",
             static_cast<long long>(last_pts));
    }
    if (source.near_project_end(INT64_MAX)) {
      report(STATE_PROJECT_END);
    } else if (source.near_range_end(INT64_MAX)) {
      report(STATE_RANGE_END);
    }
  } else if (report_stop_.exchange(false)) {
    report(STATE_STOPPED);
  }
}

bool CPlayEngine::start_sound_system() {
  if (sound_system_ == Sound_System::STARTED) return true;
  if (sound_system_ == Sound_System::NONE) return false;
  // SDL answers success even when no sound driver exists: without a driver
  // name there is no device. Said once; the player then plays silently.
  char driver[64] = {};
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) < 0) {
    bo_log(bo::common::LM_WARNING, "CPlayEngine::start_sound_system: no sound device (%s)\n",
           SDL_GetError());
    sound_system_ = Sound_System::NONE;
    return false;
  }
  if (SDL_AudioDriverName(driver, sizeof(driver)) == nullptr) {
    bo_log(bo::common::LM_WARNING, "CPlayEngine::start_sound_system: no sound device (%s)\n",
           SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    sound_system_ = Sound_System::NONE;
    return false;
  }
  sound_system_ = Sound_System::STARTED;
  sound_driver_ = driver;
  return true;
}

bool CPlayEngine::start_sound(const Audio_Params& params) {
  if (!start_sound_system()) {
    tell_silent("no sound device");
    return false;
  }

  // The device stays open between passes: a seek pays no opening.
  const bool same = audio_open_ && device_request_.sample_rate == params.sample_rate &&
                    device_request_.channels == params.channels &&
                    device_request_.channel_layout == params.channel_layout;
  if (!same) {
    close_sound();
    const int hw_bytes = open_audio(params);
    if (hw_bytes < 0) {
      bo_log(bo::common::LM_ERROR,
             "CPlayEngine::start_sound: sound output failed, playing silently\n");
      tell_silent("the sound device refused");
      return false;
    }
    hw_buffer_bytes_ = hw_bytes;
    device_request_ = params;
    audio_open_ = true;
    ++device_opens_;
  }
  // These drivers take the sound and play it nowhere: the pass keeps its
  // pace by them, but nobody hears it.
  if (sound_driver_ == "dummy" || sound_driver_ == "disk") tell_silent("driver " + sound_driver_);
  // The callback runs under SDL's audio lock, which hands this state over.
  SDL_LockAudio();
  buffer_bytes_ = buffer_index_ = 0;
  source_params_ = target_;
  diff_sum_ = 0.0;
  diff_coefficient_ = std::exp(std::log(0.01) / AUDIO_DIFF_AVG_COUNT);
  diff_count_ = 0;
  diff_threshold_ = 2.0 * hw_buffer_bytes_ / (target_.sample_rate * target_.channels * 2);
  sound_active_ = true;
  SDL_UnlockAudio();
  SDL_PauseAudio(0);
  return true;
}

void CPlayEngine::pause_sound() {
  if (!audio_open_) return;
  // Once the lock is taken no callback is running, and the next sees the
  // flag: the source is not read any more.
  SDL_LockAudio();
  sound_active_ = false;
  SDL_UnlockAudio();
  SDL_PauseAudio(1);
}

void CPlayEngine::close_sound() {
  if (!audio_open_) return;
  pause_sound();
  SDL_CloseAudio();
  audio_open_ = false;
  device_request_ = Audio_Params{};
}

int CPlayEngine::queue_picture(AVFrame* frame, double time_s) {
  {
    std::unique_lock<std::mutex> lock(picture_lock_);
    while (count_ >= MAX_WAITING) {
      if (cut_short()) return -1;
      picture_cond_.wait_for(lock, WAKE_GUARD,
                             [this] { return count_ < MAX_WAITING || cut_short(); });
    }
  }
  // The write slot is not read by the picture thread until the count grows.
  Slot& slot = ring_[write_index_];
  slot.sar_num = frame->sample_aspect_ratio.num;
  slot.sar_den = frame->sample_aspect_ratio.den;
  const int width = frame->width;
  const int height = frame->height;
  if (width <= 0 || height <= 0) return -1;
  if (!hold_picture(slot, frame) && !convert_picture(slot, frame)) return -1;
  slot.width = width;
  slot.height = height;
  slot.time_s = time_s;
  write_index_ = (write_index_ + 1) % RING_SLOTS;
  {
    std::lock_guard<std::mutex> guard(picture_lock_);
    ++count_;
  }
  picture_cond_.notify_all();
  return 0;
}

bool CPlayEngine::hold_picture(Slot& slot, const AVFrame* frame) {
  // The preview's pictures come in the window's format already: the slot
  // keeps a reference to the picture instead of a copy. A copy would cost
  // its time, and a first pass fresh memory for the ring's buffers. Buffers
  // are shared by reference counting: whoever draws into a picture after
  // this takes buffers of its own.
  if (frame->format != AV_PIX_FMT_BGRA || frame->buf[0] == nullptr || frame->linesize[0] <= 0)
    return false;
  AVFrame* held = av_frame_clone(frame);
  if (held == nullptr) return false;
  // The picture's reference goes with the image and its copies.
  auto image = std::make_unique<QImage>(
      held->data[0], held->width, held->height, held->linesize[0], QImage::Format_ARGB32,
      [](void* data) {
        AVFrame* picture = static_cast<AVFrame*>(data);
        av_frame_free(&picture);
      },
      held);
  if (image->isNull()) {
    // An image Qt refused never calls its clean-up.
    av_frame_free(&held);
    return false;
  }
  slot.image = std::move(image);
  slot.own = false;
  return true;
}

bool CPlayEngine::convert_picture(Slot& slot, const AVFrame* frame) {
  const int width = frame->width;
  const int height = frame->height;
  if (!slot.image || !slot.own || slot.width != width || slot.height != height) {
    slot.image = make_slot_image(width, height);
    if (!slot.image || slot.image->isNull()) {
      slot.image.reset();
      slot.own = false;
      return false;
    }
    slot.own = true;
  }
  sws_.reset(sws_getCachedContext(sws_.release(), width, height,
                                  static_cast<AVPixelFormat>(frame->format), width, height,
                                  AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr));
  if (!sws_) {
    bo_log(bo::common::LM_ERROR, "CPlayEngine::queue_picture: cannot convert the picture\n");
    return false;
  }
  uint8_t* planes[4] = {slot.image->bits(), nullptr, nullptr, nullptr};
  int strides[4] = {static_cast<int>(slot.image->bytesPerLine()), 0, 0, 0};
  sws_scale(sws_.get(), frame->data, frame->linesize, 0, height, planes, strides);
  return true;
}

void CPlayEngine::advance_locked() {
  read_index_ = (read_index_ + 1) % RING_SLOTS;
  --count_;
  picture_cond_.notify_all();
}

void CPlayEngine::picture_loop() {
  while (!quit_) {
    std::unique_lock<std::mutex> lock(picture_lock_);
    if (count_ == 0) {
      picture_cond_.wait_for(lock, WAKE_GUARD, [this] { return quit_.load() || count_ > 0; });
      continue;
    }
    const uint64_t epoch = ring_epoch_;
    const double time_s = ring_[read_index_].time_s;
    const bool pass_start = pace_from_next_;
    pace_from_next_ = false;
    lock.unlock();

    const double last = time_s - last_shown_;
    if (!std::isnan(last) && last > 0 && last < max_frame_duration_) last_duration_ = last;
    const double delay = target_delay(last_duration_);
    const double now = now_s();
    if (pass_start) {
      frame_timer_ = now;
      first_of_pass_ = true;
    }
    if (now < frame_timer_ + delay) {
      // Until the picture is due, or a new pass, a cleared ring or the end
      // comes first; the picture is then looked at again.
      const std::chrono::duration<double> wait(frame_timer_ + delay - now);
      lock.lock();
      picture_cond_.wait_for(
          lock, wait, [&] { return quit_.load() || pace_from_next_ || epoch != ring_epoch_; });
      continue;
    }
    frame_timer_ = frame_timer_ + delay;
    if (delay > 0 && now - frame_timer_ > FRAMEDROP_THRESHOLD_S) frame_timer_ = now;

    lock.lock();
    if (epoch != ring_epoch_) continue;
    if (!std::isnan(time_s)) update_video_clock(time_s);
    // The picture a start or a seek asked for is always shown.
    if (count_ > 1 && !first_of_pass_) {
      const double next = ring_[(read_index_ + 1) % RING_SLOTS].time_s;
      if (frame_timer_ + (next - time_s) < now) {
        advance_locked();
        continue;
      }
    }
    // A damaged file may give two pictures one time. Met in the ring, the
    // first is passed over for the second above; the second coming only
    // after the first was shown (a decoder behind on a busy machine) is
    // passed over too, so the window sees each time once, in order.
    if (!first_of_pass_ && time_s == last_sent_s_) {
      advance_locked();
      continue;
    }
    Slot& slot = ring_[read_index_];
    Live_Window* window = window_;
    if (window != nullptr && slot.image) {
      const int64_t time_us =
          std::isnan(time_s) ? AV_NOPTS_VALUE : static_cast<int64_t>(std::llround(time_s * 1e6));
      window->transfer(slot.image.get(), time_us);
    }
    first_of_pass_ = false;
    last_sent_s_ = time_s;
    advance_locked();
    // The window gets a moment before the next picture; a new pass (a seek)
    // ends it, so the picture asked for is not held back by the one before.
    picture_cond_.wait_for(lock, SHOWN_PAUSE, [this] { return quit_.load() || pace_from_next_; });
  }
}

double CPlayEngine::master_clock() const {
  switch (sync_type_.load()) {
    case SYNC_AUDIO: return audio_clock_.get();
    case SYNC_VIDEO: return video_clock_.get();
    default: return external_clock_.get();
  }
}

double CPlayEngine::target_delay(double delay) const {
  const double diff = video_clock_.get() - master_clock();
  const double threshold = std::max(SYNC_MIN_S, std::min(SYNC_MAX_S, delay));
  if (std::isnan(diff) || std::fabs(diff) >= max_frame_duration_) return delay;
  if (diff <= -threshold) return std::max(0.0, delay + diff);
  if (diff >= threshold && delay > FRAMEDROP_THRESHOLD_S) return delay + diff;
  if (diff >= threshold) return 2 * delay;
  return delay;
}

void CPlayEngine::sync_external(Play_Clock& external, const Play_Clock& slave) {
  const double now = now_s();
  const double slave_time = slave.get_at(now);
  const double external_time = external.get_at(now);
  if (std::isnan(slave_time)) return;
  if (std::isnan(external_time) || std::fabs(external_time - slave_time) > NO_SYNC_THRESHOLD_S) {
    external.set_at(slave_time, now);
  }
}

void CPlayEngine::update_video_clock(double time_s) {
  video_clock_.set(time_s);
  sync_external(external_clock_, video_clock_);
  last_shown_ = time_s;
}

void CPlayEngine::reset() {
  {
    std::lock_guard<std::mutex> guard(picture_lock_);
    // The slots' own pictures and the scaler stay for the next pass: made
    // anew they cost each seek fresh memory (page faults) and the scaler's
    // set-up. The source's pictures held are let go: none is shown again.
    for (Slot& slot : ring_) {
      slot.time_s = 0.0;
      if (!slot.own) slot.image.reset();
    }
    count_ = read_index_ = write_index_ = 0;
    ++ring_epoch_;
    video_clock_.reset();
    external_clock_.reset();
    audio_clock_.reset();
    frame_timer_ = now_s();
    last_shown_ = static_cast<double>(std::numeric_limits<int64_t>::min());
    last_duration_ = 0.0;
    max_frame_duration_ = 10.0;
  }
  picture_cond_.notify_all();
  // The sound is paused here, so the callback does not touch its state.
  SDL_LockAudio();
  diff_sum_ = 0.0;
  diff_coefficient_ = std::exp(std::log(0.01) / AUDIO_DIFF_AVG_COUNT);
  diff_threshold_ = 0.0;
  diff_count_ = 0;
  source_params_ = Audio_Params{};
  swr_.reset();
  buffer_ = nullptr;
  buffer_bytes_ = buffer_index_ = 0;
  SDL_UnlockAudio();
}

void CPlayEngine::release_audio_state() {
  target_ = Audio_Params{};
  source_params_ = Audio_Params{};
  swr_.reset();
  hw_buffer_bytes_ = 0;
  buffer_ = nullptr;
  buffer_bytes_ = buffer_index_ = 0;
  av_freep(&resample_buffer_);
  resample_buffer_bytes_ = 0;
}

void CPlayEngine::report(int state) {
  Live_Window* window = window_;
  if (window == nullptr || !window->attached()) return;
  if (state == STATE_PROJECT_END || state == STATE_RANGE_END) {
    std::unique_lock<std::mutex> lock(start_lock_);
    if (state_cond_.wait_for(lock, END_REPORT_PAUSE, [this] { return quit_.load(); })) return;
  }
  if (sender_) sender_(state);
}

int CPlayEngine::open_audio(const Audio_Params& wanted) {
  int channels = wanted.channels;
  uint64_t layout = wanted.channel_layout;
  if (const char* env = std::getenv("SDL_AUDIO_CHANNELS")) {
    channels = std::atoi(env);
    layout = default_layout(channels);
  }
  if (layout == 0 || layout_channels(layout) != channels) {
    layout = default_layout(channels) & ~DOWNMIX_BITS;
  }
  if (channels <= 0 || wanted.sample_rate <= 0) {
    bo_log(bo::common::LM_ERROR, "CPlayEngine::open_audio: invalid sample rate or channel count\n");
    return -1;
  }
  SDL_AudioSpec desired{};
  SDL_AudioSpec obtained{};
  desired.freq = wanted.sample_rate;
  desired.format = AUDIO_S16SYS;
  desired.channels = static_cast<Uint8>(std::min(channels, 255));
  desired.silence = 0;
  desired.samples = SDL_SAMPLES;
  desired.callback = sdl_callback;
  desired.userdata = this;
  static const int next_channels[] = {0, 0, 1, 6, 2, 6, 4, 6};
  while (SDL_OpenAudio(&desired, &obtained) < 0) {
    bo_log(bo::common::LM_ERROR, "CPlayEngine::open_audio: SDL_OpenAudio (%d channels): %s\n",
           static_cast<int>(desired.channels), SDL_GetError());
    desired.channels = static_cast<Uint8>(next_channels[std::min<int>(desired.channels, 7)]);
    if (desired.channels == 0) return -1;
    layout = default_layout(desired.channels);
  }
  if (obtained.format != AUDIO_S16SYS) {
    bo_log(bo::common::LM_ERROR, "CPlayEngine::open_audio: sample format not supported\n");
    SDL_CloseAudio();
    return -1;
  }
  if (obtained.channels != desired.channels) {
    layout = default_layout(obtained.channels);
    if (layout == 0) {
      SDL_CloseAudio();
      return -1;
    }
  }
  SDL_LockAudio();
  target_.sample_rate = obtained.freq;
  target_.channels = obtained.channels;
  target_.channel_layout = layout;
  target_.sample_format = AV_SAMPLE_FMT_S16;
  SDL_UnlockAudio();
  return static_cast<int>(obtained.size);
}

void CPlayEngine::fill_audio(uint8_t* stream, int len) {
  const int frame_bytes = target_.channels * 2;
  if (!sound_active_ || frame_bytes <= 0) {
    std::memset(stream, 0, static_cast<size_t>(len));
    return;
  }
  const int64_t now_us = av_gettime();
  AVFrame* frame = audio_holder_->frame;
  Play_Source* source = source_;
  while (len > 0) {
    if (buffer_index_ >= buffer_bytes_) {
      av_frame_unref(frame);
      int size = -1;
      if (source != nullptr && source->read_audio(frame) >= 0) size = convert_audio_frame(frame);
      if (size < 0) {
        buffer_ = silence_;
        buffer_bytes_ = static_cast<int>(sizeof(silence_)) / frame_bytes * frame_bytes;
      } else {
        buffer_bytes_ = size;
      }
      buffer_index_ = 0;
      if (buffer_bytes_ == 0) continue;
    }
    const int chunk = std::min(buffer_bytes_ - buffer_index_, len);
    const int volume = volume_.load();
    if (volume == FULL_VOLUME) {
      std::memcpy(stream, buffer_ + buffer_index_, static_cast<size_t>(chunk));
    } else {
      std::memset(stream, 0, static_cast<size_t>(chunk));
      SDL_MixAudio(stream, buffer_ + buffer_index_, static_cast<Uint32>(chunk), volume);
    }
    len -= chunk;
    stream += chunk;
    buffer_index_ += chunk;
  }
  // The sound taken lets a pass's pictures and its end on.
  Reader_Progress::note();
  if (!std::isnan(audio_clock_value_)) {
    const double bytes_per_second = static_cast<double>(target_.sample_rate) * frame_bytes;
    const double queued = static_cast<double>(2 * hw_buffer_bytes_ + buffer_bytes_ - buffer_index_);
    audio_clock_.set_at(audio_clock_value_ - queued / bytes_per_second,
                        static_cast<double>(now_us) / 1e6);
    sync_external(external_clock_, audio_clock_);
  }
  av_frame_unref(frame);
}

int CPlayEngine::synchronised_count(int samples) {
  if (sync_type_ == SYNC_AUDIO) return samples;
  const double diff = audio_clock_.get() - master_clock();
  if (std::isnan(diff) || std::fabs(diff) >= NO_SYNC_THRESHOLD_S) {
    diff_sum_ = 0.0;
    diff_count_ = 0;
    return samples;
  }
  diff_sum_ = diff + diff_coefficient_ * diff_sum_;
  if (diff_count_ < AUDIO_DIFF_AVG_COUNT) {
    ++diff_count_;
    return samples;
  }
  if (std::fabs(diff_sum_ * (1.0 - diff_coefficient_)) < diff_threshold_) return samples;
  const int wanted = samples + static_cast<int>(diff * source_params_.sample_rate);
  const int low = samples * (100 - SAMPLE_CORRECTION_PERCENT) / 100;
  const int high = samples * (100 + SAMPLE_CORRECTION_PERCENT) / 100;
  return std::clamp(wanted, low, high);
}

int CPlayEngine::convert_audio_frame(AVFrame* frame) {
  const int channels = frame->ch_layout.nb_channels;
  if (channels <= 0 || frame->sample_rate <= 0 || frame->nb_samples <= 0) return -1;
  const auto format = static_cast<AVSampleFormat>(frame->format);
  const int data_size = av_samples_get_buffer_size(nullptr, channels, frame->nb_samples, format, 1);
  if (data_size < 0) return -1;
  uint64_t layout = frame->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? frame->ch_layout.u.mask : 0;
  if (layout == 0 || layout_channels(layout) != channels) layout = default_layout(channels);
  const int wanted = synchronised_count(frame->nb_samples);

  const bool differs = format != source_params_.sample_format ||
                       layout != source_params_.channel_layout ||
                       frame->sample_rate != source_params_.sample_rate;
  Play_Source* source = source_;
  const bool mixed = source != nullptr && source->has_mixer();
  if (differs || (wanted != frame->nb_samples && !swr_) || mixed) {
    swr_.reset();
    SwrContext* made_context = nullptr;
    AVChannelLayout out_layout{};
    AVChannelLayout in_layout{};
    av_channel_layout_from_mask(&out_layout, target_.channel_layout);
    av_channel_layout_from_mask(&in_layout, layout);
    const int made = swr_alloc_set_opts2(
        &made_context, &out_layout, static_cast<AVSampleFormat>(target_.sample_format),
        target_.sample_rate, &in_layout, format, frame->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&out_layout);
    av_channel_layout_uninit(&in_layout);
    swr_.reset(made_context);
    if (made < 0 || !swr_ || swr_init(swr_.get()) < 0) {
      bo_log(bo::common::LM_ERROR, "CPlayEngine::convert_audio_frame: cannot make the resampler\n");
      swr_.reset();
      return -1;
    }
    source_params_.sample_rate = frame->sample_rate;
    source_params_.channels = channels;
    source_params_.channel_layout = layout;
    source_params_.sample_format = format;
  }

  int size = 0;
  if (swr_) {
    const int out_count =
        static_cast<int>(static_cast<int64_t>(wanted) * target_.sample_rate / frame->sample_rate) +
        256;
    const int out_size =
        av_samples_get_buffer_size(nullptr, target_.channels, out_count,
                                   static_cast<AVSampleFormat>(target_.sample_format), 0);
    if (out_size < 0) return -1;
    if (wanted != frame->nb_samples) {
      const int delta = static_cast<int>(static_cast<int64_t>(wanted - frame->nb_samples) *
                                         target_.sample_rate / frame->sample_rate);
      const int distance =
          static_cast<int>(static_cast<int64_t>(wanted) * target_.sample_rate / frame->sample_rate);
      if (swr_set_compensation(swr_.get(), delta, distance) < 0) return -1;
    }
    av_fast_malloc(&resample_buffer_, &resample_buffer_bytes_, static_cast<size_t>(out_size));
    if (resample_buffer_ == nullptr) return -12;
    uint8_t* out = resample_buffer_;
    const int converted =
        swr_convert(swr_.get(), &out, out_count, const_cast<const uint8_t**>(frame->extended_data),
                    frame->nb_samples);
    if (converted < 0) return -1;
    if (converted == out_count) {
      bo_log(bo::common::LM_WARNING,
             "CPlayEngine::convert_audio_frame: sound buffer probably too small\n");
      if (swr_init(swr_.get()) < 0) swr_.reset();
    }
    size = converted * target_.channels *
           av_get_bytes_per_sample(static_cast<AVSampleFormat>(target_.sample_format));
  } else {
    // The frame is unreferenced at the end of the callback while part of it
    // may still wait to be played: keep our own copy.
    av_fast_malloc(&resample_buffer_, &resample_buffer_bytes_, static_cast<size_t>(data_size));
    if (resample_buffer_ == nullptr) return -12;
    std::memcpy(resample_buffer_, frame->data[0], static_cast<size_t>(data_size));
    size = data_size;
  }
  buffer_ = resample_buffer_;
  note_sound_end(frame);
  audio_clock_value_ = frame->pts == AV_NOPTS_VALUE
                           ? NaN
                           : static_cast<double>(frame->pts) / 1e6 +
                                 static_cast<double>(frame->nb_samples) / frame->sample_rate;
  return size;
}

}  // namespace mev::svc::multimedia
