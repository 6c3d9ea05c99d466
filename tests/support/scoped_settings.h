#pragma once
// Deployment settings for one test: writes "deployment.json" with the given
// values while the object lives, then removes it; the settings reader reads
// the file again at both ends.
//
//   aro::test::Scoped_Settings settings({{"store_max_bytes", "1024"}});

#include <initializer_list>
#include <map>
#include <string>
#include <utility>

namespace aro::test {

class Scoped_Settings {
 public:
  explicit Scoped_Settings(std::initializer_list<std::pair<std::string, std::string>> values);
  ~Scoped_Settings();
  Scoped_Settings(const Scoped_Settings&) = delete;
  Scoped_Settings& operator=(const Scoped_Settings&) = delete;
};

// Every server setting of the catalogue (addresses, hosts and ports of the
// product's servers and of both sites) at 127.0.0.1, on a port that refuses
// connections: for a test that reaches no server and must not look one up
// outside this machine.
std::map<std::string, std::string> loopback_server_settings();

// Adds the loopback server settings to "deployment.json" (made when there
// is none) for every server setting it does not name, and the test
// process's own shared block (private_block_name()) unless it names one,
// and reads it again: the test and the programs it starts reach no server
// outside this machine and leave the machine-wide block alone. Settings
// the file names are kept.
void keep_servers_local();

}  // namespace aro::test
