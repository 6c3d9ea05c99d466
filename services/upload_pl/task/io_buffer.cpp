#include "services/upload_pl/task/io_buffer.h"

#include <new>

namespace mev::svc::upload_pl {

Io_Buffer::Io_Buffer(std::size_t size) {
  if (size == 0) size = 1;
  // Plain new[]: no zero fill. (Taking each buffer from mmap and giving it
  // back with munmap was measured several times slower: every munmap stops
  // all threads of the process to flush their address translations.)
  data_.reset(new (std::nothrow) char[size]);
  if (data_) size_ = size;
}

}  // namespace mev::svc::upload_pl
