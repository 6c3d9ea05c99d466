#pragma once
// A plain client of the first site's upload, for the benchmark's baseline:
// the plug-in's calls in the plug-in's order, made with libcurl. The create
// request of the open API, the gateway's create_file, then on each of
// three kept-alive connections new_slice and upload_slice (each slice with
// its CRC-32, read from the file as it goes) until the gateway says the
// upload is finished, then the check and the commit. A connection that
// finds no slice free waits, as the plug-in's workers do, until another
// one sees the upload finished or a second passed.

#include <cstdint>
#include <string>

namespace upload_bench {

struct Site1_Client_Setup {
  std::string api_base;  // the open API ("site1_api_base")
  std::string ca_file;   // for an https API base
  std::string client_id;
  std::string access_token;
  uint16_t gateway_port = 0;
  unsigned connections = 3;
};

// Uploads file (whose upper-case MD5 is md5) as the plug-in does; true
// when the site took the commit.
bool site1_client_upload(const Site1_Client_Setup& setup, const std::string& file,
                         const std::string& md5);

}  // namespace upload_bench
