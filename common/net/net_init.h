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
// Where the system has no CA bundle, the extra CA file is the only one.
void apply_tls_options(CURL* curl);
// The same, with the system's CA bundle named (system_ca_bundle() by
// default): a file that is missing counts as no bundle.
void apply_tls_options(CURL* curl, const std::string& system_bundle);

// The CA bundle libcurl reads by default ("" when it was built without one).
std::string system_ca_bundle();

// The extra CA file currently configured ("" when none).
std::string extra_ca_file();

}  // namespace bo::net
