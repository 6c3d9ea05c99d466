#pragma once
// The voice file writer: encodes captured 16-bit mono 44100 Hz sound into
// an MP3 file on a thread of its own while the recording runs. Captured
// blocks of any size are taken through a fixed input buffer in pieces, one
// encoder frame (1152 samples) at a time.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "services/multimedia/media/av_handles.h"

namespace mev::svc::multimedia {

class CSoundSave {
 public:
  static constexpr int INPUT_BUFFER_BYTES = 23040;
  static constexpr int SAMPLE_RATE = 44100;
  static constexpr int CHANNELS = 1;
  // How long the writer waits for a block before it looks at the stop flag.
  static constexpr int BLOCK_WAIT_MS = 20;

  // Takes the oldest captured block into block (true), or answers false
  // when none arrives within wait_ms.
  using Block_Source = std::function<bool(std::vector<std::uint8_t>& block, int wait_ms)>;

  CSoundSave();
  // Stops and joins the writer; closes what is still open.
  ~CSoundSave();
  CSoundSave(const CSoundSave&) = delete;
  CSoundSave& operator=(const CSoundSave&) = delete;

  // Creates the file (its container chosen by the name's extension) with
  // one MP3 stream; 0, or the FFmpeg error of the first step that failed.
  int open(const char* file);
  // Where the writer takes its blocks from (by default the voice recorder).
  void set_block_source(Block_Source source);
  // Starts the writer thread; -1 when not open or already started.
  int start();
  // The writer takes what is queued, then leaves.
  void request_stop();
  // Waits for the writer, writes the encoder's last frames and the
  // trailer and closes the file; 0, or the FFmpeg error of the trailer.
  int finish();
  // Reopens the written file: its name and its duration in microseconds.
  // 0, or a negative FFmpeg error.
  int file_duration(std::string& name, int64_t& duration);

  // Encoder frames handed to the encoder and packets written (the writer's
  // progress; read after finish for exact values).
  int64_t frames_encoded() const;
  int64_t packets_written() const;
  const std::string& file_name() const { return file_name_; }

 private:
  void write_frame();
  // Takes bytes into the input buffer (as many as fit) and encodes the
  // whole frames it then holds; returns the count taken.
  std::size_t take_bytes(const std::uint8_t* bytes, std::size_t length);
  void encode(AVFrame* frame);
  void close_output();

  Output_Ptr format_;
  AVStream* stream_ = nullptr;  // owned by format_
  Codec_Context_Ptr codec_;
  Av_Frame_Ptr frame_;
  Packet_Ptr packet_;
  std::string file_name_;
  Av_Bytes_Ptr frame_buffer_;
  int frame_buffer_size_ = 0;
  int64_t next_pts_ = 0;  // in samples
  bool header_written_ = false;
  std::atomic<int64_t> packet_counter_{0};
  std::atomic<int64_t> frames_encoded_{0};

  std::vector<std::uint8_t> input_;
  std::size_t filled_ = 0;

  Block_Source source_;
  mutable std::mutex stop_lock_;
  bool stop_ = false;
  std::thread writer_;
};

}  // namespace mev::svc::multimedia
