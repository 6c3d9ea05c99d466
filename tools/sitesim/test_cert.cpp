/*
 * Makes two P-256 keys, a CA certificate signed with its own key and a server certificate signed
 * with the CA's key, then writes both certificates and the server key as PEM. The CA comes first
 * because the server certificate takes its issuer name and authority key identifier from it. The
 * CA's key is not written out and is freed on return, so nothing more can be signed with it later.
 * A failing step ends the work, and files written before it stay behind.
 */
#include "tools/sitesim/test_cert.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>

namespace sitesim {
namespace {

struct Pkey_Free {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct X509_Free {
  void operator()(X509* p) const { X509_free(p); }
};
struct File_Close {
  void operator()(FILE* f) const { std::fclose(f); }
};
using Pkey_Ptr = std::unique_ptr<EVP_PKEY, Pkey_Free>;
using X509_Ptr = std::unique_ptr<X509, X509_Free>;

bool add_ext(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The context gives "hash" the certificate's own public key and "keyid" the issuer's key
  // identifier.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return false;
  // X509_add_ext stores a copy, so ext is freed here whether or not it succeeds.
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// A null issuer and issuer_key make the certificate self-signed. The subject and public key have
// to be set before the extensions, which read them.
X509_Ptr make_cert(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key,
                   bool ca) {
  X509_Ptr cert(X509_new());
  if (!cert) return nullptr;
  // Versions count from zero, so 2 means X.509 v3, the first version with extensions.
  X509_set_version(cert.get(), 2);
  unsigned char serial[8];
  RAND_bytes(serial, sizeof(serial));
  // With the top bit clear the serial fits eight DER bytes; otherwise a leading zero byte would be
  // needed to keep it positive.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof(serial), nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  // Starting a day back lets a client whose clock runs somewhat slow accept it.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24L * 3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Aro site simulator"), -1, -1,
                             0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  X509* signer = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  bool ok = true;
  if (ca) {
    ok = add_ext(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE") &&
         add_ext(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign") &&
         add_ext(cert.get(), signer, NID_subject_key_identifier, "hash");
  } else {
    // Clients that connect by address look for an IP entry among the alternative names, so the
    // common name alone would not do.
    ok = add_ext(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
         add_ext(cert.get(), signer, NID_key_usage, "critical,digitalSignature") &&
         add_ext(cert.get(), signer, NID_ext_key_usage, "serverAuth") &&
         add_ext(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost") &&
         add_ext(cert.get(), signer, NID_subject_key_identifier, "hash") &&
         add_ext(cert.get(), signer, NID_authority_key_identifier, "keyid");
  }
  if (!ok) return nullptr;
  // Signing comes last because the signature covers every field set above.
  if (X509_sign(cert.get(), issuer_key ? issuer_key : key, EVP_sha256()) <= 0) return nullptr;
  return cert;
}

bool write_cert(const std::string& path, X509* cert) {
  std::unique_ptr<FILE, File_Close> f(std::fopen(path.c_str(), "wb"));
  return f && PEM_write_X509(f.get(), cert) == 1;
}

}  // namespace

bool make_test_certificates(const std::string& dir, Test_Certificates& out, std::string& error) {
  Pkey_Ptr ca_key(EVP_EC_gen("P-256"));
  Pkey_Ptr leaf_key(EVP_EC_gen("P-256"));
  if (!ca_key || !leaf_key) {
    error = "key generation failed";
    return false;
  }
  X509_Ptr ca = make_cert(ca_key.get(), "Aro site simulator CA", nullptr, nullptr, true);
  if (!ca) {
    error = "CA certificate failed";
    return false;
  }
  X509_Ptr leaf = make_cert(leaf_key.get(), "127.0.0.1", ca.get(), ca_key.get(), false);
  if (!leaf) {
    error = "server certificate failed";
    return false;
  }
  // The paths are filled in before anything is written, so they are set even when writing fails.
  out.ca_file = dir + "/sitesim-ca.pem";
  out.cert_file = dir + "/sitesim-cert.pem";
  out.key_file = dir + "/sitesim-key.pem";
  if (!write_cert(out.ca_file, ca.get()) || !write_cert(out.cert_file, leaf.get())) {
    error = "cannot write certificates into " + dir;
    return false;
  }
  {
    std::unique_ptr<FILE, File_Close> f(std::fopen(out.key_file.c_str(), "wb"));
    if (!f) {
      error = "cannot write the key into " + dir;
      return false;
    }
    ::chmod(out.key_file.c_str(), 0600);
    // No cipher and no passphrase: the key is stored unencrypted and loads without a prompt.
    if (PEM_write_PrivateKey(f.get(), leaf_key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
      error = "cannot write the key";
      return false;
    }
  }
  return true;
}

}  // namespace sitesim
