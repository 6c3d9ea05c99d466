/*
 * Computes MD5, SHA-1 and SHA-256 through OpenSSL's EVP interface. A Digest is set up by its
 * constructor, fed by update and closed by one final call. A null ctx_ marks both a failed set-up
 * and a finished digest, so later calls give false or empty text without reaching OpenSSL. The md5
 * functions and the helpers for bytes and files all run on this class.
 */
#include "common/fs/digest.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <openssl/evp.h>

#include "common/text/text_helpers.h"

namespace bo::utils {
namespace {

const EVP_MD* algorithm(Digest_Kind kind) {
  switch (kind) {
    case Digest_Kind::md5: return EVP_md5();
    case Digest_Kind::sha1: return EVP_sha1();
    case Digest_Kind::sha256: return EVP_sha256();
  }
  return nullptr;
}

std::string hex(const std::string& bytes) {
  return hex_encode(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
}

}  // namespace

void Digest::Ctx_Deleter::operator()(evp_md_ctx_st* ctx) const { EVP_MD_CTX_free(ctx); }

Digest::Digest(Digest_Kind kind) : ctx_(EVP_MD_CTX_new()) {
  const EVP_MD* md = algorithm(kind);
  // OpenSSL can refuse an algorithm, for example MD5 under a FIPS policy; dropping the context
  // turns that into the one null state the other methods test.
  if (ctx_ && (!md || EVP_DigestInit_ex(ctx_.get(), md, nullptr) != 1)) ctx_.reset();
}

Digest::~Digest() = default;

bool Digest::update(const void* data, std::size_t length) {
  if (!ctx_) return false;
  // Returns before data is looked at, so null with length 0 is accepted and the digest of empty
  // input still comes out.
  if (length == 0) return true;
  return EVP_DigestUpdate(ctx_.get(), data, length) == 1;
}

std::string Digest::final_bytes() {
  if (!ctx_) return std::string();
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  const bool ok = EVP_DigestFinal_ex(ctx_.get(), out, &length) == 1;
  ctx_.reset();
  return ok ? std::string(reinterpret_cast<const char*>(out), length) : std::string();
}

std::string Digest::final_hex() { return hex(final_bytes()); }

void md5_init(Md5_Context* context) {
  if (context) context->digest = std::make_unique<Digest>(Digest_Kind::md5);
}

void md5_update(Md5_Context* context, const void* data, std::size_t length) {
  if (context && context->digest) context->digest->update(data, length);
}

void md5_final(uint8_t digest[16], Md5_Context* context) {
  // Zeroed before any check, so each early return leaves defined bytes in the caller's array.
  std::memset(digest, 0, 16);
  if (!context || !context->digest) return;
  const std::string bytes = context->digest->final_bytes();
  if (bytes.size() == 16) std::memcpy(digest, bytes.data(), 16);
  context->digest.reset();
}

std::string digest_hex(Digest_Kind kind, const void* data, std::size_t length) {
  Digest digest(kind);
  if (!digest.update(data, length)) return std::string();
  return digest.final_hex();
}

std::string file_digest_hex(Digest_Kind kind, const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string();
  Digest digest(kind);
  char block[8192];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof(block));
    if (n < 0 && errno == EINTR) continue;
    // A read error must clear ok, or the digest of only the first part would pass for the file's.
    if (n < 0) ok = false;
    if (n <= 0) break;
    // Reads may be short, so only n bytes count: 20000 bytes typically arrive as 8192, 8192 and
    // 3616, and the next read gives 0.
    ok = digest.update(block, static_cast<std::size_t>(n)) && ok;
  }
  ::close(fd);
  return ok ? digest.final_hex() : std::string();
}

std::string file_md5_hex(const std::string& path) {
  return file_digest_hex(Digest_Kind::md5, path);
}

std::string file_sha256_hex(const std::string& path) {
  return file_digest_hex(Digest_Kind::sha256, path);
}

}  // namespace bo::utils
