// A file changed or removed while it uploads: the upload stops with a
// reason that says so (never a digest the gateway refuses, never a finish
// of bytes of two files), and a start uploads the file as it is now, from
// the start.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "tests/services/upload_pl/support/upl_fixture.h"
#include "tests/support/test_env.h"

namespace aro::test::upl {
namespace {

constexpr uint64_t k_piece = 65536;
constexpr uint64_t k_size = 16 * k_piece - 9;

enum class Change { overwritten, grown, removed };

struct Change_Case {
  const char* name;
  Change change;
  int code;
};

std::ostream& operator<<(std::ostream& out, const Change_Case& c) { return out << c.name; }

void change_file(const std::filesystem::path& file, Change change) {
  switch (change) {
    case Change::overwritten: {
      // The same size: only the bytes in the middle differ.
      std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
      f.seekp(static_cast<std::streamoff>(k_size / 2));
      const std::string other(20000, 'x');
      f.write(other.data(), static_cast<std::streamsize>(other.size()));
      break;
    }
    case Change::grown: {
      std::ofstream f(file, std::ios::binary | std::ios::app);
      f << "more";
      break;
    }
    case Change::removed: std::filesystem::remove(file); break;
  }
}

class FileChange : public Upload_Fixture, public ::testing::WithParamInterface<Change_Case> {};

// A file held under a write lease: an open of it by anyone else waits
// until the lease is let go, and the holder sees that open come. The
// lease's signal is ignored meanwhile (by default it ends the process).
class Leased_File {
 public:
  explicit Leased_File(const std::filesystem::path& file) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGIO, &ignore, &before_);
    fd_ = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
  }
  ~Leased_File() {
    if (fd_ >= 0) ::close(fd_);
    ::sigaction(SIGIO, &before_, nullptr);
  }
  Leased_File(const Leased_File&) = delete;
  Leased_File& operator=(const Leased_File&) = delete;

  // False while another has the file open.
  bool take() { return fd_ >= 0 && ::fcntl(fd_, F_SETLEASE, F_WRLCK) == 0; }
  // An open by another waits for the lease (taken before): the lease is
  // to be given up, or (for a reader) kept only for reading.
  bool opener_waits() const { return ::fcntl(fd_, F_GETLEASE) != F_WRLCK; }
  bool write_whole(const std::string& bytes) {
    return ::pwrite(fd_, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size());
  }
  void let_go() { ::fcntl(fd_, F_SETLEASE, F_UNLCK); }

 private:
  int fd_ = -1;
  struct sigaction before_ {};
};

TEST_P(FileChange, TheUploadStopsSayingWhyAndAStartUploadsTheFileAsItIsNow) {
  const Change_Case& c = GetParam();
  sim().set_value("site2.piece_size", std::to_string(k_piece));
  // Pieces slow enough that most go after the change.
  sim().set_value("site2.fault.piece", "kind=delay;delay=150");
  const auto file = make_file("changing.mp4", k_size, 93);
  const int id = add(file);
  ASSERT_TRUE(pulse_while_not([&] { return !gateway_requests("/upload").empty(); }));
  change_file(file, c.change);

  ASSERT_TRUE(pulse_until_state(id, 3));
  Entry e;
  ASSERT_TRUE(latest_update(id, &e));
  EXPECT_EQ(std::stoi(e["error_code"]), c.code);
  // Nothing of two files was finished.
  EXPECT_TRUE(gateway_requests("/finish").empty());
  // The list keeps why it failed.
  command("noop");
  EXPECT_NE(read_task_file("uploading").find("\"error_code\": \"" + std::to_string(c.code) + "\""),
            std::string::npos);

  if (c.change == Change::removed) return;
  sim().set_value("site2.fault.piece", "");
  command("start", L"{\"taskids\":[{\"id\":\"" + std::to_wstring(id) + L"\"}]}");
  ASSERT_TRUE(pulse_until_state(id, 2));
  // A new upload of the file as it is now.
  EXPECT_EQ(gateway_requests("/mps3/upreq").size(), 2u);
  EXPECT_EQ(sha256_of(sim().value("site2.file." + item_id_of(id))), sha256_of(file));
}

// A change that comes while a piece is read, after the look at the file
// before it: the piece read holds bytes of the changed file, and none of
// them goes to the gateway.
TEST_F(FileChange, AChangeWhileAPieceIsReadSendsNothingOfTheChangedFile) {
  constexpr uint64_t k_pieces = 3;
  sim().set_value("site2.piece_size", std::to_string(k_piece));
  // The digest query's answer comes late. Until it comes no piece goes:
  // the file's digest and the pieces' own are taken by then (the query
  // waits for the file's, taken beside the pieces'), and nothing has the
  // file open.
  sim().set_value("site2.fault.md5query", "kind=delay;delay=1000");
  const auto file = make_file("read_while_changed.mp4", k_pieces * k_piece, 98);
  const std::string before = aro::test::read_file(file);
  std::string after = before;
  for (char& c : after) c = static_cast<char>(c ^ 0x5a);
  const int id = add(file);
  ASSERT_TRUE(pulse_while_not([&] { return !gateway_requests("/md5query").empty(); }));
  // The pieces' reads, once the answer comes, wait on the lease, past
  // their look at the file; the whole file changes (its size stays)
  // before they go on.
  Leased_File lease(file);
  ASSERT_TRUE(pulse_while_not([&] { return lease.take(); }));
  ASSERT_TRUE(pulse_while_not([&] { return lease.opener_waits(); }));
  ASSERT_TRUE(lease.write_whole(after));
  lease.let_go();

  ASSERT_TRUE(pulse_until_state(id, 3));
  Entry e;
  ASSERT_TRUE(latest_update(id, &e));
  EXPECT_EQ(e["error_code"], "301700002");
  // What the gateway stored of each piece is the file's as the upload
  // began, or nothing.
  const std::string stored = aro::test::read_file(sim().value("site2.file." + item_id_of(id)));
  for (uint64_t at = 0; at < before.size(); at += k_piece) {
    const std::string piece = stored.substr(at, k_piece);
    if (piece.find_first_not_of('\0') == std::string::npos) continue;
    EXPECT_EQ(piece, before.substr(at, k_piece))
        << "piece " << at / k_piece
        << (piece == after.substr(at, k_piece) ? " is of the changed file" : "");
  }
}

INSTANTIATE_TEST_SUITE_P(Upload, FileChange,
                         ::testing::Values(Change_Case{"overwritten_in_the_middle",
                                                       Change::overwritten, 301700002},
                                           Change_Case{"grown", Change::grown, 301700002},
                                           Change_Case{"removed", Change::removed, 301700001}),
                         [](const auto& info) { return std::string(info.param.name); });

// A file changed while its upload was stopped is uploaded anew at its
// start, not resumed with the old file's pieces and digest.
TEST_F(FileChange, AFileOfAnotherSizeAtAStartIsUploadedFromTheStart) {
  sim().set_value("site2.piece_size", std::to_string(k_piece));
  const auto file = make_file("stopped.mp4", k_size, 94);
  sim().set_value("site2.fault.piece", "kind=delay;delay=150");
  const int id = add(file);
  ASSERT_TRUE(pulse_while_not([&] { return !gateway_requests("/upload").empty(); }));
  command("stop", L"{\"taskids\":[{\"id\":\"" + std::to_wstring(id) + L"\"}]}");
  ASSERT_TRUE(pulse_until_state(id, 4));
  change_file(file, Change::grown);
  sim().set_value("site2.fault.piece", "");
  command("start", L"{\"taskids\":[{\"id\":\"" + std::to_wstring(id) + L"\"}]}");
  ASSERT_TRUE(pulse_until_state(id, 2));
  EXPECT_EQ(gateway_requests("/mps3/upreq").size(), 2u);
  EXPECT_EQ(sha256_of(sim().value("site2.file." + item_id_of(id))), sha256_of(file));
}

// Bytes changed while the upload was stopped, under the same size, time
// and inode, where pieces went already or where they are still to go: the
// start uploads the file as it is now, on that one start (never the
// earlier bytes, nor a mix the gateway refuses).
class SameStamp : public Upload_Fixture, public ::testing::WithParamInterface<uint64_t> {};

TEST_P(SameStamp, BytesChangedUnderTheSameStampAreUploadedAsTheyAreNowOnAStart) {
  sim().set_value("site2.piece_size", std::to_string(k_piece));
  const auto file = make_file("same_stamp.mp4", k_size, 95);
  sim().set_value("site2.fault.piece", "kind=delay;delay=150");
  const int id = add(file);
  // A piece goes only once the file's digest was taken.
  ASSERT_TRUE(pulse_while_not([&] { return gateway_requests("/upload").size() >= 2; }));
  command("stop", L"{\"taskids\":[{\"id\":\"" + std::to_wstring(id) + L"\"}]}");
  ASSERT_TRUE(pulse_until_state(id, 4));
  ASSERT_TRUE(overwrite_keeping_stamp(file, GetParam(), std::string(20000, 'y')));
  sim().set_value("site2.fault.piece", "");
  command("start", L"{\"taskids\":[{\"id\":\"" + std::to_wstring(id) + L"\"}]}");
  ASSERT_TRUE(
      pulse_until(id, [](const Entry& e) { return e.at("state") == "2" || e.at("state") == "3"; }));
  Entry e;
  ASSERT_TRUE(latest_update(id, &e));
  EXPECT_EQ(e["state"], "2") << e["error_code"];
  EXPECT_EQ(gateway_requests("/mps3/upreq").size(), 2u);
  EXPECT_EQ(sha256_of(sim().value("site2.file." + item_id_of(id))), sha256_of(file));
}

INSTANTIATE_TEST_SUITE_P(Upload, SameStamp, ::testing::Values(uint64_t{0}, k_size / 2),
                         [](const auto& info) {
                           return info.param == 0 ? std::string("WherePiecesWent")
                                                  : std::string("WherePiecesAreToGo");
                         });

// A run the gateway ended by refusing a piece against its digest leaves
// nothing to go on from: a start uploads the file anew, as it is now.
TEST_F(FileChange, AStartAfterARefusedPieceUploadsTheFileAnew) {
  sim().set_value("site2.piece_size", std::to_string(k_piece));
  const auto file = make_file("refused_piece.mp4", k_size, 96);
  sim().set_value(
      "site2.fault.piece",
      "kind=body;times=1;body={\"result\":\"error\",\"error\":\"bmd5 does not match\"}");
  const int id = add(file);
  ASSERT_TRUE(pulse_until_state(id, 3));
  Entry e;
  ASSERT_TRUE(latest_update(id, &e));
  EXPECT_EQ(e["error_code"], "303043000");
  command("start", L"{\"taskids\":[{\"id\":\"" + std::to_wstring(id) + L"\"}]}");
  ASSERT_TRUE(pulse_until_state(id, 2));
  EXPECT_EQ(gateway_requests("/mps3/upreq").size(), 2u);
  EXPECT_EQ(sha256_of(sim().value("site2.file." + item_id_of(id))), sha256_of(file));
}

}  // namespace
}  // namespace aro::test::upl
