#pragma once
// One piece on its way to the gateway: its MD5, then one POST with the
// piece's bytes read from the file in chunks (never the whole piece, never
// a mapping, so memory stays bounded whatever the piece size).

#include <cstddef>
#include <cstdint>

#include "services/upload_pl/task/io_buffer.h"

namespace mev::svc::upload_pl {

struct UploadPiece;
class UploadingTask;

// Error code bases of the piece POST and the piece digest.
inline constexpr int k_piece_file = 301100000;
inline constexpr int k_digest_open = 301210000;
inline constexpr int k_digest_read = 301220000;
inline constexpr int k_digest_seek = 301240000;
inline constexpr int k_piece_connect = 302100000;
inline constexpr int k_piece_send_head = 302200000;
inline constexpr int k_piece_send_body = 302300000;
inline constexpr int k_piece_read_head = 302400000;
inline constexpr int k_piece_read_body = 302500000;
inline constexpr int k_digest_abandoned = 305000000;

// The size of the buffer compute_piece_md5 reads a piece of length bytes
// with.
std::size_t piece_digest_buffer_size(uint64_t length);

// The piece's MD5 into piece_md5; 0, or -1 with the code in the piece's
// error_code and the task's run_error. It reads with buffer (of at least
// piece_digest_buffer_size bytes); a piece no larger than the buffer is
// left in it whole.
int compute_piece_md5(UploadPiece& piece, UploadingTask& task, Io_Buffer& buffer);

// Sends the piece once: 0 sent and accepted, 1 interrupted (the task left
// uploading or failed meanwhile; nothing of the piece counts), -1 failed
// (code in the piece's error_code; the caller decides about run_error).
// *transient tells whether the failure was the transport's or a server
// error (5xx), so that sending again may succeed, rather than the file's or
// an answer about the piece. bytes, when given, are the piece's bytes as its
// MD5 was taken; otherwise the piece is read from the file again.
int send_piece(UploadPiece& piece, UploadingTask& task, const char* bytes = nullptr,
               bool* transient = nullptr);

}  // namespace mev::svc::upload_pl
