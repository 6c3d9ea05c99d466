#pragma once
// One slice worker's keep-alive connection to the upload server, with the
// two requests written on it by hand: new_slice (asks for a slice) and
// upload_slice (carries one). No request may go without progress, from its
// connect or its first byte to the last byte of its answer, for longer than
// the "upload_io_timeout_ms" setting, and an answer may take no longer than
// that; the service can shut the connection down when it stops.

#include <cstdint>
#include <functional>
#include <string>

#include "common/net/deadline_socket.h"
#include "services/upload_vs/tasks/uploading_task.h"

namespace bo::svc::upload {

class Vesto_Upload_Ctrl;

class Gateway_Connection {
 public:
  explicit Gateway_Connection(Vesto_Upload_Ctrl& ctrl);
  ~Gateway_Connection();
  Gateway_Connection(const Gateway_Connection&) = delete;
  Gateway_Connection& operator=(const Gateway_Connection&) = delete;

  // What became of a request that brought no answer to read.
  enum class Failure {
    none,
    away,         // no answer: no connection, cut, silent, or a 5xx or 429 page
    untrue,       // an answer that cannot be right: a length beyond any
                  // answer, or one not whole within the time-out
    interrupted,  // the interruption test ended it
    refused,      // a status that refuses the request (3xx, 4xx but 429), or a
                  // page that is no JSON at all: not the gateway's answer, and
                  // no later request differs
  };

  // The answer's body, or empty text on any failure (the task then holds
  // the failure class and detail, failure() says which it was, and the
  // connection is closed).
  std::string http_get_new_slice(UploadingTask& task);
  std::string http_post_upload_slice(const std::string& crc_text, UploadingTask& task,
                                     uint64_t slice_task_id, uint64_t offset, const char* data,
                                     uint32_t length);

  // The next answer on the connection, for the last request (after an
  // answer that was not its own); as the requests' results.
  std::string read_answer(UploadingTask& task);

  // Of the last request.
  Failure failure() const { return failure_; }
  // Whether the last request's failure was the line's (the connection cut
  // or silent) rather than an answer of the server's.
  bool cut_off() const { return failure_ == Failure::away && !answered_; }
  // Whether the last request was cut off after it made progress: the line
  // had carried an answer on its connection, then dropped it.
  bool cut_after_progress() const { return cut_off() && cut_after_answer_; }
  void close();
  bool is_open() const { return socket_.is_open(); }
  // Ends a request early when stop() says so (asked every 100 ms).
  void set_interrupt(std::function<bool()> stop) { stop_ = std::move(stop); }

 private:
  std::string exchange(UploadingTask& task, const std::string& head, const char* data,
                       uint32_t length);

  bool connect(UploadingTask& task);

  Vesto_Upload_Ctrl& ctrl_;
  // No answer: the task notes the failure (class 2) with this detail.
  std::string away(UploadingTask& task, const std::string& detail);
  // An answer of a server that cannot serve now (5xx, 429): the same, but
  // the line held.
  std::string busy(UploadingTask& task, const std::string& detail);
  // An untrue answer: the task notes it (class 3) with this detail.
  std::string untrue(UploadingTask& task, const std::string& detail);
  // A refusal: the task notes it (class 1) with this detail.
  std::string refused(UploadingTask& task, const std::string& detail);

  // Asked every 100 ms while a request waits: the request's stall is
  // shown as the task's wait, and stop_ may end it.
  bool look_while_waiting();

  bo::net::Deadline_Socket socket_;
  std::function<bool()> stop_;
  // The stall of the request under way (null between requests).
  Gateway_Wait::Stall_Watch* stall_ = nullptr;
  int timeout_ms_;
  Failure failure_ = Failure::none;
  bool answered_ = false;
  // The open connection has carried a whole answer; and it had when the
  // last request failed.
  bool carried_answer_ = false;
  bool cut_after_answer_ = false;
};

// The request heads, exactly as the gateway expects them.
std::string new_slice_head(const std::string& token, const std::string& host);
std::string upload_slice_head(const std::string& token, const std::string& host,
                              uint64_t slice_task_id, uint64_t offset, uint32_t length,
                              const std::string& crc_text);

}  // namespace bo::svc::upload
