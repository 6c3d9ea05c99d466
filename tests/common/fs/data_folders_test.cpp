/*
 * Checks where the application keeps its data and which drive it picks for its works. The folder
 * tests point XDG_DATA_HOME or HOME at temporary folders through Scoped_Env, then compare paths,
 * modes and the wide and UTF-8 forms. The drive tests feed made-up free space and a made-up mount
 * table, so their results do not depend on the machine's disks. The last ones cover the deployment
 * settings file, which can override the choice of drive.
 */
#include "common/fs/data_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "common/config/deployment_settings.h"
#include "common/fs/work_root.h"
#include "common/text/text_convert.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;

// A path that cannot be examined gives 0, which fails a comparison with 0700 just as a wrong mode
// does.
unsigned mode_of(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

// Points an environment variable elsewhere for one test.
class Scoped_Env {
 public:
  // A null value removes the variable. Only the pointer to the name is kept, so the name must
  // outlive the object; the tests pass literals.
  Scoped_Env(const char* name, const char* value) : name_(name) {
    // The old value is copied before the change, since setenv() may invalidate the pointer from
    // getenv().
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~Scoped_Env() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  // Empty means the variable was not set, which differs from one set to an empty string; the
  // destructor restores either case.
  std::optional<std::string> old_;
};

TEST(DataFolders, FreshProfileGetsTheOwnerOnlyTree) {
  // "share" does not exist yet, so the parent folders must be created as well.
  const fs::path data = aro::test::make_temp_subdir("fresh") / "share";
  Scoped_Env env("XDG_DATA_HOME", data.c_str());
  // With this mask folders made with the usual 0777 would come out as 0755, so finding 0700 shows
  // that the mode was asked for. The mask belongs to the whole process and is put back at once.
  const mode_t old_mask = ::umask(022);
  const std::string folder = bo::utils::config_folder_utf8();
  ::umask(old_mask);

  EXPECT_EQ(folder, (data / "Aro" / "config").string());
  // The empty name stands for the Aro folder itself. A single call for the config folder must have
  // made all of these.
  for (const char* name : {"", "config", "temp", "feedback", "upgrade", "upload"}) {
    const fs::path sub = data / "Aro" / name;
    EXPECT_TRUE(fs::is_directory(sub)) << sub;
    EXPECT_EQ(mode_of(sub), 0700u) << sub;
  }
}

TEST(DataFolders, AccessorsNameTheirSubFolders) {
  const std::string app = bo::utils::app_data_folder_utf8();
  // XDG_DATA_HOME must be set when this runs, because a std::string cannot be built from a null
  // pointer.
  EXPECT_EQ(app, std::string(std::getenv("XDG_DATA_HOME")) + "/Aro");
  const struct {
    std::string utf8;
    std::wstring wide;
    const char* name;
  } cases[] = {
      {bo::utils::config_folder_utf8(), bo::utils::config_folder(), "config"},
      {bo::utils::temp_folder_utf8(), bo::utils::temp_folder(), "temp"},
      {bo::utils::feedback_folder_utf8(), bo::utils::feedback_folder(), "feedback"},
      {bo::utils::upgrade_folder_utf8(), bo::utils::upgrade_folder(), "upgrade"},
      {bo::utils::upload_folder_utf8(), bo::utils::upload_folder(), "upload"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.utf8, app + "/" + c.name);
    EXPECT_EQ(c.wide, bo::common::to_wide(c.utf8));
  }
  EXPECT_EQ(bo::utils::app_data_folder(), bo::common::to_wide(app));
}

TEST(DataFolders, WithoutXdgDataHomeTheHomeFolderIsUsed) {
  const fs::path home = aro::test::make_temp_subdir("home");
  Scoped_Env home_env("HOME", home.c_str());
  // Unset, empty and relative values all count as absent, and each gives the same folder below
  // HOME.
  for (const char* xdg : {static_cast<const char*>(nullptr), "", "relative/path"}) {
    Scoped_Env env("XDG_DATA_HOME", xdg);
    EXPECT_EQ(bo::utils::app_data_folder_utf8(), (home / ".local/share/Aro").string());
  }
  EXPECT_TRUE(fs::is_directory(home / ".local/share/Aro/upload"));
}

TEST(WorkRoot, ChoosesTheDriveWithTheMostFreeSpace) {
  constexpr uint64_t GiB = 1ULL << 30;
  const std::string sys = "/";
  // The reserve taken off the system drive is 10 GiB: 40 counts as 30, which beats 25 but loses to
  // 35, and 12 counts as 2. When no drive qualifies, or none is listed, the system drive is still
  // the answer.
  const struct {
    std::vector<bo::utils::Drive_Space> drives;
    std::string expected;
  } cases[] = {
      // The system drive counts 30 GiB and beats 25 GiB.
      {{{sys, 40 * GiB}, {"/data", 25 * GiB}}, sys},
      {{{sys, 40 * GiB}, {"/data", 35 * GiB}}, "/data"},
      // Below the reserve the system drive does not qualify at all.
      {{{sys, 9 * GiB}}, sys},
      {{{sys, 9 * GiB}, {"/data", 1}}, "/data"},
      // Equal free space: the one listed first.
      {{{"/b", 20 * GiB}, {"/a", 20 * GiB}, {sys, 12 * GiB}}, "/b"},
      {{}, sys},
  };
  for (const auto& c : cases) EXPECT_EQ(bo::utils::choose_work_drive(sys, c.drives), c.expected);
}

// The home folder on a file system of its own (a tmpfs, say) beside a
// larger root file system: the works stay with the home or go to another
// disk, never to /Aro.
TEST(WorkRoot, TheRootFileSystemCountsOnlyAsTheHomeFileSystem) {
  const fs::path place = aro::test::make_temp_subdir("mounts");
  const fs::path home_fs = place / "home-fs";
  const fs::path data = place / "data";
  fs::create_directories(home_fs / "person");
  fs::create_directories(data);
  // Device numbers no block device of this machine has (never removable).
  const std::string root_line = "20 1 8:250 / / rw,relatime - ext4 /dev/sdz1 rw\n";
  // In each line the third field is the device number and the fifth the mount point; the file
  // system type follows the dash. The two mounts below / name folders that really exist.
  const std::string table = root_line + "30 20 0:4242 / " + home_fs.string() +
                            " rw,nosuid - tmpfs tmpfs rw\n" + "31 20 8:251 / " + data.string() +
                            " rw,relatime - ext4 /dev/sdz2 rw\n";
  const fs::path mountinfo = place / "mountinfo";
  // With the home on home-fs, "/" must vanish from the list although the table has it. "elsewhere"
  // lies under neither of the other mounts, so there "/" holds the home, and home-fs drops out
  // instead.
  const struct {
    const char* label;
    fs::path home;
    std::string system_root;
    std::vector<std::string> drives;
  } cases[] = {
      {"home on its own file system",
       home_fs / "person",
       home_fs.string(),
       {home_fs.string(), data.string()}},
      {"home on the root file system", place / "elsewhere", "/", {"/", data.string()}},
  };
  aro::test::write_file(mountinfo, table);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Scoped_Env home("HOME", c.home.c_str());
    std::string system_root;
    std::vector<bo::utils::Drive_Space> drives;
    ASSERT_TRUE(bo::utils::fixed_drives(system_root, drives, mountinfo.string()));
    EXPECT_EQ(system_root, c.system_root);
    std::vector<std::string> roots;
    // Only the roots and their order are compared; the free space is left out.
    for (const auto& d : drives) roots.push_back(d.root);
    EXPECT_EQ(roots, c.drives);
  }
}

TEST(WorkRoot, DeploymentSettingOverridesTheChoice) {
  // Only "work" exists at this point, so the folder found at the end must have been created by the
  // calls below.
  const fs::path root = aro::test::make_temp_subdir("work") / "videos" / "Aro";
  aro::test::write_file(bo::config::deployment_settings_path(),
                        "{\"work_root\": \"" + root.string() + "\"}");
  // The file just written has to be loaded before the work folder is asked for.
  bo::config::reload_deployment_settings();
  EXPECT_EQ(bo::utils::largest_drive_folder_utf8(), root.string());
  EXPECT_EQ(bo::utils::largest_drive_folder(), bo::common::to_wide(root.string()));
  EXPECT_TRUE(fs::is_directory(root));
}

TEST(DeploymentSettings, FileLiesInTheConfigFolder) {
  EXPECT_EQ(bo::config::deployment_settings_path(),
            bo::utils::config_folder_utf8() + "/deployment.json");
}

}  // namespace
