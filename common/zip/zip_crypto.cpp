/*
 * Implements the zip format's password cipher over three 32-bit keys. The constructor mixes the
 * password into the keys; encrypt and decrypt then XOR each byte with stream_byte and feed the
 * plain byte to update_keys. The keys carry on from call to call, so one object serves one entry,
 * starting with its 12-byte header.
 */
#include "common/zip/zip_crypto.h"

#include <openssl/rand.h>
#include <zlib.h>

#include <random>

namespace bo::utils {
namespace {

uint32_t crc32_byte(uint32_t crc, uint8_t c) {
  static const z_crc_t* table = get_crc_table();
  return static_cast<uint32_t>(table[(crc ^ c) & 0xFF]) ^ (crc >> 8);
}

}  // namespace

Zip_Cipher::Zip_Cipher(const std::string& password) : keys_{0x12345678u, 0x23456789u, 0x34567890u} {
  for (const char c : password) update_keys(static_cast<uint8_t>(c));
}

void Zip_Cipher::update_keys(uint8_t c) {
  keys_[0] = crc32_byte(keys_[0], c);
  keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
  keys_[2] = crc32_byte(keys_[2], static_cast<uint8_t>(keys_[1] >> 24));
}

uint8_t Zip_Cipher::stream_byte() const {
  const uint32_t temp = (keys_[2] | 2) & 0xFFFF;
  return static_cast<uint8_t>((temp * (temp ^ 1)) >> 8);
}

void Zip_Cipher::decrypt(char* data, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const uint8_t plain = static_cast<uint8_t>(static_cast<uint8_t>(data[i]) ^ stream_byte());
    // Both directions must advance the keys with the plain byte, or they would drift apart.
    update_keys(plain);
    data[i] = static_cast<char>(plain);
  }
}

void Zip_Cipher::encrypt(char* data, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const uint8_t plain = static_cast<uint8_t>(data[i]);
    data[i] = static_cast<char>(plain ^ stream_byte());
    update_keys(plain);
  }
}

std::string zip_crypt_header(uint32_t crc) {
  std::string header(12, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(header.data()), 10) != 1) {
    std::random_device random;
    for (int i = 0; i < 10; ++i) header[static_cast<size_t>(i)] = static_cast<char>(random());
  }
  // For a CRC of 0x12345678 the last two bytes are 0x34 and 0x12.
  header[10] = static_cast<char>(crc >> 16);
  header[11] = static_cast<char>(crc >> 24);
  return header;
}

}  // namespace bo::utils
