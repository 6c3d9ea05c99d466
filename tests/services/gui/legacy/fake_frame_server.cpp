/*
 * Runs an asio TCP server on one background thread for tests to talk to. The accept handler
 * numbers each connection by arrival, starts its read loop and waits for the next one. Bytes read
 * go through the frame splitter of the code under test; the payloads are recorded under a lock and
 * then given to the test's hook. Test threads read the records under the same lock, while writes
 * and closes are posted to the server's thread, which does the socket work.
 */
#include "tests/services/gui/legacy/fake_frame_server.h"

#include <array>
#include <map>
#include <mutex>
#include <thread>

#include <boost/asio.hpp>

#include "common/xml/command_packet.h"
#include "services/gui/legacy/local_frame.h"

namespace asio = boost::asio;
using asio::ip::tcp;

struct Fake_Frame_Server::Impl : std::enable_shared_from_this<Impl> {
  struct Connection {
    explicit Connection(asio::io_context& io) : socket(io) {}
    tcp::socket socket;
    std::array<char, 4096> buffer{};
    // Keeps the bytes of an unfinished frame between reads, per connection so that streams do not
    // mix.
    std::string received;
  };

  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::thread thread;
  mutable std::mutex lock;
  std::vector<std::shared_ptr<Connection>> connections;
  std::map<int, std::vector<std::string>> payloads;
  std::vector<std::string> all;
  Payload_Hook hook;

  void accept() {
    auto connection = std::make_shared<Connection>(io);
    // The handler holds the connection, which keeps its socket alive until the accept completes.
    // An error ends the chain, since accept is not called again.
    acceptor.async_accept(connection->socket, [this, connection](boost::system::error_code error) {
      if (error) return;
      int index;
      {
        std::lock_guard<std::mutex> guard(lock);
        // Taken before the push, so the first connection gets index 0.
        index = static_cast<int>(connections.size());
        connections.push_back(connection);
      }
      read(index, connection);
      accept();
    });
  }

  void read(int index, const std::shared_ptr<Connection>& connection) {
    connection->socket.async_read_some(
        asio::buffer(connection->buffer),
        [this, index, connection](boost::system::error_code error, std::size_t count) {
          if (error) return;
          connection->received.append(connection->buffer.data(), count);
          std::vector<std::string> got;
          // Removes the complete frames from received and leaves a partial one for the next read.
          legacy_link::take_frames(connection->received, got);
          Payload_Hook current;
          {
            std::lock_guard<std::mutex> guard(lock);
            for (const auto& p : got) {
              payloads[index].push_back(p);
              all.push_back(p);
            }
            // The hook is copied here and called after the lock is released: a hook may call
            // payloads() or connections(), which take the same non-recursive mutex.
            current = hook;
          }
          if (current) {
            for (const auto& p : got) current(index, p);
          }
          read(index, connection);
        });
  }
};

Fake_Frame_Server::Fake_Frame_Server() : impl_(std::make_shared<Impl>()) {
  // Port 0 lets the system pick a free port, which port() reads back from the bound acceptor.
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  // Must come before the thread starts, because io.run() returns at once when it has no pending
  // work.
  impl_->accept();
  impl_->thread = std::thread([impl = impl_] { impl->io.run(); });
}

Fake_Frame_Server::~Fake_Frame_Server() {
  // An accept is normally pending, so without the stop run() would not return and the join would
  // hang.
  impl_->io.stop();
  impl_->thread.join();
}

uint16_t Fake_Frame_Server::port() const { return impl_->acceptor.local_endpoint().port(); }

void Fake_Frame_Server::on_payload(Payload_Hook hook) {
  std::lock_guard<std::mutex> guard(impl_->lock);
  impl_->hook = std::move(hook);
}

int Fake_Frame_Server::connections() const {
  std::lock_guard<std::mutex> guard(impl_->lock);
  return static_cast<int>(impl_->connections.size());
}

std::vector<std::string> Fake_Frame_Server::payloads(int connection) const {
  std::lock_guard<std::mutex> guard(impl_->lock);
  // Looked up with find so that a connection that sent nothing, or does not exist, gives an empty
  // list.
  auto found = impl_->payloads.find(connection);
  return found == impl_->payloads.end() ? std::vector<std::string>{} : found->second;
}

std::vector<std::string> Fake_Frame_Server::all_payloads() const {
  std::lock_guard<std::mutex> guard(impl_->lock);
  return impl_->all;
}

void Fake_Frame_Server::write(int connection, const std::string& bytes) {
  // Copied because the write happens later on the server's thread, when the caller's string may be
  // gone.
  auto data = std::make_shared<std::string>(bytes);
  asio::post(impl_->io, [impl = impl_, connection, data] {
    // Read without the lock because the vector only changes in the accept handler, which runs on
    // this same thread.
    if (connection < 0 || connection >= static_cast<int>(impl->connections.size())) return;
    boost::system::error_code ignored;
    asio::write(impl->connections[connection]->socket, asio::buffer(*data), ignored);
  });
}

void Fake_Frame_Server::close(int connection) {
  asio::post(impl_->io, [impl = impl_, connection] {
    if (connection < 0 || connection >= static_cast<int>(impl->connections.size())) return;
    boost::system::error_code ignored;
    // The entry stays in the vector, so the numbers of the other connections do not shift.
    impl->connections[connection]->socket.close(ignored);
  });
}

std::string packet_k(const std::string& payload) {
  Command_Packet packet;
  Command_Packet::parse_text(payload, packet);
  return packet.k;
}

std::string packet_s(const std::string& payload) {
  Command_Packet packet;
  Command_Packet::parse_text(payload, packet);
  return packet.s;
}
