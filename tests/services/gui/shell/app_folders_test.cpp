// The window plug-in's folders and file utilities: where the folders lie,
// path pieces, digests of texts and files, the uniform random value and the
// accelerator's peer id.

#include "services/gui/core/app_folders.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>

#include "common/fs/data_folders.h"
#include "common/fs/digest.h"
#include "common/peer/peer_share_block.h"
#include "common/platform/shared_memory.h"
#include "common/text/text_convert.h"
#include "common/text/text_helpers.h"
#include "tests/support/scoped_settings.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;

// Goes through UTF-8 because the folders come as wide strings while paths on Linux are bytes; the
// Chinese folder names must survive the comparison.
fs::path utf8_path(const std::wstring& path) { return fs::path(bo::common::to_utf8_string(path)); }

// An empty piece of a sub-folder is left out instead of leaving a doubled or trailing slash. The
// table calls every function before the loop looks at the disk, and the test itself creates none
// of the folders.
TEST(AppFolders, EveryFolderLiesUnderTheDataFolderAndExists) {
  const fs::path root = utf8_path(bo::utils::app_data_folder());
  const struct {
    const char* label;
    std::wstring folder;
    fs::path expected;
  } cases[] = {
      {"root", AppFolders::root_dir(), root},
      {"saved", AppFolders::saved_dir(), root / "saved"},
      {"effects", AppFolders::effects_dir(), root / "effects"},
      {"effect sub, both", AppFolders::effect_sub_dir(L"filter", L"色彩"),
       root / "effects" / "filter" / "色彩"},
      {"effect sub, first empty", AppFolders::effect_sub_dir(L"", L"b"), root / "effects" / "b"},
      {"thumbs, both empty", AppFolders::effect_thumb_dir(L"", L""), root / "effects" / "thumb"},
      {"thumbs, second empty", AppFolders::effect_thumb_dir(L"a", L""),
       root / "effects" / "thumb" / "a"},
      {"temp", AppFolders::temp_dir(), root / "temp"},
      {"upgrade", AppFolders::upgrade_dir(), root / "upgrade"},
      {"config", AppFolders::config_dir(), root / "config"},
      {"feedback", AppFolders::feedback_dir(), root / "feedback"},
      {"upload", AppFolders::upload_dir(), root / "upload"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_path(c.folder), c.expected) << c.label;
    EXPECT_TRUE(AppFolders::exists(c.folder)) << c.label;
    EXPECT_NE(c.folder.back(), L'/') << c.label;
  }
}

// The last part of the path is not made here, so finding it as a directory afterwards shows that
// asking for the folder creates it. The blank in the parent's name checks that the setting is
// taken whole.
TEST(AppFolders, LargeFilesGoToTheConfiguredWorkRoot) {
  const fs::path work = aro::test::make_temp_subdir("work root") / "videos";
  aro::test::Scoped_Settings settings({{"work_root", work.string()}});
  EXPECT_EQ(utf8_path(AppFolders::largest_drive_dir(true)), work);
  EXPECT_TRUE(fs::is_directory(work));
}

// Joining also tidies the path: ".." removes the piece before it, an absolute second part replaces
// the first, and a null first part counts as empty.
TEST(AppFolders, PathPieces) {
  EXPECT_EQ(AppFolders::path_combine(L"/a/b/", L"c.mp4"), L"/a/b/c.mp4");
  EXPECT_EQ(AppFolders::path_combine(L"/a/b", L"../c"), L"/a/c");
  EXPECT_EQ(AppFolders::path_combine(L"/a", L"/abs/x"), L"/abs/x");
  EXPECT_EQ(AppFolders::path_combine(nullptr, L"x"), L"x");
  // No 260-character limit.
  const std::wstring long_name(300, L'n');
  EXPECT_EQ(AppFolders::path_combine(L"/a", long_name.c_str()), L"/a/" + long_name);

  const struct {
    const wchar_t* path;
    const wchar_t* name;
    const wchar_t* extension;
  } cases[] = {
      {L"/home/u/clip.final.MP4", L"clip.final.MP4", L"MP4"},
      {L"/home/u/noext", L"noext", L""},
      {L"/home/u.d/noext", L"noext", L""},
      {L"plain.png", L"plain.png", L"png"},
      {L"/home/u/folder/", L"", L""},
  };
  // The extension is what follows the last dot of the last piece only, so the dot in "u.d" does
  // not count, and its case is kept. The wide and the narrow overload must agree, which is why
  // each path goes through both.
  for (const auto& c : cases) {
    EXPECT_EQ(AppFolders::file_name_of(c.path), c.name) << bo::common::to_utf8_string(c.path);
    EXPECT_EQ(AppFolders::extension_of(std::wstring(c.path)), c.extension);
    EXPECT_EQ(AppFolders::extension_of(bo::common::to_utf8_string(c.path)),
              bo::common::to_utf8_string(c.extension));
  }
}

TEST(AppFolders, StringDigestHasNoSizeLimit) {
  // An empty text has an empty digest here, not the MD5 of zero bytes; an empty file, by contrast,
  // does get that MD5 in the next test.
  EXPECT_EQ(string_md5_hex(""), "");
  EXPECT_EQ(string_md5_hex("abc"), "900150983CD24FB0D6963F7D28E17F72");
  // Longer than any fixed buffer a copy might use.
  const std::string big(100000, 'x');
  EXPECT_EQ(string_md5_hex(big),
            bo::utils::digest_hex(bo::utils::Digest_Kind::md5, big.data(), big.size()));
}

// The digest reads a file piece by piece, so the sizes are chosen around the 2097152-byte chunk:
// nothing, two chunks and 12345 bytes more, and exactly one chunk.
TEST(AppFolders, FileDigestInChunks) {
  const fs::path dir = aro::test::make_temp_subdir("md5");
  aro::test::write_file(dir / "empty", "");
  // Two whole chunks and a piece of a third.
  std::string bytes(2 * 2097152 + 12345, '\0');
  // The bytes change with their position, so a chunk that is skipped, repeated or read out of
  // order gives another digest.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 + i / 7);
  aro::test::write_file(dir / "large", bytes);
  // Ends right on a chunk boundary: the read after the full chunk finds nothing, and that must not
  // change the digest.
  aro::test::write_file(dir / "exact", std::string(2097152, 'e'));

  EXPECT_EQ(file_md5_hex((dir / "empty").string()), "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_EQ(file_md5_hex((dir / "large").string()),
            bo::utils::digest_hex(bo::utils::Digest_Kind::md5, bytes.data(), bytes.size()));
  EXPECT_EQ(file_md5_hex((dir / "exact").string()),
            bo::utils::file_md5_hex((dir / "exact").string()));
  // An empty string means that no digest could be made. It can't be mistaken for the digest of an
  // empty file, which is a full 32 digits.
  EXPECT_EQ(file_md5_hex((dir / "missing").string()), "");
  EXPECT_EQ(file_md5_hex(dir.string()), "") << "a folder is not a file";
  // Already set before the call, so the digest gives up with an empty string instead of a digest
  // of part of the file.
  std::atomic<bool> cancel{true};
  EXPECT_EQ(file_md5_hex((dir / "large").string(), &cancel), "");
}

TEST(AppFolders, RandomValuesSpreadOverTheHalfOpenRange) {
  const struct { double a, b; } ranges[] = {{0, 1}, {10, 20}, {-5, 5}, {100, 100.5}};
  for (const auto& r : ranges) {
    // Each starts at the opposite end of the range, so the first draw replaces both.
    double low = r.b, high = r.a, sum = 0;
    constexpr int n = 20000;
    for (int i = 0; i < n; ++i) {
      const double v = random_between(r.a, r.b);
      ASSERT_GE(v, r.a);
      ASSERT_LT(v, r.b);
      low = std::min(low, v);
      high = std::max(high, v);
      sum += v;
    }
    const double width = r.b - r.a;
    // With 20000 draws, missing the lowest or highest hundredth of the range is practically
    // impossible. The mean may be off by 2% of the width, about ten times its standard error: for
    // 10 to 20 it must lie within 0.2 of 15.
    EXPECT_LT(low, r.a + width * 0.01);
    EXPECT_GT(high, r.b - width * 0.01);
    EXPECT_NEAR(sum / n, (r.a + r.b) / 2, width * 0.02);
  }
  // An empty range has no value below its upper end, so the bound itself comes back.
  EXPECT_EQ(random_between(3, 3), 3);
}

TEST(AppFolders, PeerIdIsTheAcceleratorsOrADash) {
  // The process id keeps test programs running side by side from sharing one block.
  const std::string name = "/aroShellPeer" + std::to_string(::getpid());
  {
    // Lives in its own scope so that the block is let go before its name and its lock file are
    // removed below.
    bo::common::PeerShareBlock block(name);
    // A block nobody filled with an id.
    EXPECT_EQ(peer_id_text(block), "-");
    uint8_t id[20];
    for (int i = 0; i < 20; ++i) id[i] = static_cast<uint8_t>(0xA0 + i);
    ASSERT_EQ(block.set_peer_id(id, ::getpid()), 0);
    EXPECT_EQ(peer_id_text(block), bo::utils::hex_encode(id, 20));
    // Two hex digits for each of the 20 bytes.
    EXPECT_EQ(peer_id_text(block).size(), 40u);
  }
  ::shm_unlink(name.c_str());
  ::unlink(bo::platform::Shared_Memory::default_lock_path(name).c_str());
}

}  // namespace
