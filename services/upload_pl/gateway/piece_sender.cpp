#include "services/upload_pl/gateway/piece_sender.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "common/fs/digest.h"
#include "common/net/answer_rule.h"
#include "common/net/deadline_socket.h"
#include "common/text/text_convert.h"
#include "common/text/url_escape.h"
#include "services/upload_pl/gateway/gateway_answers.h"
#include "services/upload_pl/gateway/piece_connections.h"
#include "services/upload_pl/settings/site2_settings.h"
#include "services/upload_pl/task/io_buffer.h"
#include "services/upload_pl/task/uploading_task.h"

namespace mev::svc::upload_pl {
// The piece's file, read where it is asked to be.
class Piece_Post::File {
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

namespace {

using Clock_Duration = Piece_Answers::Clock::duration;
constexpr std::size_t k_digest_chunk = 2u << 20;  // 2 MiB
constexpr std::size_t k_send_chunk = 524288;      // 512 KiB

using File = Piece_Post::File;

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

namespace {

// Reads the piece through buffer, chunk by chunk, into md5 when given.
int read_through(UploadPiece& piece, UploadingTask& task, Io_Buffer& buffer,
                 bo::utils::Digest* md5) {
  const std::string path = bo::common::to_utf8_string(piece.file_path);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) {
    return fail(piece, task, k_file_missing);
  }
  File file(path);
  if (!file.ok()) return fail(piece, task, k_digest_open + errno % 10000);

  if (!buffer.ok()) return fail(piece, task, k_digest_read + ENOMEM);
  uint64_t done = 0;
  while (done < piece.length) {
    if (piece.state.load() != UploadPiece::k_sending) return fail(piece, task, k_digest_abandoned);
    const std::size_t n =
        static_cast<std::size_t>(std::min<uint64_t>(piece.length - done, buffer.size()));
    // A file that ends inside the piece cannot give the piece's bytes.
    if (const int e = file.read_at(buffer.data(), n, piece.offset + done)) {
      return fail(piece, task, k_digest_read + (e == EIO ? 0 : e % 10000));
    }
    if (md5) md5->update(buffer.data(), n);
    done += n;
    // Hashing a large piece leaves room to the other threads.
    if (done < piece.length) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return 0;
}

}  // namespace

int compute_piece_md5(UploadPiece& piece, UploadingTask& task, Io_Buffer& buffer) {
  piece.piece_md5.clear();
  bo::utils::Digest md5(bo::utils::Digest_Kind::md5);
  if (const int r = read_through(piece, task, buffer, &md5)) return r;
  piece.piece_md5 = lower(md5.final_hex());
  return 0;
}

int read_piece(UploadPiece& piece, UploadingTask& task, Io_Buffer& buffer) {
  if (piece.length > buffer.size()) return 0;
  return read_through(piece, task, buffer, nullptr);
}

Piece_Post::Piece_Post(UploadPiece& piece, UploadingTask& task, const char* bytes)
    : piece_(piece), task_(task), bytes_(bytes) {}

Piece_Post::~Piece_Post() {
  end_wait(false);
  if (on_the_line_) task_.run().piece_answers.gone();
}

bool Piece_Post::interrupted() const {
  return task_.abort.load() || task_.state.load() != k_uploading ||
         task_.info.run_error.load() != 0;
}

int Piece_Post::back_to_pending() {
  piece_.sent = 0;
  // What the kernel still holds of the piece is not sent after the stop.
  if (connection_) connection_->abandon();
  return 1;
}

int Piece_Post::lost(int code) {
  transport_failed_ = true;
  cut_connected_ = connection_ && connection_->is_open();
  // An exchange that went without progress for its time-out failed when
  // it stopped moving: the run's give-up time runs from then.
  const auto now = std::chrono::steady_clock::now();
  task_.gateway_wait.call_failed(
      code % 100000 == ETIMEDOUT ? now - std::chrono::milliseconds(timeout_ms_) : now);
  return fail_post(piece_, code, true, transient_);
}

// The gateway answered that it cannot take the piece now: sent again
// after the wait, not at once.
int Piece_Post::busy(int code) { return fail_post(piece_, code, true, transient_); }

int Piece_Post::refused(int code) { return fail_post(piece_, code, false, transient_); }

int Piece_Post::prepare() {
  const Site2_Settings settings = site2_settings();
  io_timeout_ms_ = settings.io_timeout_ms;
  timeout_ms_ = io_timeout_ms_;
  file_ = std::make_unique<File>(bo::common::to_utf8_string(piece_.file_path));
  if (!file_->ok()) return refused(k_piece_file + errno % 100000);
  // An upload host whose name found no address is out of reach.
  if (piece_.addresses.empty()) return lost(k_piece_connect + EHOSTUNREACH);

  std::string token;
  uint64_t item_id = 0;
  {
    std::lock_guard<std::recursive_mutex> guard(task_.lock);
    token = task_.token;
    item_id = task_.info.item_id;
  }
  const std::string query = "si=2&ft=json&tk=" + bo::utils::url_escape(token) +
                            "&ver=" + k_product_version + "&iid=" + std::to_string(item_id) +
                            "&fs=" + std::to_string(task_.info.size) +
                            "&bid=" + std::to_string(piece_.index) + "&bmd5=" + piece_.piece_md5;
  const std::string referer =
      settings.api_base + "/v3/gw?method=item.info.get&appKey=qvemra&format=xml&itemCodes=qvemra";
  // The Host line names the address the connection reaches: it comes in
  // between once there is one.
  request_line_ = "POST " + piece_.path + "?" + query + " HTTP/1.1\r\n";
  head_fields_ = "Accept:*/*\r\nAgent:MEV/";
  head_fields_ += k_product_version;
  head_fields_ +=
      "\r\nUser-Agent: Mozilla/5.0 (X11; U; Linux; en-US) AppleWebKit/527+ (KHTML, like Gecko, "
      "Safari/419.3) Qt/4.5.0\r\nReferer: ";
  head_fields_ += referer;
  head_fields_ += "\r\nContent-Length: " + std::to_string(piece_.length) +
                  "\r\nConnection: keep-alive\r\n"
                  "Content-Type: application/x-www-form-urlencoded\r\n\r\n";
  // The body goes in chunks of at most 512 KiB, from the bytes the digest
  // read or read from the file again.
  if (!bytes_) {
    buffer_ = std::make_unique<Io_Buffer>(
        static_cast<std::size_t>(std::min<uint64_t>(piece_.length, k_send_chunk)));
    if (!buffer_->ok()) return refused(k_piece_file + ENOMEM);
  }
  return 0;
}

int Piece_Post::send_request() {
  bo::net::Deadline_Socket& connection = *connection_;
  const std::string head =
      request_line_ +
      "Host: " + bo::net::authority(connection.connected_address(), piece_.port, 80) + "\r\n" +
      head_fields_;
  if (const int e = connection.send_all(head.data(), head.size(), timeout_ms_)) {
    if (e == ECANCELED) return back_to_pending();
    return lost(k_piece_send_head + e);
  }
  piece_.sent = 0;
  uint64_t sent = 0;
  while (sent < piece_.length) {
    if (interrupted()) return back_to_pending();
    const std::size_t n =
        static_cast<std::size_t>(std::min<uint64_t>(piece_.length - sent, k_send_chunk));
    const char* chunk = bytes_ ? bytes_ + sent : buffer_->data();
    if (!bytes_) {
      if (const int e = file_->read_at(buffer_->data(), n, piece_.offset + sent)) {
        return refused(k_piece_file + (e == EIO ? 0 : e % 100000));
      }
    }
    if (const int e = connection.send_all(chunk, n, timeout_ms_)) {
      if (e == ECANCELED) return back_to_pending();
      return lost(k_piece_send_body + e);
    }
    sent += n;
    piece_.sent = sent;
  }
  return 0;
}

void Piece_Post::end_wait(bool answered) {
  if (!ticket_) return;
  ticket_.reset();
  task_.run().piece_answers.ended(answered);
}

int Piece_Post::await_answer() {
  using Clock = std::chrono::steady_clock;
  const Piece_Answers& answers = task_.run().piece_answers;
  const Piece_Answers::Ticket ticket = *ticket_;
  const auto wait = std::chrono::milliseconds(timeout_ms_);
  // The piece crossing the line at the run's measured speed: a relay that
  // took its bytes passes them on no faster.
  auto crossing = [this] {
    const int64_t rate = task_.run().rate.bytes_per_second();
    return std::chrono::milliseconds(
        rate > 0 ? static_cast<int64_t>(piece_.length * 1000 / static_cast<uint64_t>(rate)) : 0);
  };
  Clock::time_point due = ticket.left + crossing() + wait;
  uint64_t seen = ticket.answered;
  taken_at_.reset();
  for (;;) {
    if (!taken_at_ && connection_->unacknowledged() == 0) taken_at_ = Clock::now();
    const uint64_t answered = answers.answered();
    if (answered != seen) {
      // The gateway answered a piece that left before this one: the line
      // carries those ahead of it, and this one after them.
      if (seen - ticket.answered < static_cast<uint64_t>(ticket.ahead)) {
        due = std::max(due, answers.last_answer() + crossing() + wait);
      }
      seen = answered;
    }
    // The peer still taking the piece's bytes is progress too.
    due = std::max(due, connection_->last_progress() + wait);
    const auto now = Clock::now();
    if (now >= due) return 0;
    // A look every 100 ms at the answers of the other pieces.
    const int e = connection_->wait_readable(std::min(due, now + std::chrono::milliseconds(100)));
    if (e != ETIMEDOUT) return e;
  }
}

int Piece_Post::read_answer(bool& keep) {
  for (;;) {
    bool began = false;
    const int r = read_one_answer(keep, began);
    if (r != k_answer_came_twice) {
      end_wait(began);
      return r;
    }
    // An acceptance that was there before the piece's last byte was
    // handed over, or came while the gateway had not taken all of it, is
    // not the piece's: an earlier piece's answer that came twice. The
    // piece's own follows; no connection of the run is kept from now on,
    // so that no piece takes another's answer for its own.
    task_.run().piece_connections.keep_none();
    connection_->next_answer();
  }
}

int Piece_Post::read_one_answer(bool& keep, bool& began) {
  if (!ticket_) ticket_ = task_.run().piece_answers.left();
  if (const int e = await_answer()) {
    if (e == ECANCELED) return back_to_pending();
    return lost(k_piece_read_head + e);
  }
  const auto answer = bo::net::read_http_answer(*connection_, timeout_ms_);
  began = answer.began;
  // An answer that began and was not whole within the time cannot be
  // right: the piece fails at once, as on one of a length no answer has.
  const bool overran = answer.began && answer.error == ETIMEDOUT;
  using Status = bo::net::Http_Answer::Status;
  switch (answer.status) {
    case Status::interrupted: return back_to_pending();
    case Status::head_failed:
      return overran ? refused(k_piece_answer_endless) : lost(k_piece_read_head + answer.error);
    case Status::no_length:
    case Status::too_large: return refused(k_piece_answer_unusable);
    case Status::body_failed:
      return overran ? refused(k_piece_answer_endless) : lost(k_piece_read_body + answer.error);
    case Status::ok: break;
  }
  keep = !closes_connection(answer.head);
  // A page of a server that cannot serve now is no answer about the piece;
  // the gateway is asked again after the pause it asked for.
  if (bo::net::head_asks_to_wait(answer.head)) {
    task_.gateway_wait.asked_to_wait(bo::net::retry_after_ms_of_head(answer.head));
    return busy(k_piece_answer_unusable);
  }
  const Call_Outcome outcome = read_piece_answer(answer.body);
  if (!outcome.ok) return refused(outcome.code);
  if (answer.early) {
    keep = false;
    return k_answer_came_twice;
  }
  // Taken unseen, the bytes went within the last look at them.
  task_.run().piece_answers.took(
      piece_.length, taken_at_ ? connection_->answer_began() - *taken_at_ : Clock_Duration{});
  // More came after the answer: the line repeats answers, and the
  // connection could give the copy to the next piece.
  if (answer.surplus) {
    keep = false;
    task_.run().piece_connections.keep_none();
  }
  return 0;
}

int Piece_Post::open_connection() {
  // No exchange goes without progress beyond the give-up time of the run's
  // wait, or of the wait it would begin.
  timeout_ms_ = task_.gateway_wait.bounded_ms(io_timeout_ms_);
  // None is left: the piece is not tried, and the run gives up on the
  // failures before it.
  if (timeout_ms_ <= 0) return back_to_pending();
  // A connection kept from an earlier piece first.
  connection_ = task_.run().piece_connections.take(piece_.addresses, piece_.port);
  reused_ = connection_ != nullptr;
  auto interrupt = [this] { return interrupted(); };
  if (!reused_) {
    connection_ = std::make_unique<bo::net::Deadline_Socket>();
    connection_->set_interrupt(interrupt);
    connection_->set_motion_mark(&task_.run().motion_ms);
    task_.run().exchange_ms = timeout_ms_;
    if (const int e = connection_->connect(piece_.addresses, piece_.port, timeout_ms_)) {
      if (e == ECANCELED) return back_to_pending();
      // A connect that the give-up time of the failures under way cut
      // short (not its own time-out) is not tried either: the run gives up
      // on those failures.
      if (e == ETIMEDOUT && timeout_ms_ < io_timeout_ms_ && task_.gateway_wait.failing())
        return back_to_pending();
      return lost(k_piece_connect + e);
    }
  }
  connection_->set_interrupt(interrupt);
  Task_Run_State& run = task_.run();
  connection_->set_motion_mark(&run.motion_ms);
  run.exchange_ms = timeout_ms_;
  // The POST may not go without progress for the time-out, from the
  // connect (or now, on a kept connection) to the end of its answer; a
  // slow line that keeps moving carries the whole piece.
  if (reused_) connection_->start_exchange(timeout_ms_);
  return 0;
}

// A kept connection the gateway closed meanwhile costs the piece nothing:
// the POST goes once more on a new one.
bool Piece_Post::again_on_a_new_connection(int r) {
  if (!reused_ || r >= 0 || !transport_failed_) return false;
  // A line that went quiet for the time-out is no connection closed
  // meanwhile; nor is anything tried once the give-up time passed.
  if (piece_.error_code.load() % 100000 == ETIMEDOUT || task_.gateway_wait.past_give_up()) {
    return false;
  }
  connection_.reset();
  piece_.error_code = 0;
  if (transient_) *transient_ = false;
  transport_failed_ = false;
  return true;
}

int Piece_Post::send(bool* transient) {
  transient_ = transient;
  piece_.error_code = 0;
  if (transient_) *transient_ = false;
  if (!connection_) {
    if (const int r = prepare()) return r;
  }
  for (;;) {
    transport_failed_ = false;
    if (const int r = open_connection()) return r;
    if (!on_the_line_) {
      on_the_line_ = true;
      task_.run().piece_answers.going();
    }
    const int r = send_request();
    if (again_on_a_new_connection(r)) continue;
    // Its last byte left: the wait for its answer runs from now.
    end_wait(false);
    if (r == 0) ticket_ = task_.run().piece_answers.left();
    return r;
  }
}

int Piece_Post::finish(bool* transient) {
  transient_ = transient;
  if (transient_) *transient_ = false;
  for (;;) {
    bool keep = false;
    transport_failed_ = false;
    int r = read_answer(keep);
    if (again_on_a_new_connection(r)) {
      r = send(transient);
      if (r != 0) return r;
      continue;
    }
    if (r == 0 && keep) {
      task_.run().piece_connections.give_back(piece_.port, std::move(connection_));
    }
    connection_.reset();
    return r;
  }
}

int send_piece(UploadPiece& piece, UploadingTask& task, const char* bytes, bool* transient) {
  Piece_Post post(piece, task, bytes);
  const int r = post.send(transient);
  return r != 0 ? r : post.finish(transient);
}

}  // namespace mev::svc::upload_pl
