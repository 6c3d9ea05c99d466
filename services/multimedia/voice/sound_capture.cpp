/*
 * Carries sound from a capture device to a sink. open puts the source into a looping buffer and
 * starts a thread, which waits for the buffer's notifications and hands over the whole blocks that
 * have arrived. Capturing itself begins with start, which needs an open buffer.
 */
#include "services/multimedia/voice/sound_capture.h"

#include <string>

#include "common/log/log_manager.h"

namespace mev::svc::multimedia {

CSoundCapture::CSoundCapture(Block_Sink sink) : sink_(std::move(sink)) {}

CSoundCapture::~CSoundCapture() { close(); }

int CSoundCapture::open() {
  bo::platform::Capture_Format format;
  std::string error;
  auto source = bo::platform::open_configured_audio_source(format, &error);
  if (!source) {
    bo_log(bo::common::LM_ERROR, "CSoundCapture::open: %s\n", error.c_str());
    return -1;
  }
  return open(std::move(source));
}

int CSoundCapture::open(std::unique_ptr<bo::platform::Audio_Source> source) {
  // A second open is refused until close has released the buffer.
  if (!source || buffer_) return -1;
  buffer_ = std::make_unique<bo::platform::Capture_Buffer>(BUFFER_BYTES, BLOCK_BYTES);
  buffer_->set_source(std::move(source));
  {
    std::lock_guard<std::mutex> guard(read_lock_);
    next_offset_ = 0;
  }
  {
    std::lock_guard<std::mutex> guard(stop_lock_);
    stop_requested_ = false;
  }
  thread_ = std::thread([this] { read_data(); });
  return 0;
}

int CSoundCapture::start() { return buffer_ ? buffer_->start() : -1; }

int CSoundCapture::stop() { return buffer_ ? buffer_->stop() : -1; }

void CSoundCapture::close() {
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> guard(stop_lock_);
      stop_requested_ = true;
    }
    // Woken after the flag is set, so that the thread finds it and leaves its loop. The join must
    // precede the reset below, as the thread uses the buffer.
    buffer_->wake();
    thread_.join();
  }
  if (buffer_) buffer_->stop();
  buffer_.reset();
}

void CSoundCapture::read_data() {
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(stop_lock_);
      if (stop_requested_) break;
    }
    if (buffer_->wait_notification(WAIT_MS)) read_available();
  }
}

void CSoundCapture::read_available() {
  if (!buffer_) return;
  std::lock_guard<std::mutex> guard(read_lock_);
  const std::size_t size = buffer_->size();
  const std::size_t position = buffer_->read_position();
  // A position below the offset has wrapped round: offset 20736 and position 2304 in 23040 bytes
  // give 4608, two blocks. Equal values mean nothing new.
  std::size_t available =
      position >= next_offset_ ? position - next_offset_ : position + size - next_offset_;
  std::size_t bytes = available - available % BLOCK_BYTES;
  if (bytes == 0) return;
  buffer_->read(next_offset_, bytes, [this](const std::uint8_t* part, std::size_t length) {
    if (sink_) sink_(part, static_cast<int>(length));
  });
  next_offset_ = (next_offset_ + bytes) % size;
  bytes_read_ += bytes;
}

}  // namespace mev::svc::multimedia
