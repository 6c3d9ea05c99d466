#pragma once
// An input that reads one part of a file, a byte range, as a file of its own
// (the media library's subfile reader): the part's streams are learnt from
// its own head, and a reading ends where the part ends, with what the
// reader still holds given out. Packet positions and byte seeks are the
// part's own, counted from its first byte.

#include <cstdint>
#include <string>

#include "services/multimedia/media/av_handles.h"

struct AVInputFormat;
struct AVIOInterruptCB;

namespace mev::svc::multimedia {

struct File_Part {
  int64_t begin = 0;  // the part's first byte in the file
  int64_t end = -1;   // the byte after its last one; -1: the file's end
};

// Opens the part with the input format given and analyses its streams
// (probe_bytes read at most, analyse_us of media looked at). interrupt may be
// null. 0 with the input in `input`, or a negative media-library error.
int open_file_part(const std::string& file, const File_Part& part, const AVInputFormat* format,
                   const AVIOInterruptCB* interrupt, int64_t probe_bytes, int64_t analyse_us,
                   Input_Ptr& input);

}  // namespace mev::svc::multimedia
