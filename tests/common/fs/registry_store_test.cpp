/*
 * Drives RegEdit, a registry lookalike that keeps its keys and values in one JSON file, and checks
 * that file as well as the returned results. A key is opened by root and path, optionally created,
 * and then read or written; most checks use a second object, so that values have to come from the
 * store and not from the writer. The later tests put damaged, unreadable or linked files where the
 * store belongs and check which are replaced and which are left alone. All tests share the one
 * store path, which is why the fixture clears it around each of them.
 */
#include "common/platform/registry_store.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <json/json.h>

#include "tests/support/log_capture.h"
#include "tests/support/scoped_settings.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;

const std::wstring k_key = L"Software\\VesTo\\eBoAcc";

class RegistryStore : public testing::Test {
 protected:
  // Each test starts from no store and leaves none (nor a store kept aside).
  void SetUp() override { remove_store(); }
  void TearDown() override { remove_store(); }

 private:
  // Uses remove_all for the store because a test may leave a folder at that path, and error codes
  // because a missing file is the normal case and must not throw. The lock file beside the store
  // is not removed here.
  static void remove_store() {
    const std::string path = bo::utils::registry_store_path();
    std::error_code ignored;
    fs::remove_all(path, ignored);
    fs::remove(path + ".damaged", ignored);
  }
};

TEST_F(RegistryStore, ValuesRoundTripThroughTheFileWithNamesWithoutCase) {
  {
    // The inner scope destroys this object before the next one opens the key, so the reads below
    // cannot be answered from its memory.
    RegEdit reg(HKEY_CURRENT_USER, k_key, true);
    ASSERT_TRUE(reg.is_open());
    EXPECT_TRUE(reg.write_dword(L"Port", -2));
    EXPECT_TRUE(reg.write_string(L"PeerId", L"caf\u00e9 \u4e2d \U0001F600"));
    EXPECT_TRUE(reg.write_string(L"", L"default"));
    EXPECT_TRUE(reg.write_string(L"PEERID", L"second"));  // same value, other case
  }
  // Another object, another spelling of the key: the same key.
  RegEdit reg(HKEY_CURRENT_USER, L"software\\Vesto\\EBOACC\\");
  ASSERT_TRUE(reg.is_open());
  int port = 0;
  EXPECT_TRUE(reg.read_dword(L"port", &port));
  // A negative number has to come back with its sign.
  EXPECT_EQ(port, -2);
  std::wstring text;
  EXPECT_TRUE(reg.read_string(L"peerid", text));
  EXPECT_EQ(text, L"second");
  EXPECT_TRUE(reg.read_string(L"", text));
  EXPECT_EQ(text, L"default");
  EXPECT_TRUE(reg.write_string(L"Emoji", L"\U0001F600"));
  EXPECT_TRUE(reg.read_string(L"emoji", text));
  EXPECT_EQ(text, L"\U0001F600");
  // The same path under another root is another key.
  EXPECT_FALSE(RegEdit(HKEY_LOCAL_MACHINE, k_key).is_open());
}

TEST_F(RegistryStore, ReadsCheckTheTypeAndSize) {
  RegEdit reg(HKEY_CURRENT_USER, k_key, true);
  ASSERT_TRUE(reg.write_string(L"Text", L"12"));
  ASSERT_TRUE(reg.write_dword(L"Number", 12));
  // Starting values that no stored value matches, so a failed read that still wrote to its output
  // would show.
  int number = 7;
  std::wstring text = L"keep";
  EXPECT_FALSE(reg.read_dword(L"Text", &number));
  EXPECT_EQ(number, 7);
  EXPECT_FALSE(reg.read_string(L"Number", text));
  EXPECT_FALSE(reg.read_string(L"Missing", text));
  EXPECT_EQ(text, L"keep");
  // 1000 bytes of UTF-16 are the limit; a character above U+FFFF takes four.
  ASSERT_TRUE(reg.write_string(L"Long", std::wstring(500, L'x')));
  EXPECT_TRUE(reg.read_string(L"Long", text));
  // 499 plain characters take 998 bytes and the emoji four more, 1002 in all. The write still
  // succeeds: the limit applies to reading.
  ASSERT_TRUE(reg.write_string(L"Long", std::wstring(499, L'x') + L"\U0001F600"));
  EXPECT_FALSE(reg.read_string(L"Long", text));
  // Names are matched without case here too, so "long" removes "Long" and the second call finds
  // nothing left.
  EXPECT_EQ(reg.delete_value(L"long"), 0);
  EXPECT_EQ(reg.delete_value(L"Long"), ENOENT);
}

TEST_F(RegistryStore, MissingKeyFailsEveryOperation) {
  // Opened without the create flag, so the missing key stays missing.
  RegEdit reg(HKEY_CURRENT_USER, L"Software\\Nobody");
  EXPECT_FALSE(reg.is_open());
  int number = 0;
  std::wstring text;
  EXPECT_FALSE(reg.write_dword(L"a", 1));
  EXPECT_FALSE(reg.write_string(L"a", L"b"));
  EXPECT_FALSE(reg.read_dword(L"a", &number));
  EXPECT_FALSE(reg.read_string(L"a", text));
  // Here the object has no open key, hence EBADF; a missing value in an open key gives ENOENT
  // instead.
  EXPECT_EQ(reg.delete_value(L"a"), EBADF);
  // Neither the failed open nor the refused writes may leave a store file behind.
  EXPECT_FALSE(fs::exists(bo::utils::registry_store_path()));
}

TEST_F(RegistryStore, DeleteTreeRemovesEveryLevelBelowTheKey) {
  // Creating the deepest key also creates the levels above it; "Software" and "Software\Aro\One"
  // are never created by name, yet the checks below rely on them.
  RegEdit(HKEY_CURRENT_USER, L"Software\\Aro\\One\\Two", true).write_dword(L"v", 1);
  RegEdit(HKEY_CURRENT_USER, L"Software\\Aro\\Other", true).write_dword(L"v", 2);
  // A sibling whose name merely begins with "Aro". Deleting by text prefix, without regard to the
  // separator, would take it along.
  RegEdit(HKEY_CURRENT_USER, L"Software\\Aro2", true).write_dword(L"v", 3);

  EXPECT_TRUE(bo::utils::delete_registry_tree(HKEY_CURRENT_USER, L"software\\ARO"));
  for (const wchar_t* gone : {L"Software\\Aro", L"Software\\Aro\\One", L"Software\\Aro\\One\\Two",
                              L"Software\\Aro\\Other"}) {
    EXPECT_FALSE(RegEdit(HKEY_CURRENT_USER, gone).is_open()) << gone;
  }
  int v = 0;
  EXPECT_TRUE(RegEdit(HKEY_CURRENT_USER, L"Software\\Aro2").read_dword(L"v", &v));
  EXPECT_EQ(v, 3);
  EXPECT_TRUE(RegEdit(HKEY_CURRENT_USER, L"Software").is_open());
  // The tree is gone by now, and a deletion that finds no key reports failure.
  EXPECT_FALSE(bo::utils::delete_registry_tree(HKEY_CURRENT_USER, L"Software\\Aro"));
  // An empty path is refused, so a whole root cannot be deleted by leaving out the key.
  EXPECT_FALSE(bo::utils::delete_registry_tree(HKEY_CURRENT_USER, L""));
}

TEST_F(RegistryStore, WritersInTwoProcessesLoseNothing) {
  // The key is created before the fork, so both processes can open it without the create flag and
  // compete only over values.
  RegEdit(HKEY_CURRENT_USER, k_key, true);
  constexpr int k_writes = 40;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child reports through its exit status, since a failed expectation in it would not reach
  // the parent. It leaves with _exit, which skips the exit handlers and buffered output it
  // inherited from the parent.
  if (child == 0) {
    RegEdit reg(HKEY_CURRENT_USER, k_key);
    bool ok = true;
    // The write stands before "&& ok", so it is still carried out after an earlier one has failed.
    for (int i = 0; i < k_writes; ++i) ok = reg.write_dword(L"child" + std::to_wstring(i), i) && ok;
    ::_exit(ok ? 0 : 1);
  }
  // The parent writes other names to the same key at the same time. A writer that saved the store
  // from an outdated copy would drop values of the other process.
  RegEdit reg(HKEY_CURRENT_USER, k_key);
  for (int i = 0; i < k_writes; ++i)
    EXPECT_TRUE(reg.write_dword(L"parent" + std::to_wstring(i), i));
  int status = 0;
  // Waiting first makes sure that all 80 writes have ended before the values are counted up.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  for (int i = 0; i < k_writes; ++i) {
    int v = -1;
    EXPECT_TRUE(reg.read_dword(L"child" + std::to_wstring(i), &v));
    EXPECT_TRUE(reg.read_dword(L"parent" + std::to_wstring(i), &v));
  }
}

TEST_F(RegistryStore, DamagedFileIsKeptAsideAndReplaced) {
  const std::string path = bo::utils::registry_store_path();
  // Small enough that a store of a few kilobytes counts as far too large.
  aro::test::Scoped_Settings settings({{"store_max_bytes", "4096"}});
  // This text is well-formed JSON but holds over 5000 bytes, so with the cap at 4096 its size is
  // the only reason to reject it.
  const std::string large_store =
      "{\"HKEY_CURRENT_USER\\\\Software\": {\"v\": {\"type\": \"REG_SZ\", \"data\": \"" +
      std::string(5000, 'x') + "\"}}}";
  const struct {
    const char* label;
    std::string text;
  } cases[] = {
      {"cut short", "{\"HKEY_CURRENT_USER\\\\Software\": "},
      {"nested deeper than the reader goes",
       "{\"HKEY_CURRENT_USER\\\\Software\": " + std::string(3000, '[') + std::string(3000, ']') +
           "}"},
      {"larger than the cap", large_store},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The kept copy of the previous case goes too, or it could be mistaken for the one this case
    // has to produce.
    fs::remove(path);
    fs::remove(path + ".damaged");
    aro::test::write_file(path, c.text);
    aro::test::Log_Capture log;
    // Opening without the create flag finds no key in a damaged store, and does not throw.
    EXPECT_FALSE(RegEdit(HKEY_CURRENT_USER, L"Software").is_open());
    RegEdit reg(HKEY_CURRENT_USER, k_key, true);
    ASSERT_TRUE(reg.is_open());
    EXPECT_TRUE(reg.write_dword(L"v", 5));
    // The copy kept aside must hold the damaged text unchanged, so nothing in it is lost.
    EXPECT_EQ(aro::test::read_file(path + ".damaged"), c.text);
    // One message for both opens and the write: after the file has been set aside, they work on a
    // new store.
    EXPECT_EQ(log.lines_with("registry.json is damaged; kept aside as"), 1u) << log.text();
    int v = 0;
    EXPECT_TRUE(RegEdit(HKEY_CURRENT_USER, k_key).read_dword(L"v", &v));
    EXPECT_EQ(v, 5);
  }
}

// What cannot be read as a store, or holds what no writer of it would
// write: nothing is thrown, reads find nothing, and what cannot be written
// over is neither written over nor moved.
TEST_F(RegistryStore, AStoreThatCannotBeReadFailsItsOperationsAndIsLeftAlone) {
  const std::string path = bo::utils::registry_store_path();
  // The doubled backslashes are for the JSON text, where "\\" stands for one; after parsing, the
  // name has single ones, as key_of looks it up.
  const std::string key = "HKEY_CURRENT_USER\\\\Software\\\\VesTo\\\\eBoAcc";
  // Picks out the one odd key from a store's text, so that two versions of the file can be
  // compared without regard to other keys.
  const auto key_of = [](const std::string& store) {
    Json::Value root;
    std::istringstream in(store);
    in >> root;
    return root["HKEY_CURRENT_USER\\Software\\VesTo\\eBoAcc"];
  };
  const struct {
    const char* label;
    std::function<void()> make;
    bool key_open;  // the key is there (only what it holds is odd)
    bool writable;  // a good value may replace the odd one
  } cases[] = {
      {"a folder", [&] { fs::create_directories(fs::path(path) / "inside"); }, false, false},
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, false, false},
      {"a key that holds a text",
       [&] { aro::test::write_file(path, "{\"" + key + "\": \"text\"}"); }, true, false},
      {"values whose type is a list and an object",
       [&] {
         // The JSON is sound and the key is an object, but each "type" is no text. Reads have to
         // reject such values without throwing, while a proper write may replace them.
         aro::test::write_file(path, "{\"" + key +
                                         "\": {\"v\": {\"type\": [1], \"data\": 1}, "
                                         "\"t\": {\"type\": {}, \"data\": \"x\"}}}");
       },
       true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The case before may have left a folder that is not empty, which a plain remove would refuse.
    fs::remove_all(path);
    c.make();
    const auto before = fs::symlink_status(path).type();
    // Only a regular file is read: opening the pipe for reading would wait for a writer that never
    // comes.
    const std::string text = fs::is_regular_file(path) ? aro::test::read_file(path) : "";
    int number = 7;
    std::wstring value = L"keep";
    {
      RegEdit reg(HKEY_CURRENT_USER, k_key);
      EXPECT_EQ(reg.is_open(), c.key_open);
      EXPECT_FALSE(reg.read_dword(L"v", &number));
      EXPECT_FALSE(reg.read_string(L"t", value));
      EXPECT_EQ(number, 7);
      EXPECT_EQ(value, L"keep");
    }
    EXPECT_FALSE(RegEdit::delete_key_tree(HKEY_CURRENT_USER, L"Software\\Other"));
    // Asking to create the key must not help where the store itself is a folder or a pipe.
    RegEdit reg(HKEY_CURRENT_USER, k_key, true);
    EXPECT_EQ(reg.is_open(), c.key_open);
    EXPECT_EQ(reg.write_dword(L"v", 1), c.writable);
    EXPECT_EQ(reg.write_string(L"t", L"new"), c.writable);
    // Reads succeed exactly where the writes did, so the outputs change to 1 and "new" or keep
    // their starting values.
    EXPECT_EQ(reg.read_dword(L"v", &number), c.writable);
    EXPECT_EQ(reg.read_string(L"t", value), c.writable);
    EXPECT_EQ(number, c.writable ? 1 : 7);
    EXPECT_EQ(value, c.writable ? L"new" : L"keep");
    // Catches a store that was replaced by a regular file in passing.
    EXPECT_EQ(fs::symlink_status(path).type(), before);
    // The odd key is as it was (its missing parents may have been added).
    if (!c.writable && !text.empty()) {
      // Reached only by the key that holds a text: for the folder and the pipe the saved text is
      // empty.
      EXPECT_EQ(key_of(aro::test::read_file(path)), key_of(text));
    }
    // Moving aside is for files that are damaged as a whole, which none of these cases is.
    EXPECT_FALSE(fs::exists(path + ".damaged"));
  }
  fs::remove_all(path);
}

TEST_F(RegistryStore, NewStoreIsPrivateAndLinksAreNeverFollowed) {
  const std::string path = bo::utils::registry_store_path();
  const fs::path elsewhere = aro::test::make_temp_subdir("elsewhere");
  // The store is a link to a file open to everyone, and the lock file a
  // link to a file that does not exist.
  aro::test::write_file(elsewhere / "shared.json", "{}");
  fs::permissions(elsewhere / "shared.json", fs::perms(0666));
  fs::create_symlink(elsewhere / "shared.json", path);
  // An earlier test may have left a lock file, and create_symlink throws when the name is taken.
  fs::remove(path + ".lock");
  fs::create_symlink(elsewhere / "planted.lock", path + ".lock");

  RegEdit reg(HKEY_CURRENT_USER, k_key, true);
  ASSERT_TRUE(reg.is_open());
  EXPECT_TRUE(reg.write_dword(L"v", 1));

  // The link itself has been replaced by a real file with mode 0600, so neither the target's
  // content nor its wide permissions carry over.
  EXPECT_FALSE(fs::is_symlink(path));
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(aro::test::read_file(elsewhere / "shared.json"), "{}");
  // Opening the lock through the link with creation allowed would have made this file.
  EXPECT_FALSE(fs::exists(elsewhere / "planted.lock"));
  // The fixture does not clear the lock path, so whatever lies there now is removed for the tests
  // that follow.
  fs::remove(path + ".lock");
}

}  // namespace
