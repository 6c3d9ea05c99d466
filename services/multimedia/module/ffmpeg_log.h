#pragma once
// FFmpeg's own messages (av_log: libx264's statistics, swscale's warnings,
// demuxer complaints) go into the program log instead of standard error:
// their errors as warnings, everything else as debug lines, which FFmpeg
// produces only while the program log takes debug lines.
//
// A damaged file makes a decoder say the same thing for every packet, from
// every decoder that reads it, with the packet's numbers in it (its offset,
// its stream, its time): a message is written once per kind, and the times
// its kind came again are written as one count line at the end of the pass
// (an add, a preview, a save: flush()). Messages that differ only in their
// numbers or in the address of the context that sent them are of one kind.

namespace mev::svc::multimedia {

class Ffmpeg_Log {
 public:
  // Kinds of messages remembered for their repeats within a pass.
  static constexpr int REMEMBERED_MESSAGES = 64;

  // Routes av_log into the program log and sets FFmpeg's level from the
  // program log's mask as it is now. Process-wide; called at engine start,
  // where the repeats of the run before are written and forgotten.
  static void install();
  // Writes the counts of the repeats not written yet and forgets the kinds:
  // a pass has ended.
  static void flush();
};

// A pass of the engine's (an add of files): its repeated messages are counted when
// it goes, however it ends.
class Ffmpeg_Log_Pass {
 public:
  Ffmpeg_Log_Pass() = default;
  ~Ffmpeg_Log_Pass() { Ffmpeg_Log::flush(); }
  Ffmpeg_Log_Pass(const Ffmpeg_Log_Pass&) = delete;
  Ffmpeg_Log_Pass& operator=(const Ffmpeg_Log_Pass&) = delete;
};

}  // namespace mev::svc::multimedia
