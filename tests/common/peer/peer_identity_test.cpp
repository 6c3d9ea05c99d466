/*
 * Checks how a peer identity is made and kept: hex decoding, text copying, the choice of an
 * adapter's MAC, the 20-byte peer id and the install record in the registry. The adapter constants
 * are shared by the MAC and id tests and differ in what gets them refused, so the filter value
 * decides which one is found first. The install tests use one registry key, which the fixture
 * deletes before each of them.
 */
#include "common/peer/peer_identity.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

#include "common/net_status/adapter_filter.h"
#include "common/platform/registry_store.h"
#include "tests/common/peer/peer_test_support.h"

namespace {

using bo::platform::Network_Adapter;

// The description doubles as the name. std::copy is bounded by the list alone, so mac must not
// hold more bytes than a.mac; the constants pass six.
Network_Adapter adapter(const char* description, unsigned type,
                        std::initializer_list<unsigned char> mac, const char* address) {
  Network_Adapter a;
  a.name = description;
  a.description = description;
  a.type = type;
  std::copy(mac.begin(), mac.end(), a.mac);
  a.address = address;
  return a;
}

const Network_Adapter LOOPBACK =
    adapter("lo", Network_Adapter::LOOPBACK, {0, 0, 0, 0, 0, 0}, "127.0.0.1");
const Network_Adapter PPP = adapter("ppp0", Network_Adapter::PPP, {2, 0, 0, 0, 0, 1}, "10.64.0.2");
const Network_Adapter VIRTUAL =
    adapter("VMware Virtual Ethernet Adapter", Network_Adapter::ETHERNET,
            {0, 0x50, 0x56, 0xC0, 0, 1}, "192.168.56.1");
const Network_Adapter UNPLUGGED =
    adapter("eth1", Network_Adapter::ETHERNET, {0, 0x11, 0x22, 0x33, 0x44, 0x55}, "0.0.0.0");
const Network_Adapter RAS =
    adapter("ras", Network_Adapter::ETHERNET, {0x80, 0, 0x60, 0x0F, 0xE8, 0}, "10.0.0.9");
const Network_Adapter ETH =
    adapter("eth0", Network_Adapter::ETHERNET, {0, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, "192.168.1.5");

std::string mac_of(const uint8_t* mac) {
  // The explicit length matters, as these addresses contain zero bytes that would end a C string.
  return std::string(reinterpret_cast<const char*>(mac), 6);
}
std::string mac_of(const Network_Adapter& a) { return mac_of(a.mac); }

TEST(PeerIdentity, HexToBytesDecodesPairsOrRefusesTheWholeText) {
  struct Case {
    const char* text;
    int result;
    std::string bytes;
  };
  // Forty digits make 20 bytes, exactly the size of the output buffer.
  const std::string forty(40, 'f');
  const Case cases[] = {
      {"0a1B", 2, std::string("\x0A\x1B", 2)},
      {"", 0, ""},
      {forty.c_str(), 20, std::string(20, '\xFF')},
      {"0a1", -1, ""},
      {"0x", -1, ""},
      {"a1 b", -1, ""},
  };
  for (const auto& c : cases) {
    uint8_t out[20];
    // The 0xEE filler exposes stray writes: a refused text leaves all 20 bytes alone, even when it
    // begins with a valid pair as "a1 b" does, and a short one changes only its own bytes.
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(bo::utils::hex_to_bytes(c.text, out), c.result) << c.text;
    std::string expected = c.bytes + std::string(20 - c.bytes.size(), '\xEE');
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 20), expected) << c.text;
  }
  // 42 digits would be 21 bytes, one more than a peer id has, and are refused instead of cut.
  std::string too_long(42, '0');
  uint8_t out[20] = {};
  EXPECT_EQ(bo::utils::hex_to_bytes(too_long.c_str(), out), -1);
  EXPECT_EQ(bo::utils::hex_to_bytes(nullptr, out), -1);
}

TEST(PeerIdentity, PeerTextCopyTurnsBarsIntoTerminatorsAndEndsWithTwo) {
  // The count includes converted bars but not the two closing NULs, so the target needs max + 2
  // bytes. With max 4, "x|y|z" gives x, NUL, y, NUL and then the closing pair: count 4, 6 bytes
  // written.
  const struct {
    int max;
    const char* src;
    int count;
    std::string bytes;
  } cases[] = {
      {30, "a|b", 3, std::string("a\0b\0\0", 5)},
      {30, "", 0, std::string("\0\0", 2)},
      {3, "abcdef", 3, std::string("abc\0\0", 5)},
      {4, "x|y|z", 4, std::string("x\0y\0\0\0", 6)},
  };
  for (const auto& c : cases) {
    char dst[40];
    std::memset(dst, '#', sizeof dst);
    EXPECT_EQ(bo::utils::peer_text_copy(c.max, dst, c.src), c.count) << c.src;
    EXPECT_EQ(std::string(dst, c.bytes.size()), c.bytes) << c.src;
    EXPECT_EQ(dst[c.bytes.size()], '#') << "nothing written past the two NULs";
  }
}

TEST(PeerIdentity, FirstAdapterMacWalksEveryAdapterAndKeepsTheFirstThatPasses) {
  // The order matters, since the first adapter that passes wins; ETH stands last so that it is
  // found only when all others are refused.
  const std::vector<Network_Adapter> adapters = {LOOPBACK, PPP, VIRTUAL, UNPLUGGED, RAS, ETH};
  struct Case {
    unsigned filters;
    int result;
    std::string mac;
  };
  // Filter 1 drops PPP, 2 drops VIRTUAL and 4 drops UNPLUGGED. So 3 stops at UNPLUGGED, 7 goes on
  // to ETH, and 0 and 2 stop at PPP. LOOPBACK is passed over even with 0.
  const Case cases[] = {
      {7, 6, mac_of(ETH)}, {3, 6, mac_of(UNPLUGGED)}, {1, 6, mac_of(VIRTUAL)},
      {0, 6, mac_of(PPP)}, {2, 6, mac_of(PPP)},
  };
  for (const auto& c : cases) {
    uint8_t out[6] = {};
    EXPECT_EQ(bo::utils::first_adapter_mac_from(adapters, out, c.filters), c.result) << c.filters;
    EXPECT_EQ(mac_of(out), c.mac) << c.filters;
  }
  uint8_t out[6] = {9, 9, 9, 9, 9, 9};
  // A list whose adapters are all refused gives -3 and leaves the output alone; an empty list
  // gives 0.
  EXPECT_EQ(bo::utils::first_adapter_mac_from({LOOPBACK, VIRTUAL, RAS}, out, 7), -3);
  EXPECT_EQ(mac_of(out), std::string(6, '\x09'));
  EXPECT_EQ(bo::utils::first_adapter_mac_from({}, out, 7), 0);
}

TEST(PeerIdentity, NewPeerIdCarriesTheTimeAndAnAdapterAddressOrRandomBytes) {
  // Eight different bytes make the byte order visible: the id holds the time with its most
  // significant byte first.
  const int64_t now = 0x0102030405060708;
  const std::string time_bytes("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
  const std::pair<std::vector<Network_Adapter>, std::string> cases[] = {
      {{LOOPBACK, ETH}, mac_of(ETH)},
      {{LOOPBACK, VIRTUAL}, mac_of(VIRTUAL)},  // the later, looser filter sets find it
  };
  for (const auto& [adapters, mac] : cases) {
    uint8_t id[20];
    std::memset(id, 0xEE, sizeof id);
    EXPECT_TRUE(bo::utils::generate_peer_id(id, adapters, now));
    std::string bytes(reinterpret_cast<char*>(id), 20);
    // The id is 6 fixed bytes, 8 of time and 6 of adapter address, 20 in all.
    EXPECT_EQ(bytes.substr(0, 6), std::string("\x10\0\0\0\0\0", 6));
    EXPECT_EQ(bytes.substr(6, 8), time_bytes);
    EXPECT_EQ(bytes.substr(14), mac);
  }
  // RAS is refused by the looser filter sets too, so it counts as no adapter. The last six bytes
  // then begin and end with 0xFF; the four between them are not predictable and not checked.
  for (const auto& none :
       {std::vector<Network_Adapter>{}, std::vector<Network_Adapter>{LOOPBACK, RAS}}) {
    uint8_t id[20];
    EXPECT_TRUE(bo::utils::generate_peer_id(id, none, now));
    EXPECT_EQ(id[0], 16);
    EXPECT_EQ(id[14], 0xFF);
    EXPECT_EQ(id[19], 0xFF);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(id) + 6, 8), time_bytes);
  }
  uint8_t id[20];
  EXPECT_TRUE(bo::utils::generate_peer_id(id));
  EXPECT_EQ(id[0], 16);
}

class InstallInfo : public ::testing::Test {
 protected:
  // Values left by an earlier test would otherwise be read back by the test for missing ones.
  void SetUp() override { RegEdit::delete_key_tree(HKEY_CURRENT_USER, L"Software\\Vesto\\eBoAcc"); }
};

TEST_F(InstallInfo, RoundTripsThroughTheAcceleratorKeyWithTimesAfter2038) {
  bo::utils::Install_Info written;
  for (int i = 0; i < 20; ++i) written.peer_id[i] = static_cast<uint8_t>(0xA0 + i);
  written.version = Version(2, 0, 1, 1200);
  written.install_time = 1700000000;
  written.upgrade_time = 3000000000;  // past 2038 as a 32-bit value
  EXPECT_EQ(bo::utils::write_install_info(written), 0);

  // The path differs in letter case from the fixture's, so this read also relies on key names
  // matching regardless of case.
  RegEdit key(HKEY_CURRENT_USER, L"Software\\VESTO\\eboacc");
  std::wstring text;
  ASSERT_TRUE(key.read_string(L"peer_id", text));
  EXPECT_EQ(text, L"A0A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B2B3");
  ASSERT_TRUE(key.read_string(L"version", text));
  EXPECT_EQ(text, L"2.0.1.1200");

  bo::utils::Install_Info read;
  EXPECT_EQ(bo::utils::read_install_info(read), 0);
  EXPECT_EQ(std::memcmp(read.peer_id, written.peer_id, 20), 0);
  EXPECT_EQ(read.version, written.version);
  EXPECT_EQ(read.install_time, 1700000000);
  EXPECT_EQ(read.upgrade_time, 3000000000);
}

TEST_F(InstallInfo, MissingKeyOrValuesLeaveTheCallersRecord) {
  bo::utils::Install_Info info;
  info.version = Version(9, 9, 9, 9);
  info.install_time = 5;
  info.peer_id[0] = 0x77;
  // With no key at all the call still returns 0 and touches nothing, so install_time stays 5.
  EXPECT_EQ(bo::utils::read_install_info(info), 0);
  EXPECT_EQ(info.version, Version(9, 9, 9, 9));
  EXPECT_EQ(info.install_time, 5);
  EXPECT_EQ(info.peer_id[0], 0x77);

  {
    RegEdit key(HKEY_CURRENT_USER, L"Software\\Vesto\\eBoAcc", true);
    key.write_string(L"version", L"not a version");
    key.write_string(L"peer_id", L"zz");
  }
  // Once the key exists, a version or peer id that does not parse keeps the caller's value, but
  // the times are taken from the key, so install_time goes from 5 to 0.
  EXPECT_EQ(bo::utils::read_install_info(info), 0);
  EXPECT_EQ(info.version, Version(9, 9, 9, 9));
  EXPECT_EQ(info.peer_id[0], 0x77);
  EXPECT_EQ(info.install_time, 0) << "an absent time reads as 0";
}

}  // namespace
