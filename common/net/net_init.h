#pragma once
// Process-wide set-up shared by every libcurl user: the library's global
// initialisation (once, before the first handle) and the TLS options that
// every HTTPS request carries.

#include <curl/curl.h>

#include <string>

namespace bo::net {

// curl_global_init, exactly once per process; safe to call from any thread
// and as often as wanted. True when the library is usable.
bool global_init();

// Peer verification on (libcurl's defaults), and the extra CA file named by
// the deployment setting "ca_file" trusted in addition to the system's CAs.
void apply_tls_options(CURL* curl);

// The extra CA file currently configured ("" when none).
std::string extra_ca_file();

}  // namespace bo::net
