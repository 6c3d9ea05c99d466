#pragma once
// In-memory file functions for minizip: archives are read from and written
// to memory instead of files. A stream for writing grows its area as the
// archive grows, so an archive is never cut short.

#include <cstdint>
#include <vector>

struct zlib_filefunc64_def_s;

namespace bo::utils {

struct Mem_Stream {
  const char* data = nullptr;         // the archive bytes (reading)
  std::vector<char>* area = nullptr;  // the output area (writing); grows
  uint64_t size = 0;                  // bytes the stream holds
  uint64_t position = 0;
  int error = 0;                   // -1 after any failed operation
  uint64_t max_size = UINT32_MAX;  // writing never grows the area beyond this
};

// A stream over bytes to read.
Mem_Stream mem_stream_for_reading(const char* data, uint64_t size);
// A stream that writes into area (cleared first).
Mem_Stream mem_stream_for_writing(std::vector<char>* area);

// Fills minizip's table of file functions with the in-memory operations,
// with stream as their opaque argument. The stream must outlive the
// archive handle.
void mem_filefunc_init(zlib_filefunc64_def_s* filefunc, Mem_Stream* stream);

}  // namespace bo::utils
