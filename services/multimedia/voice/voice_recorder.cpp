/*
 * Runs one recording at a time, passing captured blocks to the file writer. Blocks enter through
 * push_block and leave through pop_block under queue_lock_ alone, while recording_lock_ covers
 * start, stop and the two objects. Keeping the locks apart lets the writer drain the queue while
 * stop_recording holds recording_lock_ and waits for it. Starting opens both ends before either
 * runs; stopping ends the capture first and the writer second.
 */
#include "services/multimedia/voice/voice_recorder.h"

#include <chrono>

#include "common/log/log_manager.h"
#include "services/multimedia/voice/sound_capture.h"
#include "services/multimedia/voice/sound_save.h"

namespace mev::svc::multimedia {

CVoiceRecorder& CVoiceRecorder::instance() {
  static CVoiceRecorder recorder;
  return recorder;
}

// Defaulted here because the header only declares CSoundCapture and CSoundSave, and unique_ptr
// needs the complete types to delete them.
CVoiceRecorder::CVoiceRecorder() = default;

CVoiceRecorder::~CVoiceRecorder() {
  Voice_File ignored;
  stop_recording(ignored);
}

int CVoiceRecorder::start_recording(const std::string& path) {
  return start_with(path, nullptr, true);
}

int CVoiceRecorder::start_recording(const std::string& path,
                                    std::unique_ptr<bo::platform::Audio_Source> source) {
  // The false flag keeps a null source from being taken for a request for the configured device.
  return start_with(path, std::move(source), false);
}

int CVoiceRecorder::start_with(const std::string& path,
                               std::unique_ptr<bo::platform::Audio_Source> source,
                               bool configured) {
  std::lock_guard<std::mutex> guard(recording_lock_);
  if (capture_ || save_) {
    bo_log(bo::common::LM_WARNING, "CVoiceRecorder::start_recording: %s\n",
           "a recording is running already");
    return -1;
  }
  clear_queue();
  // Both objects stay local until everything runs, so an early return destroys them and leaves the
  // members empty.
  auto capture = std::make_unique<CSoundCapture>(
      [this](const std::uint8_t* bytes, int length) { push_block(bytes, length); });
  auto save = std::make_unique<CSoundSave>();
  save->set_block_source(
      [this](std::vector<std::uint8_t>& block, int wait_ms) { return pop_block(block, wait_ms); });

  int ret = configured ? capture->open() : capture->open(std::move(source));
  if (ret != 0) return -1;
  ret = save->open(path.c_str());
  if (ret != 0) return ret;  // the capture closes with its object
  // Blocks captured before the writer starts wait in the queue.
  if (capture->start() != 0) {
    bo_log(bo::common::LM_ERROR, "CVoiceRecorder::start_recording: %s\n",
           "the capture does not start");
    return -1;
  }
  save->start();
  capture_ = std::move(capture);
  save_ = std::move(save);
  return 0;
}

int CVoiceRecorder::stop_recording(Voice_File& result) {
  std::lock_guard<std::mutex> guard(recording_lock_);
  if (capture_) {
    // On failure both objects are kept, so the stop can be tried again.
    if (capture_->stop() != 0) return -1;
    capture_->close();
    capture_.reset();
  }
  if (save_) {
    save_->request_stop();
    save_->finish();
    // The file can be measured only after finish has written the trailer and closed it. A failure
    // here leaves the duration 0 and does not change the return value.
    save_->file_duration(result.file_name, result.duration_us);
    save_.reset();
  }
  // This also zeroes the dropped count, so dropped_blocks has to be read before the stop.
  clear_queue();
  return 0;
}

bool CVoiceRecorder::recording() const {
  std::lock_guard<std::mutex> guard(recording_lock_);
  return capture_ != nullptr;
}

void CVoiceRecorder::push_block(const std::uint8_t* bytes, int length) {
  if (!bytes || length <= 0) return;
  {
    std::lock_guard<std::mutex> guard(queue_lock_);
    // This early test spares the copy when the queue is full; the newest block is the one lost,
    // not the oldest.
    if (queue_.size() >= MAX_QUEUED_BLOCKS) {
      ++dropped_;
      return;
    }
  }
  // The copy is made outside the lock; the bound is checked again below.
  std::vector<std::uint8_t> block(bytes, bytes + length);
  std::lock_guard<std::mutex> guard(queue_lock_);
  if (queue_.size() >= MAX_QUEUED_BLOCKS) {
    ++dropped_;
    return;
  }
  queue_.push_back(std::move(block));
  queue_cv_.notify_one();
}

bool CVoiceRecorder::pop_block(std::vector<std::uint8_t>& block, int wait_ms) {
  std::unique_lock<std::mutex> guard(queue_lock_);
  if (queue_.empty() && wait_ms > 0) {
    // The wait releases queue_lock_ so that push_block can get in, and the predicate absorbs
    // spurious wake-ups.
    queue_cv_.wait_for(guard, std::chrono::milliseconds(wait_ms),
                       [this] { return !queue_.empty(); });
  }
  if (queue_.empty()) return false;
  block = std::move(queue_.front());
  queue_.pop_front();
  return true;
}

std::size_t CVoiceRecorder::queued_blocks() const {
  std::lock_guard<std::mutex> guard(queue_lock_);
  return queue_.size();
}

std::uint64_t CVoiceRecorder::dropped_blocks() const {
  std::lock_guard<std::mutex> guard(queue_lock_);
  return dropped_;
}

CVoiceRecorder::Capture_Progress CVoiceRecorder::capture_progress() const {
  // The lock keeps stop_recording from destroying the capture during the reads; the call therefore
  // waits while a stop is finishing the file.
  std::lock_guard<std::mutex> guard(recording_lock_);
  Capture_Progress progress;
  if (!capture_) return progress;
  CSoundCapture& capture = *capture_;
  if (auto* buffer = capture.buffer()) {
    progress.captured_bytes = buffer->total_written();
    progress.source_ended = buffer->source_ended();
  }
  progress.read_bytes = capture.bytes_read();
  return progress;
}

void CVoiceRecorder::clear_queue() {
  std::lock_guard<std::mutex> guard(queue_lock_);
  queue_.clear();
  dropped_ = 0;
}

}  // namespace mev::svc::multimedia
