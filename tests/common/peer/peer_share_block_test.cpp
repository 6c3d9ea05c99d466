/*
 * Checks the shared block against the raw bytes of its /dev/shm object, within one process and
 * between two. Tests open a PeerShareBlock on the fixture's name, change it through setters or raw
 * writes, and compare fields at the offsets of the block layout. Probe runs a second process that
 * holds the block and reports what it saw through a file. Throughout, open() gives 1 when this
 * call filled the block, 0 when it was filled already and a negative code when it is refused.
 */
#include "common/peer/peer_share_block.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "common/config/deployment_settings.h"
#include "common/peer/peer_block_layout.h"
#include "common/peer/peer_identity.h"
#include "common/platform/process.h"
#include "common/text/text_helpers.h"
#include "tests/common/peer/peer_test_support.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
namespace pb = bo::common::peer_block;
using bo::common::PeerShareBlock;
using peer_test::le;
using peer_test::raw_bytes;

const std::string PROBE = ARO_PEER_PROBE;
// Two different ids of 40 digits, 20 bytes each, tell which process wrote the block last.
const std::string PEER_X = "10000000000000000001AABBCCDDEEFF00112233";
const std::string PEER_Y = "1000000000000000000244556677889900AABBCC";

// A second process holding the block; killed and reaped when it goes.
class Probe {
 public:
  Probe(const std::string& block, const std::string& write_peer = {}) {
    result_ = aro::test::make_temp_subdir("probe") / "result";
    bo::platform::Child_Start s;
    s.argv = {PROBE, block, result_.string()};
    // The probe writes a peer id only when it gets this extra argument, and reads the old one
    // first.
    if (!write_peer.empty()) s.argv.push_back(write_peer);
    EXPECT_EQ(bo::platform::start_child(s, &pid_), 0);
  }
  ~Probe() { end(); }
  std::string result() {
    // Existence is enough to wait for: the probe writes a temporary file and renames it, so the
    // result is complete once it has this name.
    EXPECT_TRUE(aro::test::wait_for([&] { return fs::exists(result_); }));
    return aro::test::read_file(result_);
  }
  void end() {
    // Zero means not started or already ended, which lets the destructor follow an explicit end().
    // It must not reach kill either, where pid 0 means the caller's whole process group.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    // Waiting here means the process is gone when end() returns. SIGKILL leaves it no chance to
    // run destructors, so its block object stays behind.
    EXPECT_EQ(bo::platform::wait_child(pid_, 10000, &status), 1);
    pid_ = 0;
  }
  int pid() const { return pid_; }

 private:
  fs::path result_;
  int pid_ = 0;
};

std::string peer_hex(PeerShareBlock& block) {
  uint8_t peer[20] = {};
  // A function that returns a value cannot use ASSERT; after a failed read the hex is that of 20
  // zero bytes.
  EXPECT_EQ(block.read_peer(peer, nullptr), 0);
  return bo::utils::hex_encode(peer, 20);
}

void write_peer(PeerShareBlock& block, const std::string& hex) {
  uint8_t peer[20] = {};
  ASSERT_EQ(bo::utils::hex_to_bytes(hex.c_str(), peer), 20);
  ASSERT_EQ(block.set_peer_id(peer, ::getpid()), 0);
}

using PeerBlock = peer_test::Block_Test;

TEST_F(PeerBlock, FirstOpenerCreatesAZeroedOwnerOnlyBlockAndFillsItOnce) {
  PeerShareBlock block(name_);
  ASSERT_EQ(block.open(), 1);
  std::string bytes = raw_bytes(name_);
  ASSERT_EQ(bytes.size(), pb::SIZE);
  EXPECT_EQ(le<uint32_t>(bytes, pb::BLOCK_SIZE), 4096u);
  EXPECT_EQ(le<uint32_t>(bytes, pb::FILLER_PID), static_cast<uint32_t>(::getpid()));
  EXPECT_EQ(le<uint32_t>(bytes, pb::STATE), 19u);
  EXPECT_EQ(le<uint32_t>(bytes, pb::CONSTANT_ONE), 1u);
  // The four fields checked above are blanked, 4 bytes each, so that all the others can be
  // compared with zero at once.
  std::string rest = bytes;
  for (std::size_t offset : {pb::BLOCK_SIZE, pb::FILLER_PID, pb::STATE, pb::CONSTANT_ONE})
    rest.replace(offset, 4, 4, '\0');
  EXPECT_EQ(rest, std::string(pb::SIZE, '\0')) << "nothing else is written without the accelerator";

  struct stat st {};
  ASSERT_EQ(::stat(("/dev/shm" + name_).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(bo::platform::Shared_Memory::default_lock_path(name_).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A second open on a mapped block changes no byte.
  EXPECT_EQ(block.open(), 0);
  EXPECT_EQ(raw_bytes(name_), bytes);
  EXPECT_EQ(block.fill(), 0) << "filled already";
}

TEST_F(PeerBlock, TwoProcessesShareTheBlockAndOnlyTheFirstFillsIt) {
  PeerShareBlock block(name_);
  ASSERT_EQ(block.open(), 1);
  write_peer(block, PEER_X);

  Probe probe(name_, PEER_Y);
  // The reported peer is the one read before the probe wrote its own, hence PEER_X. The filler is
  // still this process, because the probe's open found the block filled.
  EXPECT_EQ(probe.result(), "open=0 peer=" + PEER_X + " filler=" + std::to_string(::getpid()));
  // The probe wrote its peer id after reading ours.
  EXPECT_TRUE(aro::test::wait_for([&] { return peer_hex(block) == PEER_Y; }));
}

TEST_F(PeerBlock, ABlockThatNoProcessHoldsAnyMoreIsTreatedAsNew) {
  {
    Probe first(name_, PEER_Y);
    std::string result = first.result();
    // The probe came first, so it saw an empty peer id and filled the block under its own pid.
    EXPECT_EQ(result,
              "open=1 peer=" + std::string(40, '0') + " filler=" + std::to_string(first.pid()));

    // While the probe holds it, the block is the one it filled.
    PeerShareBlock held(name_);
    EXPECT_EQ(held.open(), 0);
    // No waiting is needed, as the probe writes its peer id before its result file appears.
    EXPECT_EQ(peer_hex(held), PEER_Y);
  }
  // The object is still there, with a filler that is gone.
  ASSERT_EQ(raw_bytes(name_).size(), pb::SIZE);
  PeerShareBlock block(name_);
  // The killed probe left the object in place, but with no holder it is started afresh: this
  // process becomes the filler and PEER_Y is gone.
  EXPECT_EQ(block.open(), 1);
  std::string bytes = raw_bytes(name_);
  EXPECT_EQ(le<uint32_t>(bytes, pb::FILLER_PID), static_cast<uint32_t>(::getpid()));
  EXPECT_EQ(peer_hex(block), std::string(40, '0'));
}

// The block goes with the last of its holders when this process made it,
// as a named block of the desktop it stands for does; one it found is left
// to whoever made it.
TEST_F(PeerBlock, ABlockThisProcessMadeGoesWithItsLastHolder) {
  const auto exists = [](const std::string& name) { return fs::exists("/dev/shm" + name); };
  {
    PeerShareBlock block(name_);
    ASSERT_EQ(block.open(), 1);
    EXPECT_EQ(block.close(), 0);
    EXPECT_FALSE(exists(name_)) << "closed by its only holder";
  }
  {
    PeerShareBlock block(name_);
    // Here the destructor does the closing, with the same effect as close() above.
    ASSERT_EQ(block.open(), 1);
  }
  EXPECT_FALSE(exists(name_)) << "ended by its only holder";
  {
    // Another process still holds it.
    PeerShareBlock block(name_);
    ASSERT_EQ(block.open(), 1);
    Probe probe(name_);
    EXPECT_EQ(probe.result().substr(0, 7), "open=0 ");
    // This process made the block but is not its last holder, so closing must leave the object for
    // the probe.
    block.close();
    EXPECT_TRUE(exists(name_));
  }
  // The killed probe could not remove the object, and the O_EXCL creation below fails while the
  // name exists.
  ASSERT_EQ(::shm_unlink(name_.c_str()), 0);
  {
    // Made by another process (the accelerator, say).
    const int fd = ::shm_open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, pb::SIZE), 0);
    ::close(fd);
    PeerShareBlock block(name_);
    // An object of the right size holding only zeros counts as unfilled, so this open fills it.
    // Filling is not making, so the object outlives the close.
    ASSERT_EQ(block.open(), 1);
    block.close();
    EXPECT_TRUE(exists(name_));
  }
}

TEST_F(PeerBlock, AnObjectShorterThanTheBlockOrOfAnotherUserIsRefused) {
  int fd = ::shm_open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, 2048), 0);
  PeerShareBlock block(name_);
  // The error code is a base minus errno, and the base differs by cause: 200000 for the short
  // object, 100000 for the foreign owner below.
  EXPECT_EQ(block.open(), -200000 - EINVAL);
  EXPECT_FALSE(block.is_mapped());
  uint8_t peer[20];
  // The marker bytes show that a failed read leaves the caller's buffer alone.
  std::memset(peer, 0x5A, sizeof peer);
  EXPECT_EQ(block.read_peer(peer, nullptr), -1);
  EXPECT_EQ(peer[0], 0x5A);
  EXPECT_EQ(raw_bytes(name_).size(), 2048u) << "left as it was";

  // Giving a file to another user takes root, so this part runs only there. The object is first
  // grown to full size, so that its length cannot be the cause of the refusal.
  if (::geteuid() == 0) {
    ASSERT_EQ(::ftruncate(fd, 4096), 0);
    ASSERT_EQ(::fchown(fd, 65534, 65534), 0);
    EXPECT_EQ(block.open(), -100000 - EACCES);
    EXPECT_FALSE(block.is_mapped());
  }
  ::close(fd);
}

TEST_F(PeerBlock, AnOlderSmallerLayoutIsExtendedAndFilledWhenUnfilled) {
  // The holder must stay open: a block without one would be started afresh by the next open, which
  // would wipe the raw writes below.
  PeerShareBlock holder(name_);
  ASSERT_EQ(holder.open(), 1);
  // Dresses the block as an unfilled one of 2048 bytes: old size, no filler, a marker below the
  // old end and junk from there on.
  peer_test::raw_write(name_, pb::BLOCK_SIZE, peer_test::le_bytes<uint32_t>(2048));
  peer_test::raw_write(name_, pb::FILLER_PID, peer_test::le_bytes<uint32_t>(0));
  peer_test::raw_write(name_, 100, std::string(4, '\xCD'));
  peer_test::raw_write(name_, 2048, std::string(2048, '\xAB'));

  PeerShareBlock block(name_);
  // The filler of 0 makes this open fill the block although another instance holds it.
  EXPECT_EQ(block.open(), 1);
  std::string bytes = raw_bytes(name_);
  EXPECT_EQ(le<uint32_t>(bytes, pb::BLOCK_SIZE), 4096u);
  EXPECT_EQ(le<uint32_t>(bytes, pb::FILLER_PID), static_cast<uint32_t>(::getpid()));
  EXPECT_EQ(bytes.substr(100, 4), std::string(4, '\xCD')) << "below the old size nothing changes";
  // The bytes from 2048 on did not belong to the old layout, so they are cleared before they count
  // as fields.
  EXPECT_EQ(bytes.substr(2048), std::string(2048, '\0'));
}

TEST_F(PeerBlock, ReadPeerNeedsAnOpenBlockAndCopiesEveryRequestedOutput) {
  PeerShareBlock block(name_);
  uint8_t peer[20];
  std::memset(peer, 0x5A, sizeof peer);
  // These values must survive the failed read, just as the 0x5A bytes must.
  bo::common::Peer_Endpoint endpoint{7, 8, 9};
  EXPECT_EQ(block.read_peer(peer, &endpoint), -1);
  EXPECT_EQ(peer[19], 0x5A);
  EXPECT_EQ(endpoint.low, 8u);

  ASSERT_EQ(block.open(), 1);
  write_peer(block, PEER_X);
  ASSERT_EQ(block.set_peer_endpoint({0x1234, 0xDEADBEEF, 0x01020304}), 0);
  ASSERT_EQ(block.set_version(Version(3, 1, 4, 1592)), 0);
  Version version;
  EXPECT_EQ(block.read_peer(peer, &endpoint, &version), 0);
  EXPECT_EQ(bo::utils::hex_encode(peer, 20), PEER_X);
  EXPECT_EQ(endpoint.value, 0x1234);
  EXPECT_EQ(endpoint.low, 0xDEADBEEFu);
  EXPECT_EQ(endpoint.high, 0x01020304u);
  EXPECT_EQ(version, Version(3, 1, 4, 1592));
  // Null outputs are skipped and the call still succeeds, so on an open block it serves as a plain
  // check.
  EXPECT_EQ(block.read_peer(nullptr, nullptr, nullptr), 0);

  std::string bytes = raw_bytes(name_);
  EXPECT_EQ(le<uint16_t>(bytes, pb::ENDPOINT_VALUE), 0x1234);
  EXPECT_EQ(le<uint32_t>(bytes, pb::ENDPOINT_LOW), 0xDEADBEEFu);
  // The version is stored as four 16-bit numbers, so the fourth lies 6 bytes in.
  EXPECT_EQ(le<uint16_t>(bytes, pb::VERSION + 6), 1592);
  // The peer writer's pid takes 64 bits, while the filler's pid is read as 32.
  EXPECT_EQ(le<int64_t>(bytes, pb::PEER_WRITER_PID), ::getpid());
}

// Gives the bytes with the low one first on any host. A character beyond 16 bits is already two
// units in the input: U+1F600 is D83D DE00 and becomes 3D D8 00 DE.
std::string utf16le(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

TEST_F(PeerBlock, FillCopiesTheAcceleratorKeyIntoItsFields) {
  {
    // The key has to be complete before the block is opened, since open() copies it while filling.
    // The inner scope also closes both keys by then.
    RegEdit key(HKEY_CURRENT_USER, peer_test::ACCELERATOR_KEY, true);
    ASSERT_TRUE(key.is_open());
    // The last character is one wchar_t on Linux but two UTF-16 units in the block, so this also
    // checks the conversion to surrogates.
    key.write_string(L"CmcPath", L"/opt/velmar/\u8def\u5f84/\U0001F600");
    key.write_string(L"TmPath", std::wstring(400, L'x'));
    key.write_string(L"peer_id", L"0a1B");
    key.write_string(L"version", L"1.2.3.4");
    key.write_string(L"sdl-pac-format", L"a|b");
    key.write_string(L"sdl-pac-domain", std::wstring(300, L'd'));
    key.write_string(L"sdl-pac-domain-refuse", L"r|s|");
    key.write_string(L"sdl-cmc-identifier", L"id");
    key.write_dword(L"sdl-start-stub-hint", 7);
    key.write_dword(L"sdl-start-stub-timeval", -2);
    key.write_dword(L"sdl-pac-hint", 5);
    key.write_string(L"url-dispatch-type", L"2");  // wrong type: skipped
    // The client path comes from a machine-wide key, from the value with the empty name.
    RegEdit client(HKEY_LOCAL_MACHINE, peer_test::CLIENT_APP_KEY, true);
    client.write_string(L"", L"/usr/bin/pallova");
  }
  PeerShareBlock block(name_);
  ASSERT_EQ(block.open(), 1);
  std::string b = raw_bytes(name_);

  // Two decoded bytes fill the front of the id, and the other 18 stay zero.
  EXPECT_EQ(b.substr(pb::PEER_ID, 20), std::string("\x0A\x1B", 2) + std::string(18, '\0'));
  EXPECT_EQ(le<uint16_t>(b, pb::VERSION), 1);
  EXPECT_EQ(le<uint16_t>(b, pb::VERSION + 6), 4);
  EXPECT_EQ(b.substr(pb::PAC_FORMAT, 6), std::string("a\0b\0\0\0", 6));
  // The field has 256 bytes, of which two are kept for the closing NULs, so 254 of the 300
  // characters remain.
  EXPECT_EQ(b.substr(pb::PAC_DOMAIN, 256), std::string(254, 'd') + std::string(2, '\0'));
  // The final bar becomes a NUL of its own, ahead of the closing pair.
  EXPECT_EQ(b.substr(pb::PAC_DOMAIN_REFUSE, 7), std::string("r\0s\0\0\0\0", 7));
  EXPECT_EQ(b.substr(pb::CMC_IDENTIFIER, 5), std::string("id\0\0\0", 5));
  EXPECT_EQ(le<uint32_t>(b, pb::START_STUB_HINT), 7u);
  // The signed -2 keeps its bit pattern, which reads as 0xFFFFFFFE without a sign.
  EXPECT_EQ(le<uint32_t>(b, pb::START_STUB_TIMEVAL), 0xFFFFFFFEu);
  EXPECT_EQ(le<uint32_t>(b, pb::PAC_HINT), 5u);
  EXPECT_EQ(le<uint32_t>(b, pb::URL_DISPATCH_TYPE), 0u);

  std::string cmc = utf16le(u"/opt/velmar/\u8def\u5f84/\U0001F600");
  EXPECT_EQ(b.substr(pb::CMC_PATH, cmc.size() + 2), cmc + std::string(2, '\0'));
  // 400 characters do not fit 648 bytes: cut to 323 and the terminator,
  // nothing spills into the next field.
  EXPECT_EQ(b.substr(pb::TM_PATH, pb::TM_PATH_BYTES),
            utf16le(std::u16string(323, u'x')) + std::string(2, '\0'));
  EXPECT_EQ(b.substr(pb::SHORT_TEXT_1, 4), std::string(4, '\0'));
  // 16 characters of 2 bytes and a 2-byte terminator make 34.
  EXPECT_EQ(b.substr(pb::CLIENT_PATH, 34), utf16le(u"/usr/bin/pallova") + std::string(2, '\0'));
}

TEST_F(PeerBlock, PeerIdFromTheKeyIsTakenOnlyWhenItDecodes) {
  // A text that does not decode leaves the id all zero instead of partly filled: 41 digits are an
  // odd number, and 42 would make 21 bytes.
  const std::pair<std::wstring, std::string> cases[] = {
      {L"0a1B", std::string("\x0A\x1B", 2) + std::string(18, '\0')},
      {std::wstring(40, L'F'), std::string(20, '\xFF')},
      {std::wstring(41, L'1'), std::string(20, '\0')},
      {std::wstring(42, L'1'), std::string(20, '\0')},
      {L"0a1", std::string(20, '\0')},
      {L"0g", std::string(20, '\0')},
  };
  for (const auto& [text, expected] : cases) {
    {
      // The value is rewritten before each open, because the id is taken from the key when the
      // block is filled.
      RegEdit key(HKEY_CURRENT_USER, peer_test::ACCELERATOR_KEY, true);
      key.write_string(L"peer_id", text);
    }
    std::string name = another_name();
    PeerShareBlock block(name);
    ASSERT_EQ(block.open(), 1);
    EXPECT_EQ(raw_bytes(name).substr(pb::PEER_ID, 20), expected) << text.size();
  }
}

TEST_F(PeerBlock, InstanceIsNamedByTheDeploymentSetting) {
  aro::test::write_file(bo::config::deployment_settings_path(),
                        "{\"peer_block_name\": \"" + name_ + "\"}");
  // The file counts only after a reload, so instance() is asked after it. The second reload, once
  // the file is removed, keeps this name from reaching later tests.
  bo::config::reload_deployment_settings();
  EXPECT_EQ(PeerShareBlock::instance().name(), name_);
  fs::remove(bo::config::deployment_settings_path());
  bo::config::reload_deployment_settings();
}

}  // namespace
