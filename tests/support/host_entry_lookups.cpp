// The name guard (name_lookups.h) for the host entry calls: gethostbyname,
// gethostbyname2 and their _r forms judge a name as getaddrinfo does. The
// reverse look-ups (gethostbyaddr, its _r form, getnameinfo) would ask a
// name server too: a loopback address is answered here ("localhost"), and
// one outside this machine is refused and remembered the same way (the
// address standing for the name).

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/name_guard.h"

namespace aro::test::guard {
extern const bool k_host_entry_calls = true;
}  // namespace aro::test::guard

namespace {

using aro::test::guard::Verdict;

using Address = std::array<unsigned char, sizeof(in6_addr)>;

// A host entry for name with addresses of family, its lists and strings in
// buffer: 0 with *result set, 0 without it (*h_error says why) when there
// is no address, or ERANGE when buffer is too small.
int fill_entry(const std::string& name, int family, const std::vector<Address>& found,
               struct hostent* entry, char* buffer, std::size_t size, struct hostent** result,
               int* h_error) {
  *result = nullptr;
  if (found.empty()) {
    *h_error = NO_DATA;
    return 0;
  }
  const std::size_t length = family == AF_INET6 ? sizeof(in6_addr) : sizeof(in_addr);
  const std::size_t pad =
      (alignof(char*) - reinterpret_cast<std::uintptr_t>(buffer) % alignof(char*)) % alignof(char*);
  const std::size_t pointers = found.size() + 1 + 1;  // the addresses' list and the aliases'
  const std::size_t need = pad + pointers * sizeof(char*) + found.size() * length + name.size() + 1;
  if (need > size) {
    *h_error = NETDB_INTERNAL;
    errno = ERANGE;
    return ERANGE;
  }
  char** addresses = reinterpret_cast<char**>(buffer + pad);
  char** aliases = addresses + found.size() + 1;
  char* bytes = reinterpret_cast<char*>(aliases + 1);
  for (std::size_t i = 0; i < found.size(); ++i) {
    addresses[i] = bytes + i * length;
    std::memcpy(addresses[i], found[i].data(), length);
  }
  addresses[found.size()] = nullptr;
  aliases[0] = nullptr;
  char* text = bytes + found.size() * length;
  std::memcpy(text, name.c_str(), name.size() + 1);
  entry->h_name = text;
  entry->h_aliases = aliases;
  entry->h_addrtype = family;
  entry->h_length = static_cast<int>(length);
  entry->h_addr_list = addresses;
  *result = entry;
  *h_error = NETDB_SUCCESS;
  return 0;
}

// A private name's addresses of family.
std::vector<Address> private_addresses(const std::string& name, int family) {
  std::vector<Address> found;
  for (const std::string& address : aro::test::guard::private_addresses(name)) {
    Address bytes{};
    if (::inet_pton(family, address.c_str(), bytes.data()) == 1) found.push_back(bytes);
  }
  return found;
}

// The entry of a loopback address looked up in reverse: "localhost", as
// the hosts file of a machine says, without asking anyone.
std::vector<Address> loopback_address(int family, const void* bytes) {
  Address address{};
  std::memcpy(address.data(), bytes, family == AF_INET6 ? sizeof(in6_addr) : sizeof(in_addr));
  return {address};
}

// The entry a non-reentrant call answers with, one a thread.
struct hostent* kept_entry(const std::string& name, int family, const std::vector<Address>& found) {
  thread_local struct hostent entry;
  thread_local char buffer[1024];
  struct hostent* result = nullptr;
  fill_entry(name, family, found, &entry, buffer, sizeof buffer, &result, &h_errno);
  return result;
}

// A name that is not the C library's to look up: the answer (0 with no
// entry, *h_error set), after remembering one from outside.
int refused_name(const char* name, Verdict verdict, struct hostent** result, int* h_error) {
  if (verdict == Verdict::never_answered) aro::test::guard::hold_for_good();
  if (verdict == Verdict::outside) aro::test::guard::remember_outside(name);
  *result = nullptr;
  *h_error = HOST_NOT_FOUND;
  return 0;
}

// Whether an address looked up in reverse is a loopback one (answered
// here); any other, but of a family no name server knows, goes on to the
// C library; one outside this machine is remembered and refused.
enum class Reverse { loopback, real, refused };

Reverse judge_reverse(int family, const void* bytes) {
  if (family != AF_INET && family != AF_INET6) return Reverse::real;
  if (aro::test::guard::loopback_bytes(family, bytes)) return Reverse::loopback;
  char text[INET6_ADDRSTRLEN] = {};
  ::inet_ntop(family, bytes, text, sizeof text);
  aro::test::guard::remember_outside(text);
  return Reverse::refused;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int gethostbyname2_r(
    const char* name, int family, struct hostent* entry, char* buffer, std::size_t size,
    struct hostent** result, int* h_error) {
  using Real =
      int (*)(const char*, int, struct hostent*, char*, std::size_t, struct hostent**, int*);
  static const Real real = aro::test::guard::real<Real>("gethostbyname2_r");
  const Verdict verdict = aro::test::guard::judge(name);
  if (verdict == Verdict::private_name)
    return fill_entry(name, family, private_addresses(name, family), entry, buffer, size, result,
                      h_error);
  if (verdict != Verdict::real) return refused_name(name, verdict, result, h_error);
  if (!real) return ENOSYS;
  return real(aro::test::guard::loopback_for(name, family), family, entry, buffer, size, result,
              h_error);
}

extern "C" __attribute__((visibility("default"))) int gethostbyname_r(
    const char* name, struct hostent* entry, char* buffer, std::size_t size,
    struct hostent** result, int* h_error) {
  using Real = int (*)(const char*, struct hostent*, char*, std::size_t, struct hostent**, int*);
  static const Real real = aro::test::guard::real<Real>("gethostbyname_r");
  const Verdict verdict = aro::test::guard::judge(name);
  if (verdict == Verdict::private_name)
    return fill_entry(name, AF_INET, private_addresses(name, AF_INET), entry, buffer, size, result,
                      h_error);
  if (verdict != Verdict::real) return refused_name(name, verdict, result, h_error);
  if (!real) return ENOSYS;
  return real(aro::test::guard::loopback_for(name, AF_INET), entry, buffer, size, result, h_error);
}

extern "C" __attribute__((visibility("default"))) struct hostent* gethostbyname2(const char* name,
                                                                                 int family) {
  using Real = struct hostent* (*)(const char*, int);
  static const Real real = aro::test::guard::real<Real>("gethostbyname2");
  const Verdict verdict = aro::test::guard::judge(name);
  if (verdict == Verdict::private_name)
    return kept_entry(name, family, private_addresses(name, family));
  struct hostent* none = nullptr;
  if (verdict != Verdict::real) {
    refused_name(name, verdict, &none, &h_errno);
    return none;
  }
  if (!real) return nullptr;
  return real(aro::test::guard::loopback_for(name, family), family);
}

extern "C" __attribute__((visibility("default"))) struct hostent* gethostbyname(const char* name) {
  using Real = struct hostent* (*)(const char*);
  static const Real real = aro::test::guard::real<Real>("gethostbyname");
  const Verdict verdict = aro::test::guard::judge(name);
  if (verdict == Verdict::private_name)
    return kept_entry(name, AF_INET, private_addresses(name, AF_INET));
  struct hostent* none = nullptr;
  if (verdict != Verdict::real) {
    refused_name(name, verdict, &none, &h_errno);
    return none;
  }
  if (!real) return nullptr;
  return real(aro::test::guard::loopback_for(name, AF_INET));
}

extern "C" __attribute__((visibility("default"))) struct hostent* gethostbyaddr(const void* address,
                                                                                socklen_t length,
                                                                                int family) {
  using Real = struct hostent* (*)(const void*, socklen_t, int);
  static const Real real = aro::test::guard::real<Real>("gethostbyaddr");
  switch (judge_reverse(family, address)) {
    case Reverse::loopback:
      return kept_entry("localhost", family, loopback_address(family, address));
    case Reverse::refused: h_errno = HOST_NOT_FOUND; return nullptr;
    case Reverse::real: break;
  }
  return real ? real(address, length, family) : nullptr;
}

extern "C" __attribute__((visibility("default"))) int gethostbyaddr_r(
    const void* address, socklen_t length, int family, struct hostent* entry, char* buffer,
    std::size_t size, struct hostent** result, int* h_error) {
  using Real = int (*)(const void*, socklen_t, int, struct hostent*, char*, std::size_t,
                       struct hostent**, int*);
  static const Real real = aro::test::guard::real<Real>("gethostbyaddr_r");
  switch (judge_reverse(family, address)) {
    case Reverse::loopback:
      return fill_entry("localhost", family, loopback_address(family, address), entry, buffer, size,
                        result, h_error);
    case Reverse::refused:
      *result = nullptr;
      *h_error = HOST_NOT_FOUND;
      return 0;
    case Reverse::real: break;
  }
  return real ? real(address, length, family, entry, buffer, size, result, h_error) : ENOSYS;
}

// A host's name asked for a loopback address is "localhost"; for an
// address outside this machine it is answered as one the name server does
// not know: the address itself, or EAI_NONAME where a name is required.
extern "C" __attribute__((visibility("default"))) int getnameinfo(
    const struct sockaddr* address, socklen_t length, char* host, socklen_t host_size,
    char* service, socklen_t service_size, int flags) {
  using Real = int (*)(const struct sockaddr*, socklen_t, char*, socklen_t, char*, socklen_t, int);
  static const Real real = aro::test::guard::real<Real>("getnameinfo");
  if (!real) return EAI_SYSTEM;
  const bool reverse = host && host_size > 0 && !(flags & NI_NUMERICHOST) && address;
  const void* bytes = nullptr;
  if (reverse && address->sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
    bytes = &reinterpret_cast<const sockaddr_in*>(address)->sin_addr;
  } else if (reverse && address->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
    bytes = &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
  }
  switch (bytes ? judge_reverse(address->sa_family, bytes) : Reverse::real) {
    case Reverse::loopback: {
      static const char k_name[] = "localhost";
      if (host_size < sizeof k_name) return EAI_OVERFLOW;
      std::memcpy(host, k_name, sizeof k_name);
      if (!service || service_size == 0) return 0;
      return real(address, length, nullptr, 0, service, service_size, flags);
    }
    case Reverse::refused:
      if (flags & NI_NAMEREQD) return EAI_NONAME;
      return real(address, length, host, host_size, service, service_size, flags | NI_NUMERICHOST);
    case Reverse::real: break;
  }
  return real(address, length, host, host_size, service, service_size, flags);
}
