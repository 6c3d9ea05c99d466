/*
 * Fills a ring buffer with sound from a PulseAudio recording stream or from a WAV file. The open
 * functions build a source, or return null with a reason; set_source() hands it to Capture_Buffer,
 * start() runs a feeder thread that moves blocks from source to ring, and stop() interrupts the
 * source and joins that thread. Readers take bytes by ring offset and sleep until a notification
 * step is crossed. run_lock_ serialises set_source(), start() and stop() and is taken before
 * lock_, which guards the ring and the flags; the feeder takes lock_ alone, so it can be joined
 * under run_lock_.
 */
#include "common/platform/audio_capture.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/config/settings_catalogue.h"
#include "common/log/log_manager.h"

namespace bo::platform {
namespace {

// ---- PulseAudio ----------------------------------------------------------

class Pulse_Source : public Audio_Source {
 public:
  // Takes over the stream, which must not be null; the destructor frees it.
  explicit Pulse_Source(pa_simple* stream) : stream_(stream) {}
  ~Pulse_Source() override { pa_simple_free(stream_); }

  // pa_simple_read() blocks until the whole request is filled, so success means exactly bytes
  // bytes. The lock covers error_ alone and is not held while the read blocks.
  int read(void* dst, int bytes) override {
    if (bytes <= 0) return 0;
    int err = 0;
    if (pa_simple_read(stream_, dst, static_cast<std::size_t>(bytes), &err) < 0) {
      std::lock_guard<std::mutex> guard(lock_);
      error_ = pa_strerror(err);
      return -1;
    }
    return bytes;
  }
  void flush() override {
    int err = 0;
    pa_simple_flush(stream_, &err);
  }
  std::string error() const override {
    std::lock_guard<std::mutex> guard(lock_);
    return error_;
  }

 private:
  pa_simple* stream_;
  mutable std::mutex lock_;
  std::string error_;
};

// ---- WAV file ------------------------------------------------------------

uint32_t le32(const unsigned char* p) {
  // Widened before the shift, since a byte of 0x80 or more shifted by 24 would not fit a signed
  // int. The bytes 80 3E 00 00 give 0x3E80, 16000.
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }

struct File_Closer {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File_Ptr = std::unique_ptr<FILE, File_Closer>;

// Hands out the data chunk of a WAV file whose read position already stands at the first sound
// byte. With real_time it holds back each block until it would have played, as a live device
// would.
class Wav_Source : public Audio_Source {
 public:
  Wav_Source(File_Ptr file, uint64_t data_bytes, int bytes_per_second, int block_align,
             bool real_time)
      : file_(std::move(file)),
        left_(data_bytes),
        bytes_per_second_(bytes_per_second),
        block_align_(block_align),
        real_time_(real_time) {}

  int read(void* dst, int bytes) override {
    uint64_t want = std::min<uint64_t>(left_, bytes > 0 ? uint64_t(bytes) : 0);
    // Whole sample frames only: with a block_align_ of 4, a request for 10 bytes reads 8.
    // block_align_ must not be 0.
    want -= want % uint64_t(block_align_);
    if (want == 0) return 0;
    std::size_t got = std::fread(dst, 1, static_cast<std::size_t>(want), file_.get());
    // A file that ends inside a frame loses that partial frame; if nothing else was read, this is
    // the end of the data or a read error.
    got -= got % std::size_t(block_align_);
    if (got == 0) {
      if (std::ferror(file_.get())) {
        std::lock_guard<std::mutex> guard(lock_);
        error_ = "read error in the WAV file";
        return -1;
      }
      return 0;
    }
    left_ -= got;
    // An interrupted wait returns 0 like the end of the data; the feeder tells the two apart by
    // stop_feeder_.
    if (real_time_ && !pace(got)) return 0;
    return static_cast<int>(got);
  }

  // The flag stays set until flush(), so a pace() that begins after the interrupt also returns at
  // once.
  void interrupt() override {
    std::lock_guard<std::mutex> guard(lock_);
    interrupted_ = true;
    wake_.notify_all();
  }
  // Restarts the pacing clock but does not rewind: after a stop, reading goes on from where the
  // file was left.
  void flush() override {
    std::lock_guard<std::mutex> guard(lock_);
    interrupted_ = false;
    paced_bytes_ = 0;
    pace_started_ = false;
  }
  std::string error() const override {
    std::lock_guard<std::mutex> guard(lock_);
    return error_;
  }

 private:
  // Waits until the bytes handed out so far would have played; false when
  // interrupted meanwhile.
  bool pace(std::size_t bytes) {
    using clock = std::chrono::steady_clock;
    std::unique_lock<std::mutex> guard(lock_);
    if (!pace_started_) {
      pace_started_ = true;
      pace_start_ = clock::now();
    }
    paced_bytes_ += bytes;
    // Due times count from the start of pacing, not from the last block, so small delays do not
    // add up. At 32000 bytes per second, 3200 bytes are due after 100 ms and 6400 after 200 ms.
    auto due = pace_start_ +
               std::chrono::microseconds(paced_bytes_ * 1000000 / uint64_t(bytes_per_second_));
    wake_.wait_until(guard, due, [this] { return interrupted_; });
    return !interrupted_;
  }

  File_Ptr file_;
  // Bytes of the data chunk not yet read; chunks that follow it in the file are never reached.
  uint64_t left_;
  int bytes_per_second_;
  int block_align_;
  bool real_time_;

  mutable std::mutex lock_;
  std::condition_variable wake_;
  bool interrupted_ = false;
  bool pace_started_ = false;
  std::chrono::steady_clock::time_point pace_start_;
  uint64_t paced_bytes_ = 0;
  std::string error_;
};

}  // namespace

std::unique_ptr<Audio_Source> open_pulse_source(const std::string& server,
                                                const std::string& device,
                                                const Capture_Format& format, int block_bytes,
                                                std::string* error) {
  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_S16LE;
  spec.rate = static_cast<uint32_t>(format.sample_rate);
  spec.channels = static_cast<uint8_t>(format.channels);
  if (format.bits_per_sample != 16 || !pa_sample_spec_valid(&spec)) {
    if (error) *error = "unsupported capture format";
    return nullptr;
  }
  // The value -1 leaves a field to the server's default. For recording, fragsize decides how much
  // sound the server hands over at a time, and so the delay; tlength, prebuf and minreq concern
  // playback.
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = static_cast<uint32_t>(-1);
  attr.prebuf = static_cast<uint32_t>(-1);
  attr.minreq = static_cast<uint32_t>(-1);
  attr.fragsize = block_bytes > 0 ? static_cast<uint32_t>(block_bytes) : static_cast<uint32_t>(-1);
  int err = 0;
  pa_simple* stream = pa_simple_new(server.empty() ? nullptr : server.c_str(), "Aro",
                                    PA_STREAM_RECORD, device.empty() ? nullptr : device.c_str(),
                                    "voice", &spec, nullptr, &attr, &err);
  if (!stream) {
    if (error) {
      *error = std::string("no recording device: ") + pa_strerror(err);
    }
    return nullptr;
  }
  return std::make_unique<Pulse_Source>(stream);
}

// Walks the chunks until the data chunk, which must come after a format chunk matching format
// exactly, as nothing is converted here. On failure File_Ptr closes the file; on success the
// source owns it.
std::unique_ptr<Audio_Source> open_wav_source(const std::string& path, const Capture_Format& format,
                                              bool real_time, std::string* error) {
  auto fail = [&](const std::string& why) -> std::unique_ptr<Audio_Source> {
    if (error) *error = why;
    return nullptr;
  };
  File_Ptr file(std::fopen(path.c_str(), "rb"));
  if (!file) return fail("cannot open the WAV file: " + std::string(std::strerror(errno)));
  if (std::fseek(file.get(), 0, SEEK_END) != 0) return fail("cannot read the WAV file");
  long file_size = std::ftell(file.get());
  if (file_size < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) {
    return fail("cannot read the WAV file");
  }

  // The RIFF size in bytes 4 to 7 is not checked; the bounds below come from the real file size.
  unsigned char head[12];
  if (std::fread(head, 1, sizeof(head), file.get()) != sizeof(head) ||
      std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) {
    return fail("not a WAV file");
  }
  bool have_format = false;
  int tag = 0, channels = 0, bits = 0, block_align = 0;
  uint32_t rate = 0;
  // Offset in the file, kept beside the stream's own position: past the 12-byte header here, then
  // at the start of each chunk's body.
  uint64_t pos = 12;
  for (;;) {
    unsigned char chunk[8];
    if (std::fread(chunk, 1, sizeof(chunk), file.get()) != sizeof(chunk)) {
      return fail("WAV file without sound data");
    }
    pos += 8;
    uint32_t size = le32(chunk + 4);
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      unsigned char fmt[40] = {};
      // The fields read below take up the first 16 bytes of the chunk. Longer forms are read up to
      // 40 bytes, and the rest is skipped by the seek at the end of the loop.
      if (size < 16 || pos + 16 > uint64_t(file_size)) return fail("damaged WAV format chunk");
      std::size_t want = std::min<std::size_t>(size, sizeof(fmt));
      if (std::fread(fmt, 1, want, file.get()) != want) return fail("damaged WAV format chunk");
      tag = le16(fmt);
      channels = le16(fmt + 2);
      rate = le32(fmt + 4);
      block_align = le16(fmt + 12);
      bits = le16(fmt + 14);
      // The extensible form carries the real format tag in its sub-format.
      if (tag == 0xFFFE && size >= 40) tag = le16(fmt + 24);
      have_format = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!have_format) return fail("WAV sound data before its format");
      // Tag 1 is integer PCM. Requiring block_align to equal the packed frame size, 2 for 16-bit
      // mono, also settles the frame size that Wav_Source divides by.
      if (tag != 1 || bits != format.bits_per_sample || channels != format.channels ||
          int(rate) != format.sample_rate || block_align != channels * bits / 8) {
        char text[160];
        std::snprintf(text, sizeof(text),
                      "unsupported WAV format (tag %d, %u Hz, %d channels, %d bits); "
                      "%d Hz, %d channel(s), %d-bit PCM needed",
                      tag, rate, channels, bits, format.sample_rate, format.channels,
                      format.bits_per_sample);
        return fail(text);
      }
      // Streamed files leave the size open (0xFFFFFFFF): read to the end.
      uint64_t data_bytes = std::min<uint64_t>(size, uint64_t(file_size) - pos);
      return std::make_unique<Wav_Source>(std::move(file), data_bytes, format.bytes_per_second(),
                                          block_align, real_time);
    }
    // Chunks are padded to an even length that their size leaves out: a body at 36 of size 5 puts
    // the next header at 42. The sum is 64-bit, so a huge size cannot wrap round to an earlier
    // offset.
    uint64_t next = pos + size + (size & 1);
    if (next > uint64_t(file_size)) return fail("WAV file without sound data");
    if (std::fseek(file.get(), long(next), SEEK_SET) != 0) return fail("cannot read the WAV file");
    pos = next;
  }
}

// An empty setting or a bare "pulse:" means the default device, "pulse:name" the device of that
// name, and anything else is the path of a WAV file, played in real time.
std::unique_ptr<Audio_Source> open_configured_audio_source(const Capture_Format& format,
                                                           std::string* error) {
  const std::string source = bo::config::setting(bo::config::settings::capture_source);
  const std::string block_source = "pulse:";
  if (source.empty() || source.rfind(block_source, 0) == 0) {
    std::string device = source.empty() ? std::string() : source.substr(block_source.size());
    // 26 ms of sound: 832 bytes at 32000 bytes per second.
    int block_bytes = format.bytes_per_second() * 26 / 1000;
    return open_pulse_source(bo::config::setting(bo::config::settings::capture_server), device,
                             format, block_bytes, error);
  }
  return open_wav_source(source, format, true, error);
}

// ---- Capture buffer ------------------------------------------------------

Capture_Buffer::Capture_Buffer(std::size_t buffer_bytes, std::size_t notify_bytes)
    : ring_(buffer_bytes), notify_bytes_(notify_bytes ? notify_bytes : buffer_bytes) {}

// The feeder uses this object and its source, and a std::thread destroyed while joinable ends the
// program, so it is joined first.
Capture_Buffer::~Capture_Buffer() { stop(); }

void Capture_Buffer::set_source(std::unique_ptr<Audio_Source> source) {
  // Called before run_lock_ is taken, because stop() locks it too. The feeder reads source_
  // without a lock, so it must be gone before the source is replaced.
  stop();
  std::lock_guard<std::mutex> run(run_lock_);
  source_ = std::move(source);
  std::lock_guard<std::mutex> guard(lock_);
  // The ring, its write position and the total carry on across sources.
  source_ended_ = false;
  source_error_.clear();
}

int Capture_Buffer::start() {
  std::lock_guard<std::mutex> run(run_lock_);
  if (!source_) return -1;
  // A feeder that ended by itself at the end of its source is still joinable, so stop() must come
  // before another start() has any effect.
  if (feeder_.joinable()) return 0;
  // Clears the interrupt left by the last stop(); otherwise a paced WAV source would return 0 at
  // once and pass for ended. Done before the thread exists, so no read is under way.
  source_->flush();
  {
    std::lock_guard<std::mutex> guard(lock_);
    stop_feeder_ = false;
  }
  feeder_ = std::thread([this] { feed(); });
  return 0;
}

int Capture_Buffer::stop() {
  std::lock_guard<std::mutex> run(run_lock_);
  if (!source_) return -1;
  if (!feeder_.joinable()) return 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Set before interrupt(), so that when the read comes back empty the feeder sees a stop and
    // does not report the source as ended.
    stop_feeder_ = true;
  }
  source_->interrupt();
  // Joined without lock_, which the feeder needs to finish its write or see the flag.
  feeder_.join();
  return 0;
}

void Capture_Buffer::feed() {
  std::vector<std::uint8_t> block(notify_bytes_);
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (stop_feeder_) return;
    }
    // Read without lock_, since it may block for a whole block's time while readers use the ring.
    int n = source_->read(block.data(), static_cast<int>(block.size()));
    if (n > 0) {
      write(block.data(), static_cast<std::size_t>(n));
      continue;
    }
    std::string why = n < 0 ? source_->error() : std::string();
    std::lock_guard<std::mutex> guard(lock_);
    if (stop_feeder_) return;
    // End and failure both raise the signal, so a waiter wakes and can ask source_ended();
    // source_error_ stays empty at a plain end.
    source_ended_ = true;
    source_error_ = why;
    signalled_ = true;
    signal_cv_.notify_all();
    if (n < 0) {
      bo_log(bo::common::LM_ERROR, "Capture_Buffer::feed: capture failed: %s\n", why.c_str());
    }
    return;
  }
}

// The offset where the next byte will go; once the ring has filled, the oldest byte lies there.
std::size_t Capture_Buffer::read_position() const {
  std::lock_guard<std::mutex> guard(lock_);
  return write_pos_;
}

// Calls take once, or twice when the range wraps: in a ring of 1000, offset 900 and 300 bytes give
// 100 and then 200. It runs under lock_, so take must not call back into this buffer and holds up
// the feeder while it works. Whether the range has been written yet is not checked.
int Capture_Buffer::read(std::size_t offset, std::size_t bytes,
                         const std::function<void(const std::uint8_t*, std::size_t)>& take) const {
  std::lock_guard<std::mutex> guard(lock_);
  if (offset >= ring_.size() || bytes > ring_.size()) return -1;
  std::size_t first = std::min(bytes, ring_.size() - offset);
  if (first > 0) take(ring_.data() + offset, first);
  if (bytes > first) take(ring_.data(), bytes - first);
  return 0;
}

// Uses up the signal: several steps crossed before the call count as one, and one waiter takes it.
// True can also come from wake() or the end of the source, so the caller must check what happened.
bool Capture_Buffer::wait_notification(int timeout_ms) {
  std::unique_lock<std::mutex> guard(lock_);
  bool got = signal_cv_.wait_for(guard, std::chrono::milliseconds(timeout_ms),
                                 [this] { return signalled_; });
  signalled_ = false;
  return got;
}

void Capture_Buffer::wake() {
  std::lock_guard<std::mutex> guard(lock_);
  signalled_ = true;
  signal_cv_.notify_all();
}

void Capture_Buffer::write(const void* data, std::size_t bytes) {
  // Past this point notify_bytes_ is not 0 either, as the constructor falls back to the ring's
  // size, so the divisions below hold.
  if (ring_.empty()) return;
  const auto* src = static_cast<const std::uint8_t*>(data);
  std::lock_guard<std::mutex> guard(lock_);
  // Only the last lap of an oversized write can survive in the ring.
  if (bytes > ring_.size()) {
    std::size_t skip = bytes - ring_.size();
    // Moves on as if the skipped bytes had been written: with a ring of 1000 at position 100, 2500
    // bytes skip 1500 to position 600, and the last 1000 end there again, as (100 + 2500) % 1000
    // does.
    write_pos_ = (write_pos_ + skip) % ring_.size();
    total_written_ += skip;
    src += skip;
    bytes = ring_.size();
  }
  // Compared below in whole steps: with steps of 800, going from 700 to 900 passes from step 0 to
  // 1 and signals, while 900 to 1100 does not. Crossing several steps in one write signals once.
  const uint64_t before = total_written_;
  std::size_t first = std::min(bytes, ring_.size() - write_pos_);
  std::memcpy(ring_.data() + write_pos_, src, first);
  std::memcpy(ring_.data(), src + first, bytes - first);
  write_pos_ = (write_pos_ + bytes) % ring_.size();
  total_written_ += bytes;
  // A notification position is the last byte of each notify_bytes_ step.
  if (total_written_ / notify_bytes_ > before / notify_bytes_) {
    signalled_ = true;
    signal_cv_.notify_all();
  }
}

bool Capture_Buffer::source_ended() const {
  std::lock_guard<std::mutex> guard(lock_);
  return source_ended_;
}

std::string Capture_Buffer::source_error() const {
  std::lock_guard<std::mutex> guard(lock_);
  return source_error_;
}

// Unlike the ring position this does not wrap, so the difference between two calls tells how much
// arrived; more than the ring's size means older bytes were overwritten.
std::uint64_t Capture_Buffer::total_written() const {
  std::lock_guard<std::mutex> guard(lock_);
  return total_written_;
}

}  // namespace bo::platform
