#pragma once
// FFmpeg's own messages (av_log: libx264's statistics, swscale's warnings,
// demuxer complaints) go into the program log instead of standard error:
// their errors as warnings, everything else as debug lines, which FFmpeg
// produces only while the program log takes debug lines.

namespace mev::svc::multimedia {

class Ffmpeg_Log {
 public:
  // Routes av_log into the program log and sets FFmpeg's level from the
  // program log's mask as it is now. Process-wide; called at engine start.
  static void install();
};

}  // namespace mev::svc::multimedia
