/*
 * Builds a small source tree and runs the folder walk and the two copy functions on top of it,
 * comparing the outcome with one shared table of expected files. The walk hands pairs of source
 * and destination paths to a callback and creates the destination folders itself; the plain copy
 * overwrites files that exist, while the renaming copy gives the new file a prefix instead. The
 * last test covers the search for an unused cache file name.
 */
#include "common/gui_utils/dir_walk.h"

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using aro::test::read_file;
using aro::test::write_file;
using namespace bo::utils;

// A source tree with every kind of entry a walk meets.
fs::path make_tree() {
  // The tree sits one level down, so tests can put a destination beside it within the same
  // temporary folder.
  const fs::path from = aro::test::make_temp_subdir("walk") / "from";
  write_file(from / "a.txt", "a");
  write_file(from / "b.txt", "b");
  write_file(from / ".hidden", "h");
  write_file(from / "Ünï 日本.bin", "u");
  write_file(from / "sub" / "c.txt", "c");
  write_file(from / "sub" / "deeper" / "d.txt", "d");
  fs::create_directories(from / "empty");
  fs::create_symlink(from / "a.txt", from / "link-to-a");
  fs::create_directory_symlink(from / "sub", from / "link-to-sub");
  ::mkfifo((from / "fifo").c_str(), 0600);
  return from;
}

// The files a walk should report, with their contents. A link to a file counts as a file with its
// target's content; the link to a folder and the pipe are left out, and "empty" shows up only as a
// folder.
const std::map<std::string, std::string> k_tree_files = {
    {"a.txt", "a"},        {"b.txt", "b"},     {".hidden", "h"},
    {"Ünï 日本.bin", "u"}, {"sub/c.txt", "c"}, {"sub/deeper/d.txt", "d"},
    {"link-to-a", "a"},
};

TEST(DirWalk, VisitsEveryFileOnceAndMirrorsTheFolders) {
  const fs::path from = make_tree();
  const fs::path to = from.parent_path() / "to";
  std::map<std::string, std::string> seen;  // relative source -> destination
  const int result =
      dir_walk_apply(from.string(), to.string(), [&](const std::string& f, const std::string& t) {
        // Cuts off the source folder and one separator, which leaves names such as "sub/c.txt"
        // that match the table's keys.
        seen[f.substr(from.string().size() + 1)] = t;
        // One failing file sets the result but must not stop the others from being visited.
        return f.find("b.txt") != std::string::npos ? -5 : 0;
      });
  EXPECT_EQ(result, -5);  // and the walk went on after it
  ASSERT_EQ(seen.size(), k_tree_files.size());
  for (const auto& [name, content] : k_tree_files) {
    ASSERT_TRUE(seen.count(name)) << name;
    EXPECT_EQ(seen[name], (to / name).string());
  }
  // The callback creates nothing, so these folders can only come from the walk.
  EXPECT_TRUE(fs::is_directory(to / "sub" / "deeper"));
  EXPECT_TRUE(fs::is_directory(to / "empty"));
  EXPECT_FALSE(fs::exists(to / "link-to-sub"));
}

TEST(DirWalk, RefusesWhatItCannotWalk) {
  const fs::path from = make_tree();
  const auto ok = [](const std::string&, const std::string&) { return 0; };
  // In turn: source and destination the same, no destination, no source, a source that does not
  // exist, and a destination below a regular file, where no folder can be created.
  const struct {
    std::string from;
    std::string to;
  } cases[] = {
      {from.string(), from.string()},
      {from.string(), ""},
      {"", (from.parent_path() / "x").string()},
      {(from.parent_path() / "missing").string(), (from.parent_path() / "y").string()},
      {from.string(), (from / "a.txt" / "below").string()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dir_walk_apply(c.from, c.to, ok), -1) << c.from << " -> " << c.to;
    EXPECT_EQ(dir_copy_tree_files(c.from, c.to), -1) << c.from << " -> " << c.to;
    EXPECT_EQ(dir_copy_tree_renaming(c.from, c.to, "copy_"), -1) << c.from << " -> " << c.to;
  }
}

TEST(DirWalk, CopiesTheTreeIntoAFolderInsideItselfOnce) {
  const fs::path from = make_tree();
  // The destination is part of the source, so a walk that entered it would copy its own output one
  // level deeper each time.
  const fs::path to = from / "backup";
  write_file(to / "a.txt", "old");  // overwritten
  ASSERT_EQ(dir_copy_tree_files(from.string(), to.string()), 0);
  for (const auto& [name, content] : k_tree_files) EXPECT_EQ(read_file(to / name), content) << name;
  EXPECT_FALSE(fs::exists(to / "backup"));
}

TEST(DirWalk, RenamingCopyKeepsEveryExistingFile) {
  const fs::path from = make_tree();
  const fs::path to = from.parent_path() / "to";
  // Only these two names are taken, so only they get the prefix; the other files keep their own
  // names.
  write_file(to / "a.txt", "old a");
  write_file(to / "sub" / "c.txt", "old c");
  ASSERT_EQ(dir_copy_tree_renaming(from.string(), to.string(), "copy_"), 0);
  EXPECT_EQ(read_file(to / "a.txt"), "old a");
  EXPECT_EQ(read_file(to / "copy_a.txt"), "a");
  EXPECT_EQ(read_file(to / "sub" / "c.txt"), "old c");
  EXPECT_EQ(read_file(to / "sub" / "copy_c.txt"), "c");
  EXPECT_EQ(read_file(to / "b.txt"), "b");
  EXPECT_EQ(read_file(to / "sub" / "deeper" / "d.txt"), "d");

  // Both names taken now: nothing is overwritten and the failure is told.
  write_file(from / "a.txt", "new a");
  // With "a.txt" and "copy_a.txt" both present there is no third name to try. The source was
  // changed just before, so overwriting either would show in the contents.
  EXPECT_LT(dir_copy_tree_renaming(from.string(), to.string(), "copy_"), 0);
  EXPECT_EQ(read_file(to / "a.txt"), "old a");
  EXPECT_EQ(read_file(to / "copy_a.txt"), "a");
}

TEST(DirWalk, FreeCacheFileName) {
  const fs::path dir = aro::test::make_temp_subdir("cache");
  EXPECT_EQ(free_cache_file_name(dir.string()), "cache_0.dat");
  write_file(dir / "cache_0.dat", "");
  // A folder blocks a name as much as a file does. With 0, 1 and 3 taken, the lowest free number
  // is 2.
  fs::create_directories(dir / "cache_1.dat");
  write_file(dir / "cache_3.dat", "");
  EXPECT_EQ(free_cache_file_name(dir.string()), "cache_2.dat");
  // Number 1 is skipped because a folder already has that name; with it, 0 to 2999 are all taken.
  for (int n = 0; n < 3000; ++n)
    if (n != 1) write_file(dir / ("cache_" + std::to_string(n) + ".dat"), "");
  // Every name taken: no existing file is offered for overwriting.
  EXPECT_EQ(free_cache_file_name(dir.string()), "");
}

}  // namespace
