/*
 * Puts questions about real files to the query functions: size, kind, permission to write,
 * identity, free space and creation date. Each test builds its own temporary folder with the odd
 * entries that matter to it, such as links, pipes, sparse files and locked folders. Failures show
 * as a neutral result, 0 or false, and where a function fills an output, the tests check that
 * failure leaves it alone.
 */
#include "common/gui_utils/file_query.h"

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/text/text_convert.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using aro::test::write_file;
using bo::common::to_wide;
using namespace bo::utils;

// 5368709120 bytes, more than 32 bits can hold; cut to 32 bits it would read as 1073741824, which
// the comparisons would catch.
constexpr uint64_t k_five_gib = 5ULL << 30;

TEST(FileQuery, SizeAndFolderTestOnEveryKindOfPath) {
  const fs::path dir = aro::test::make_temp_subdir("query");
  write_file(dir / "file.bin", std::string(1234, 'x'));
  write_file(dir / "empty", "");
  write_file(dir / "Grüße 日本 😀.txt", "seven b");
  fs::create_directories(dir / "folder");
  fs::create_directories(dir / "Ordner ü");
  fs::create_symlink(dir / "file.bin", dir / "link");
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  fs::create_directory_symlink(dir / "folder", dir / "folder-link");
  ::mkfifo((dir / "fifo").c_str(), 0600);

  // Size 0 has several meanings here: an empty file, a folder, a pipe, a dangling link or nothing
  // at all. Links are followed, so "link" gives its target's 1234 bytes and "folder-link" counts
  // as a folder.
  const struct {
    std::string path;
    uint64_t size;
    bool is_dir;
  } cases[] = {
      {"file.bin", 1234, false}, {"empty", 0, false},    {"Grüße 日本 😀.txt", 7, false},
      {"link", 1234, false},     {"dangling", 0, false}, {"missing", 0, false},
      {"folder", 0, true},       {"folder/", 0, true},   {"Ordner ü", 0, true},
      {"folder-link", 0, true},  {"fifo", 0, false},     {"file.bin/below", 0, false},
  };
  for (const auto& c : cases) {
    // Appending to the path as text keeps the trailing separator of "folder/", which must not
    // change the answer.
    const std::string path = (dir / c.path).string();
    SCOPED_TRACE(c.path);
    EXPECT_EQ(path_file_size(path), c.size);
    EXPECT_EQ(path_file_size_w(to_wide(path)), c.size);
    EXPECT_EQ(path_is_dir(path), c.is_dir);
  }
  EXPECT_EQ(path_file_size(""), 0u);
  EXPECT_EQ(path_file_size_w(L""), 0u);
  EXPECT_FALSE(path_is_dir(""));
}

TEST(FileQuery, SizesBeyondThirtyTwoBits) {
  const fs::path file = aro::test::make_temp_subdir("big") / "sparse";
  write_file(file, "x");
  // A sparse file: no disk space is used.
  ASSERT_TRUE(path_resize(file.string(), k_five_gib));
  EXPECT_EQ(path_file_size(file.string()), k_five_gib);
  EXPECT_EQ(path_file_size_w(to_wide(file.string())), k_five_gib);
  // Shrinking keeps the first byte, and the two after it come from the hole, which reads as zeros.
  ASSERT_TRUE(path_resize(file.string(), 3));
  // The explicit length is needed because a plain literal would end at the first zero byte.
  EXPECT_EQ(aro::test::read_file(file), std::string("x\0\0", 3));
  EXPECT_FALSE(path_resize((file.parent_path() / "missing").string(), 1));
  EXPECT_FALSE(path_resize(file.parent_path().string(), 1));
}

// Runs what on a thread that has dropped every capability (access() of
// root takes its permitted ones), so that permission checks apply to it
// even when the tests run as root: the credentials of a Linux thread are
// its own, and the thread ends with what.
void without_capabilities(const std::function<void()>& what) {
  std::thread thread([&] {
    // A process id of 0 means the calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 of the interface splits the 64 capability bits over two structures, so both have
    // to be cleared.
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    // A failed ASSERT returns from the lambda, so what never runs with its capabilities still in
    // place.
    ASSERT_EQ(::syscall(SYS_capget, &header, data), 0) << std::strerror(errno);
    for (auto& d : data) d.effective = d.permitted = d.inheritable = 0;
    ASSERT_EQ(::syscall(SYS_capset, &header, data), 0) << std::strerror(errno);
    what();
  });
  // what refers to variables of the caller, so the thread has to end before this function returns.
  thread.join();
}

TEST(FileQuery, UnreachablePathsGiveTheFailureValue) {
  const fs::path dir = aro::test::make_temp_subdir("locked");
  // These are created while the folder can still be entered; afterwards it loses all its
  // permission bits.
  write_file(dir / "closed" / "inner.txt", "12345");
  fs::create_directories(dir / "closed" / "sub");
  write_file(dir / "readonly.txt", "abc");
  ::chmod((dir / "readonly.txt").c_str(), 0444);
  ::chmod((dir / "closed").c_str(), 0);

  without_capabilities([&] {
    EXPECT_EQ(path_file_size((dir / "closed" / "inner.txt").string()), 0u);
    EXPECT_EQ(path_file_size_w(to_wide((dir / "closed" / "inner.txt").string())), 0u);
    EXPECT_FALSE(path_is_dir((dir / "closed" / "sub").string()));
    // Looking at the folder itself needs search permission only on its parent, so it is still
    // recognised, while everything below it is out of reach.
    EXPECT_TRUE(path_is_dir((dir / "closed").string()));
    // A folder that cannot be listed gives the same 0 as an empty one.
    EXPECT_EQ(folder_size((dir / "closed").string()), 0u);
    EXPECT_FALSE(is_writable_path((dir / "readonly.txt").string()));
    EXPECT_FALSE(is_writable_path((dir / "closed" / "inner.txt").string()));
  });
  ::chmod((dir / "closed").c_str(), 0700);
}

TEST(FileQuery, WritableEquivalentAndSystemDrive) {
  const fs::path dir = aro::test::make_temp_subdir("same");
  write_file(dir / "a", "a");
  write_file(dir / "b", "b");
  fs::create_hard_link(dir / "a", dir / "hard");
  fs::create_symlink(dir / "a", dir / "soft");

  EXPECT_TRUE(is_writable_path((dir / "a").string()));
  EXPECT_TRUE(is_writable_path(dir.string()));
  EXPECT_FALSE(is_writable_path((dir / "missing").string()));

  // Two paths match when they lead to the same existing file, whatever the spelling. A missing
  // file matches nothing, not even the identical path.
  const struct {
    const char* a;
    const char* b;
    bool same;
  } pairs[] = {{"a", "hard", true}, {"a", "soft", true},     {"a", "./a", true},
               {"a", "b", false},   {"a", "missing", false}, {"missing", "missing", false}};
  for (const auto& p : pairs) {
    EXPECT_EQ(paths_equivalent((dir / p.a).string(), (dir / p.b).string()), p.same)
        << p.a << " " << p.b;
  }

  // The tests' home lies in their temporary folder.
  EXPECT_TRUE(is_on_system_drive((dir / "a").string()));
  // A path that does not exist yet still gets an answer, though several of its levels are missing.
  EXPECT_TRUE(is_on_system_drive((dir / "not" / "yet" / "there").string()));
  // On Linux, /proc is a file system of its own and so does not lie on the system drive.
  EXPECT_FALSE(is_on_system_drive("/proc/self"));
  EXPECT_FALSE(is_on_system_drive(""));
}

TEST(FileQuery, SpaceOfTheFileSystem) {
  Space_Info info;
  ASSERT_TRUE(path_space(aro::test::temp_dir().string(), info));
  EXPECT_GT(info.capacity, 0u);
  EXPECT_LE(info.available, info.capacity);
  EXPECT_LE(info.free, info.capacity);
  Space_Info untouched;
  // A value to recognise afterwards, as a failed query must not reset the structure.
  untouched.capacity = 7;
  EXPECT_FALSE(path_space((aro::test::temp_dir() / "missing" / "x").string(), untouched));
  EXPECT_EQ(untouched.capacity, 7u);
}

TEST(FileQuery, FolderSizeCountsEveryVisibleFileAtTheTopOnly) {
  const fs::path dir = aro::test::make_temp_subdir("fsize");
  // Many entries, so no visible file can hide at any place in the listing.
  for (int i = 0; i < 20; ++i) write_file(dir / ("f" + std::to_string(i)), std::string(10, 'x'));
  // The amounts differ so that a wrong entry shows in the sum: 100 for the hidden file, 1000 for
  // the one in the subfolder, 10 for the link.
  write_file(dir / ".hidden", std::string(100, 'h'));
  write_file(dir / "sub" / "inner", std::string(1000, 'i'));
  fs::create_symlink(dir / "f0", dir / "link");
  write_file(dir / "huge", "");
  ASSERT_TRUE(path_resize((dir / "huge").string(), k_five_gib));

  // Twenty files of 10 bytes make the 200; the huge one shows that the sum is kept in 64 bits as
  // well.
  EXPECT_EQ(folder_size(dir.string()), 200 + k_five_gib);
  EXPECT_EQ(folder_size((dir / "f0").string()), 0u);
  EXPECT_EQ(folder_size((dir / "missing").string()), 0u);
  EXPECT_EQ(folder_size(""), 0u);
}

// Builds the expected text in local time. tm_year counts from 1900 and tm_mon from 0, and no
// number is padded, so 5 March 2021 at 09:07 reads "2021-3-5 9:7".
std::string local_date_text(time_t t, bool date_only) {
  struct tm tm;
  localtime_r(&t, &tm);
  char text[64];
  if (date_only) {
    snprintf(text, sizeof text, "%d-%d-%d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  } else {
    snprintf(text, sizeof text, "%d-%d-%d %d:%d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
             tm.tm_hour, tm.tm_min);
  }
  return text;
}

TEST(FileQuery, CreationDateTextOfANewFile) {
  const fs::path file = aro::test::make_temp_subdir("date") / "Datei ä.txt";
  // The minute or the day may change while the file is written, so the text may match the clock
  // from before or after.
  const time_t before = time(nullptr);
  write_file(file, "x");
  const time_t after = time(nullptr);
  for (bool date_only : {true, false}) {
    std::string out;
    ASSERT_TRUE(file_creation_date_text(file.string(), date_only, out));
    EXPECT_TRUE(out == local_date_text(before, date_only) ||
                out == local_date_text(after, date_only))
        << out;
  }
  std::string out = "kept";
  EXPECT_FALSE(file_creation_date_text((file.parent_path() / "missing").string(), true, out));
  EXPECT_EQ(out, "kept");
}

}  // namespace
