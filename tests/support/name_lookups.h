#pragma once
// The names a test program tried to resolve outside this machine
// (name_lookups.cpp refuses them): main() fails a test that did. And names
// a test uses on purpose: one under ".invalid" never resolves (answered at
// once); one under "no-answer.invalid" is never answered at all.

#include <set>
#include <string>

namespace aro::test {

// Every refused name so far.
std::set<std::string> names_looked_up();
void forget_name_lookups();

// A name whose look-up is never answered, as behind a name server that
// reads every question and never replies: getaddrinfo() blocks its caller
// until the process ends (or the thread is cancelled), and an asynchronous
// look-up (getaddrinfo_a) stays in progress until gai_cancel() cancels it.
// Nothing is held meanwhile that would keep the process from ending. Every
// name under "no-answer.invalid" is one; label makes it distinct.
std::string never_answered_name(const std::string& label = "server");
// Look-ups of such names waiting now (asynchronous ones not cancelled,
// and callers blocked in getaddrinfo).
int unanswered_lookups();

// rc, or a failure (with the names on standard error) when a name outside
// this machine was looked up.
int report_name_lookups(int rc);

}  // namespace aro::test
