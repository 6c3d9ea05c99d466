#pragma once
// The connections to a task's upload host that are open between its piece
// POSTs. A piece answered on a connection the gateway keeps open leaves it
// here for the next piece, so a run does not connect for every piece and
// start each one over on a cold connection (small windows, a new thread on
// the gateway). At most a few are kept; they close with the run.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/net/deadline_socket.h"

namespace mev::svc::upload_pl {

class Piece_Connections {
 public:
  explicit Piece_Connections(std::size_t most = 3) : most_(most) {}

  // An open connection to one of the addresses on port that the peer has
  // not closed meanwhile, or null.
  std::unique_ptr<bo::net::Deadline_Socket> take(const std::vector<std::string>& addresses,
                                                 uint16_t port);
  // Keeps a connection (to port) after a whole answer (one beyond the limit
  // closes).
  void give_back(uint16_t port, std::unique_ptr<bo::net::Deadline_Socket> connection);
  // Closes every kept connection.
  void clear();
  // An answer came twice on one of them: none is kept from now on (the
  // second could be read as the answer to the next piece on it).
  void keep_none();

 private:
  struct Idle {
    uint16_t port;
    std::unique_ptr<bo::net::Deadline_Socket> connection;
  };

  const std::size_t most_;
  std::mutex lock_;
  bool keeping_ = true;
  std::vector<Idle> idle_;
};

}  // namespace mev::svc::upload_pl
