#include "common/net/net_init.h"

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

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

void apply_tls_options(CURL* curl) {
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // The path lives as long as the process: the callback may run on any
  // later transfer of this handle. One text per distinct path is kept.
  static std::mutex lock;
  static std::vector<std::unique_ptr<std::string>> paths;
  std::string ca = extra_ca_file();
  if (ca.empty()) {
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, nullptr);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, nullptr);
    return;
  }
  const std::string* kept = nullptr;
  {
    std::lock_guard<std::mutex> guard(lock);
    for (const auto& p : paths) {
      if (*p == ca) kept = p.get();
    }
    if (!kept) {
      paths.push_back(std::make_unique<std::string>(ca));
      kept = paths.back().get();
    }
  }
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, add_extra_ca);
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, kept);
  // The store is built per connection, so the callback's CA takes effect.
  curl_easy_setopt(curl, CURLOPT_CA_CACHE_TIMEOUT, 0L);
}

}  // namespace bo::net
