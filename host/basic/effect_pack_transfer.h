#pragma once
// One transfer of an effect pack into its partial file. It continues where
// an earlier transfer ended when the server allows it (HTTP Range, with
// If-Range carrying the validator of the bytes already there); a server
// that sends the whole pack instead is written from the start. It is
// bounded in bytes (the pack's limit and what is left of the offer's
// budget) and in time without a byte, and a stop ends it. It says what
// ended it, so that the log and the offer's record can name the reason.

#include <cstdint>
#include <functional>
#include <string>

namespace mev::svc::basic {

struct Pack_Transfer_Request {
  std::string url;
  // The partial file; what it holds stays between transfers.
  std::string part_path;
  // Bytes of the partial file to continue from (0: the whole pack).
  int64_t resume_from = 0;
  // ETag or Last-Modified of those bytes; empty when the server gave none.
  std::string validator;
  // Largest pack accepted: a larger size announced ends the transfer
  // before a byte is written, a larger one counted ends it there.
  int64_t pack_limit = 0;
  // Most body bytes this transfer may receive.
  int64_t fetch_limit = 0;
  int connect_ms = 5000;
  // Longest time the transfer may go without a byte.
  int stall_ms = 5000;
  // Asked between blocks; true ends the transfer.
  std::function<bool()> stopping;
  // Told after each block written: the bytes the partial file holds and
  // the pack's size (-1 while unknown).
  std::function<void(int64_t have, int64_t size)> progress;
};

struct Pack_Transfer_Result {
  enum class End {
    complete,      // the whole pack is in the partial file
    cut,           // the connection ended before the body did
    stalled,       // no byte for stall_ms
    no_answer,     // no connection, or no answer on it
    http_error,    // an answer that is not the pack (its status in status)
    wrong_part,    // a part of the pack that was not asked for
    pack_limit,    // the pack is larger than pack_limit
    fetch_limit,   // fetch_limit bytes received before the end
    disk_full,     // no room on the disk (or in the quota) for the bytes
    write_failed,  // the partial file could not be written
    stopped,
  };
  End end = End::no_answer;
  int status = 0;
  // Body bytes received by this transfer.
  int64_t received = 0;
  // The pack's whole size when the answer gave it; else -1.
  int64_t size = -1;
  // Bytes in the partial file afterwards.
  int64_t part_bytes = 0;
  // Asked to continue, the server sent the whole pack.
  bool restarted = false;
  // The answer's ETag (a strong one), else its Last-Modified.
  std::string validator;
  // The system's or libcurl's words for a failure.
  std::string detail;
};

Pack_Transfer_Result transfer_pack(const Pack_Transfer_Request& request);

// The End as a word for the log.
const char* pack_transfer_end_text(Pack_Transfer_Result::End end);

}  // namespace mev::svc::basic
