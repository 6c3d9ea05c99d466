#pragma once
// The deployment's values this service reads: where the second site's
// gateway, web, login and API services are, its application keys, and the
// waits of the upload threads. Read once when the module initialises (and
// on first use before that); reading again picks up a changed deployment.

#include <cstdint>
#include <string>

namespace mev::svc::upload_pl {

// The product version the gateway and the statistics are told.
inline constexpr char k_product_version[] = "2.0.1.1200";

struct Site2_Settings {
  std::string gateway;   // "host" or "host:port"
  std::string web_base;  // "http://host[:port]", no trailing "/"
  std::string login_base;
  std::string api_base;
  std::string gateway_app_key;
  std::string item_app_key;
  int io_timeout_ms = 60000;   // one piece POST: connect, request, answer
  int get_timeout_ms = 10000;  // one socket GET: connect, request, answer
  int turn_ms = 500;           // the piece loop's longest wait
  int retry_pause_ms = 1000;   // between attempts of a library-form call
  // How long a run waits for a failing gateway before it fails; its first
  // pause is retry_pause_ms, doubling.
  int give_up_ms = 600000;
  uint64_t task_file_max_bytes = 10485760;  // a larger task file is not read
};

// Reads the deployment again and applies it (the callers' retry pause too).
void reload_site2_settings();
// A copy of the values in force.
Site2_Settings site2_settings();

}  // namespace mev::svc::upload_pl
