#include "common/net/curl_names.h"

#include <arpa/inet.h>

#include <cerrno>
#include <vector>

#include "common/net/name_lookup.h"

namespace bo::net {
namespace {

// The host and port of url as libcurl reads them; false when it has none.
bool host_and_port(const std::string& url, std::string& host, std::string& port) {
  CURLU* u = curl_url();
  if (!u) return false;
  bool ok = false;
  // Read as libcurl reads an address to send to (a missing scheme guessed).
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) ==
      CURLUE_OK) {
    char* h = nullptr;
    char* p = nullptr;
    if (curl_url_get(u, CURLUPART_HOST, &h, 0) == CURLUE_OK && h &&
        curl_url_get(u, CURLUPART_PORT, &p, CURLU_DEFAULT_PORT) == CURLUE_OK && p) {
      host = h;
      port = p;
      ok = !host.empty();
    }
    curl_free(h);
    curl_free(p);
  }
  curl_url_cleanup(u);
  return ok;
}

bool address_literal(const std::string& host) {
  unsigned char bytes[16];
  if (host.size() > 2 && host.front() == '[') return true;
  return ::inet_pton(AF_INET, host.c_str(), bytes) == 1 ||
         ::inet_pton(AF_INET6, host.c_str(), bytes) == 1;
}

}  // namespace

Curl_Names::~Curl_Names() { forget(); }

CURLcode Curl_Names::look_up(const std::string& url, int timeout_ms,
                             const std::function<bool()>& interrupted, int* lookup_error) {
  if (lookup_error) *lookup_error = 0;
  std::string host;
  std::string port;
  // An address libcurl cannot read either fails in the transfer, with its
  // own error, before any look-up.
  if (!host_and_port(url, host, port)) return CURLE_OK;
  if (address_literal(host)) return CURLE_OK;
  int error = 0;
  const std::vector<std::string> addresses =
      resolve_addresses(host, timeout_ms, interrupted, &error);
  if (lookup_error) *lookup_error = error;
  if (addresses.empty())
    return error == ECANCELED ? CURLE_ABORTED_BY_CALLBACK : CURLE_COULDNT_RESOLVE_HOST;
  // Every address, in the order found: libcurl tries the next one (and the
  // other family) when one does not take the connection.
  std::string pin = host + ":" + port + ":";
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    if (i > 0) pin += ",";
    const bool v6 = addresses[i].find(':') != std::string::npos;
    pin += v6 ? "[" + addresses[i] + "]" : addresses[i];
  }
  curl_slist* grown = curl_slist_append(pins_, pin.c_str());
  if (!grown) return CURLE_OUT_OF_MEMORY;
  pins_ = grown;
  return CURLE_OK;
}

void Curl_Names::apply(CURL* handle) {
  curl_easy_setopt(handle, CURLOPT_RESOLVE, pins_);
  curl_easy_setopt(handle, CURLOPT_QUICK_EXIT, 1L);
}

void Curl_Names::forget() {
  if (pins_) curl_slist_free_all(pins_);
  pins_ = nullptr;
}

}  // namespace bo::net
