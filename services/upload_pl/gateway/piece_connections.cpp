#include "services/upload_pl/gateway/piece_connections.h"

#include <algorithm>
#include <cerrno>

namespace mev::svc::upload_pl {

std::unique_ptr<bo::net::Deadline_Socket> Piece_Connections::take(
    const std::vector<std::string>& addresses, uint16_t port) {
  for (;;) {
    std::unique_ptr<bo::net::Deadline_Socket> connection;
    {
      std::lock_guard<std::mutex> guard(lock_);
      for (auto it = idle_.begin(); it != idle_.end(); ++it) {
        const std::string& reached = it->connection->connected_address();
        if (it->port != port ||
            std::find(addresses.begin(), addresses.end(), reached) == addresses.end()) {
          continue;
        }
        connection = std::move(it->connection);
        idle_.erase(it);
        break;
      }
    }
    if (!connection) return nullptr;
    // Nothing may arrive on an idle connection: a close (0), an error or
    // stray bytes make it unusable; silence (a time-out at once) is health.
    // Stray bytes are an answer that came twice: the line repeats answers.
    char byte;
    const long got = connection->receive_some(&byte, 1, 0);
    if (got == -ETIMEDOUT) return connection;
    if (got > 0) keep_none();
  }
}

void Piece_Connections::give_back(uint16_t port,
                                  std::unique_ptr<bo::net::Deadline_Socket> connection) {
  if (!connection || !connection->is_open()) return;
  std::lock_guard<std::mutex> guard(lock_);
  if (!keeping_ || idle_.size() >= most_) return;
  connection->set_interrupt(nullptr);
  idle_.push_back(Idle{port, std::move(connection)});
}

void Piece_Connections::keep_none() {
  std::vector<Idle> closing;
  std::lock_guard<std::mutex> guard(lock_);
  keeping_ = false;
  closing.swap(idle_);
}

void Piece_Connections::clear() {
  std::vector<Idle> closing;
  {
    std::lock_guard<std::mutex> guard(lock_);
    closing.swap(idle_);
  }
}

}  // namespace mev::svc::upload_pl
