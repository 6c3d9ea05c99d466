#include "common/net/tcp_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>

#include "common/net/name_lookup.h"

namespace bo::common::nal {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

asio::ip::address to_address(const Endpoint& e) {
  if (e.v6) {
    asio::ip::address_v6::bytes_type b;
    std::memcpy(b.data(), e.address.data(), 16);
    return asio::ip::address_v6(b);
  }
  asio::ip::address_v4::bytes_type b;
  std::memcpy(b.data(), e.address.data(), 4);
  return asio::ip::address_v4(b);
}

Endpoint from_address(const asio::ip::address& a, uint16_t port) {
  Endpoint e;
  e.valid = true;
  e.port = port;
  if (a.is_v6()) {
    e.v6 = true;
    auto b = a.to_v6().to_bytes();
    std::memcpy(e.address.data(), b.data(), 16);
  } else {
    auto b = a.to_v4().to_bytes();
    std::memcpy(e.address.data(), b.data(), 4);
  }
  return e;
}

// 200 exactly, read from a status line "HTTP/<version> <code> ...".
bool status_is_200(const char* text) {
  if (std::strncmp(text, "HTTP/", 5) != 0) return false;
  const char* p = text + 5;
  while (*p && *p != ' ' && *p != '\r' && *p != '\n') ++p;
  if (*p != ' ') return false;
  while (*p == ' ') ++p;
  if (std::strncmp(p, "200", 3) != 0) return false;
  char after = p[3];
  return after == ' ' || after == '\r' || after == '\n' || after == '\0';
}

}  // namespace

struct TCP::Impl {
  asio::io_context io;
  tcp::socket socket{io};
  asio::steady_timer timer{io};
  bool decided = false;
  std::atomic<bool> cancelled{false};
};

TCP::TCP() : impl_(std::make_unique<Impl>()) {}

TCP::~TCP() = default;

Endpoint TCP::make_endpoint(const std::string& host, uint16_t port, int timeout_ms,
                            const std::function<bool()>& interrupted) {
  if (host.empty()) return from_address(asio::ip::address_v4::any(), port);
  error_code ec;
  auto literal = asio::ip::make_address(host, ec);
  if (!ec) return from_address(literal, port);
  Endpoint failed;
  failed.port = port;
  // The program's one bounded look-up: a name server that never answers
  // holds the report no longer than its time, nor a stop at all.
  Endpoint found = failed;
  for (const std::string& text : bo::net::resolve_addresses(host, timeout_ms, interrupted)) {
    auto address = asio::ip::make_address(text, ec);
    if (ec) continue;
    if (!found.valid) {
      found = from_address(address, port);
    } else {
      found.alternatives.push_back(from_address(address, port));
    }
  }
  return found;
}

std::string TCP::endpoint_text(const Endpoint& endpoint) {
  return to_address(endpoint).to_string() + ":" + std::to_string(endpoint.port);
}

void TCP::on_read(int error, std::size_t bytes) {
  result_ = -1;
  answer_[std::min(bytes, answer_size - 1)] = '\0';
  if (bytes > 0) {
    // Only the status line is judged.
    std::string first(answer_.data());
    std::size_t crlf = first.find("\r\n");
    if (crlf != std::string::npos) first.resize(crlf);
    if (status_is_200(first.c_str())) result_ = 1;
  }
  impl_->decided = true;
  impl_->io.stop();
}

void TCP::on_deadline(int error) {
  result_ = -1;
  impl_->decided = true;
  impl_->io.stop();
}

void TCP::cancel() {
  impl_->cancelled.store(true);
  // Runs inside the request's own loop, on its thread: the pending
  // operation ends with an error and the request returns.
  asio::post(impl_->io, [this] {
    error_code ignored;
    impl_->socket.cancel(ignored);
  });
}

int TCP::request(const Endpoint& endpoint, const char* bytes, std::size_t length, int timeout_ms) {
  result_ = -1;
  answer_[0] = '\0';
  answer_bytes_ = 0;
  if (impl_->cancelled.load()) return -1;
  // A name that did not resolve, or the unspecified address (which would
  // reach this machine), is never connected to.
  if (!endpoint.valid || (length > 0 && !bytes)) return -1;
  std::vector<tcp::endpoint> targets;
  auto add_target = [&targets](const Endpoint& e) {
    if (!e.valid) return;
    const asio::ip::address address = to_address(e);
    if (!address.is_unspecified()) targets.emplace_back(address, e.port);
  };
  add_target(endpoint);
  for (const Endpoint& other : endpoint.alternatives) add_target(other);
  if (targets.empty()) return -1;

  Impl& im = *impl_;
  im.decided = false;
  im.io.restart();
  error_code ec;
  if (im.socket.is_open()) im.socket.close(ec);

  auto finish = [&] {
    error_code ignored;
    if (im.socket.is_open()) {
      im.socket.set_option(asio::socket_base::linger(true, 0), ignored);
      im.socket.close(ignored);
    }
    im.timer.cancel();
    // Let the aborted handlers run now, while what they refer to exists.
    im.io.restart();
    im.io.run();
    im.io.restart();
    return result_;
  };

  const int io_ms = timeout_ms > 0 ? timeout_ms : default_io_timeout_ms;
  // Runs one operation under a deadline; true when it completed in time.
  auto run_with_deadline = [&](std::chrono::milliseconds limit,
                               const std::function<void(std::function<void(error_code)>)>& start) {
    bool completed = false;
    bool expired = false;
    im.timer.expires_after(limit);
    im.timer.async_wait([&](const error_code& e) {
      if (e) return;
      expired = true;
      error_code ignored;
      im.socket.cancel(ignored);
    });
    start([&](error_code e) {
      completed = !e && !expired;
      im.timer.cancel();
    });
    im.io.run();
    im.io.restart();
    return completed;
  };

  // The addresses in turn, all within the time of one connect: each has its
  // share of the time left, so that one that never answers leaves the
  // others theirs.
  const auto connect_end = std::chrono::steady_clock::now() + std::chrono::milliseconds(io_ms);
  bool connected = false;
  for (std::size_t i = 0; i < targets.size() && !connected; ++i) {
    if (im.cancelled.load()) return finish();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        connect_end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    const tcp::endpoint& target = targets[i];
    if (im.socket.is_open()) im.socket.close(ec);
    im.socket.open(target.protocol(), ec);
    if (ec) continue;
    connected = run_with_deadline(left / static_cast<int>(targets.size() - i),
                                  [&](auto done) { im.socket.async_connect(target, done); });
  }
  if (!connected) return finish();
  im.socket.set_option(tcp::no_delay(true), ec);
  std::size_t written = 0;
  bool wrote = run_with_deadline(std::chrono::milliseconds(io_ms), [&](auto done) {
    asio::async_write(im.socket, asio::buffer(bytes, length),
                      [&, done](const error_code& e, std::size_t n) {
                        written = n;
                        done(e);
                      });
  });
  if (!wrote || written < length || im.cancelled.load()) return finish();

  if (timeout_ms <= 0) {
    result_ = 0;
    im.socket.shutdown(tcp::socket::shutdown_both, ec);
    return finish();
  }

  // The answer: read until its first line is complete (or the buffer is
  // full, or the peer ends), under the deadline.
  std::function<void()> read_more = [&] {
    im.socket.async_read_some(
        asio::buffer(answer_.data() + answer_bytes_, answer_size - 1 - answer_bytes_),
        [&](const error_code& e, std::size_t n) {
          if (im.decided) return;
          answer_bytes_ += n;
          answer_[answer_bytes_] = '\0';
          bool line = std::strstr(answer_.data(), "\r\n") != nullptr;
          if (!e && !line && answer_bytes_ < answer_size - 1) {
            read_more();
            return;
          }
          on_read(e.value(), answer_bytes_);
        });
  };
  im.timer.expires_after(std::chrono::milliseconds(timeout_ms));
  im.timer.async_wait([&](const error_code& e) {
    if (e || im.decided) return;
    on_deadline(e.value());
  });
  read_more();
  im.io.run();
  return finish();
}

}  // namespace bo::common::nal
