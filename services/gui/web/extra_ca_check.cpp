/*
 * Verifies a DER chain with OpenSSL against a store filled from the given CA file alone. The
 * store, the leaf and the intermediates are built first, then a context joins them and takes the
 * server purpose and the host name before the single verification. Every refusal passes through
 * fail, which sets why if it is given; on success why stays untouched.
 */
#include "services/gui/web/extra_ca_check.h"

#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>

namespace {

struct StoreFree {
  void operator()(X509_STORE* p) const { X509_STORE_free(p); }
};
struct StoreCtxFree {
  void operator()(X509_STORE_CTX* p) const { X509_STORE_CTX_free(p); }
};
struct CertFree {
  void operator()(X509* p) const { X509_free(p); }
};
// Frees the certificates together with the stack, so one that was pushed must not be freed
// separately.
struct StackFree {
  void operator()(STACK_OF(X509) * p) const { sk_X509_pop_free(p, X509_free); }
};

X509* fromDer(const std::string& der) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
  return d2i_X509(nullptr, &bytes, static_cast<long>(der.size()));
}

bool fail(std::string* why, const std::string& text) {
  if (why) *why = text;
  return false;
}

}  // namespace

bool chainVerifiesAgainstCaFile(const std::vector<std::string>& derChain, const std::string& caFile,
                                const std::string& host, std::string* why) {
  if (caFile.empty()) return fail(why, "no extra CA file is set");
  if (derChain.empty()) return fail(why, "no certificate");
  if (host.empty()) return fail(why, "no host");
  std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
  if (!store || X509_STORE_load_file(store.get(), caFile.c_str()) != 1) {
    ERR_clear_error();
    return fail(why, "the extra CA file cannot be read");
  }
  std::unique_ptr<X509, CertFree> leaf(fromDer(derChain.front()));
  if (!leaf) return fail(why, "the certificate cannot be read");
  std::unique_ptr<STACK_OF(X509), StackFree> intermediates(sk_X509_new_null());
  // What follows the leaf only helps to build the path: a root sent in the chain is not trusted
  // unless the CA file holds it.
  for (std::size_t i = 1; i < derChain.size(); ++i) {
    X509* cert = fromDer(derChain[i]);
    if (!cert || !sk_X509_push(intermediates.get(), cert)) {
      // A failed push leaves the certificate with this function; X509_free accepts null.
      X509_free(cert);
      return fail(why, "a certificate of the chain cannot be read");
    }
  }
  // Declared last and so destroyed first, while the store and certificates it points to still
  // exist.
  std::unique_ptr<X509_STORE_CTX, StoreCtxFree> context(X509_STORE_CTX_new());
  if (!context ||
      X509_STORE_CTX_init(context.get(), store.get(), leaf.get(), intermediates.get()) != 1) {
    ERR_clear_error();
    return fail(why, "no verification context");
  }
  X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_SSL_SERVER);
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context.get());
  // An address is matched against the IP names, anything else as a DNS name.
  const bool named = X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1 ||
                     X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) == 1;
  if (!named) {
    ERR_clear_error();
    return fail(why, "the host name cannot be checked");
  }
  const int verified = X509_verify_cert(context.get());
  const int error = X509_STORE_CTX_get_error(context.get());
  // Empties the thread's OpenSSL error queue, so that later calls do not take these errors for
  // their own.
  ERR_clear_error();
  if (verified != 1) return fail(why, X509_verify_cert_error_string(error));
  return true;
}
