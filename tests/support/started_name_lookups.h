#pragma once
// The name guard (name_lookups.h) in the programs a test starts: the
// children the tests build link it, and the real program under a journey
// loads it first (LD_PRELOAD of the guard's own library). A name such a
// program refuses is written to a file the test process names in its
// environment, and the test process fails as it ends, as for its own.

#include <string>

namespace aro::test {

// The environment variable that names the file (set by the test
// process's set-up; inherited by every program it starts).
inline constexpr const char* k_started_lookups_variable = "ARO_STARTED_NAME_LOOKUPS";
// The test process's own id: what it refuses itself it reports itself
// (name_lookups.h), and a test may forget that on purpose.
inline constexpr const char* k_started_lookups_owner_variable = "ARO_STARTED_NAME_LOOKUPS_OWNER";

// Called by the guard for each name it refuses: appended to the file when
// the environment names one and this is not the test process itself (one
// name a line). Safe from any thread.
void pass_on_name_lookup(const std::string& name);

// The names the programs this process started refused.
std::string started_programs_name_lookups();

// Forgets them (names a test had a started program look up on purpose).
void forget_started_programs_name_lookups();

// rc, or a failure (with the names on standard error) when a started
// program looked up a name outside this machine.
int report_started_programs_name_lookups(int rc);

}  // namespace aro::test
