/*
 * Exercises the file helpers on real files in fresh temporary folders: reading into a buffer,
 * writing, renaming, copying, removing, searching by pattern, and copying or deleting whole trees.
 * Most checks pair a success with the failure next to it and then look at the disk or the buffer,
 * to show what a failed call leaves behind.
 */
#include "common/fs/file_utils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "common/fs/dir_tree.h"
#include "common/fs/file_find.h"
#include "common/io/memory_buffer.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using aro::test::read_file;
using aro::test::write_file;

TEST(FileUtils, ReadFileToBufferObeysTheSizeLimit) {
  const fs::path dir = aro::test::make_temp_subdir("read");
  // Exactly 10485760 bytes are still read, one more is refused, and an empty file is a success
  // with 0 bytes.
  const struct {
    std::size_t size;
    int expected;
  } cases[] = {{bo::utils::k_max_read_file_bytes, 10485760},
               {bo::utils::k_max_read_file_bytes + 1, -1},
               {0, 0}};
  for (const auto& c : cases) {
    const fs::path file = dir / ("f" + std::to_string(c.size));
    write_file(file, std::string(c.size, 'x'));
    Memory_Buffer buffer;
    buffer.append("abc", 3);
    EXPECT_EQ(bo::utils::read_file_to_buffer(file.string(), &buffer, true), c.expected) << c.size;
    // Appending keeps the "abc" put in before, so the largest file gives 10485763 bytes; a refused
    // file leaves the buffer at 3.
    const std::size_t expected_length = c.expected < 0 ? 3 : 3 + c.size;
    ASSERT_EQ(buffer.length(), expected_length);
    EXPECT_EQ(std::string(buffer.begin, 3), "abc");
    // A zero byte stands just behind the contents, so they can be used as a C string.
    EXPECT_EQ(*buffer.end, '\0');
  }
  Memory_Buffer buffer;
  buffer.append("abc", 3);
  EXPECT_EQ(bo::utils::read_file_to_buffer((dir / "missing").string(), &buffer, false), -1);
  // Even without appending, a failed read leaves the old contents alone; only a successful one
  // replaces them, as "hello" shows below.
  EXPECT_EQ(buffer.str(), "abc");
  EXPECT_EQ(bo::utils::read_file_to_buffer(dir.string(), &buffer, false), -1);  // a folder
  write_file(dir / "small", "hello");
  EXPECT_EQ(bo::utils::read_file_to_buffer((dir / "small").string(), &buffer, false), 5);
  EXPECT_EQ(buffer.str(), "hello");
}

TEST(FileUtils, WriteAndRenameReportFailures) {
  const fs::path dir = aro::test::make_temp_subdir("write");
  const std::string file = (dir / "out.bin").string();
  EXPECT_EQ(bo::utils::write_file("ab\0c", 4, file, false), 4);
  EXPECT_EQ(bo::utils::write_file("de", 2, file, true), 2);
  // The length 6 is passed because the text contains a zero byte, at which a plain literal would
  // end.
  EXPECT_EQ(read_file(file), std::string("ab\0cde", 6));
  EXPECT_EQ(bo::utils::write_file("x", 1, file, false), 1);
  EXPECT_EQ(read_file(file), "x");
  // Missing parent folders are not created here, unlike in copy_file_make_dirs().
  EXPECT_EQ(bo::utils::write_file("x", 1, (dir / "missing/out.bin").string(), false), -1);

  EXPECT_FALSE(bo::utils::rename_file((dir / "nothing").string(), (dir / "other").string()));
  EXPECT_TRUE(bo::utils::rename_file(file, (dir / "renamed").string()));
  EXPECT_FALSE(fs::exists(file));
  write_file(dir / "target", "old");
  // An existing target is replaced. The second move below fails because the source is gone by
  // then.
  EXPECT_TRUE(bo::utils::move_file((dir / "renamed").string(), (dir / "target").string()));
  EXPECT_EQ(read_file(dir / "target"), "x");
  EXPECT_FALSE(bo::utils::move_file((dir / "renamed").string(), (dir / "target").string()));
}

TEST(FileUtils, ExistenceRemovalAndCopy) {
  const fs::path dir = aro::test::make_temp_subdir("exist");
  write_file(dir / "file", "data");
  fs::create_directory(dir / "empty");
  fs::create_directory(dir / "full");
  write_file(dir / "full/x", "");
  fs::create_symlink(dir / "nowhere", dir / "dangling");

  EXPECT_TRUE(bo::utils::path_exists((dir / "file").string()));
  EXPECT_TRUE(bo::utils::path_exists_w(L"/"));
  EXPECT_TRUE(bo::utils::file_exists(dir / "empty"));
  // The link exists but its target does not: the check follows links.
  EXPECT_FALSE(bo::utils::path_exists((dir / "dangling").string()));
  EXPECT_FALSE(bo::utils::path_exists(""));

  EXPECT_TRUE(bo::utils::path_remove((dir / "file").string()));
  EXPECT_FALSE(bo::utils::path_remove((dir / "file").string()));
  EXPECT_TRUE(bo::utils::path_remove((dir / "empty").string()));
  // Only files and empty folders are removed; a folder with something in it stays.
  EXPECT_FALSE(bo::utils::path_remove((dir / "full").string()));

  write_file(dir / "source", "copy me");
  EXPECT_EQ(bo::utils::copy_file_make_dirs((dir / "source").string(), (dir / "a/b/c.txt").string()),
            0);
  EXPECT_EQ(read_file(dir / "a/b/c.txt"), "copy me");
  write_file(dir / "source", "again");
  EXPECT_EQ(bo::utils::copy_file_make_dirs((dir / "source").string(), (dir / "a/b/c.txt").string()),
            0);
  EXPECT_EQ(read_file(dir / "a/b/c.txt"), "again");
  // Failure is a negative value, and no empty target file may be left behind.
  EXPECT_LT(bo::utils::copy_file_make_dirs((dir / "nothing").string(), (dir / "a/d.txt").string()),
            0);
  EXPECT_FALSE(fs::exists(dir / "a/d.txt"));
}

TEST(FileFind, HandsOutMatchingFilesInNameOrder) {
  const fs::path dir = aro::test::make_temp_subdir("find");
  // Created out of order, so that sorted results must come from the search itself.
  for (const char* name : {"mev_b.so", "mev_a.so", "other.txt", "noext"})
    write_file(dir / name, "");
  // The name fits "mev_*.so", but folders are not handed out.
  fs::create_directory(dir / "mev_dir.so");
  fs::create_directory(dir / "only_folders");
  fs::create_directory(dir / "only_folders/sub");

  // "*.*" means every file, even "noext" without a dot. A folder that holds only folders and one
  // that does not exist both simply give no names.
  const struct {
    std::string pattern;
    std::vector<std::string> names;
  } cases[] = {
      {(dir / "mev_*.so").string(), {"mev_a.so", "mev_b.so"}},
      {(dir / "*.*").string(), {"mev_a.so", "mev_b.so", "noext", "other.txt"}},
      {(dir / "other.txt").string(), {"other.txt"}},
      {(dir / "only_folders/*.*").string(), {}},
      {(dir / "missing/*").string(), {}},
  };
  for (const auto& c : cases) {
    bo::utils::FileFind find;
    bo::utils::File_Find_Entry entry;
    std::vector<std::string> names;
    for (bool more = find.find_first(c.pattern, &entry); more; more = find.find_next(&entry)) {
      names.emplace_back(entry.name);
      // The patterns match whole names only, and both fields are then expected to hold the same
      // text.
      EXPECT_STREQ(entry.name_part, entry.name);
    }
    EXPECT_EQ(names, c.names) << c.pattern;
    // Once the search has ended, or has been closed, asking again keeps giving false and does not
    // start over.
    EXPECT_FALSE(find.find_next(&entry));
    find.close();
    EXPECT_FALSE(find.find_next(&entry));
  }
}

TEST(DirTree, CopiesEveryEntryAndStopsAtAnExistingFile) {
  const fs::path dir = aro::test::make_temp_subdir("copy");
  // Names that sort before "." and ".." must not be taken for them.
  for (const char* name : {"!first", ".hidden", "a/b/deep.txt", "a/x", "z"})
    write_file(dir / "src" / name, name);
  fs::create_directory(dir / "src/empty");

  // Neither "dst" nor "nested" exists yet, so the copy has to create both.
  EXPECT_EQ(bo::utils::dir_copy_tree((dir / "src").string(), (dir / "dst/nested").string()), 0);
  for (const char* name : {"!first", ".hidden", "a/b/deep.txt", "a/x", "z"}) {
    EXPECT_EQ(read_file(dir / "dst/nested" / name), name) << name;
  }
  EXPECT_TRUE(fs::is_directory(dir / "dst/nested/empty"));

  // The files from the first copy are in the way now, and they are not overwritten.
  EXPECT_EQ(bo::utils::dir_copy_tree((dir / "src").string(), (dir / "dst/nested").string()), -1);
  EXPECT_EQ(bo::utils::dir_copy_tree((dir / "src").string(), (dir / "src").string()), -1);
  EXPECT_EQ(bo::utils::dir_copy_tree((dir / "src").string(), ""), -1);
  // A destination inside the source is not copied into itself.
  EXPECT_EQ(bo::utils::dir_copy_tree((dir / "src").string(), (dir / "src/inner").string()), 0);
  EXPECT_TRUE(fs::exists(dir / "src/inner/a/b/deep.txt"));
  // The copy must not pick up the folder it is creating, or it would nest ever deeper.
  EXPECT_FALSE(fs::exists(dir / "src/inner/inner"));
}

TEST(DirTree, RemoveDeletesTheTreeButNeverALinkTarget) {
  const fs::path dir = aro::test::make_temp_subdir("remove");
  write_file(dir / "outside/keep.txt", "keep");
  write_file(dir / "tree/.hidden", "");
  write_file(dir / "tree/a/b/c.txt", "");
  // If the removal followed this link it would delete keep.txt; only the link itself may go.
  fs::create_directory_symlink(dir / "outside", dir / "tree/a/link");
  fs::create_symlink(dir / "outside/keep.txt", dir / "tree/file_link");

  EXPECT_TRUE(bo::utils::dir_remove_tree((dir / "tree").string()));
  EXPECT_FALSE(fs::exists(dir / "tree"));
  EXPECT_EQ(read_file(dir / "outside/keep.txt"), "keep");
  // A tree that is already gone counts as removed.
  EXPECT_TRUE(bo::utils::dir_remove_tree((dir / "tree").string()));

  // Root may delete entries whatever the folder's mode says, so the check makes sense only for
  // other users. Mode 0500 forbids changes inside "inner"; the write permission is given back at
  // the end so that the folder can be cleaned up.
  if (::geteuid() != 0) {
    // A folder whose entries cannot be deleted is reported.
    write_file(dir / "locked/inner/file", "");
    ::chmod((dir / "locked/inner").c_str(), 0500);
    EXPECT_FALSE(bo::utils::dir_remove_tree((dir / "locked").string()));
    EXPECT_TRUE(fs::exists(dir / "locked/inner/file"));
    ::chmod((dir / "locked/inner").c_str(), 0700);
  }
}

}  // namespace
