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

// A page of a proxy, a portal or a web server (HTML, plain text), which
// the gateway never answers with: its answers are JSON objects.
bool no_json_at_all(const std::string& body) {
  const auto first = body.find_first_not_of(" \t\r\n");
  return first == std::string::npos || (body[first] != '{' && body[first] != '[');
}

// The start of a page, for the detail: enough to tell what it was.
std::string page_start(const std::string& body) {
  constexpr std::size_t SHOWN = 64;
  std::string shown = body.substr(0, SHOWN);
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  return shown;
}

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
  socket_.set_interrupt([this] { return look_while_waiting(); });
  ctrl_.add_socket(&socket_);
}

bool Gateway_Connection::look_while_waiting() {
  if (stall_) {
    stall_->look(socket_.last_progress(), socket_.answer_began(),
                 "socket_recv_error:" + std::to_string(ETIMEDOUT));
  }
  return stop_ && stop_();
}

Gateway_Connection::~Gateway_Connection() {
  ctrl_.remove_socket(&socket_);
  socket_.close();
}

void Gateway_Connection::close() { socket_.close(); }

bool Gateway_Connection::connect(UploadingTask& task) {
  carried_answer_ = false;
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
  cut_after_answer_ = carried_answer_ && socket_.is_open();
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

std::string Gateway_Connection::refused(UploadingTask& task, const std::string& detail) {
  socket_.close();
  failure_ = Failure::refused;
  task.note_failure(FAILURE_REFUSED, detail);
  return {};
}

namespace {

// A request's stall, watched while the request lasts.
class Watching {
 public:
  Watching(Gateway_Wait::Stall_Watch*& slot, Gateway_Wait::Stall_Watch& watch) : slot_(slot) {
    slot_ = &watch;
  }
  ~Watching() { slot_ = nullptr; }
  Watching(const Watching&) = delete;
  Watching& operator=(const Watching&) = delete;

 private:
  Gateway_Wait::Stall_Watch*& slot_;
};

}  // namespace

std::string Gateway_Connection::http_get_new_slice(UploadingTask& task) {
  Gateway_Wait::Stall_Watch stall(task.gateway_wait());
  const Watching watching(stall_, stall);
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
  Gateway_Wait::Stall_Watch stall(task.gateway_wait());
  const Watching watching(stall_, stall);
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
  return read_answer(task);
}

std::string Gateway_Connection::read_answer(UploadingTask& task) {
  const bo::net::Http_Answer answer = bo::net::read_http_answer(socket_, timeout_ms_, READ_BYTES);
  using Status = bo::net::Http_Answer::Status;
  switch (answer.status) {
    case Status::ok: {
      carried_answer_ = true;
      // The page of a server that cannot serve now (5xx, 429) is no answer
      // of the gateway's: it is away for now, and not asked again before
      // it said. Any other status goes by its body.
      if (bo::net::head_asks_to_wait(answer.head)) {
        const std::string detail =
            "http_status:" + std::to_string(bo::net::http_status_code(answer.head));
        task.gateway_wait().asked_to_wait(bo::net::retry_after_ms_of_head(answer.head), detail);
        return busy(task, detail);
      }
      // A refusal (a log-in a proxy asks for, a route that is not there) or
      // a page that is no JSON at all (a portal's, a web server's) is no
      // answer of the gateway's, and asking again changes nothing.
      const int status = bo::net::http_status_code(answer.head);
      if (status >= 300 && status <= 499) {
        return refused(task, "http_status:" + std::to_string(status));
      }
      if (no_json_at_all(answer.body)) return refused(task, "not_json:" + page_start(answer.body));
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
  // gateway's (its answers are small): an endless answer, noted as the
  // control requests note theirs. A connection closed or cut, or one that
  // stayed silent, is a gateway away.
  if (answer.began && answer.error == ETIMEDOUT) return untrue(task, "answer_trickled");
  return away(task,
              "socket_recv_error:" + std::to_string(answer.error == 0 ? ECONNRESET : answer.error));
}

}  // namespace bo::svc::upload
