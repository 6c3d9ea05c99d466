/*
 * Runs tables of inputs and expected results through the helpers that join, split and combine
 * paths and turn Windows spellings into native ones, then makes real folders below temporary
 * directories. The path tests work on text alone and need nothing on the disk. The directory tests
 * check both the returned code, 0 or -1, and what then exists.
 */
#include "common/fs/path_utils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "common/fs/directories.h"
#include "common/text/text_convert.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using bo::utils::path_join_utf8;

TEST(PathUtils, JoinNeverDoublesOrInventsASeparator) {
  const struct {
    const char* folder;
    const char* name;
    const char* expected;
  } cases[] = {
      {"/a", "b", "/a/b"}, {"/a/", "b", "/a/b"}, {"", "b", "b"},  // never "/b" at the root
      {"/", "b", "/b"},    {"a", "", "a/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(path_join_utf8(c.folder, c.name), c.expected) << c.folder << " + " << c.name;
    EXPECT_EQ(bo::utils::path_join_w(c.folder, c.name), c.expected);
    EXPECT_EQ(bo::utils::path_join(bo::common::to_wide(c.folder), bo::common::to_wide(c.name)),
              bo::common::to_wide(c.expected));
  }
  // A null folder counts as an empty one, so no separator is put before the name.
  EXPECT_EQ(bo::utils::path_join_w(nullptr, "b"), "b");
}

TEST(PathUtils, SplitAtTheLastSeparator) {
  std::string folder = "untouched";
  std::string name = "untouched";
  EXPECT_TRUE(bo::utils::path_split("/a/b.txt", folder, name));
  EXPECT_EQ(folder, "/a/");
  EXPECT_EQ(name, "b.txt");
  // Both outputs are set again, so a failed split that wrote to either of them would show.
  folder = name = "untouched";
  EXPECT_FALSE(bo::utils::path_split("b.txt", folder, name));
  EXPECT_EQ(folder, "untouched");
  EXPECT_EQ(name, "untouched");
  // The separator stays with the folder, so a path that ends in one is its own folder.
  EXPECT_EQ(bo::utils::path_folder("/a/b/"), "/a/b/");
  EXPECT_EQ(bo::utils::path_folder("b.txt"), "");
}

TEST(PathUtils, CombineResolvesDotParts) {
  // An absolute name replaces the folder, and ".." stops at the root. A relative path keeps what
  // it cannot resolve: for "a" with "../../b" the first ".." uses up "a" and the second stays,
  // giving "../b".
  const struct {
    const wchar_t* folder;
    const wchar_t* name;
    const wchar_t* expected;
  } cases[] = {
      {L"/a/b", L"../c", L"/a/c"},
      {L"/a", L"./b/./c", L"/a/b/c"},
      {L"/a", L"/x//y", L"/x/y"},
      {L"/", L"../..", L"/"},
      {L"a", L"../../b", L"../b"},
      {L"/a/", L"b/", L"/a/b/"},
      {L"", L"", L""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(bo::utils::path_combine_w(c.folder, c.name), c.expected) << c.name;
  // An overlong name gives an empty result, not a shortened path that would point elsewhere.
  EXPECT_EQ(bo::utils::path_combine_w(L"/a", std::wstring(5000, L'x')), L"");
}

TEST(PathUtils, WindowsFormsBecomeNative) {
  // The drive prefix is dropped and the rest hangs from the root, so even "x:y", without a
  // separator, becomes "/y". Without a drive, a relative path stays relative.
  const struct {
    const char* windows;
    const char* native;
  } cases[] = {
      {"C:\\a\\b.txt", "/a/b.txt"},
      {"\\\\?\\C:\\a", "/a"},
      {"d:", "/"},
      {"sub\\file", "sub/file"},
      {"/already/native", "/already/native"},
      {"", ""},
      {"x:y", "/y"},
  };
  for (const auto& c : cases) EXPECT_EQ(bo::utils::native_path(c.windows), c.native) << c.windows;
}

TEST(Directories, CreateWithParents) {
  const fs::path base = aro::test::make_temp_subdir("dirs");
  EXPECT_EQ(bo::utils::create_directories(""), -1);
  EXPECT_EQ(bo::utils::create_directories_w(L""), -1);
  EXPECT_EQ(bo::utils::create_directories((base / "x/y/z").string()), 0);
  EXPECT_TRUE(fs::is_directory(base / "x/y/z"));
  // A folder that already exists counts as success.
  EXPECT_EQ(bo::utils::create_directories((base / "x/y").string()), 0);
  EXPECT_EQ(bo::utils::create_directories((base / "t/").string()), 0);
  EXPECT_TRUE(fs::is_directory(base / "t"));
  // The wide text must reach the disk as UTF-8; the next check spells out those bytes.
  EXPECT_EQ(
      bo::utils::create_directories_w(bo::common::to_wide(base.string()) + L"/w\u00e9/\u4e2d"), 0);
  EXPECT_TRUE(fs::is_directory(base / "w\xc3\xa9/\xe4\xb8\xad"));
  // A file in the way is not a folder.
  aro::test::write_file(base / "file", "x");
  EXPECT_EQ(bo::utils::create_directories((base / "file").string()), -1);
  EXPECT_EQ(bo::utils::create_directories((base / "file/sub").string()), -1);
}

TEST(Directories, ChangeDirectory) {
  const fs::path before = fs::current_path();
  const fs::path target = aro::test::make_temp_subdir("cd") / "new/folder";
  EXPECT_EQ(bo::utils::change_directory("", true), -1);
  // Without the flag a missing folder is an error; with it, the same target is created and
  // entered.
  EXPECT_EQ(bo::utils::change_directory(target.string(), false), -1);
  EXPECT_EQ(bo::utils::change_directory(target.string(), true), 0);
  EXPECT_EQ(fs::current_path(), target);
  // The working directory belongs to the whole process, so later tests would otherwise run inside
  // this temporary folder.
  fs::current_path(before);
}

}  // namespace
