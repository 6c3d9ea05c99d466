#pragma once
// Downloaded code is accepted only with a valid detached signature: Ed25519
// over the package's bytes, checked against the deployment's public key
// (setting "upgrade_signing_key": a PEM public key, or its 32 raw bytes as
// 64 hexadecimal digits). The signature file (package address + ".sig")
// holds the 64 signature bytes as they are.

#include <string>

namespace mev::svc::basic {

enum class Signature_Check {
  valid,
  no_key,         // no key is configured: every package is refused
  unusable_key,   // the setting holds no Ed25519 public key
  bad_signature,  // missing, malformed or not made by the key
  unreadable,     // the package cannot be read
};

const char* signature_check_text(Signature_Check check);

// True when the key text holds a usable Ed25519 public key.
bool signing_key_usable(const std::string& key_text);

Signature_Check verify_package_signature(const std::string& package_path,
                                         const std::string& signature, const std::string& key_text);

}  // namespace mev::svc::basic
