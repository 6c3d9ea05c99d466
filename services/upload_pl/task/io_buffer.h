#pragma once
// The byte buffer of a piece or a digest pass, never filled with zeros
// first (every byte is read from the file before it is used).

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace mev::svc::upload_pl {

class Io_Buffer {
 public:
  // A size of 0 makes no buffer (ok() is false).
  explicit Io_Buffer(std::size_t size);

  bool ok() const { return data_ != nullptr; }
  char* data() { return data_.get(); }
  std::size_t size() const { return size_; }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
};

// The piece buffers of one run, handed from piece to piece instead of being
// allocated anew: a run holds at most as many as pieces in flight, so its
// memory is bounded by that and not by what the allocator keeps around.
class Io_Buffer_Pool {
 public:
  // A buffer of at least size bytes (not ok() when none can be made).
  std::unique_ptr<Io_Buffer> take(std::size_t size);
  void give_back(std::unique_ptr<Io_Buffer> buffer);
  void clear();

 private:
  std::mutex lock_;
  std::vector<std::unique_ptr<Io_Buffer>> free_;
};

}  // namespace mev::svc::upload_pl
