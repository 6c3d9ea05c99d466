#pragma once
// The pictures of one recording joined into a file, read as a part of the
// file of its own (File_Part): where its key pictures lie and where its
// pictures end, on the one clock of the whole file.

#include <cstdint>
#include <string>

#include "services/multimedia/media/file_part_input.h"
#include "services/multimedia/media/joined_places.h"

struct AVInputFormat;
struct AVIOInterruptCB;

namespace mev::svc::multimedia {

class Work_Deadline;

struct Part_Pictures {
  Joined_Places places;          // its key pictures (positions in the file)
  int64_t first_us = INT64_MIN;  // where its first picture lies (INT64_MIN: none)
  int64_t end_us = INT64_MIN;    // where its last picture ends (INT64_MIN: none)
  bool read = false;             // the part was opened and read to its end
};

// Reads the part's best picture stream, its times moved by offset_us (the
// one clock's offset from the recording's own), until its end or the
// deadline.
Part_Pictures read_part_pictures(const std::string& file, const File_Part& part,
                                 const AVInputFormat* format, const AVIOInterruptCB* interrupt,
                                 int64_t offset_us, const Work_Deadline& deadline);

}  // namespace mev::svc::multimedia
