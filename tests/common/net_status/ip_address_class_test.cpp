/*
 * Runs one table of address texts through is_usable_ip, is_private_ip and is_public_ip, where
 * public is expected to be exactly usable and not private.
 */
#include "common/net_status/ip_address_class.h"

#include <gtest/gtest.h>

namespace {

TEST(IpAddressClass, UsablePrivateAndPublicFollowTheFirstTwoNumbers) {
  struct Case {
    const char* text;
    bool usable;
    bool is_private;
  };
  // Rows sit on both sides of the range edges: 172.15 and 172.32 are public, 172.16 and 172.31
  // private; 239 is unusable, 240 usable. The short texts 10 and 172.20 are classified without
  // their missing numbers.
  const Case cases[] = {
      {"", false, false},
      {"127.0.0.1", false, false},
      {"127.1.2.3", false, false},
      {"224.0.0.1", false, false},
      {"239.255.255.250", false, false},
      {"240.0.0.1", true, false},
      {"223.1.1.1", true, false},
      {"8.8.4.4", true, false},
      {"10.0.0.2", true, true},
      {"172.15.0.1", true, false},
      {"172.16.0.1", true, true},
      {"172.31.0.1", true, true},
      {"172.32.0.1", true, false},
      {"192.168.1.5", true, true},
      {"192.169.1.5", true, false},
      {"169.254.3.4", true, true},
      {"169.253.3.4", true, false},
      {"0.0.0.0", true, false},
      {"10", true, true},
      {"172.20", true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bo::utils::is_usable_ip(c.text), c.usable) << c.text;
    EXPECT_EQ(bo::utils::is_private_ip(c.text), c.is_private) << c.text;
    EXPECT_EQ(bo::utils::is_public_ip(c.text), c.usable && !c.is_private) << c.text;
  }
}

}  // namespace
