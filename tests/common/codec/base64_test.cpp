/*
 * Runs the Base64 encoder, its two decoders and the ELF hash over tables of inputs and expected
 * results. The decoders agree on well-formed text and differ on the rest: base64_decode keeps what
 * it read before the first foreign character, base64_decode_string skips such characters but
 * answers a cut last group with an empty text.
 */
#include "common/codec/base64.h"

#include <string>

#include <gtest/gtest.h>

#include "common/codec/elf_hash.h"

namespace {

using namespace std::string_literals;

TEST(Base64, EncodesTheStandardVectors) {
  // The last case needs its s suffix: a plain literal would end at the zero byte and encode as
  // "//4=".
  const struct {
    std::string data;
    const char* text;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xff\xfe\x00"s, "//4A"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bo::utils::base64_encode(c.data), c.text);
    EXPECT_EQ(bo::utils::base64_decode(c.text), c.data);
    EXPECT_EQ(bo::utils::base64_decode_string(c.text), c.data);
  }
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  EXPECT_EQ(bo::utils::base64_decode(bo::utils::base64_encode(all)), all);
  EXPECT_EQ(bo::utils::base64_encode(nullptr, 3), "");
}

TEST(Base64, StrictDecoderStopsAtTheFirstForeignCharacter) {
  // An unpadded tail still gives its whole bytes: two characters carry 12 bits and give one byte,
  // three give two, one gives none.
  const struct {
    const char* text;
    std::string data;
  } cases[] = {
      {"Zm9v YmFy", "foo"}, {"Zm9v\nYmFy", "foo"}, {"Zm9=vYmFy", "fo"}, {"Zm9vYg", "foob"},
      {"Zm9vYmE", "fooba"}, {"Zm9vY", "foo"},      {"Z", ""},           {"Zm9v\xffYmFy", "foo"},
  };
  for (const auto& c : cases) EXPECT_EQ(bo::utils::base64_decode(c.text), c.data) << c.text;
}

TEST(Base64, LenientDecoderSkipsForeignCharactersButNotCutGroups) {
  const struct {
    const char* text;
    std::string data;
  } cases[] = {
      {"Zm9v YmFy", "foobar"},
      {"Zm9v\r\nYm\tFy", "foobar"},
      {"Zm9\xff\x80v", "foo"},
      {"Zm9vYmFy=", "foobar"},
      {"Zm9vYmE=", "fooba"},
      {"Zm9vYg==garbage", "foob"},
      {"Zm9vY", ""},
      {"Zm9vYg", ""},
      {"Zm9vY=", ""},
      {"", ""},
      {"=", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(bo::utils::base64_decode_string(c.text), c.data) << c.text;
}

TEST(ElfHash, MatchesTheClassicHashWithSignedBytes) {
  // Bytes from 0x80 up are added as negative numbers. For "abc" the steps are 97, 97 * 16 + 98 =
  // 1650 and 1650 * 16 + 99 = 26499.
  const struct {
    const char* text;
    int hash;
  } cases[] = {
      {"", 0},
      {"a", 97},
      {"abc", 26499},
      {"XNDg4NjQ0NDEy", 40862169},
      {"the quick brown fox jumps over the lazy dog", 69733495},
      {"\xe8\xa7\x86\xe9\xa2\x91\xe6\xa0\x87\xe8\xaf\x86", 246999366},
      {"\xff\x80\x7f", 268372111},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bo::utils::elf_hash(c.text), c.hash) << c.text;
    EXPECT_EQ(bo::utils::elf_hash(std::string(c.text)), c.hash);
  }
  EXPECT_EQ(bo::utils::elf_hash(static_cast<const char*>(nullptr)), 0);
  // The string overload also ends at the first zero byte.
  EXPECT_EQ(bo::utils::elf_hash("ab\0cd"s), bo::utils::elf_hash("ab"));
}

}  // namespace
