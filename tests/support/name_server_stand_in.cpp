// The name server of the name guard (name_lookups.h) for c-ares: a UDP
// socket on 127.0.0.1 that every c-ares channel of a guarded process asks
// (cares_lookups.cpp points them here), answering each question as the
// guard judges its name. A "localhost" name has the IPv4 loopback address
// (c-ares answers it from the hosts file, or by itself, without asking; a
// query for it may still come); a private name has its addresses of the
// family asked for; a name under ".invalid" does not exist; one under
// "no-answer.invalid" is read and never answered; any other name is
// remembered and does not exist. No question goes on anywhere.
//
// It serves on a thread of its own from the first call on, for as long as
// the process lives (look-ups may still be asked while it ends): it is
// never destroyed, so nothing is left to join.

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/name_guard.h"

namespace aro::test::guard {
namespace {

using Bytes = std::vector<unsigned char>;

void put16(Bytes& out, unsigned value) {
  out.push_back(static_cast<unsigned char>(value >> 8));
  out.push_back(static_cast<unsigned char>(value));
}

unsigned get16(const unsigned char* at) { return (unsigned{at[0]} << 8) | at[1]; }

// The addresses (as bytes) a name has of one record type.
std::vector<Bytes> records_of(const std::string& name, Verdict verdict, unsigned type) {
  const int family = type == ns_t_a ? AF_INET : type == ns_t_aaaa ? AF_INET6 : AF_UNSPEC;
  if (family == AF_UNSPEC) return {};
  std::vector<std::string> texts;
  if (verdict == Verdict::private_name) texts = private_addresses(name);
  if (verdict == Verdict::real && local_name(name)) texts = {"127.0.0.1"};
  std::vector<Bytes> found;
  for (const std::string& text : texts) {
    Bytes bytes(family == AF_INET ? sizeof(in_addr) : sizeof(in6_addr));
    if (::inet_pton(family, text.c_str(), bytes.data()) == 1) found.push_back(bytes);
  }
  return found;
}

// The answer to a question (a query message of length bytes); false when
// there is none to send (a name never answered, or no question at all).
bool answer(const unsigned char* query, std::size_t length, Bytes& reply) {
  if (length <= HFIXEDSZ || get16(query + 4) != 1) return false;
  char name[NS_MAXDNAME];
  const int name_length = ::dn_expand(query, query + length, query + HFIXEDSZ, name, sizeof name);
  if (name_length < 0 || HFIXEDSZ + name_length + QFIXEDSZ > length) return false;
  const unsigned char* question_end = query + HFIXEDSZ + name_length + QFIXEDSZ;
  const unsigned type = get16(question_end - QFIXEDSZ);
  const unsigned klass = get16(question_end - 2);

  const Verdict verdict = judge(name);
  if (verdict == Verdict::never_answered) return false;
  if (verdict == Verdict::outside) remember_outside(name);
  const bool exists =
      verdict == Verdict::private_name || (verdict == Verdict::real && local_name(name));
  const std::vector<Bytes> records =
      exists && klass == ns_c_in ? records_of(name, verdict, type) : std::vector<Bytes>();

  reply.assign(query, query + 2);  // the question's id
  // An authoritative answer to the question's kind, recursion as asked.
  const unsigned rd = query[2] & 0x01;
  reply.push_back(static_cast<unsigned char>(0x80 | (query[2] & 0x78) | 0x04 | rd));
  reply.push_back(static_cast<unsigned char>(0x80 | (exists ? ns_r_noerror : ns_r_nxdomain)));
  put16(reply, 1);
  put16(reply, static_cast<unsigned>(records.size()));
  put16(reply, 0);
  put16(reply, 0);
  reply.insert(reply.end(), query + HFIXEDSZ, question_end);
  for (const Bytes& record : records) {
    put16(reply, 0xC000 | HFIXEDSZ);  // the question's name
    put16(reply, type);
    put16(reply, ns_c_in);
    put16(reply, 0);
    put16(reply, 60);  // seconds to keep it
    put16(reply, static_cast<unsigned>(record.size()));
    reply.insert(reply.end(), record.begin(), record.end());
  }
  return true;
}

class Stand_In {
 public:
  Stand_In() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &length) != 0) {
      // Every look-up then fails (nothing takes its questions).
      std::perror("name guard: the stand-in name server cannot listen");
      address_ = "127.0.0.1:9";
      return;
    }
    address_ = "127.0.0.1:" + std::to_string(ntohs(at.sin_port));
    std::thread(&Stand_In::serve, this).detach();
  }

  const std::string& address() const { return address_; }

 private:
  void serve() {
    unsigned char query[NS_PACKETSZ * 2];
    Bytes reply;
    for (;;) {
      sockaddr_storage from{};
      socklen_t from_length = sizeof from;
      const ssize_t got =
          ::recvfrom(fd_, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&from), &from_length);
      if (got < 0) {
        if (errno == EINTR || errno == ECONNREFUSED) continue;
        return;
      }
      if (!answer(query, static_cast<std::size_t>(got), reply)) continue;
      ::sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), from_length);
    }
  }

  int fd_ = -1;
  std::string address_;
};

}  // namespace

const std::string& stand_in_server() {
  static const auto* server = new Stand_In();
  return server->address();
}

}  // namespace aro::test::guard
