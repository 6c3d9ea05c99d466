// Reading a file of joined recordings for its joins is bounded by nothing
// but the file's end: an input that stands still mid-reading (a slow disk,
// a busy machine that starves the reader) is read to its end all the same.

#include "services/multimedia/media/media_extent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
}

#include "services/multimedia/media/av_handles.h"
#include "tests/support/media_fixture.h"
#include "tests/support/test_env.h"

namespace mm = mev::svc::multimedia;
namespace fs = std::filesystem;

namespace {

constexpr int IO_BUFFER_BYTES = 4096;

// A file's bytes, repeated `copies` times one after the other, read through
// the media library as a seekable input. Once told to, its reading stands
// still for a while the first time it passes a byte.
class Memory_Input {
 public:
  Memory_Input(std::string bytes, int64_t copies) : bytes_(std::move(bytes)), copies_(copies) {}
  ~Memory_Input() {
    input_.reset();
    if (io_ != nullptr) av_freep(&io_->buffer);
    avio_context_free(&io_);
  }
  Memory_Input(const Memory_Input&) = delete;
  Memory_Input& operator=(const Memory_Input&) = delete;

  // Opens and analyses the input; null when it cannot.
  AVFormatContext* open() {
    auto* buffer = static_cast<unsigned char*>(av_malloc(IO_BUFFER_BYTES));
    if (buffer == nullptr) return nullptr;
    io_ = avio_alloc_context(buffer, IO_BUFFER_BYTES, 0, this, &Memory_Input::read, nullptr,
                             &Memory_Input::seek);
    if (io_ == nullptr) {
      av_free(buffer);
      return nullptr;
    }
    AVFormatContext* raw = avformat_alloc_context();
    if (raw == nullptr) return nullptr;
    raw->pb = io_;
    // avformat_open_input frees the context when it fails.
    if (avformat_open_input(&raw, nullptr, nullptr, nullptr) < 0) return nullptr;
    input_.reset(raw);
    if (avformat_find_stream_info(raw, nullptr) < 0) return nullptr;
    return raw;
  }

  // From now on, the reading stands still for `pause` when it first passes
  // byte `at`.
  void stand_still_at(int64_t at, std::chrono::milliseconds pause) {
    still_at_ = at;
    pause_ = pause;
  }

  bool stood_still() const { return stood_still_; }

 private:
  int64_t size() const { return static_cast<int64_t>(bytes_.size()) * copies_; }

  static int read(void* opaque, uint8_t* to, int wanted) {
    auto* self = static_cast<Memory_Input*>(opaque);
    if (self->pos_ >= self->size()) return AVERROR_EOF;
    const auto length = static_cast<int64_t>(self->bytes_.size());
    const int64_t at = self->pos_ % length;
    const int count = static_cast<int>(std::min<int64_t>(wanted, length - at));
    if (self->still_at_ >= 0 && !self->stood_still_ && self->pos_ + count > self->still_at_) {
      self->stood_still_ = true;
      // The time the input stands still is what the test is about.
      std::this_thread::sleep_for(self->pause_);
    }
    std::memcpy(to, self->bytes_.data() + at, static_cast<size_t>(count));
    self->pos_ += count;
    return count;
  }

  static int64_t seek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<Memory_Input*>(opaque);
    if ((whence & AVSEEK_SIZE) != 0) return self->size();
    if ((whence & ~AVSEEK_FORCE) == SEEK_CUR) offset += self->pos_;
    if ((whence & ~AVSEEK_FORCE) == SEEK_END) offset += self->size();
    if (offset < 0 || offset > self->size()) return AVERROR(EINVAL);
    self->pos_ = offset;
    return offset;
  }

  std::string bytes_;
  int64_t copies_;
  int64_t pos_ = 0;
  int64_t still_at_ = -1;
  std::chrono::milliseconds pause_{0};
  bool stood_still_ = false;
  AVIOContext* io_ = nullptr;
  mm::Input_Ptr input_;
};

// One MPEG-TS recording of 2 s, pictures and sound.
std::string recording() {
  const fs::path file = aro::test::cached_fixture("join_part.ts", [](const fs::path& out) {
    return aro::test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=25:duration=2",
                                  "-f", "lavfi", "-i", "sine=duration=2", "-c:v", "libx264",
                                  "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac",
                                  "-f", "mpegts", out.string()});
  });
  return file.empty() ? std::string() : aro::test::read_file(file);
}

const AVStream* best_stream(AVFormatContext* input, AVMediaType type) {
  const int index = av_find_best_stream(input, type, -1, -1, nullptr, 0);
  return index >= 0 ? input->streams[index] : nullptr;
}

// Two recordings joined byte for byte, whose input stands still before the
// join: the whole file is read and its join found.
TEST(JoinedEnds, AnInputThatStandsStillMidReadingIsReadToItsEnd) {
  constexpr int PAUSE_MS = 400;
  const std::string part = recording();
  ASSERT_FALSE(part.empty());
  Memory_Input file(part, 2);
  AVFormatContext* input = file.open();
  ASSERT_NE(input, nullptr);
  const AVStream* video = best_stream(input, AVMEDIA_TYPE_VIDEO);
  const AVStream* audio = best_stream(input, AVMEDIA_TYPE_AUDIO);
  ASSERT_NE(video, nullptr);
  ASSERT_NE(audio, nullptr);

  file.stand_still_at(static_cast<int64_t>(part.size()) / 2, std::chrono::milliseconds(PAUSE_MS));
  const mm::Joined_Ends ends = mm::joined_ends(input, video, audio);
  EXPECT_TRUE(file.stood_still());
  EXPECT_TRUE(ends.whole) << "the scan gave up while its input stood still";
  EXPECT_EQ(ends.joins, 1);
  const int64_t first_us = av_rescale_q(video->start_time, video->time_base, AV_TIME_BASE_Q);
  EXPECT_NEAR(static_cast<double>(ends.video_us - first_us), 4e6, 1e5);
}

}  // namespace
