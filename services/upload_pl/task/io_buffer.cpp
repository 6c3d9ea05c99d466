#include "services/upload_pl/task/io_buffer.h"

#include <new>

namespace mev::svc::upload_pl {

Io_Buffer::Io_Buffer(std::size_t size) {
  if (size == 0) return;
  // Plain new[]: no zero fill. (Taking each buffer from mmap and giving it
  // back with munmap was measured several times slower: every munmap stops
  // all threads of the process to flush their address translations.)
  data_.reset(new (std::nothrow) char[size]);
  if (data_) size_ = size;
}

std::unique_ptr<Io_Buffer> Io_Buffer_Pool::take(std::size_t size) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto it = free_.begin(); it != free_.end(); ++it) {
      if ((*it)->size() < size) continue;
      std::unique_ptr<Io_Buffer> buffer = std::move(*it);
      free_.erase(it);
      return buffer;
    }
  }
  return std::make_unique<Io_Buffer>(size);
}

void Io_Buffer_Pool::give_back(std::unique_ptr<Io_Buffer> buffer) {
  if (!buffer || !buffer->ok()) return;
  std::lock_guard<std::mutex> guard(lock_);
  free_.push_back(std::move(buffer));
}

void Io_Buffer_Pool::clear() {
  std::lock_guard<std::mutex> guard(lock_);
  free_.clear();
}

}  // namespace mev::svc::upload_pl
