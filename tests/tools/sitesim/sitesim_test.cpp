// The simulator itself: journal, faults, HTTPS, raw listeners and the
// generic routes, seen through an independent client.

#include <httplib.h>

#include <gtest/gtest.h>

#include "tests/support/sitesim_fixture.h"
#include "common/config/deployment_settings.h"
#include "tests/support/test_env.h"
#include "tools/sitesim/json_text.h"
#include "tools/sitesim/raw_listener.h"
#include "tools/sitesim/routes.h"

namespace {

using sitesim::Fault;
using sitesim::Fault_Kind;
using sitesim::Peer;

class Sitesim : public aro::test::Sitesim_Fixture {
 protected:
  // Makes a new client for the peer's plain HTTP port, so connections are not shared between
  // callers. The read timeout bounds the wait for a peer that does not answer.
  static httplib::Client client(Peer peer) {
    httplib::Client c("127.0.0.1", sim().port(peer));
    c.set_read_timeout(10, 0);
    return c;
  }
};

TEST_F(Sitesim, JournalRecordsEveryRequestWithItsAnswer) {
  auto c = client(Peer::site2);
  sim().add_route(Peer::site2, "POST", "/x/y", [](const httplib::Request&, httplib::Response& res) {
    res.status = 201;
    res.set_content("made", "text/plain");
  });
  httplib::Headers h{{"X-Token", "t0k"}};
  // The body holds a zero byte, so its length of 10 is given explicitly; built from the literal
  // alone, the string would end after "body".
  auto r = c.Post("/x/y?a=1&b=%20z", h, std::string("body\0bytes", 10), "application/octet-stream");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 201);
  // A path with no route must still reach the journal, with the 404 it was answered with.
  auto missing = c.Get("/not/there");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);

  auto entries = journal().entries();
  ASSERT_EQ(entries.size(), 2u);
  const auto& e = entries[0];
  EXPECT_EQ(e.peer, Peer::site2);
  EXPECT_FALSE(e.https);
  EXPECT_EQ(e.method, "POST");
  EXPECT_EQ(e.path, "/x/y");
  // The query is kept as it was sent, while query_param decodes: "%20z" comes back as " z". The
  // header lookup below ignores case, as X-Token was sent.
  EXPECT_EQ(e.query, "a=1&b=%20z");
  EXPECT_EQ(e.query_param("b"), " z");
  EXPECT_EQ(e.header("x-token"), "t0k");
  EXPECT_EQ(e.body, std::string("body\0bytes", 10));
  EXPECT_EQ(e.body_size, 10u);
  EXPECT_EQ(e.body_sha256, sitesim::sha256_hex(std::string("body\0bytes", 10)));
  EXPECT_EQ(e.status, 201);
  EXPECT_EQ(entries[1].path, "/not/there");
  EXPECT_EQ(entries[1].status, 404);
  EXPECT_EQ(journal().count(Peer::site2, "/x/y", "POST"), 1u);
  EXPECT_EQ(journal().count(Peer::product, "/x/y"), 0u);
}

TEST_F(Sitesim, StreamsLargeBodiesByteExact) {
  auto c = client(Peer::product);
  for (const char* chunked : {"0", "1"}) {
    SCOPED_TRACE(chunked);
    // The running count is also the offset of the next block, so each byte is compared with the
    // pattern at its place in the whole body, however the transfer is split.
    std::uint64_t received = 0;
    bool same = true;
    auto r = c.Get(std::string("/test/bytes?size=9000001&chunked=") + chunked,
                   [&](const char* data, std::size_t n) {
                     for (std::size_t i = 0; i < n; ++i) {
                       same = same && data[i] == sitesim::pattern_byte(received + i);
                     }
                     received += n;
                     // Returning false would cancel the download.
                     return true;
                   });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->has_header("Content-Length"), std::string(chunked) == "0");
    // Both checks are needed: a transfer cut short would still match the pattern in every byte it
    // delivered.
    EXPECT_EQ(received, 9000001u);
    EXPECT_TRUE(same);
  }
}

TEST_F(Sitesim, BodyFaultsBreakTheTransfer) {
  struct Case {
    Fault_Kind kind;
    const char* target;
  };
  const Case cases[] = {
      {Fault_Kind::truncate_body, "/test/bytes?size=100000"},
      {Fault_Kind::truncate_body, "/test/echo"},
      {Fault_Kind::wrong_content_length, "/test/bytes?size=100000"},
      {Fault_Kind::wrong_content_length, "/test/echo"},
      {Fault_Kind::drop_mid_body, "/test/bytes?size=100000"},
      {Fault_Kind::drop_mid_body, "/test/bytes?size=100000&chunked=1"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.target) + " kind " + std::to_string(static_cast<int>(k.kind)));
    // Faults are set by path without the query, so "/test/bytes?size=100000" becomes
    // "/test/bytes". For "/test/echo" find returns npos and substr keeps the whole string.
    std::string path = std::string(k.target).substr(0, std::string(k.target).find('?'));
    // The braces fill delay, status, kind and number of uses, in that order. A status of 0 leaves
    // the route's own status in place.
    set_fault(Peer::product, path, Fault{0, 0, k.kind, 1});
    // A new client for each case keeps a connection broken by the previous fault out of this one.
    auto c = client(Peer::product);
    // The echo route answers its body; give it one worth cutting.
    auto r = path == "/test/echo" ? c.Post(k.target, std::string(5000, 'e'), "text/plain")
                                  : c.Get(k.target);
    // The client must report an error and not a shortened body as a success; the message shows
    // what it took for an answer.
    EXPECT_FALSE(r) << "status " << (r ? r->status : 0) << " size " << (r ? r->body.size() : 0);
    // The fault applied once; the next request is whole.
    auto again = path == "/test/echo" ? c.Post(k.target, std::string(5000, 'e'), "text/plain")
                                      : c.Get(k.target);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200);
  }
}

TEST_F(Sitesim, StatusDelayAndGarbageFaults) {
  auto c = client(Peer::site1);
  sim().add_route(Peer::site1, "GET", "/api", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"ok": true})", "application/json");
  });
  // The fault covers two requests, so the loop below sees 503 twice and then the route's own 200.
  Fault busy{0, 503, Fault_Kind::none, 2};
  busy.retry_after = "Wed, 21 Oct 2015 07:28:00 GMT";
  set_fault(Peer::site1, "/api", busy);
  for (int expected : {503, 503, 200}) {
    auto r = c.Get("/api");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, expected);
    // A missing header reads as "", so the third round also checks that Retry-After went away with
    // the fault.
    EXPECT_EQ(r->get_header_value("Retry-After"),
              expected == 503 ? "Wed, 21 Oct 2015 07:28:00 GMT" : "");
  }
  set_fault(Peer::site1, "/api", Fault{30, 0, Fault_Kind::garbage_json, 1});
  auto r = c.Get("/api");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  // The garbage still opens like an object, so it differs from the route's answer only further in,
  // and a client has to parse it to notice.
  EXPECT_NE(r->body, R"({"ok": true})");
  EXPECT_EQ(r->body.substr(0, 1), "{");
  auto statuses = journal().find(Peer::site1, "/api");
  // Three requests from the loop and one for the garbage make four. Faulted answers are recorded
  // with the status the client saw.
  ASSERT_EQ(statuses.size(), 4u);
  EXPECT_EQ(statuses[0].status, 503);
  EXPECT_EQ(statuses[2].status, 200);
}

TEST_F(Sitesim, HttpsIsVerifiedAgainstTheCaFile) {
  httplib::SSLClient trusting("127.0.0.1", sim().https_port(Peer::product));
  // The server's certificate is accepted only because this client is given the simulator's own CA
  // file.
  trusting.set_ca_cert_path(ca_file().c_str());
  trusting.enable_server_certificate_verification(true);
  auto r = trusting.Get("/test/echo?x=1");
  ASSERT_TRUE(r) << httplib::to_string(r.error());
  EXPECT_EQ(r->get_header_value("X-Echo-Query"), "x=1");
  EXPECT_TRUE(journal().find(Peer::product, "/test/echo").at(0).https);

  httplib::SSLClient plain("127.0.0.1", sim().https_port(Peer::product));
  // With verification on and no CA file to load, the same server must be refused; otherwise the
  // success above would prove nothing about the certificate.
  plain.set_ca_cert_path("/nonexistent-ca.pem");
  plain.enable_server_certificate_verification(true);
  EXPECT_FALSE(plain.Get("/test/echo"));
}

TEST_F(Sitesim, RawListenerServesKeepAliveRequestsAndResets) {
  // The handler serves one connection for as long as requests come, and returning from it ends the
  // service. After a reset it must return at once, as there is nothing left to read.
  int port = sim().add_raw_listener(Peer::site1, "gateway", [](sitesim::Raw_Connection& conn) {
    sitesim::Raw_Request req;
    while (conn.read_request(req, 5000)) {
      if (req.path == "/reset") {
        conn.reset();
        return;
      }
      conn.respond(200, "OK", "got " + std::to_string(req.body.size()));
    }
  });
  ASSERT_GT(port, 0);
  EXPECT_EQ(sim().raw_port("gateway"), port);
  httplib::Client c("127.0.0.1", port);
  c.set_keep_alive(true);
  // The second body is larger than 64 KiB, so it shows that read_request gathers a body that
  // arrives in several pieces; the echoed size proves it came in whole.
  for (std::size_t n : {3u, 70000u}) {
    auto r = c.Post("/piece", std::string(n, 'p'), "application/octet-stream");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "got " + std::to_string(n));
  }
  // A reset leaves the client without an answer, so the result is an error and not an empty
  // response.
  EXPECT_FALSE(c.Get("/reset"));
  auto entries = journal().find(Peer::site1, "/piece");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_TRUE(entries[1].raw);
  EXPECT_EQ(entries[1].body_size, 70000u);
  EXPECT_EQ(entries[1].status, 200);
}

TEST_F(Sitesim, SettingsFilePointsAtTheSimulator) {
  // The quote inside the value must be escaped in the file; the last check reads it back unescaped
  // through the program's own settings reader.
  write_settings({{"extra_key", "v\"q"}});
  std::string text = aro::test::read_file(bo::config::deployment_settings_path());
  EXPECT_NE(text.find("\"product_base\": \"" + base(Peer::product) + "\""), std::string::npos);
  EXPECT_NE(text.find("\"ca_file\""), std::string::npos);
  EXPECT_EQ(bo::config::deployment_setting("site2_base_https", ""), base_https(Peer::site2));
  EXPECT_EQ(bo::config::deployment_setting("extra_key", ""), "v\"q");
}

// The JSON texts the simulated peers write and the flat objects they read.
TEST(SitesimJson, TextsRoundTripAndFlatObjectsKeepTheirOrder) {
  // A quote, a backslash, a line break, a control character and UTF-8 text. The space after \x01
  // ends the hex escape.
  const std::string tricky = "q\"b\\ \n\x01 中文";
  std::vector<std::pair<std::string, std::string>> members;
  std::string why;
  ASSERT_TRUE(sitesim::read_text_object(
      "{\"z\": " + sitesim::json_text(tricky) + ", \"a\": \"\\u00e9\\ud83d\\ude00\"}", &members,
      &why))
      << why;
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0], std::make_pair(std::string("z"), tricky));
  EXPECT_EQ(members[1], std::make_pair(std::string("a"), std::string("é😀")));
  // In turn: an array at the top, a value that is not a string, a repeated key, text after the
  // object, half of a surrogate pair, and an object that never closes.
  for (const char* bad : {"[\"a\"]", "{\"a\": 1}", "{\"a\": \"x\", \"a\": \"y\"}",
                          "{\"a\": \"x\"} tail", "{\"a\": \"\\ud800\"}", "{"}) {
    SCOPED_TRACE(bad);
    members.clear();
    EXPECT_FALSE(sitesim::read_text_object(bad, &members, &why));
  }
}

// A stop that comes before the listener threads have begun to accept must
// still end them; it used to be lost, and the stop then waited for ever
// (a short test process ending on a busy machine).
TEST(SitesimLifeCycle, AStopRightAfterTheStartEndsEveryListener) {
  const auto dir = aro::test::make_temp_subdir("sitesim-life");
  // Whether the stop overtakes the listener threads depends on timing, so one round could miss it;
  // each round starts and stops a new simulator on the same folder.
  for (int round = 0; round < 20; ++round) {
    sitesim::Site_Sim sim(sitesim::Site_Sim::Options{dir.string(), round == 0});
    ASSERT_TRUE(sim.start()) << sim.error();
    // Nothing is checked afterwards: the test passes when this call returns, and a lost stop would
    // show as a hang.
    sim.stop();
  }
}

}  // namespace
