/*
 * Checks a package file against a detached Ed25519 signature with OpenSSL. The key text is parsed
 * anew on each check, the package is mapped into memory, and both go to a single verification
 * call. The checks run from the cheapest to the dearest, so the file is opened only once the key
 * and the signature's length are in order. OpenSSL objects and the mapping are released by their
 * owners on every return path.
 */
#include "host/basic/package_signature.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <vector>

namespace mev::svc::basic {
namespace {

constexpr std::size_t k_signature_bytes = 64;
constexpr std::size_t k_raw_key_bytes = 32;

struct Key_Deleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct Ctx_Deleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct Bio_Deleter {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using Key_Ptr = std::unique_ptr<EVP_PKEY, Key_Deleter>;

// Returns 0 to 15, or -1 for any other character, which load_key takes as a malformed key.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string trimmed(const std::string& text) {
  const std::size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return std::string();
  return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

Key_Ptr load_key(const std::string& key_text) {
  const std::string text = trimmed(key_text);
  // Length alone picks the format: 64 characters after trimming are read as hexadecimal and never
  // tried as PEM.
  if (text.size() == k_raw_key_bytes * 2) {
    unsigned char raw[k_raw_key_bytes];
    for (std::size_t i = 0; i < k_raw_key_bytes; ++i) {
      const int high = hex_digit(text[2 * i]);
      const int low = hex_digit(text[2 * i + 1]);
      if (high < 0 || low < 0) return nullptr;
      // Two digits make one byte, the high half first: "a7" gives 10 << 4 | 7 = 167.
      raw[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return Key_Ptr(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw, sizeof(raw)));
  }
  // The memory BIO reads text in place without copying it, so text must outlive it; being declared
  // earlier, it is destroyed later.
  std::unique_ptr<BIO, Bio_Deleter> bio(
      BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  if (!bio) return nullptr;
  Key_Ptr key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  // A PEM block can hold another kind of public key, such as RSA, so the type is checked after
  // parsing.
  if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) return nullptr;
  return key;
}

// The file's bytes, mapped for the one-shot verification Ed25519 needs.
class Mapped_File {
 public:
  explicit Mapped_File(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      size_ = static_cast<std::size_t>(st.st_size);
      // mmap refuses a length of zero, so an empty file counts as readable without a mapping and
      // data_ stays null.
      if (size_ == 0) {
        ok_ = true;
      } else {
        void* data = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
        if (data != MAP_FAILED) {
          data_ = static_cast<const unsigned char*>(data);
          ok_ = true;
        }
      }
    }
    ::close(fd);
  }
  ~Mapped_File() {
    if (data_) ::munmap(const_cast<unsigned char*>(data_), size_);
  }
  // A copy would unmap the same pages a second time.
  Mapped_File(const Mapped_File&) = delete;
  Mapped_File& operator=(const Mapped_File&) = delete;

  bool ok() const { return ok_; }
  // Never null: an empty file yields the address of a static byte, to be used with a size of 0.
  const unsigned char* data() const {
    static const unsigned char empty = 0;
    return data_ ? data_ : &empty;
  }
  std::size_t size() const { return size_; }

 private:
  const unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
  bool ok_ = false;
};

}  // namespace

const char* signature_check_text(Signature_Check check) {
  switch (check) {
    case Signature_Check::valid: return "valid";
    case Signature_Check::no_key: return "no signing key is configured";
    case Signature_Check::unusable_key: return "the signing key is not an Ed25519 public key";
    case Signature_Check::bad_signature: return "the signature is missing or wrong";
    case Signature_Check::unreadable: return "the package cannot be read";
  }
  // Reached only by a value outside the enumerators.
  return "?";
}

bool signing_key_usable(const std::string& key_text) { return load_key(key_text) != nullptr; }

Signature_Check verify_package_signature(const std::string& package_path,
                                         const std::string& signature,
                                         const std::string& key_text) {
  if (trimmed(key_text).empty()) return Signature_Check::no_key;
  const Key_Ptr key = load_key(key_text);
  if (!key) return Signature_Check::unusable_key;
  if (signature.size() != k_signature_bytes) return Signature_Check::bad_signature;
  const Mapped_File package(package_path);
  if (!package.ok()) return Signature_Check::unreadable;
  std::unique_ptr<EVP_MD_CTX, Ctx_Deleter> ctx(EVP_MD_CTX_new());
  // The digest argument is null because Ed25519 does its own hashing and takes the whole message
  // at once.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
    return Signature_Check::bad_signature;
  const int verified =
      EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                       signature.size(), package.data(), package.size());
  // EVP_DigestVerify returns 1 for a match, 0 for a mismatch and possibly a negative value on
  // error, so only an exact 1 counts as valid.
  return verified == 1 ? Signature_Check::valid : Signature_Check::bad_signature;
}

}  // namespace mev::svc::basic
