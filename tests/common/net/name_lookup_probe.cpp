// A program the tests start that looks up each name it is given, as the
// children of the tests do: built with the tests' name guard.

#include <netdb.h>

#include <cstdio>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    const int error = ::getaddrinfo(argv[i], nullptr, &hints, &found);
    std::printf("%s: %s\n", argv[i], error == 0 ? "found" : ::gai_strerror(error));
    if (found) ::freeaddrinfo(found);
  }
  return 0;
}
