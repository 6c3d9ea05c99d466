#pragma once
// Voice recording: ties the capture (CSoundCapture) to the file writer
// (CSoundSave) through a bounded queue of captured blocks. Three threads
// take part: the request thread that starts and stops, the capture thread
// that pushes blocks and the writer's thread that pops them.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/platform/audio_capture.h"

namespace mev::svc::multimedia {

class CSoundCapture;
class CSoundSave;

// What a finished recording left behind.
struct Voice_File {
  std::string file_name;
  int64_t duration_us = 0;
};

class CVoiceRecorder {
 public:
  // About 2.6 s of sound; further blocks are dropped until the writer
  // catches up.
  static constexpr std::size_t MAX_QUEUED_BLOCKS = 100;

  // The process's recorder.
  static CVoiceRecorder& instance();

  CVoiceRecorder();
  // Ends a recording still running.
  ~CVoiceRecorder();
  CVoiceRecorder(const CVoiceRecorder&) = delete;
  CVoiceRecorder& operator=(const CVoiceRecorder&) = delete;

  // Starts recording into the MP3 file at path from the configured
  // recording device: 0; -1 when there is no device, a recording runs
  // already or the capture cannot start; the writer's FFmpeg error when the
  // file cannot be created. Nothing is left running on failure.
  int start_recording(const std::string& path);
  // The same from a given source.
  int start_recording(const std::string& path, std::unique_ptr<bo::platform::Audio_Source> source);
  // Stops capturing, lets the writer finish the file and fills result with
  // its name and duration; empties the queue. 0 (also when nothing was
  // recording); -1 when the capture refuses to stop.
  int stop_recording(Voice_File& result);
  bool recording() const;

  // Queues a copy of the bytes (dropped when the queue is full).
  void push_block(const std::uint8_t* bytes, int length);
  // Takes the oldest block into block; false when none arrives within
  // wait_ms (0: do not wait).
  bool pop_block(std::vector<std::uint8_t>& block, int wait_ms = 0);
  std::size_t queued_blocks() const;
  // Blocks dropped because the queue was full.
  std::uint64_t dropped_blocks() const;

  // How far the running capture got (zeros when not recording).
  struct Capture_Progress {
    std::uint64_t captured_bytes = 0;  // written into the capture buffer
    std::uint64_t read_bytes = 0;      // handed to the queue
    bool source_ended = false;         // the source has nothing more
  };
  Capture_Progress capture_progress() const;

 private:
  int start_with(const std::string& path, std::unique_ptr<bo::platform::Audio_Source> source,
                 bool configured);
  void clear_queue();

  mutable std::mutex recording_lock_;  // start, stop, the two objects
  std::unique_ptr<CSoundCapture> capture_;
  std::unique_ptr<CSoundSave> save_;

  mutable std::mutex queue_lock_;
  std::condition_variable queue_cv_;
  std::deque<std::vector<std::uint8_t>> queue_;
  std::uint64_t dropped_ = 0;
};

}  // namespace mev::svc::multimedia
