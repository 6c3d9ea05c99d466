/*
 * Checks that replacing a file atomically leaves either the old contents or the new, never a part.
 * Child processes are killed by a file size limit in mid-write to leave real temporaries behind,
 * and others_in() then lists what remains in the folder. Further tests let several threads write
 * one file, replace open files and links, and feed the contents in pieces from a callback.
 */
#include "common/fs/atomic_file.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;

// The names in folder other than the ones given.
std::vector<std::string> others_in(const fs::path& folder, const std::vector<std::string>& known) {
  // The order of a directory listing is unspecified, so callers look only at how many names come
  // back.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (std::find(known.begin(), known.end(), name) == known.end()) names.push_back(name);
  }
  return names;
}

// Writes length bytes in a child whose file size limit lies below that, so
// the kernel kills it in the middle of the write.
void write_killed_midway(const fs::path& file, std::size_t length) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Being killed by SIGXFSZ normally dumps core; a zero limit keeps such files from being made.
    const struct rlimit no_core = {0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    // For the 65536 bytes used below the limit is 32768. Writing beyond it raises SIGXFSZ, whose
    // default action ends the process before it can clean up.
    const struct rlimit limit = {length / 2, length / 2};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // _exit() is used because the child is a copy of the test process and must not run its exit
    // handlers or flush its copied output buffers.
    const std::string bytes(length, 'k');
    ::_exit(bo::utils::write_file_atomic(file.string(), bytes.data(), bytes.size()) == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child that returned normally could have removed its own temporary, so the tests depend on it
  // really dying by the signal.
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(WTERMSIG(status), SIGXFSZ);
}

TEST(AtomicFile, LeftoversOfKilledWritersGoAtTheNextWrite) {
  const fs::path folder = aro::test::make_temp_subdir("atomic");
  const fs::path file = folder / "store.json";
  ASSERT_EQ(bo::utils::write_file_atomic(file.string(), "old", 3), 0);
  // Three writers die but only one temporary is expected afterwards, as the second and third each
  // remove the one before.
  for (int i = 0; i < 3; ++i) write_killed_midway(file, 1 << 16);
  // These two names resemble a temporary of store.json but are not its own. They are on the known
  // lists below, so only real leftovers are counted.
  aro::test::write_file(folder / "store.json.tmp-notours", "a file of the user");
  aro::test::write_file(folder / "other.json.tmp-ABC123", "another file's");

  // Each write clears what the killed one before it left.
  EXPECT_EQ(
      others_in(folder, {"store.json", "store.json.tmp-notours", "other.json.tmp-ABC123"}).size(),
      1u);
  // The killed writers never touched the file itself, only their temporaries.
  EXPECT_EQ(aro::test::read_file(file), "old");
  ASSERT_EQ(bo::utils::write_file_atomic(file.string(), "new", 3), 0);
  EXPECT_EQ(aro::test::read_file(file), "new");
  EXPECT_TRUE(
      others_in(folder, {"store.json", "store.json.tmp-notours", "other.json.tmp-ABC123"}).empty());

  write_killed_midway(file, 1 << 16);
  // The result is the number of files removed: the one just left behind, then none.
  EXPECT_EQ(bo::utils::remove_stale_temporaries(file.string()), 1);
  EXPECT_EQ(bo::utils::remove_stale_temporaries(file.string()), 0);
}

TEST(AtomicFile, WritersRunningAtOnceKeepTheirTemporaries) {
  // Every write clears leftovers; it must never take the temporary of a
  // write that is still running.
  const fs::path file = aro::test::make_temp_subdir("atomic") / "store.json";
  constexpr int k_writers = 4;
  constexpr int k_writes = 150;
  // Each thread counts in its own element and the vector never grows while they run, so no lock is
  // needed.
  std::vector<int> failures(k_writers, 0);
  std::vector<std::thread> writers;
  for (int w = 0; w < k_writers; ++w) {
    // w is captured by value because the loop changes it while the thread is running.
    writers.emplace_back([&, w] {
      // Writer 0 writes 4096 times 'a', writer 3 writes 16384 times 'd', so the sizes differ as
      // well as the contents.
      const std::string bytes(4096 * (w + 1), static_cast<char>('a' + w));
      for (int i = 0; i < k_writes; ++i) {
        if (bo::utils::write_file_atomic(file.string(), bytes.data(), bytes.size()) != 0)
          ++failures[w];
      }
    });
  }
  for (auto& t : writers) t.join();
  EXPECT_EQ(failures, std::vector<int>(k_writers, 0));
  EXPECT_TRUE(others_in(file.parent_path(), {"store.json"}).empty());
}

TEST(AtomicFile, NewFileIsPrivateWhateverItReplaces) {
  const fs::path folder = aro::test::make_temp_subdir("atomic");
  const fs::path target = folder / "target";
  const struct {
    const char* label;
    bool link;  // the file is a link to target
  } cases[] = {{"open file", false}, {"link to an open file", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path file = folder / "store";
    // This removes a link itself, not its target, and does nothing in the first round, when no
    // file is there yet.
    fs::remove(file);
    aro::test::write_file(target, "target");
    // The mode is set explicitly because the umask may take bits away when a file is created.
    fs::permissions(target, fs::perms(0666));
    if (c.link) {
      fs::create_symlink(target, file);
    } else {
      fs::copy_file(target, file);
      fs::permissions(file, fs::perms(0666));
    }
    ASSERT_EQ(bo::utils::write_file_atomic(file.string(), "store", 5), 0);
    // The new file takes the place of the link instead of being written through it, so the target
    // keeps its contents.
    EXPECT_FALSE(fs::is_symlink(file));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms(0600));
    EXPECT_EQ(aro::test::read_file(file), "store");
    EXPECT_EQ(aro::test::read_file(target), "target");
  }
}

// A file written piece by piece holds every piece in order; one whose
// writer gives up half-way leaves the file as it was, and no temporary.
TEST(AtomicFile, AFileWrittenPieceByPieceIsWholeOrAsItWas) {
  const fs::path folder = aro::test::make_temp_subdir("chunks");
  const fs::path file = folder / "list";
  aro::test::write_file(file, "old");
  int given = 0;
  ASSERT_EQ(bo::utils::write_file_atomic_chunks(file.string(),
                                                [&](std::string& chunk) {
                                                  // The callback returns 1 when more follows and 0
                                                  // with the last piece, which is still written: given
                                                  // runs 0, 1, 2 and makes three pieces.
                                                  chunk = "piece" + std::to_string(given);
                                                  return ++given < 3 ? 1 : 0;
                                                }),
            0);
  EXPECT_EQ(aro::test::read_file(file), "piece0piece1piece2");

  given = 0;
  EXPECT_EQ(bo::utils::write_file_atomic_chunks(file.string(),
                                                [&](std::string& chunk) {
                                                  chunk = "other";
                                                  // The first call delivers a piece and the second
                                                  // gives up. Its negative value comes back unchanged
                                                  // as the result of the write.
                                                  return ++given < 2 ? 1 : -ECANCELED;
                                                }),
            -ECANCELED);
  EXPECT_EQ(aro::test::read_file(file), "piece0piece1piece2");
  EXPECT_TRUE(others_in(folder, {"list"}).empty());
}

}  // namespace
