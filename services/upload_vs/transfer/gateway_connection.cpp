#include "services/upload_vs/transfer/gateway_connection.h"

#include <cerrno>

#include "common/config/settings_catalogue.h"
#include "common/net/answer_rule.h"
#include "common/text/url_escape.h"
#include "services/upload_vs/controller/vesto_upload_ctrl.h"

namespace bo::svc::upload {
namespace {

constexpr const char* AGENT = "Agent:EBO/2.0.1.1200";
// Answers are small JSON texts, read as they come in.
constexpr std::size_t READ_BYTES = 255;

}  // namespace

std::string new_slice_head(const std::string& token, const std::string& host) {
  return "GET /gupload/new_slice?upload_token=" + bo::utils::url_escape(token) +
         " HTTP/1.1\r\nHost: " + host + "\r\nAccept:*/*\r\n" + AGENT +
         "\r\nConnection: keep-alive\r\n\r\n";
}

std::string upload_slice_head(const std::string& token, const std::string& host,
                              uint64_t slice_task_id, uint64_t offset, uint32_t length,
                              const std::string& crc_text) {
  const std::string n = std::to_string(length);
  return "POST /gupload/upload_slice?upload_token=" + bo::utils::url_escape(token) +
         "&slice_task_id=" + std::to_string(slice_task_id) + "&offset=" + std::to_string(offset) +
         "&length=" + n + "&crc=" + crc_text + " HTTP/1.1\r\nHost: " + host + "\r\nAccept:*/*\r\n" +
         AGENT + "\r\nContent-Length: " + n +
         "\r\nConnection: keep-alive\r\nContent-Type: application/x-www-form-urlencoded\r\n\r\n";
}

Gateway_Connection::Gateway_Connection(Vesto_Upload_Ctrl& ctrl)
    : ctrl_(ctrl),
      timeout_ms_(static_cast<int>(
          bo::config::setting_int(bo::config::settings::upload_io_timeout_ms, 60000))) {
  if (timeout_ms_ <= 0) timeout_ms_ = 60000;
  ctrl_.add_socket(&socket_);
}

Gateway_Connection::~Gateway_Connection() {
  ctrl_.remove_socket(&socket_);
  socket_.close();
}

void Gateway_Connection::close() { socket_.close(); }

bool Gateway_Connection::connect(UploadingTask& task) {
  const int err = socket_.connect({task.server_address()}, task.port(), timeout_ms_);
  if (err == 0) return true;
  if (err == ECANCELED) {
    failure_ = Failure::interrupted;
    return false;
  }
  away(task, "connect_err:" + std::to_string(err));
  return false;
}

std::string Gateway_Connection::away(UploadingTask& task, const std::string& detail) {
  socket_.close();
  failure_ = Failure::away;
  answered_ = false;
  task.note_failure(FAILURE_NETWORK, detail);
  return {};
}

std::string Gateway_Connection::busy(UploadingTask& task, const std::string& detail) {
  away(task, detail);
  answered_ = true;
  return {};
}

std::string Gateway_Connection::untrue(UploadingTask& task, const std::string& detail) {
  socket_.close();
  failure_ = Failure::untrue;
  task.note_failure(FAILURE_BAD_REPLY, detail);
  return {};
}

std::string Gateway_Connection::http_get_new_slice(UploadingTask& task) {
  failure_ = Failure::none;
  // A connect begins the exchange; a kept-alive connection begins the next.
  if (socket_.is_open()) {
    socket_.start_exchange(timeout_ms_);
  } else if (!connect(task)) {
    return {};
  }
  return exchange(task, new_slice_head(task.token(), task.server_host()), nullptr, 0);
}

std::string Gateway_Connection::http_post_upload_slice(const std::string& crc_text,
                                                       UploadingTask& task, uint64_t slice_task_id,
                                                       uint64_t offset, const char* data,
                                                       uint32_t length) {
  failure_ = Failure::none;
  if (!socket_.is_open()) return away(task, "send_err:" + std::to_string(ENOTCONN));
  socket_.start_exchange(timeout_ms_);
  return exchange(
      task,
      upload_slice_head(task.token(), task.server_host(), slice_task_id, offset, length, crc_text),
      data, length);
}

std::string Gateway_Connection::exchange(UploadingTask& task, const std::string& head,
                                         const char* data, uint32_t length) {
  int err = socket_.send_all(head.data(), head.size(), timeout_ms_);
  if (err == 0 && data && length > 0) err = socket_.send_all(data, length, timeout_ms_);
  if (err == ECANCELED) {
    socket_.close();
    failure_ = Failure::interrupted;
    return {};
  }
  if (err != 0) return away(task, "send_err:" + std::to_string(err));
  const bo::net::Http_Answer answer = bo::net::read_http_answer(socket_, timeout_ms_, READ_BYTES);
  using Status = bo::net::Http_Answer::Status;
  switch (answer.status) {
    case Status::ok: {
      // The page of a server that cannot serve now (5xx, 429) is no answer
      // of the gateway's: it is away for now, and not asked again before
      // it said. Any other status goes by its body.
      if (bo::net::head_asks_to_wait(answer.head)) {
        const std::string detail =
            "http_status:" + std::to_string(bo::net::http_status_code(answer.head));
        task.gateway_wait().asked_to_wait(bo::net::retry_after_ms_of_head(answer.head), detail);
        return busy(task, detail);
      }
      return answer.body;
    }
    case Status::no_length:
      // Not an answer the gateway gives; counted as unusable, as garbage is.
      socket_.close();
      task.note_failure(FAILURE_BAD_REPLY, "no_content_length:0");
      return {};
    case Status::too_large: return untrue(task, "socket_recv_error:" + std::to_string(EMSGSIZE));
    case Status::interrupted:
      socket_.close();
      failure_ = Failure::interrupted;
      return {};
    case Status::head_failed:
    case Status::body_failed: break;
  }
  // An answer that began and did not end within the time-out is not the
  // gateway's (its answers are small); a connection closed or cut, or one
  // that stayed silent, is a gateway away.
  if (answer.began && answer.error == ETIMEDOUT) {
    return untrue(task, "socket_recv_error:" + std::to_string(ETIMEDOUT));
  }
  return away(task,
              "socket_recv_error:" + std::to_string(answer.error == 0 ? ECONNRESET : answer.error));
}

}  // namespace bo::svc::upload
