#pragma once
// One piece on its way to the gateway: its MD5, then one POST with the
// piece's bytes read from the file in chunks (never the whole piece, never
// a mapping, so memory stays bounded whatever the piece size).

#include <cstdint>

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

// The piece's MD5 into piece_md5; 0, or -1 with the code in the piece's
// error_code and the task's run_error.
int compute_piece_md5(UploadPiece& piece, UploadingTask& task);

// Sends the piece once: 0 sent and accepted, 1 interrupted (the task left
// uploading or failed meanwhile; nothing of the piece counts), -1 failed
// (code in the piece's error_code and the task's run_error).
int send_piece(UploadPiece& piece, UploadingTask& task);

}  // namespace mev::svc::upload_pl
