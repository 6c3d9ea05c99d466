#pragma once
// The capture side of voice recording: a looping capture buffer of ten
// blocks of 2304 bytes (1152 samples of 16-bit mono at 44100 Hz, about
// 26 ms each) and a thread that wakes at every block and hands the whole
// blocks captured since its last read to a sink (the voice recorder's
// queue).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "common/platform/audio_capture.h"

namespace mev::svc::multimedia {

class CSoundCapture {
 public:
  static constexpr int BLOCK_BYTES = 2304;
  static constexpr int BLOCK_COUNT = 10;
  static constexpr int BUFFER_BYTES = BLOCK_BYTES * BLOCK_COUNT;
  static constexpr int WAIT_MS = 1000;

  // Receives each captured block (a copy is the receiver's business).
  using Block_Sink = std::function<void(const std::uint8_t* bytes, int length)>;

  explicit CSoundCapture(Block_Sink sink);
  // Closes.
  ~CSoundCapture();
  CSoundCapture(const CSoundCapture&) = delete;
  CSoundCapture& operator=(const CSoundCapture&) = delete;

  // Opens the configured recording device (capture_source) and starts the
  // capture thread; -1 (the reason logged) when there is no device.
  int open();
  // The same over a given source.
  int open(std::unique_ptr<bo::platform::Audio_Source> source);
  // Starts and stops capturing into the buffer; -1 without a buffer.
  int start();
  int stop();
  // Ends the capture thread and releases the buffer. Idempotent.
  void close();

  // Reads the whole blocks captured since the last read (the capture
  // thread calls it at every notification).
  void read_available();

  // The buffer while open (null otherwise).
  bo::platform::Capture_Buffer* buffer() { return buffer_.get(); }
  // Bytes handed to the sink so far.
  std::uint64_t bytes_read() const { return bytes_read_.load(); }

 private:
  void read_data();

  Block_Sink sink_;
  std::unique_ptr<bo::platform::Capture_Buffer> buffer_;
  std::mutex read_lock_;  // next read offset
  std::size_t next_offset_ = 0;
  std::atomic<std::uint64_t> bytes_read_{0};

  std::mutex stop_lock_;
  bool stop_requested_ = false;
  std::thread thread_;
};

}  // namespace mev::svc::multimedia
