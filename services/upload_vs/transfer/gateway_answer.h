#pragma once
// The upload gateway's answers to the raw slice requests, read into a
// worker's slice assignment. It takes what a hostile or broken server may
// send: a slice past the end of the file or larger than 64 MiB, or more
// bytes held than the file has, cannot be true.

#include <cstddef>
#include <cstdint>
#include <string>

namespace bo::svc::upload {

struct Slice_Assignment {
  static constexpr uint32_t MARKER_NO_SLICE_NOW = 999;
  static constexpr uint64_t MAX_SLICE_BYTES = 64ull << 20;

  uint32_t marker = 0;
  uint64_t slice_task_id = 0;
  uint64_t offset = 0;
  uint32_t length = 0;  // 0: no slice assigned
  uint64_t transferred = 0;
};

enum class Slice_Reply {
  usable,
  unusable,  // not JSON, or an error the gateway does not explain
  untrue,    // well-formed, but it names what cannot be (*error_detail says what)
};

// Reads an answer body into the assignment (only a usable one changes
// it). An error answer goes whole into *error_detail; "no slice at the
// moment" (120010205, 120010210) is usable with length 0. *transferred_out
// gets the bytes the server holds when the answer names them.
Slice_Reply parse_slice_reply(const std::string& body, int64_t file_bytes,
                              Slice_Assignment& assignment, std::string* error_detail,
                              int64_t* transferred_out);

}  // namespace bo::svc::upload
