#include "services/upload_pl/gateway/piece_sender.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "common/fs/digest.h"
#include "common/net/deadline_socket.h"
#include "common/text/text_convert.h"
#include "common/text/url_escape.h"
#include "services/upload_pl/gateway/gateway_answers.h"
#include "services/upload_pl/gateway/piece_connections.h"
#include "services/upload_pl/settings/site2_settings.h"
#include "services/upload_pl/task/io_buffer.h"
#include "services/upload_pl/task/uploading_task.h"

namespace mev::svc::upload_pl {
namespace {

constexpr std::size_t k_digest_chunk = 2u << 20;  // 2 MiB
constexpr std::size_t k_send_chunk = 524288;      // 512 KiB

class File {
 public:
  explicit File(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~File() {
    if (fd_ >= 0) ::close(fd_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  bool ok() const { return fd_ >= 0; }
  // Reads exactly n bytes at offset: 0, or errno (EIO when the file ends
  // first).
  int read_at(char* buffer, std::size_t n, uint64_t offset) const {
    while (n > 0) {
      const ssize_t r = ::pread(fd_, buffer, n, static_cast<off_t>(offset));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return errno;
      if (r == 0) return EIO;
      buffer += r;
      n -= static_cast<std::size_t>(r);
      offset += static_cast<uint64_t>(r);
    }
    return 0;
  }

 private:
  int fd_;
};

std::string lower(std::string hex) {
  for (char& c : hex) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  return hex;
}

int fail(UploadPiece& piece, UploadingTask& task, int code) {
  piece.error_code = code;
  task.info.run_error = code;
  return -1;
}

// A failed POST leaves run_error to its piece thread, which may try again.
int fail_post(UploadPiece& piece, int code, bool transient, bool* transient_out) {
  piece.error_code = code;
  if (transient_out) *transient_out = transient;
  return -1;
}

}  // namespace

std::size_t piece_digest_buffer_size(uint64_t length) {
  return static_cast<std::size_t>(std::min<uint64_t>(length, k_digest_chunk));
}

int compute_piece_md5(UploadPiece& piece, UploadingTask& task, Io_Buffer& buffer) {
  piece.piece_md5.clear();
  const std::string path = bo::common::to_utf8_string(piece.file_path);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) {
    return fail(piece, task, k_file_missing);
  }
  File file(path);
  if (!file.ok()) return fail(piece, task, k_digest_open + errno % 10000);

  if (!buffer.ok()) return fail(piece, task, k_digest_read + ENOMEM);
  bo::utils::Digest md5(bo::utils::Digest_Kind::md5);
  uint64_t done = 0;
  while (done < piece.length) {
    if (piece.state.load() != UploadPiece::k_sending) return fail(piece, task, k_digest_abandoned);
    const std::size_t n =
        static_cast<std::size_t>(std::min<uint64_t>(piece.length - done, buffer.size()));
    // A file that ends inside the piece cannot give the piece's bytes.
    if (const int e = file.read_at(buffer.data(), n, piece.offset + done)) {
      return fail(piece, task, k_digest_read + (e == EIO ? 0 : e % 10000));
    }
    md5.update(buffer.data(), n);
    done += n;
    // Hashing a large piece leaves room to the other threads.
    if (done < piece.length) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  piece.piece_md5 = lower(md5.final_hex());
  return 0;
}

int send_piece(UploadPiece& piece, UploadingTask& task, const char* bytes, bool* transient) {
  piece.error_code = 0;
  if (transient) *transient = false;
  bool transport_failed = false;
  // The transport failed: the same POST may go through on a new connection.
  auto lost = [&](int code) {
    transport_failed = true;
    return fail_post(piece, code, true, transient);
  };
  // The file or the answer is at fault: sending again changes nothing.
  auto refused = [&](int code) { return fail_post(piece, code, false, transient); };
  const Site2_Settings settings = site2_settings();
  const int timeout = settings.io_timeout_ms;
  auto interrupted = [&task] {
    return task.abort.load() || task.state.load() != k_uploading || task.info.run_error.load() != 0;
  };
  auto back_to_pending = [&piece] {
    piece.sent = 0;
    return 1;
  };

  File file(bo::common::to_utf8_string(piece.file_path));
  if (!file.ok()) return refused(k_piece_file + errno % 100000);
  if (piece.ip.empty()) return refused(k_piece_connect + EHOSTUNREACH);

  std::string token;
  uint64_t item_id = 0;
  {
    std::lock_guard<std::recursive_mutex> guard(task.lock);
    token = task.token;
    item_id = task.info.item_id;
  }
  const std::string host =
      piece.port == 80 ? piece.ip : piece.ip + ":" + std::to_string(piece.port);
  const std::string query = "si=2&ft=json&tk=" + bo::utils::url_escape(token) +
                            "&ver=" + k_product_version + "&iid=" + std::to_string(item_id) +
                            "&fs=" + std::to_string(task.info.size) +
                            "&bid=" + std::to_string(piece.index) + "&bmd5=" + piece.piece_md5;
  const std::string referer =
      settings.api_base + "/v3/gw?method=item.info.get&appKey=qvemra&format=xml&itemCodes=qvemra";
  const std::string head =
      "POST " + piece.path + "?" + query + " HTTP/1.1\r\n" + "Host: " + host + "\r\n" +
      "Accept:*/*\r\n" + "Agent:MEV/" + k_product_version + "\r\n" +
      "User-Agent: Mozilla/5.0 (X11; U; Linux; en-US) AppleWebKit/527+ (KHTML, like Gecko, "
      "Safari/419.3) Qt/4.5.0\r\n" +
      "Referer: " + referer + "\r\n" + "Content-Length: " + std::to_string(piece.length) + "\r\n" +
      "Connection: keep-alive\r\n" + "Content-Type: application/x-www-form-urlencoded\r\n\r\n";

  // The body goes in chunks of at most 512 KiB, from the bytes the digest
  // read or read from the file again.
  Io_Buffer buffer(
      bytes ? 0 : static_cast<std::size_t>(std::min<uint64_t>(piece.length, k_send_chunk)));
  if (!bytes && !buffer.ok()) return refused(k_piece_file + ENOMEM);

  // One POST on an open connection; keep tells whether the gateway leaves
  // it open for the next piece.
  auto post = [&](bo::net::Deadline_Socket& connection, bool& keep) -> int {
    if (const int e = connection.send_all(head.data(), head.size(), timeout)) {
      if (e == ECANCELED) return back_to_pending();
      return lost(k_piece_send_head + e);
    }
    piece.sent = 0;
    uint64_t sent = 0;
    while (sent < piece.length) {
      if (interrupted()) return back_to_pending();
      const std::size_t n =
          static_cast<std::size_t>(std::min<uint64_t>(piece.length - sent, k_send_chunk));
      const char* chunk = bytes ? bytes + sent : buffer.data();
      if (!bytes) {
        if (const int e = file.read_at(buffer.data(), n, piece.offset + sent)) {
          return refused(k_piece_file + (e == EIO ? 0 : e % 100000));
        }
      }
      if (const int e = connection.send_all(chunk, n, timeout)) {
        if (e == ECANCELED) return back_to_pending();
        return lost(k_piece_send_body + e);
      }
      sent += n;
      piece.sent = sent;
    }

    const auto answer = bo::net::read_http_answer(connection, timeout);
    using Status = bo::net::Http_Answer::Status;
    switch (answer.status) {
      case Status::interrupted: return back_to_pending();
      case Status::head_failed: return lost(k_piece_read_head + answer.error);
      case Status::no_length:
      case Status::too_large: return refused(k_piece_answer_unusable);
      case Status::body_failed: return lost(k_piece_read_body + answer.error);
      case Status::ok: break;
    }
    keep = !closes_connection(answer.head);
    // A server error page is no answer about the piece.
    if (is_server_error(answer.head)) return lost(k_piece_answer_unusable);
    const Call_Outcome outcome = read_piece_answer(answer.body);
    if (!outcome.ok) return refused(outcome.code);
    return 0;
  };

  // A connection kept from an earlier piece first; when the gateway closed
  // it meanwhile the piece goes once more on a new one, which costs no
  // attempt of the piece.
  auto connection = task.piece_connections.take(piece.ip, piece.port);
  for (;;) {
    const bool reused = connection != nullptr;
    if (!reused) {
      connection = std::make_unique<bo::net::Deadline_Socket>();
      connection->set_interrupt(interrupted);
      if (const int e = connection->connect_ipv4(piece.ip, piece.port, timeout)) {
        if (e == ECANCELED) return back_to_pending();
        return lost(k_piece_connect + e);
      }
    }
    connection->set_interrupt(interrupted);
    // The POST may not go without progress for the time-out, from the
    // connect (or now, on a kept connection) to the end of its answer; a
    // slow line that keeps moving carries the whole piece.
    if (reused) connection->start_exchange(timeout);
    bool keep = false;
    transport_failed = false;
    const int r = post(*connection, keep);
    if (reused && r < 0 && transport_failed) {
      connection.reset();
      piece.error_code = 0;
      if (transient) *transient = false;
      continue;
    }
    if (r == 0 && keep) {
      task.piece_connections.give_back(piece.ip, piece.port, std::move(connection));
    }
    return r;
  }
}

}  // namespace mev::svc::upload_pl
