/*
 * Checks MD5, SHA-1 and SHA-256 against known digests, both for data in memory and for the same
 * bytes read from a file. A second test feeds MD5 in small steps and expects the same result as in
 * one call.
 */
#include "common/fs/digest.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "common/text/text_helpers.h"
#include "tests/support/test_env.h"

namespace {

using bo::utils::Digest_Kind;

TEST(Digest, KnownVectors) {
  const struct {
    Digest_Kind kind;
    std::string data;
    const char* hex;
  } cases[] = {
      {Digest_Kind::md5, "", "D41D8CD98F00B204E9800998ECF8427E"},
      {Digest_Kind::md5, "abc", "900150983CD24FB0D6963F7D28E17F72"},
      {Digest_Kind::md5, "message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {Digest_Kind::md5,
       "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
      {Digest_Kind::sha1, "abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
      {Digest_Kind::sha256, "abc",
       "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
      {Digest_Kind::sha256, "", "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"},
  };
  const std::filesystem::path dir = aro::test::make_temp_subdir("digest");
  // Numbers the files by case, so "0" holds the empty input of the first case and is used again
  // below.
  int i = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(bo::utils::digest_hex(c.kind, c.data.data(), c.data.size()), c.hex) << c.data;
    const std::filesystem::path file = dir / std::to_string(i++);
    aro::test::write_file(file, c.data);
    EXPECT_EQ(bo::utils::file_digest_hex(c.kind, file.string()), c.hex) << c.data;
  }
  EXPECT_EQ(bo::utils::file_md5_hex((dir / "0").string()), "D41D8CD98F00B204E9800998ECF8427E");
  // A missing file or a folder gives an empty string, which cannot be mistaken for the digest of
  // an empty file.
  EXPECT_EQ(bo::utils::file_sha256_hex((dir / "missing").string()), "");
  EXPECT_EQ(bo::utils::file_md5_hex(dir.string()), "");
}

TEST(Digest, Md5InStepsAcrossTheFileBlockSize) {
  std::string data;
  // The cast keeps the low eight bits, so the data runs through all 256 byte values, zero
  // included, and then repeats.
  for (int i = 0; i < 20000; ++i) data += static_cast<char>(i * 7);
  bo::utils::Md5_Context context;
  bo::utils::md5_init(&context);
  // 333 is no multiple of MD5's 64-byte block, so steps end inside blocks. Sixty full steps cover
  // 19980 bytes and the last one takes the remaining 20.
  for (std::size_t pos = 0; pos < data.size(); pos += 333) {
    bo::utils::md5_update(&context, data.data() + pos,
                          std::min<std::size_t>(333, data.size() - pos));
  }
  uint8_t digest[16];
  bo::utils::md5_final(digest, &context);
  EXPECT_EQ(bo::utils::hex_encode(digest, 16),
            bo::utils::digest_hex(Digest_Kind::md5, data.data(), data.size()));
  const std::filesystem::path file = aro::test::make_temp_subdir("md5") / "big";
  aro::test::write_file(file, data);
  EXPECT_EQ(bo::utils::file_md5_hex(file.string()), bo::utils::hex_encode(digest, 16));
  // A finished context gives zeros rather than reading freed state.
  bo::utils::md5_final(digest, &context);
  EXPECT_EQ(bo::utils::hex_encode(digest, 16), std::string(32, '0'));
}

}  // namespace
