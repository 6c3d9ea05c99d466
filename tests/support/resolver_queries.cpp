// The name guard (name_lookups.h) for the resolver's own calls: res_query,
// res_search, res_querydomain, res_send and their res_n forms (and the
// older "__res_" names programs built long ago call) send a question to
// the name server whatever the name, so none goes on to the C library. A
// name outside this machine is remembered, as by getaddrinfo; every query
// fails as one for a name the server does not know, and one for a name
// that is never answered is held for good.

#include <arpa/nameser.h>
#include <netdb.h>
#include <resolv.h>

#include <string>

#include "tests/support/name_guard.h"

namespace aro::test::guard {
extern const bool k_resolver_query_calls = true;
}  // namespace aro::test::guard

namespace {

using aro::test::guard::Verdict;

// The question's name of a query message, or empty.
std::string question_name(const unsigned char* message, int length) {
  if (!message || length <= HFIXEDSZ) return {};
  char name[NS_MAXDNAME];
  if (::dn_expand(message, message + length, message + HFIXEDSZ, name, sizeof name) < 0) return {};
  return name;
}

// The answer to a query for name: none (-1, HOST_NOT_FOUND), after
// remembering a name from outside.
int refuse_query(const std::string& name, res_state state) {
  const Verdict verdict = aro::test::guard::judge(name.c_str());
  if (verdict == Verdict::never_answered) aro::test::guard::hold_for_good();
  if (verdict == Verdict::outside) aro::test::guard::remember_outside(name);
  h_errno = HOST_NOT_FOUND;
  if (state) state->res_h_errno = HOST_NOT_FOUND;
  return -1;
}

// The name a query for name in domain asks for.
std::string in_domain(const char* name, const char* domain) {
  std::string whole = name ? name : "";
  if (domain && *domain) whole += std::string(whole.empty() ? "" : ".") + domain;
  return whole;
}

}  // namespace

#define ARO_GUARD_CALL extern "C" __attribute__((visibility("default"))) int

ARO_GUARD_CALL res_query(const char* name, int, int, unsigned char*, int) {
  return refuse_query(name ? name : "", nullptr);
}
ARO_GUARD_CALL res_search(const char* name, int, int, unsigned char*, int) {
  return refuse_query(name ? name : "", nullptr);
}
ARO_GUARD_CALL res_querydomain(const char* name, const char* domain, int, int, unsigned char*,
                               int) {
  return refuse_query(in_domain(name, domain), nullptr);
}
ARO_GUARD_CALL res_send(const unsigned char* message, int length, unsigned char*, int) {
  return refuse_query(question_name(message, length), nullptr);
}
ARO_GUARD_CALL res_nquery(res_state state, const char* name, int, int, unsigned char*, int) {
  return refuse_query(name ? name : "", state);
}
ARO_GUARD_CALL res_nsearch(res_state state, const char* name, int, int, unsigned char*, int) {
  return refuse_query(name ? name : "", state);
}
ARO_GUARD_CALL res_nquerydomain(res_state state, const char* name, const char* domain, int, int,
                                unsigned char*, int) {
  return refuse_query(in_domain(name, domain), state);
}
ARO_GUARD_CALL res_nsend(res_state state, const unsigned char* message, int length, unsigned char*,
                         int) {
  return refuse_query(question_name(message, length), state);
}

// The names programs built against older C libraries call.
ARO_GUARD_CALL __res_query(const char* name, int type_class, int type, unsigned char* answer,
                           int size) {
  return res_query(name, type_class, type, answer, size);
}
ARO_GUARD_CALL __res_search(const char* name, int type_class, int type, unsigned char* answer,
                            int size) {
  return res_search(name, type_class, type, answer, size);
}
ARO_GUARD_CALL __res_querydomain(const char* name, const char* domain, int type_class, int type,
                                 unsigned char* answer, int size) {
  return res_querydomain(name, domain, type_class, type, answer, size);
}
ARO_GUARD_CALL __res_send(const unsigned char* message, int length, unsigned char* answer,
                          int size) {
  return res_send(message, length, answer, size);
}
ARO_GUARD_CALL __res_nquery(res_state state, const char* name, int type_class, int type,
                            unsigned char* answer, int size) {
  return res_nquery(state, name, type_class, type, answer, size);
}
ARO_GUARD_CALL __res_nsearch(res_state state, const char* name, int type_class, int type,
                             unsigned char* answer, int size) {
  return res_nsearch(state, name, type_class, type, answer, size);
}
ARO_GUARD_CALL __res_nquerydomain(res_state state, const char* name, const char* domain,
                                  int type_class, int type, unsigned char* answer, int size) {
  return res_nquerydomain(state, name, domain, type_class, type, answer, size);
}
ARO_GUARD_CALL __res_nsend(res_state state, const unsigned char* message, int length,
                           unsigned char* answer, int size) {
  return res_nsend(state, message, length, answer, size);
}

#undef ARO_GUARD_CALL
