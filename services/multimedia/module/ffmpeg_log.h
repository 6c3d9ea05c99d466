#pragma once
// FFmpeg's own messages (av_log: libx264's statistics, swscale's warnings,
// demuxer complaints) go into the program log instead of standard error:
// their errors as warnings, everything else as debug lines, which FFmpeg
// produces only while the program log takes debug lines.
//
// A damaged file makes a decoder say the same thing for every packet, from
// every decoder that reads it: a message is written once, and the times it
// came again are written as a count (at most one count line per message in
// REPEAT_REPORT_S, and at flush()). Messages that differ only in the
// address of the context that sent them are the same message.

namespace mev::svc::multimedia {

class Ffmpeg_Log {
 public:
  // Messages remembered for their repeats, and how often their counts are
  // written while they keep coming.
  static constexpr int REMEMBERED_MESSAGES = 16;
  static constexpr int REPEAT_REPORT_S = 10;

  // Routes av_log into the program log and sets FFmpeg's level from the
  // program log's mask as it is now. Process-wide; called at engine start,
  // where the repeats of the run before are written and forgotten.
  static void install();
  // Writes the counts of the repeats not written yet.
  static void flush();
};

}  // namespace mev::svc::multimedia
