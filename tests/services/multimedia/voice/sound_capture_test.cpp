/*
 * Checks that CSoundCapture passes captured bytes from its buffer to a sink in whole blocks, in
 * order and without loss. One test writes into the buffer directly while a silent device keeps the
 * capture thread idle; another lets a WAV source feed it. Block_Log stores what the sink receives,
 * and its contents are compared with the bytes that went in.
 */
#include "services/multimedia/voice/sound_capture.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "tests/services/multimedia/voice/voice_test_support.h"
#include "tests/support/test_env.h"

namespace mev::svc::multimedia {
namespace {

using aro::test::wait_for;

// A device that never delivers: the test writes into the buffer itself.
class Silent_Source : public bo::platform::Audio_Source {
 public:
  // Delivers nothing and blocks until interrupted. The flag stays set, so an interrupt that comes
  // before the wait is not lost and later reads return at once.
  int read(void*, int) override {
    std::unique_lock<std::mutex> guard(lock_);
    wake_.wait(guard, [this] { return interrupted_; });
    return 0;
  }
  void interrupt() override {
    std::lock_guard<std::mutex> guard(lock_);
    interrupted_ = true;
    wake_.notify_all();
  }
  std::string error() const override { return ""; }

 private:
  std::mutex lock_;
  std::condition_variable wake_;
  bool interrupted_ = false;
};

// Keeps every block handed over.
struct Block_Log {
  std::mutex lock;
  std::vector<std::string> blocks;

  // The sink may run on the capture thread, hence the lock. It holds a pointer to this log, so the
  // log must outlive the capture; the tests declare the log first for that reason.
  CSoundCapture::Block_Sink sink() {
    return [this](const std::uint8_t* bytes, int length) {
      std::lock_guard<std::mutex> guard(lock);
      blocks.emplace_back(reinterpret_cast<const char*>(bytes), std::size_t(length));
    };
  }
  std::vector<std::string> copy() {
    std::lock_guard<std::mutex> guard(lock);
    return blocks;
  }
  std::string joined() {
    std::string all;
    // Goes through copy(), which takes the lock; holding it here as well would deadlock, since the
    // mutex is not recursive.
    for (const auto& b : copy()) all += b;
    return all;
  }
};

// Starting at an offset continues the same sequence, so pieces written one after another equal one
// long pattern. It repeats every 251 bytes, which does not divide 2304, so a lost, repeated or
// swapped block shows.
std::string pattern(std::size_t n, std::size_t from) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = char((from + i) * 7 % 251);
  return s;
}

struct Read_Case {
  const char* name;
  std::vector<std::size_t> writes;            // bytes captured between two reads
  std::size_t read_total;                     // bytes handed over in the end
  std::vector<std::size_t> last_read_blocks;  // block lengths of the last read
};

// With blocks of 2304 bytes, 5000 bytes yield 4608 in one piece and keep 392 back. In the wrapping
// case the second read is split after 20736 + 2304 = 23040 bytes, where it meets the buffer's end.
// In the last case 696 bytes remain from 3000, and 1608 more complete a block.
TEST(SoundCapture, ReadsOnlyWholeBlocksOfWhatIsAvailable) {
  const Read_Case cases[] = {
      {"2303 bytes available", {2303}, 0, {}},
      {"5000 bytes available", {5000}, 4608, {4608}},
      {"a read wrapping past the buffer end", {20736, 4608}, 25344, {2304, 2304}},
      {"the rest of a block completed later", {3000, 1608}, 4608, {2304}},
  };
  for (const Read_Case& c : cases) {
    SCOPED_TRACE(c.name);
    Block_Log log;
    CSoundCapture capture(log.sink());
    ASSERT_EQ(capture.open(std::make_unique<Silent_Source>()), 0);
    std::size_t written = 0;
    std::size_t blocks_before_last = 0;
    for (std::size_t n : c.writes) {
      // Taken before the write, because the capture thread may hand over the new blocks at once.
      // After the loop it marks where the blocks of the last write begin.
      blocks_before_last = log.copy().size();
      capture.buffer()->write(pattern(n, written).data(), n);
      written += n;
      // The capture thread may have read already; either way the reads
      // are over once this returns.
      capture.read_available();
    }
    EXPECT_EQ(capture.bytes_read(), c.read_total);
    const auto blocks = log.copy();
    std::vector<std::size_t> last;
    for (std::size_t i = blocks_before_last; i < blocks.size(); ++i)
      last.push_back(blocks[i].size());
    EXPECT_EQ(last, c.last_read_blocks);
    EXPECT_EQ(log.joined(), pattern(c.read_total, 0));
    capture.close();
  }
}

// At the pace of a real device the capture loses nothing of a source that
// lasts several times the buffer's length.
TEST(SoundCapture, WavSourceReachesTheSinkWholeAndInOrder) {
  const auto samples = aro::test::voice::sine(44100 * 6 / 10, 0.4);
  const auto path = aro::test::make_temp_subdir("capture") / "voice.wav";
  aro::test::write_file(path, aro::test::voice::wav_bytes(samples));
  std::string error;
  auto source = bo::platform::open_wav_source(path, bo::platform::Capture_Format{}, true, &error);
  ASSERT_TRUE(source) << error;

  Block_Log log;
  CSoundCapture capture(log.sink());
  ASSERT_EQ(capture.open(std::move(source)), 0);
  ASSERT_EQ(capture.start(), 0);
  const std::string data = aro::test::voice::bytes_of(samples);
  // Rounded down to whole blocks, since an incomplete last block is never handed over.
  const std::size_t whole = data.size() - data.size() % CSoundCapture::BLOCK_BYTES;
  // The end of the source alone is not enough, as blocks may still wait in the buffer, so the byte
  // count must be reached too.
  ASSERT_TRUE(
      wait_for([&] { return capture.buffer()->source_ended() && capture.bytes_read() == whole; }));
  EXPECT_EQ(capture.stop(), 0);
  capture.close();
  for (const auto& block : log.copy()) EXPECT_EQ(block.size() % CSoundCapture::BLOCK_BYTES, 0u);
  EXPECT_EQ(log.joined(), data.substr(0, whole));
}

// No open() came first, so there is no buffer: start and stop report -1, and close() must still
// cope.
TEST(SoundCapture, StartAndStopWithoutBufferFail) {
  CSoundCapture capture(nullptr);
  EXPECT_EQ(capture.start(), -1);
  EXPECT_EQ(capture.stop(), -1);
  capture.close();
}

}  // namespace
}  // namespace mev::svc::multimedia
