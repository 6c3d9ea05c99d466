#pragma once
// A local message server for the link's tests: listens on 127.0.0.1 (an
// ephemeral port), accepts any number of connections, records the payloads
// of the frames each sends and writes whatever bytes a test hands it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class Fake_Frame_Server {
 public:
  // Called on the server's thread for every payload received.
  using Payload_Hook = std::function<void(int connection, const std::string& payload)>;

  Fake_Frame_Server();
  ~Fake_Frame_Server();

  uint16_t port() const;
  void on_payload(Payload_Hook hook);
  int connections() const;
  std::vector<std::string> payloads(int connection) const;
  // Every payload of every connection, in arrival order.
  std::vector<std::string> all_payloads() const;
  void write(int connection, const std::string& bytes);
  void close(int connection);

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

// The k of a packet text (empty when there is none).
std::string packet_k(const std::string& payload);
std::string packet_s(const std::string& payload);
