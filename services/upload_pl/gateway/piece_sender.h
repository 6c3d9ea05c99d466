#pragma once
// One piece on its way to the gateway: its MD5, then one POST with the
// piece's bytes read from the file in chunks (never the whole piece, never
// a mapping, so memory stays bounded whatever the piece size).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "services/upload_pl/gateway/piece_answers.h"
#include "services/upload_pl/task/io_buffer.h"

namespace bo::net {
class Deadline_Socket;
}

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
// A piece whose MD5 is known already: read into buffer whole when it fits
// (a larger one is read by its POST); 0, or -1 as compute_piece_md5.
int read_piece(UploadPiece& piece, UploadingTask& task, Io_Buffer& buffer);

// One piece POST in two steps: send() puts the head and the body on a
// connection, finish() reads the gateway's answer. Between the two the
// sender may take the digest of a piece to come while the gateway takes
// this one, so the connection waits for no digest. Each
// step's result is send_piece's; a kept connection the gateway closed
// meanwhile is replaced once without a cost to the piece.
class Piece_Post {
 public:
  Piece_Post(UploadPiece& piece, UploadingTask& task, const char* bytes);
  ~Piece_Post();
  Piece_Post(const Piece_Post&) = delete;
  Piece_Post& operator=(const Piece_Post&) = delete;

  int send(bool* transient);
  // After a send() that returned 0.
  int finish(bool* transient);
  // Whether the last failure cut the piece off on its way (the connection
  // failed), rather than the gateway answering.
  bool cut_off() const { return transport_failed_; }
  // Whether it cut the piece off after it made progress: on a connection
  // that was made (the gateway had answered the attempt), not in its
  // connect.
  bool cut_after_progress() const { return transport_failed_ && cut_connected_; }

  class File;

 private:
  bool interrupted() const;
  int back_to_pending();
  int lost(int code);
  int busy(int code);
  int refused(int code);
  int prepare();
  int open_connection();
  int send_request();
  int read_answer(bool& keep);
  // Waits for the answer's first byte from when the piece's last byte left
  // (Piece_Answers): 0 when bytes came or the wait is over, or an errno
  // value.
  int await_answer();
  void end_wait(bool answered);
  // One answer: read_answer's result, or k_answer_came_twice; began tells
  // whether the gateway answered.
  static constexpr int k_answer_came_twice = 2;
  int read_one_answer(bool& keep, bool& began);
  bool again_on_a_new_connection(int r);

  UploadPiece& piece_;
  UploadingTask& task_;
  const char* bytes_;
  bool* transient_ = nullptr;
  bool transport_failed_ = false;
  bool cut_connected_ = false;
  bool reused_ = false;
  int io_timeout_ms_ = 0;
  // Of the exchange under way: io_timeout_ms_ cut to the run's give-up time.
  int timeout_ms_ = 0;
  std::string request_line_;  // the head's first line
  std::string head_fields_;   // the head's lines after Host, and its end
  std::unique_ptr<File> file_;
  std::unique_ptr<Io_Buffer> buffer_;
  std::unique_ptr<bo::net::Deadline_Socket> connection_;
  // The wait for the answer, from when the last byte left until it ends.
  std::optional<Piece_Answers::Ticket> ticket_;
  // The piece's bytes are on the line (Piece_Answers::going).
  bool on_the_line_ = false;
  // When the gateway was seen to have taken all of them (none left
  // unacknowledged).
  std::optional<Piece_Answers::Clock::time_point> taken_at_;
};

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
