#pragma once
// Test environment shared by every test executable: a private temporary
// folder that stands in for the user's home, and bounded waits.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace aro::test {

// The process's temporary folder (mode 0700, short path); HOME and the XDG
// folders point inside it for the whole run.
const std::filesystem::path& temp_dir();

// A fresh sub-folder of temp_dir() (created; unique per call).
std::filesystem::path make_temp_subdir(const std::string& prefix);

// Source tree root (from the ARO_SOURCE_DIR environment variable set by CTest).
std::filesystem::path source_dir();

// Polls pred until it holds or the time-out passes; true when it held.
bool wait_for(const std::function<bool()>& pred,
              std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Writes bytes to a file, creating parent folders.
void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);
// Writes bytes over the file at offset and puts its times back: other
// bytes under the same size, modification time (to the nanosecond) and
// inode. False when the file could not be changed so.
bool overwrite_keeping_stamp(const std::filesystem::path& path, std::size_t offset,
                             const std::string& bytes);

// The name of a shared-memory block ("/name") of this test process's own,
// for the programs it starts and the modules it loads in place of the
// machine-wide one; removed as the process ends.
const std::string& private_block_name();

// A port on 127.0.0.1 that refuses connections (bound once, then closed).
int refused_loopback_port();

// Sets an environment variable until the object goes, then restores it.
class Env_Override {
 public:
  Env_Override(const char* name, const std::string& value);
  ~Env_Override();
  Env_Override(const Env_Override&) = delete;
  Env_Override& operator=(const Env_Override&) = delete;

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

// Prepares the environment; called by main before anything else runs.
void setup_environment();
void teardown_environment();

}  // namespace aro::test
