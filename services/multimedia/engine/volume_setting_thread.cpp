/*
 * Gathers volume requests and applies them from a thread of its own. A request overwrites the
 * waiting value of its kind and wakes the thread, which waits until the interval since the last
 * round is over, takes all waiting values at once and applies them. Stopping ends either wait
 * early and drops values not yet taken.
 */
#include "services/multimedia/engine/volume_setting_thread.h"

#include <chrono>

namespace mev::svc::multimedia {

namespace {

// Any negative value marks a kind as unchanged, so 0 stays a real volume (silence).
constexpr float NO_CHANGE = -0.1f;

}  // namespace

// The thread starts inside the constructor; thread_ is declared last so that the lock, flags and
// values it uses already exist.
VolumeSettingThread::VolumeSettingThread(Apply apply)
    : apply_(std::move(apply)), thread_([this] { run(); }) {}

VolumeSettingThread::~VolumeSettingThread() { stop(); }

void VolumeSettingThread::request(int type, float volume) {
  std::lock_guard<std::mutex> guard(lock_);
  if (stopping_) return;
  switch (type) {
    case 1: master_ = volume; break;
    case 2: music_ = volume; break;
    case 3: voice_ = volume; break;
    default: break;
  }
  pending_ = true;
  wake_.notify_all();
}

void VolumeSettingThread::stop() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
    wake_.notify_all();
  }
  // A stop called from within apply_ runs on this very thread, which cannot join itself.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

int VolumeSettingThread::applications() {
  std::lock_guard<std::mutex> guard(lock_);
  return applications_;
}

void VolumeSettingThread::run() {
  using Clock = std::chrono::steady_clock;
  // The first change also waits a full interval, so a burst that starts the
  // thread is applied once.
  Clock::time_point last = Clock::now();
  std::unique_lock<std::mutex> lock(lock_);
  while (!stopping_) {
    wake_.wait(lock, [this] { return pending_ || stopping_; });
    if (stopping_) break;
    const Clock::time_point due = last + std::chrono::microseconds(MIN_INTERVAL_US);
    // Waits only for a stop, so new requests do not cut the interval short; they just replace the
    // waiting values.
    if (wake_.wait_until(lock, due, [this] { return stopping_; })) break;
    const float master = master_;
    const float music = music_;
    const float voice = voice_;
    master_ = music_ = voice_ = NO_CHANGE;
    pending_ = false;
    last = Clock::now();
    ++applications_;
    // Applied without the lock, so request is not held up by a slow change of the mix.
    lock.unlock();
    if (master >= 0) apply_(1, master);
    if (music >= 0) apply_(2, music);
    if (voice >= 0) apply_(3, voice);
    lock.lock();
  }
}

}  // namespace mev::svc::multimedia
