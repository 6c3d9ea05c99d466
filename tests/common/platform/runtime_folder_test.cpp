/*
 * Points XDG_RUNTIME_DIR at folders of different modes, a missing folder and a relative name, and
 * checks that lock files go there only for a folder closed to others, and to the temp folder
 * otherwise.
 */
#include "common/platform/runtime_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/fs/data_folders.h"
#include "common/platform/shared_memory.h"
#include "tests/support/test_env.h"

namespace {

TEST(RuntimeFolder, LockFilesGoOnlyWhereNoOtherUserMayWrite) {
  // The accelerator block's lock once stayed in a runtime folder open to
  // everyone, where another user could put a file or a link in its place.
  const std::string saved = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
  const std::filesystem::path base = aro::test::make_temp_subdir("runtime");
  const auto folder_with = [&](const char* name, int mode) {
    const std::filesystem::path folder = base / name;
    // The mode is set by chmod after creation, because the umask could strip bits such as the
    // write bits of 0777.
    std::filesystem::create_directory(folder);
    ::chmod(folder.c_str(), mode);
    return folder.string();
  };
  const std::string fallback = bo::utils::temp_folder_utf8();
  const struct {
    const char* label;
    std::string value;
    std::string folder;
  } cases[] = {
      {"private", folder_with("own", 0700), (base / "own").string()},
      {"others may write", folder_with("shared", 0777), fallback},
      {"others may enter", folder_with("open", 0755), fallback},
      {"missing", (base / "missing").string(), fallback},
      {"relative", "run", fallback},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ::setenv("XDG_RUNTIME_DIR", c.value.c_str(), 1);
    EXPECT_EQ(bo::platform::private_runtime_folder(), c.folder);
    // The block name brings its own slash, so folder, name and ".lock" are simply joined.
    EXPECT_EQ(bo::platform::Shared_Memory::default_lock_path("/shmVelmarPeer"),
              c.folder + "/shmVelmarPeer.lock");
  }
  ::setenv("XDG_RUNTIME_DIR", (base / "own").c_str(), 1);
  // The limit is the length of base alone, so base/own is too long although its mode is 0700.
  EXPECT_EQ(bo::platform::private_runtime_folder(base.string().size()), fallback)
      << "a folder name longer than the caller can use";
  ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

}  // namespace
