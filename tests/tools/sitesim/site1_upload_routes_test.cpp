// The first site's upload routes of the simulator, seen through plain
// clients: the open API's create and commit, and the sliced gateway with
// its slices per connection, CRC checks and raw faults.

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "tests/support/sitesim_fixture.h"
#include "tests/support/test_env.h"
#include "tools/sitesim/routes/site1/upload_store.h"

namespace {

using sitesim::Fault;
using sitesim::Fault_Kind;
using sitesim::Peer;

// One raw keep-alive connection to the gateway.
class Raw_Client {
 public:
  // The receive timeout is what keeps a silent gateway from hanging the test: a recv that waits 5
  // seconds fails, and exchange then returns "". A failed connect does not stop the test here
  // either; the later send fails and gives "" as well.
  explicit Raw_Client(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    timeval tv{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~Raw_Client() { close(); }
  // Resets fd_ so that the destructor does nothing after an explicit close. Otherwise it would
  // close the same number again, which by then may belong to another socket.
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  bool connected() const { return connected_; }

  // Sends the request and reads one answer: its head and body ("" when the
  // connection ended first).
  std::string exchange(const std::string& request, std::string* head = nullptr) {
    // MSG_NOSIGNAL turns a send on a connection the gateway has already ended into an error
    // return; without it SIGPIPE would kill the whole test process.
    if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size())) {
      return "";
    }
    std::string in;
    char block[4096];
    // The head and body can arrive split at any byte, so each round searches everything received
    // so far and reads more until both are whole.
    for (;;) {
      const auto end = in.find("\r\n\r\n");
      if (end != std::string::npos) {
        // The answer must carry its length under exactly this spelling; 16 is the length of
        // "Content-Length: ", and stoul stops at the line break behind the digits.
        const auto at = in.find("Content-Length: ");
        const std::size_t length = std::stoul(in.substr(at + 16));
        if (in.size() >= end + 4 + length) {
          if (head) *head = in.substr(0, end);
          return in.substr(end + 4, length);
        }
      }
      const ssize_t n = ::recv(fd_, block, sizeof block, 0);
      // An orderly close, a reset and the receive timeout all end up here, and a partly received
      // answer is dropped. Callers can't tell these cases apart.
      if (n <= 0) return "";
      in.append(block, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

std::string new_slice(const std::string& token) {
  return "GET /gupload/new_slice?upload_token=" + token +
         " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept:*/*\r\nAgent:EBO/2.0.1.1200\r\n"
         "Connection: keep-alive\r\n\r\n";
}

// The CRC of the bytes goes into the query unless the caller passes one of its own, which is how a
// test sends a slice with a wrong checksum.
std::string upload_slice(const std::string& token, int id, uint64_t offset,
                         const std::string& bytes, const std::string& crc = "") {
  char text[16];
  // The zero padding keeps the checksum at eight hex digits even when its leading digits are zero.
  std::snprintf(
      text, sizeof text, "%08lx",
      ::crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
  return "POST /gupload/upload_slice?upload_token=" + token +
         "&slice_task_id=" + std::to_string(id) + "&offset=" + std::to_string(offset) +
         "&length=" + std::to_string(bytes.size()) + "&crc=" + (crc.empty() ? text : crc) +
         " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept:*/*\r\nAgent:EBO/2.0.1.1200\r\nContent-Length: " +
         std::to_string(bytes.size()) +
         "\r\nConnection: keep-alive\r\nContent-Type: application/x-www-form-urlencoded\r\n\r\n" +
         bytes;
}

class Site1Uploads : public aro::test::Sitesim_Fixture {
 protected:
  // The base fixture comes first, because the settings and values below belong to its simulator.
  // With slices of 4 bytes the 10-byte file splits into three tasks: task 1 at offset 0, task 2 at
  // 4, and task 3 at 8 with only 2 bytes.
  void SetUp() override {
    Sitesim_Fixture::SetUp();
    port_ = std::stoi(sim().settings().at("site1_upload_port"));
    sim().set_value("site1_slice_bytes", "4");
  }

  static httplib::Client api() {
    httplib::Client c("127.0.0.1", sim().port(Peer::site1));
    c.set_read_timeout(10, 0);
    return c;
  }

  // Creates an upload of the 10 bytes "0123456789"; its token.
  std::string create(const std::string& md5 = "781E5E245D69B566979B86E28D23F2C7") {
    // The default digest is the MD5 of "0123456789" in upper case, so a complete upload passes the
    // commit. The parameters must keep their order: access_token after client_id is refused, as
    // the first test shows.
    auto r = api().Post("/v2/uploads/create.json",
                        "access_token=sim-access-token&client_id=9c41f07e6a5d1b32&title=t&tags=a"
                        "&public_type=all&copyright_type=original&description=d&file_md5=" +
                            md5 + "&file_name=%2Fv%2Fa.mp4&file_size=10",
                        "application/x-www-form-urlencoded");
    // A failed request or an answer without a token gives "". The 16 skips the length of
    // "upload_token":" with its quotes and colon, and the token runs to the next quote.
    if (!r || r->body.find("\"upload_token\":\"") == std::string::npos) return "";
    const auto at = r->body.find("\"upload_token\":\"") + 16;
    return r->body.substr(at, r->body.find('"', at) - at);
  }

  // Uses a connection of its own that ends on return, so the upload outlives the connection that
  // opened it. The slice_length sent here does not decide the slices: those handed out later are 4
  // bytes, as set in SetUp.
  std::string create_file(const std::string& token) {
    Raw_Client c(port_);
    const std::string body = "upload_token=" + token + "&file_size=10&ext=mp4&slice_length=512";
    return c.exchange("POST /gupload/create_file HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\n\r\n" + body);
  }

  int port_ = 0;
};

TEST_F(Site1Uploads, CreateChecksTokenOrderAndDigest) {
  // The first three bodies each break one rule: a wrong access token, client_id ahead of
  // access_token, and a digest in lower case. The last adds the optional watch_password and
  // category and must be accepted.
  struct Case {
    std::string body;
    std::string expect;
  } cases[] = {
      {"access_token=bad&client_id=9c41f07e6a5d1b32&title=t&tags=a&public_type=all"
       "&copyright_type=original&description=d&file_md5=781E5E245D69B566979B86E28D23F2C7"
       "&file_name=f&file_size=10",
       "\"code\":1009"},
      {"client_id=9c41f07e6a5d1b32&access_token=sim-access-token&title=t&tags=a&public_type=all"
       "&copyright_type=original&description=d&file_md5=781E5E245D69B566979B86E28D23F2C7"
       "&file_name=f&file_size=10",
       "\"code\":120010100"},
      {"access_token=sim-access-token&client_id=9c41f07e6a5d1b32&title=t&tags=a&public_type=all"
       "&copyright_type=original&description=d&file_md5=781e5e245d69b566979b86e28d23f2c7"
       "&file_name=f&file_size=10",
       "\"code\":120010102"},
      {"access_token=sim-access-token&client_id=9c41f07e6a5d1b32&title=t&tags=a&public_type=all"
       "&copyright_type=original&watch_password=pw&description=d"
       "&file_md5=781E5E245D69B566979B86E28D23F2C7&file_name=f&file_size=10&category=TV",
       "\"instant_upload_ok\":\"no\""},
  };
  for (const auto& c : cases) {
    auto r = api().Post("/v2/uploads/create.json", c.body, "application/x-www-form-urlencoded");
    ASSERT_TRUE(r);
    EXPECT_NE(r->body.find(c.expect), std::string::npos) << r->body;
  }
}

TEST_F(Site1Uploads, SlicesGoPerConnectionAndTheFileIsCommittedWhole) {
  const std::string token = create();
  ASSERT_EQ(token.size(), 148u);
  EXPECT_EQ(create_file(token), "{}");
  // The same token can be opened only once; the second attempt gets an error code in place of
  // "{}".
  EXPECT_NE(create_file(token).find("120010211"), std::string::npos);

  // From here each connection holds one slice: a has task 1 (bytes 0 to 3), b has task 2 (bytes 4
  // to 7), and task 3 stays free until an upload succeeds.
  Raw_Client a(port_), b(port_);
  EXPECT_NE(a.exchange(new_slice(token)).find("\"offset\":0,\"length\":4"), std::string::npos);
  EXPECT_NE(b.exchange(new_slice(token)).find("\"offset\":4,\"length\":4"), std::string::npos);
  // A slice that is not this connection's is refused.
  EXPECT_NE(b.exchange(upload_slice(token, 1, 0, "0123")).find("120010208"), std::string::npos);
  // A wrong CRC is refused and the slice handed out again.
  EXPECT_NE(a.exchange(upload_slice(token, 1, 0, "0123", "00000000")).find("120010206"),
            std::string::npos);
  // Task 1 comes back rather than the free task 3, so the refused upload did not count as done.
  // The comma in the pattern keeps an id such as 10 from matching.
  EXPECT_NE(a.exchange(new_slice(token)).find("\"slice_task_id\":1,"), std::string::npos);
  // The answer to an upload names the next slice.
  EXPECT_NE(a.exchange(upload_slice(token, 1, 0, "0123")).find("\"offset\":8,\"length\":2"),
            std::string::npos);
  // Nothing free while the rest is out.
  Raw_Client c(port_);
  // Task 1 is stored, b holds task 2 and a now holds task 3, so c finds nothing to take.
  EXPECT_NE(c.exchange(new_slice(token)).find("120010205"), std::string::npos);
  // A closed connection gives its slice back.
  b.close();
  // The gateway notices the closed connection in its own time, so c asks repeatedly. The request
  // that succeeds also assigns task 2 to c, which the next upload relies on.
  ASSERT_TRUE(aro::test::wait_for([&] {
    return c.exchange(new_slice(token)).find("\"slice_task_id\":2,") != std::string::npos;
  }));
  // The code here means only that no further slice is free, since a still holds task 3. The bytes
  // themselves were accepted, or the next upload could not finish the file.
  EXPECT_NE(c.exchange(upload_slice(token, 2, 4, "4567")).find("120010205"), std::string::npos);
  EXPECT_NE(a.exchange(upload_slice(token, 3, 8, "89")).find("\"finished\":true"),
            std::string::npos);

  Raw_Client checker(port_);
  EXPECT_NE(checker
                .exchange("GET /gupload/check?upload_token=" + token +
                          " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                .find("\"transferred_percent\":100,\"finished\":true"),
            std::string::npos);
  // The simulator runs inside the test process, so its store can be read directly to compare the
  // assembled file byte for byte.
  const auto record = sitesim::site1::upload_store().find(token);
  EXPECT_TRUE(record.complete());
  EXPECT_EQ(aro::test::read_file(record.assembled_path), "0123456789");
  auto commit =
      api().Post("/v2/uploads/commit.json",
                 "access_token=sim-access-token&client_id=9c41f07e6a5d1b32&upload_token=" + token +
                     "&upload_server_ip=127.0.0.1",
                 "application/x-www-form-urlencoded");
  ASSERT_TRUE(commit);
  EXPECT_NE(commit->body.find("\"video_id\":\"" + record.video_id + "\""), std::string::npos);
}

// The digest announced here is well formed but not that of the uploaded bytes. Creating the upload
// and sending the slices still work; the mismatch shows only at the commit.
TEST_F(Site1Uploads, CommitRefusesAFileThatDiffersFromTheAnnouncedOne) {
  const std::string token = create("00000000000000000000000000000000");
  create_file(token);
  Raw_Client a(port_);
  // Only the first slice is asked for. Each upload's answer assigns the next one to this same
  // connection, so the loop needs no further new_slice.
  std::string answer = a.exchange(new_slice(token));
  for (int i = 1; i <= 3; ++i) {
    // The offsets are 0, 4 and 8. At 8 substr stops at the end of the string and yields "89",
    // which matches the short last slice.
    const uint64_t offset = (i - 1) * 4;
    answer =
        a.exchange(upload_slice(token, i, offset, std::string("0123456789").substr(offset, 4)));
  }
  EXPECT_NE(answer.find("\"finished\":true"), std::string::npos);
  auto commit =
      api().Post("/v2/uploads/commit.json",
                 "access_token=sim-access-token&client_id=9c41f07e6a5d1b32&upload_token=" + token,
                 "application/x-www-form-urlencoded");
  ASSERT_TRUE(commit);
  EXPECT_NE(commit->body.find("120010402"), std::string::npos);
}

// Every block sets a fault for one request and opens a fresh connection, so its first new_slice
// uses the fault up and the next block starts without it.
TEST_F(Site1Uploads, RawFaultsShapeTheGatewaysAnswers) {
  const std::string token = create();
  create_file(token);
  {
    Fault f;
    f.status = 500;
    f.times = 1;
    set_fault(Peer::site1, "/gupload/new_slice", f);
    Raw_Client a(port_);
    std::string head;
    EXPECT_NE(a.exchange(new_slice(token), &head).find("<html>"), std::string::npos);
    EXPECT_EQ(head.rfind("HTTP/1.1 500", 0), 0u);
  }
  {
    Fault f;
    f.status = 429;
    f.retry_after = "7";
    f.times = 1;
    set_fault(Peer::site1, "/gupload/new_slice", f);
    Raw_Client a(port_);
    std::string head;
    a.exchange(new_slice(token), &head);
    EXPECT_EQ(head.rfind("HTTP/1.1 429 Too Many Requests", 0), 0u) << head;
    // The leading line break ties the match to the start of a header line.
    EXPECT_NE(head.find("\r\nRetry-After: 7"), std::string::npos) << head;
  }
  {
    Fault f;
    f.kind = Fault_Kind::reset;
    f.times = 1;
    set_fault(Peer::site1, "/gupload/new_slice", f);
    Raw_Client a(port_);
    EXPECT_EQ(a.exchange(new_slice(token)), "");
  }
  {
    Fault f;
    f.kind = Fault_Kind::offset_past_end;
    f.times = 1;
    set_fault(Peer::site1, "/gupload/new_slice", f);
    Raw_Client a(port_);
    // The slice offered starts far beyond the 10 bytes the file holds.
    EXPECT_NE(a.exchange(new_slice(token)).find("\"offset\":4106"), std::string::npos);
  }
  {
    Fault f;
    f.kind = Fault_Kind::trickle;
    f.trickle_ms = 10;
    f.times = 1;
    set_fault(Peer::site1, "/gupload/new_slice", f);
    // The 5-second receive timeout applies to each recv and not to the whole answer, so a slow but
    // steady trickle does not run into it.
    Raw_Client a(port_);
    std::string head;
    const auto started = std::chrono::steady_clock::now();
    const std::string body = a.exchange(new_slice(token), &head);
    const auto took = std::chrono::steady_clock::now() - started;
    // The whole answer, but no faster than a byte per pause.
    EXPECT_NE(body.find("\"slice_task_id\""), std::string::npos);
    // The 4 stands for the blank line that exchange cuts out between head and body. An answer of
    // 150 bytes in all must therefore take at least 1.5 seconds.
    EXPECT_GE(took, std::chrono::milliseconds(10 * (head.size() + 4 + body.size())));
  }
}

}  // namespace
