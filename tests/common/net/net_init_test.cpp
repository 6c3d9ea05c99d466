// The TLS options every libcurl handle carries: peer verification against
// the system's CA bundle and the deployment's extra CA file, also on a
// system that has no bundle at all (no trust roots installed).

#include "common/net/net_init.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <string>

#include "tests/support/sitesim_fixture.h"
#include "tests/support/test_env.h"
#include "tools/sitesim/test_cert.h"

namespace {

using sitesim::Peer;

class NetInit : public aro::test::Sitesim_Fixture {
 protected:
  void SetUp() override {
    Sitesim_Fixture::SetUp();
    sim().add_route(Peer::product, "GET", "/test/tls",
                    [](const httplib::Request&, httplib::Response& res) {
                      res.set_content("trusted", "text/plain");
                    });
  }

  // One GET of the simulator's HTTPS listener on a handle whose built-in
  // bundle is `bundle`, with the options applied; libcurl's result.
  CURLcode get(const std::string& bundle, std::string* body) {
    EXPECT_TRUE(bo::net::global_init());
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    const std::string url = base_https(Peer::product) + "/test/tls";
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, 20000L);
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    // What a system without that file gives every new handle.
    curl_easy_setopt(curl.get(), CURLOPT_CAINFO, bundle.c_str());
    curl_easy_setopt(
        curl.get(), CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
          static_cast<std::string*>(out)->append(data, size * count);
          return size * count;
        });
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, body);
    bo::net::apply_tls_options(curl.get(), bundle);
    return curl_easy_perform(curl.get());
  }
};

TEST_F(NetInit, TheExtraCaFileIsTrustedWithAndWithoutASystemBundle) {
  const std::string missing = (aro::test::temp_dir() / "no-such-bundle.crt").string();
  // Another CA's certificate: a bundle that is present but does not hold
  // the simulator's CA.
  sitesim::Test_Certificates other;
  std::string error;
  ASSERT_TRUE(sitesim::make_test_certificates(aro::test::make_temp_subdir("other-ca").string(),
                                              other, error))
      << error;
  const std::string& present = other.ca_file;
  const struct {
    const char* label;
    std::string bundle;
    bool extra_ca;
    CURLcode expected;
  } cases[] = {
      {"a bundle and the extra CA", present, true, CURLE_OK},
      {"no bundle, the extra CA", missing, true, CURLE_OK},
      {"a bundle without the simulator's CA", present, false, CURLE_PEER_FAILED_VERIFICATION},
      {"nothing to trust", missing, false, CURLE_SSL_CACERT_BADFILE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    write_settings({{"ca_file", c.extra_ca ? ca_file() : ""}});
    std::string body;
    EXPECT_EQ(get(c.bundle, &body), c.expected);
    EXPECT_EQ(body, c.expected == CURLE_OK ? "trusted" : "");
  }
}

}  // namespace
