#pragma once
// The traditional zip encryption (the "ZipCrypto" stream cipher of the zip
// format). The system's minizip is built without decryption, and its
// encryption uses a CRC table of the wrong width on 64-bit systems (other
// tools cannot read what it writes), so entries that a password protects are
// written and read raw and enciphered here. The cipher is weak; it is kept
// because peers expect archives in this form.

#include <cstddef>
#include <cstdint>
#include <string>

namespace bo::utils {

class Zip_Cipher {
 public:
  explicit Zip_Cipher(const std::string& password);
  // Both work in place on n bytes.
  void encrypt(char* data, std::size_t n);
  void decrypt(char* data, std::size_t n);

 private:
  void update_keys(uint8_t c);
  uint8_t stream_byte() const;

  uint32_t keys_[3];
};

// The 12-byte header that starts an encrypted entry, before encryption:
// random bytes, then the two high bytes of the entry's CRC (the last one is
// what a reader checks the password against).
std::string zip_crypt_header(uint32_t crc);

}  // namespace bo::utils
