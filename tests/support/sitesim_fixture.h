#pragma once
// Tests against the site simulator. One simulator runs per test process
// (started on first use, stopped at exit); every test that derives from
// Sitesim_Fixture starts from a fresh journal, no faults and no run-time
// routes, and finds the deployment settings file pointing at it ("ca_file"
// and "<peer>_base" / "<peer>_base_https").
//
//   class MyTest : public aro::test::Sitesim_Fixture {};
//   TEST_F(MyTest, Works) { get(base(Peer::product) + "/test/echo"); ... }

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tools/sitesim/site_sim.h"

namespace aro::test {

// The process-wide simulator; aborts the test process when it cannot start.
sitesim::Site_Sim& shared_sitesim();

// The deployment settings file's text: the simulator's addresses plus
// extra (extra wins).
std::string sitesim_settings_text(const std::map<std::string, std::string>& extra = {});

// Writes the deployment settings file with the simulator's addresses plus
// extra (extra wins), then makes the settings reader read it again.
void write_sitesim_settings(const std::map<std::string, std::string>& extra = {});

class Sitesim_Fixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  static sitesim::Site_Sim& sim() { return shared_sitesim(); }
  static std::string base(sitesim::Peer peer) { return sim().base(peer); }
  static std::string base_https(sitesim::Peer peer) { return sim().base_https(peer); }
  static std::string ca_file() { return sim().ca_file(); }
  static sitesim::Journal& journal() { return sim().journal(); }
  static void set_fault(sitesim::Peer peer, const std::string& path, const sitesim::Fault& f) {
    sim().set_fault(peer, path, f);
  }
  static void clear_faults() { sim().clear_faults(); }
  static void write_settings(const std::map<std::string, std::string>& extra = {}) {
    write_sitesim_settings(extra);
  }
};

}  // namespace aro::test
