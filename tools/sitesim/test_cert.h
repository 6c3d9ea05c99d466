#pragma once
// A throw-away certificate authority and a server certificate for
// 127.0.0.1 / localhost, made at start with OpenSSL.

#include <string>

namespace sitesim {

struct Test_Certificates {
  std::string ca_file;    // CA certificate (PEM), what clients trust
  std::string cert_file;  // server certificate (PEM)
  std::string key_file;   // server key (PEM, mode 0600)
};

// Writes the three files into dir; false with error set when it cannot.
bool make_test_certificates(const std::string& dir, Test_Certificates& out, std::string& error);

}  // namespace sitesim
