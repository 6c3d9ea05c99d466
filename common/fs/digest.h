#pragma once
// Message digests through OpenSSL: MD5 in steps (init, update, final) as
// RFC 1321 describes it, and the digest of bytes or of a whole file as
// upper-case hex text for MD5, SHA-1 and SHA-256.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct evp_md_ctx_st;

namespace bo::utils {

enum class Digest_Kind { md5, sha1, sha256 };

// A running digest. A context that failed to set up (or was finished)
// ignores updates and gives an empty result.
class Digest {
 public:
  explicit Digest(Digest_Kind kind);
  ~Digest();
  Digest(const Digest&) = delete;
  Digest& operator=(const Digest&) = delete;

  bool update(const void* data, std::size_t length);
  // The digest's bytes; the context is wiped and must be set up again.
  std::string final_bytes();
  std::string final_hex();

 private:
  struct Ctx_Deleter {
    void operator()(evp_md_ctx_st* ctx) const;
  };
  std::unique_ptr<evp_md_ctx_st, Ctx_Deleter> ctx_;
};

struct Md5_Context {
  std::unique_ptr<Digest> digest;
};

void md5_init(Md5_Context* context);
void md5_update(Md5_Context* context, const void* data, std::size_t length);
// Writes the 16 digest bytes (zeros when the context was not set up) and
// wipes the context.
void md5_final(uint8_t digest[16], Md5_Context* context);

std::string digest_hex(Digest_Kind kind, const void* data, std::size_t length);
// The digest of a whole file; empty when it cannot be read.
std::string file_digest_hex(Digest_Kind kind, const std::string& path);
std::string file_md5_hex(const std::string& path);
std::string file_sha256_hex(const std::string& path);

}  // namespace bo::utils
