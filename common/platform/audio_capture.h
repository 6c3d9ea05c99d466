#pragma once
// Sound capture: the Linux form of a looping capture buffer with
// notification positions. A feeder thread reads whole blocks from a source
// (a PulseAudio recording stream, or a WAV file standing in for the device)
// and writes them into a ring of fixed size; a reader asks for the capture
// position, copies the bytes between its own offset and that position, and
// waits for the notification that the next block has arrived.
//
// The source is chosen by the deployment settings:
//   "capture_source"  ""              the default recording device
//                     "pulse:<name>"  the PulseAudio source of that name
//                     anything else   the path of a WAV file (16-bit PCM in
//                                     the capture format), read at the pace
//                                     the sound would play
//   "capture_server"  ""              libpulse's default server, else the
//                                     server address ("unix:/path", ...)

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bo::platform {

struct Capture_Format {
  int sample_rate = 44100;
  int channels = 1;
  int bits_per_sample = 16;

  int bytes_per_second() const { return sample_rate * channels * bits_per_sample / 8; }
};

// Where captured sound comes from. One thread reads; interrupt() may be
// called from any thread.
class Audio_Source {
 public:
  virtual ~Audio_Source() = default;
  // Reads up to bytes (whole sample frames); the count read, 0 at the end
  // of the source, -1 on failure (error() says why). Blocks for about the
  // time the bytes take to play.
  virtual int read(void* dst, int bytes) = 0;
  // Makes a blocked read return soon (with what it has, or 0).
  virtual void interrupt() {}
  // Drops what was captured and not read yet (before a new start).
  virtual void flush() {}
  virtual std::string error() const = 0;
};

// The source of the deployment settings above; null with *error set when it
// cannot be opened (no sound server, no such device, unreadable or
// unsuitable WAV file). Never blocks for long: a missing server fails at once.
std::unique_ptr<Audio_Source> open_configured_audio_source(const Capture_Format& format,
                                                           std::string* error);
// A PulseAudio recording stream; empty server and device select the defaults.
std::unique_ptr<Audio_Source> open_pulse_source(const std::string& server,
                                                const std::string& device,
                                                const Capture_Format& format, int block_bytes,
                                                std::string* error);
// A WAV file in exactly the given format. With real_time set reads are
// paced as the sound would play; otherwise they answer at once.
std::unique_ptr<Audio_Source> open_wav_source(const std::string& path, const Capture_Format& format,
                                              bool real_time, std::string* error);

// The looping capture buffer. All operations are thread-safe.
class Capture_Buffer {
 public:
  // A ring of buffer_bytes with a notification at the last byte of every
  // notify_bytes (buffer_bytes is a multiple of notify_bytes).
  Capture_Buffer(std::size_t buffer_bytes, std::size_t notify_bytes);
  ~Capture_Buffer();
  Capture_Buffer(const Capture_Buffer&) = delete;
  Capture_Buffer& operator=(const Capture_Buffer&) = delete;

  void set_source(std::unique_ptr<Audio_Source> source);
  // Starts the feeder thread (looping capture); -1 without a source, 0 when
  // running (also when it already ran).
  int start();
  // Stops the feeder and joins it; -1 without a source, else 0.
  int stop();

  std::size_t size() const { return ring_.size(); }
  // Offset in the ring up to which captured bytes can be read.
  std::size_t read_position() const;
  // Hands the bytes from offset (wrapping past the end) to take: one part,
  // or two when the range wraps. -1 when offset or bytes lie outside the
  // ring, else 0.
  int read(std::size_t offset, std::size_t bytes,
           const std::function<void(const std::uint8_t*, std::size_t)>& take) const;
  // Waits until a notification position has been passed or wake() was
  // called (the signal resets when taken); false on time-out.
  bool wait_notification(int timeout_ms);
  void wake();

  // Writes captured bytes at the capture position (the feeder; tests).
  void write(const void* data, std::size_t bytes);
  // The source reported its end or a failure; the feeder has stopped.
  bool source_ended() const;
  std::string source_error() const;
  std::uint64_t total_written() const;

 private:
  void feed();

  std::vector<std::uint8_t> ring_;
  std::size_t notify_bytes_;
  mutable std::mutex lock_;
  std::condition_variable signal_cv_;
  bool signalled_ = false;
  std::size_t write_pos_ = 0;
  std::uint64_t total_written_ = 0;
  bool source_ended_ = false;
  std::string source_error_;

  std::mutex run_lock_;  // start/stop
  std::unique_ptr<Audio_Source> source_;
  std::thread feeder_;
  bool stop_feeder_ = false;  // under lock_
};

}  // namespace bo::platform
