#pragma once
// The upload gateway's answers to the raw slice requests: the reader that
// collects one HTTP answer from the bytes of a keep-alive connection, and
// the parse of its JSON body into a worker's slice assignment. Both take
// what a hostile or broken server may send: the head is at most 64 KiB,
// the body at most 1 MiB, and a slice past the end of the file or larger
// than 64 MiB is not usable.

#include <cstddef>
#include <cstdint>
#include <string>

namespace bo::svc::upload {

class Gateway_Answer_Reader {
 public:
  static constexpr std::size_t MAX_HEAD_BYTES = 64 * 1024;
  static constexpr std::size_t MAX_BODY_BYTES = 1024 * 1024;

  enum Status {
    NEED_MORE,          // the answer is not complete yet
    COMPLETE,           // body() holds the whole body
    NO_CONTENT_LENGTH,  // the head ended without a usable Content-Length
    TOO_LARGE,          // the head or the announced body is larger than allowed
  };

  // Adds bytes that arrived; the status after them. Bytes beyond the body
  // are not part of the answer and are dropped.
  Status feed(const char* data, std::size_t length);
  Status status() const { return status_; }
  const std::string& body() const { return body_; }

 private:
  Status status_ = NEED_MORE;
  std::string head_;
  std::string body_;
  bool head_done_ = false;
  uint64_t content_length_ = 0;
};

struct Slice_Assignment {
  static constexpr uint32_t MARKER_NO_SLICE_NOW = 999;
  static constexpr uint64_t MAX_SLICE_BYTES = 64ull << 20;

  uint32_t marker = 0;
  uint64_t slice_task_id = 0;
  uint64_t offset = 0;
  uint32_t length = 0;  // 0: no slice assigned
  uint64_t transferred = 0;
};

// Reads an answer body into the assignment; true when it is usable. An
// error answer goes whole into *error_detail; "no slice at the moment"
// (120010205, 120010210) is usable with length 0. *transferred_out gets the
// bytes the server holds when the answer names them.
bool parse_slice_reply(const std::string& body, int64_t file_bytes, Slice_Assignment& assignment,
                       std::string* error_detail, int64_t* transferred_out);

}  // namespace bo::svc::upload
