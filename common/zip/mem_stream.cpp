/*
 * Backs minizip's file callbacks with a caller-owned Mem_Stream, so that an archive can live in
 * memory. Callers build the stream for reading or for writing, then hand it to mem_filefunc_init,
 * which stores its address as the opaque argument the callbacks receive. The callbacks share
 * position, size and error: reads and writes advance position, writes may also extend size, and a
 * failure leaves error at -1 until the next open.
 */
#include "common/zip/mem_stream.h"

#include <algorithm>
#include <cstring>

#include <ioapi.h>

namespace bo::utils {
namespace {

Mem_Stream* stream_of(voidpf opaque) { return static_cast<Mem_Stream*>(opaque); }

voidpf ZCALLBACK mem_open(voidpf opaque, const void* /*filename*/, int /*mode*/) {
  Mem_Stream* stream = stream_of(opaque);
  stream->position = 0;
  stream->error = 0;
  // The record travels as the opaque argument; the handle only has to be
  // non-null.
  return stream;
}

uLong ZCALLBACK mem_read(voidpf opaque, voidpf /*handle*/, void* buffer, uLong n) {
  Mem_Stream* stream = stream_of(opaque);
  // Reading at the very end is no error: with position equal to size the count comes out as 0. The
  // first test also keeps the subtraction below from wrapping around.
  if (stream->position > stream->size || !stream->data) {
    stream->error = -1;
    return static_cast<uLong>(-1);
  }
  const uint64_t count = std::min<uint64_t>(n, stream->size - stream->position);
  if (count) std::memcpy(buffer, stream->data + stream->position, count);
  stream->position += count;
  return static_cast<uLong>(count);
}

uLong ZCALLBACK mem_write(voidpf opaque, voidpf /*handle*/, const void* buffer, uLong n) {
  Mem_Stream* stream = stream_of(opaque);
  // A stream for writing starts empty and its size stays within max_size, so once position is
  // known not to pass size, max_size - position cannot wrap.
  if (!stream->area || stream->position > stream->size || n > stream->max_size - stream->position) {
    stream->error = -1;
    return static_cast<uLong>(-1);
  }
  const uint64_t end = stream->position + n;
  // No exception may pass through minizip's C code, so a failed allocation becomes an error
  // return.
  try {
    if (end > stream->area->size()) stream->area->resize(end);
  } catch (...) {
    stream->error = -1;
    return static_cast<uLong>(-1);
  }
  if (n) std::memcpy(stream->area->data() + stream->position, buffer, n);
  stream->position = end;
  stream->size = std::max(stream->size, end);
  return n;
}

ZPOS64_T ZCALLBACK mem_tell(voidpf opaque, voidpf /*handle*/) {
  return stream_of(opaque)->position;
}

long ZCALLBACK mem_seek(voidpf opaque, voidpf /*handle*/, ZPOS64_T offset, int origin) {
  Mem_Stream* stream = stream_of(opaque);
  // Offsets from the current position or the end may be negative.
  const int64_t signed_offset = static_cast<int64_t>(offset);
  int64_t target = 0;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: target = signed_offset; break;
    case ZLIB_FILEFUNC_SEEK_CUR:
      target = static_cast<int64_t>(stream->position) + signed_offset;
      break;
    // With 100 bytes held, an offset of -22 from the end gives position 78.
    case ZLIB_FILEFUNC_SEEK_END:
      if (signed_offset > 0)
        target = -1;
      else
        target = static_cast<int64_t>(stream->size) + signed_offset;
      break;
    default: target = -1;
  }
  if (target < 0 || static_cast<uint64_t>(target) > stream->size) {
    stream->error = -1;
    return -1;
  }
  stream->position = static_cast<uint64_t>(target);
  return 0;
}

int ZCALLBACK mem_close(voidpf /*opaque*/, voidpf /*handle*/) { return 0; }

int ZCALLBACK mem_error(voidpf opaque, voidpf /*handle*/) { return stream_of(opaque)->error; }

}  // namespace

Mem_Stream mem_stream_for_reading(const char* data, uint64_t size) {
  Mem_Stream stream;
  stream.data = data;
  stream.size = data ? size : 0;
  return stream;
}

Mem_Stream mem_stream_for_writing(std::vector<char>* area) {
  Mem_Stream stream;
  area->clear();
  stream.area = area;
  return stream;
}

void mem_filefunc_init(zlib_filefunc64_def_s* filefunc, Mem_Stream* stream) {
  filefunc->zopen64_file = mem_open;
  filefunc->zread_file = mem_read;
  filefunc->zwrite_file = mem_write;
  filefunc->ztell64_file = mem_tell;
  filefunc->zseek64_file = mem_seek;
  filefunc->zclose_file = mem_close;
  filefunc->zerror_file = mem_error;
  filefunc->opaque = stream;
}

}  // namespace bo::utils
