// Further download settings of the simple HTTP client: read pacing, the
// progress poster and the proxy.

#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>
#include <vector>

#include "common/codec/base64.h"
#include "common/io/memory_buffer.h"
#include "common/io/memory_io.h"
#include "common/net/http_client.h"
#include "common/text/text_convert.h"
#include "tests/support/sitesim_fixture.h"
#include "tests/support/test_env.h"
#include "tools/sitesim/routes.h"

namespace {

using bo::common::Memory_Io;
using bo::common::to_wide;
using bo::common::WinInet_Http;
using sitesim::Peer;

// An asked-for chunk above 32768, or one of zero or less, is stored as 32768, while 4096 passes
// unchanged; a negative sleep is stored as 0. So the pair -3 and -5 reads back as 0 and 32768.
TEST(HttpClientSettings, ReadSizeIsCappedAtOneChunk) {
  const struct {
    int sleep_ms;
    int chunk;
    int stored_sleep_ms;
    int stored_chunk;
  } cases[] = {{5, 100000, 5, 32768},
               {0, 32768, 0, 32768},
               {0, 4096, 0, 4096},
               {0, 0, 0, 32768},
               {-3, -5, 0, 32768}};
  for (const auto& c : cases) {
    WinInet_Http http;
    http.set_read_pacing(c.sleep_ms, c.chunk);
    EXPECT_EQ(http.read_chunk(), c.stored_chunk) << c.chunk;
    EXPECT_EQ(http.read_sleep_ms(), c.stored_sleep_ms) << c.sleep_ms;
  }
}

struct Post_Log {
  struct Post {
    void* window;
    unsigned message;
    std::intptr_t wparam;
    std::intptr_t percent;
  };
  std::vector<Post> posts;
  // The window argument is an opaque pointer that the client hands back, so the log travels
  // through it and no global is needed. The log must outlive the transfer.
  static void post(void* window, unsigned message, std::intptr_t wparam, std::intptr_t percent) {
    static_cast<Post_Log*>(window)->posts.push_back({window, message, wparam, percent});
  }
};

class HttpClientExtras : public aro::test::Sitesim_Fixture {};

TEST_F(HttpClientExtras, PacedDownloadPostsItsProgressToTheWindow) {
  // Integer division makes 100000 / 4096 equal 24, so the bound below asks for 24 posts, although
  // the transfer takes at least 25 reads (24 full ones hold 98304 bytes).
  const std::size_t size = 100000;
  Memory_Buffer buffer;
  Memory_Io stream(&buffer);
  Post_Log log;
  WinInet_Http http;
  http.set_read_pacing(1, 4096);
  http.set_progress_window(&Post_Log::post, &log, 0x8001, 42);
  ASSERT_EQ(http.get(to_wide(base(Peer::product) + "/test/bytes?size=" + std::to_string(size)),
                     &stream, 0),
            0);
  ASSERT_EQ(buffer.length(), size);
  // A step of 997 does not divide 4096, so the samples fall at shifting offsets within the reads.
  for (std::size_t i = 0; i < size; i += 997) ASSERT_EQ(buffer.begin[i], sitesim::pattern_byte(i));
  // Reads of at most 4096 bytes, each posted.
  ASSERT_GE(log.posts.size(), size / 4096);
  // Equal neighbours are allowed, since a short read may leave the whole percentage where it was;
  // only a step backwards fails.
  std::intptr_t last = 0;
  for (const auto& p : log.posts) {
    EXPECT_EQ(p.window, &log);
    EXPECT_EQ(p.message, 0x8001u);
    EXPECT_EQ(p.wparam, 42);
    EXPECT_GE(p.percent, last);
    last = p.percent;
  }
  EXPECT_EQ(last, 100);
}

// A loopback server standing in for a proxy: it answers every request with
// the request line's target and the proxy credentials it was given.
class Echo_Proxy {
 public:
  // The handler is registered and the port bound before the thread starts, so port() is valid once
  // the constructor returns. When the bind fails no thread is started, and the test stops at its
  // check of the port.
  Echo_Proxy() {
    server_.Get(".*", [](const httplib::Request& req, httplib::Response& res) {
      // A request without credentials leaves nothing after the bar, which is how the direct
      // request is recognised.
      res.set_content(req.target + "|" + req.get_header_value("Proxy-Authorization"), "text/plain");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ > 0) thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~Echo_Proxy() {
    // A failed bind left no thread, so there is nothing to stop or join.
    if (!thread_.joinable()) return;
    // A stop before the accept loop runs would be lost.
    aro::test::wait_for([this] { return server_.is_running(); });
    server_.stop();
    thread_.join();
  }
  int port() const { return port_; }

 private:
  httplib::Server server_;
  int port_ = 0;
  // It runs on server_, so the destructor joins it before either member goes; destroying a thread
  // that is still joinable would end the program.
  std::thread thread_;
};

TEST(HttpClientProxy, GetGoesThroughTheProxyWithItsCredentials) {
  Echo_Proxy proxy;
  ASSERT_GT(proxy.port(), 0);
  WinInet_Http http;
  Memory_Buffer buffer;
  Memory_Io stream(&buffer);

  // The non-ASCII letter checks the conversion too: the wide password must be sent as UTF-8 before
  // it is encoded in base64.
  http.set_proxy(L"127.0.0.1", proxy.port(), L"user", L"pässword");
  // The .invalid domain is reserved and does not resolve, so success means that the client left
  // the name to the proxy.
  ASSERT_EQ(http.get(L"http://aro.invalid/file.bin", &stream, 0), 0);
  EXPECT_EQ(buffer.str(), "http://aro.invalid/file.bin|Basic " +
                              bo::utils::base64_encode(std::string("user:pässword")));

  // Without a host the client goes straight to the server.
  http.set_proxy(L"", proxy.port(), L"user", L"pässword");
  // The same server now plays the origin. A direct request names just the path in its request
  // line, so "/d" comes back instead of the full URL.
  Memory_Buffer direct_buffer;
  Memory_Io direct(&direct_buffer);
  const std::wstring direct_url = L"http://127.0.0.1:" + std::to_wstring(proxy.port()) + L"/d";
  ASSERT_EQ(http.get(direct_url, &direct, 0), 0);
  EXPECT_EQ(direct_buffer.str(), "/d|");
}

}  // namespace
