#pragma once
// The names a test program tried to resolve outside this machine
// (name_lookups.cpp refuses them, whichever call of the C library asks):
// main() fails a test that did. And names a test uses on purpose: one under
// ".invalid" never resolves (answered at once); one under
// "no-answer.invalid" is never answered at all; a private name (below) has
// the addresses the test gives it.

#include <set>
#include <string>
#include <vector>

namespace aro::test {

// Every refused name so far.
std::set<std::string> names_looked_up();
void forget_name_lookups();

// A name whose look-up is never answered, as behind a name server that
// reads every question and never replies: getaddrinfo() blocks its caller
// until the process ends (or the thread is cancelled), an asynchronous
// look-up (getaddrinfo_a) stays in progress until gai_cancel() cancels it,
// and c-ares' questions go unanswered (its look-up ends when its caller
// gives it up, or c-ares' own tries run out). Nothing is held meanwhile
// that would keep the process from ending. Every name under
// "no-answer.invalid" is one; label makes it distinct.
std::string never_answered_name(const std::string& label = "server");
// Look-ups of such names waiting now (asynchronous ones not cancelled or
// ended, and callers blocked in getaddrinfo).
int unanswered_lookups();

// rc, or a failure (with the names on standard error) when a name outside
// this machine was looked up.
int report_name_lookups(int rc);

// A name of the test's own, in this process, while the object lives: its
// look-ups (getaddrinfo, getaddrinfo_a, gethostbyname, c-ares' and the
// like) find
// the given addresses (IPv6 or IPv4 text, loopback ones), in their order.
// A server known only by IPv6, or one whose first address refuses. Names
// under ".test" are the ones meant.
class Private_Name {
 public:
  Private_Name(std::string name, std::vector<std::string> addresses);
  ~Private_Name();
  Private_Name(const Private_Name&) = delete;
  Private_Name& operator=(const Private_Name&) = delete;

 private:
  std::string name_;
};

}  // namespace aro::test
