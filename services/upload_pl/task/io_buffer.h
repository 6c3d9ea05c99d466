#pragma once
// The byte buffer of a piece or a digest pass: allocated once per use and
// never filled with zeros first (every byte is read from the file before it
// is used).

#include <cstddef>
#include <memory>

namespace mev::svc::upload_pl {

class Io_Buffer {
 public:
  explicit Io_Buffer(std::size_t size);

  bool ok() const { return data_ != nullptr; }
  char* data() { return data_.get(); }
  std::size_t size() const { return size_; }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
};

}  // namespace mev::svc::upload_pl
