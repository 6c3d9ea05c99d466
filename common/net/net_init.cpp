#include "common/net/net_init.h"

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <unistd.h>

#include <memory>
#include <mutex>
#include <vector>

#include "common/config/settings_catalogue.h"

namespace bo::net {
namespace {

// Adds the extra CA file to the store libcurl already filled with the
// system's CAs, so both are trusted.
CURLcode add_extra_ca(CURL*, void* ssl_ctx, void* user_data) {
  auto* path = static_cast<const std::string*>(user_data);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  if (!store || X509_STORE_load_file(store, path->c_str()) != 1) return CURLE_SSL_CACERT_BADFILE;
  return CURLE_OK;
}

}  // namespace

bool global_init() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ok;
}

std::string extra_ca_file() { return bo::config::setting(bo::config::settings::ca_file); }

std::string system_ca_bundle() {
  CURL* probe = curl_easy_init();
  if (!probe) return {};
  char* path = nullptr;
  std::string bundle;
  if (curl_easy_getinfo(probe, CURLINFO_CAINFO, &path) == CURLE_OK && path) bundle = path;
  curl_easy_cleanup(probe);
  return bundle;
}

void apply_tls_options(CURL* curl) {
  // Never destroyed: transfers on other threads may outlive static
  // destruction at exit.
  static const std::string* const bundle = new std::string(system_ca_bundle());
  apply_tls_options(curl, *bundle);
}

void apply_tls_options(CURL* curl, const std::string& system_bundle) {
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  const std::string ca = extra_ca_file();
  const bool have_bundle = !system_bundle.empty() && ::access(system_bundle.c_str(), R_OK) == 0;
  // libcurl reads its bundle before the callback below runs, and a bundle
  // file that is missing (a system without the trust roots) fails the
  // connection there: the extra CA file then stands in for the bundle.
  if (!ca.empty() && !have_bundle) {
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, nullptr);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, nullptr);
    return;
  }
  curl_easy_setopt(curl, CURLOPT_CAINFO, system_bundle.empty() ? nullptr : system_bundle.c_str());
  if (ca.empty()) {
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, nullptr);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, nullptr);
    return;
  }
  // The path lives as long as the process: the callback may run on any
  // later transfer of this handle. One text per distinct path is kept.
  static std::mutex lock;
  static auto* const paths = new std::vector<std::unique_ptr<std::string>>;
  const std::string* kept = nullptr;
  {
    std::lock_guard<std::mutex> guard(lock);
    for (const auto& p : *paths) {
      if (*p == ca) kept = p.get();
    }
    if (!kept) {
      paths->push_back(std::make_unique<std::string>(ca));
      kept = paths->back().get();
    }
  }
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, add_extra_ca);
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, kept);
  // The store is built per connection, so the callback's CA takes effect.
  curl_easy_setopt(curl, CURLOPT_CA_CACHE_TIMEOUT, 0L);
}

}  // namespace bo::net
