#pragma once
// The names a test program tried to resolve outside this machine
// (name_lookups.cpp refuses them): main() fails a test that did.

#include <set>
#include <string>

namespace aro::test {

// Every refused name so far.
std::set<std::string> names_looked_up();
void forget_name_lookups();

// rc, or a failure (with the names on standard error) when a name outside
// this machine was looked up.
int report_name_lookups(int rc);

}  // namespace aro::test
