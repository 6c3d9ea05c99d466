#include "tests/support/test_env.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/support/started_name_lookups.h"

namespace aro::test {
namespace {

std::filesystem::path g_temp;
std::atomic<int> g_counter{0};

void set_env(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

}  // namespace

const std::filesystem::path& temp_dir() { return g_temp; }

std::filesystem::path make_temp_subdir(const std::string& prefix) {
  auto dir = g_temp / (prefix + "-" + std::to_string(g_counter.fetch_add(1)));
  std::filesystem::create_directories(dir);
  return dir;
}

std::filesystem::path source_dir() {
  const char* s = getenv("ARO_SOURCE_DIR");
  return s ? std::filesystem::path(s) : std::filesystem::path(ARO_SOURCE_DIR_DEFAULT);
}

bool wait_for(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  auto pause = std::chrono::microseconds(100);
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) return pred();
    std::this_thread::sleep_for(pause);
    if (pause < std::chrono::milliseconds(10)) pause *= 2;
  }
  return true;
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("write_file failed: " + path.string());
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool overwrite_keeping_stamp(const std::filesystem::path& path, std::size_t offset,
                             const std::string& bytes) {
  struct stat before {};
  if (::stat(path.c_str(), &before) != 0) return false;
  {
    std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(static_cast<std::streamoff>(offset));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) return false;
  }
  const timespec times[2] = {before.st_atim, before.st_mtim};
  struct stat after {};
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0 && ::stat(path.c_str(), &after) == 0 &&
         after.st_size == before.st_size && after.st_ino == before.st_ino &&
         after.st_mtim.tv_sec == before.st_mtim.tv_sec &&
         after.st_mtim.tv_nsec == before.st_mtim.tv_nsec;
}

const std::string& private_block_name() {
  static const std::string name = "/aro-test-" + std::to_string(::getpid());
  return name;
}

int refused_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

Env_Override::Env_Override(const char* name, const std::string& value) : name_(name) {
  const char* old = getenv(name);
  had_ = old != nullptr;
  if (had_) old_ = old;
  setenv(name, value.c_str(), 1);
}

Env_Override::~Env_Override() {
  if (had_) {
    setenv(name_, old_.c_str(), 1);
  } else {
    unsetenv(name_);
  }
}

namespace {

// The variable through which a test process names its folder to the
// copies of itself it starts.
constexpr const char* k_folder_variable = "ARO_TEST_PROCESS_DIR";

// Whether this process is a copy of a test program that GoogleTest started
// to run one death test (the "threadsafe" style runs the program again).
bool death_test_child() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  for (std::string arg; std::getline(in, arg, '\0');) {
    if (arg.rfind("--gtest_internal_run_death_test", 0) == 0) return true;
  }
  return false;
}

// A new folder from the mkdtemp template; aborts when none can be made.
std::string new_folder(std::string templ) {
  if (!mkdtemp(templ.data())) {
    perror("mkdtemp");
    std::abort();
  }
  chmod(templ.c_str(), 0700);
  return templ;
}

}  // namespace

void setup_environment() {
  // A death test's child ends without any clean-up: its folder goes inside
  // the parent's, which the parent removes as it ends. Otherwise a short
  // path: Unix socket paths are limited to 107 bytes.
  const char* parent = getenv(k_folder_variable);
  const bool inside_parent = parent && death_test_child() && std::filesystem::is_directory(parent);
  g_temp = new_folder(inside_parent ? std::string(parent) + "/child-XXXXXX" : "/tmp/aro-XXXXXX");
  if (!inside_parent) {
    set_env(k_folder_variable, g_temp.string());
    // What the programs this process starts look up comes back here.
    set_env(k_started_lookups_variable, (g_temp / "started-name-lookups").string());
    set_env(k_started_lookups_owner_variable, std::to_string(getpid()));
  }
  for (const char* sub : {"home", "data", "config", "run", "cache"}) {
    std::filesystem::create_directories(g_temp / sub);
    chmod((g_temp / sub).c_str(), 0700);
  }
  set_env("HOME", (g_temp / "home").string());
  set_env("XDG_DATA_HOME", (g_temp / "data").string());
  set_env("XDG_CONFIG_HOME", (g_temp / "config").string());
  set_env("XDG_CACHE_HOME", (g_temp / "cache").string());
  set_env("XDG_RUNTIME_DIR", (g_temp / "run").string());
  set_env("TMPDIR", g_temp.string());
  set_env("QTWEBENGINE_DISABLE_SANDBOX", "1");
  set_env("QT_QUICK_BACKEND", "software");
  if (!getenv("QT_QPA_PLATFORM")) set_env("QT_QPA_PLATFORM", "offscreen");
  if (!getenv("SDL_AUDIODRIVER")) set_env("SDL_AUDIODRIVER", "dummy");
  if (!getenv("SDL_VIDEODRIVER")) set_env("SDL_VIDEODRIVER", "dummy");
  set_env("no_proxy", "*");
  set_env("NO_PROXY", "*");
  // The program decodes outside pictures with its picture decoder, found
  // beside it; a test's program lies elsewhere.
  if (!getenv("ARO_PICTURE_DECODER")) set_env("ARO_PICTURE_DECODER", ARO_PICTURE_DECODER_DEFAULT);
}

void teardown_environment() {
  ::shm_unlink(private_block_name().c_str());
  if (g_temp.empty() || getenv("ARO_KEEP_TEST_DIR")) return;
  std::error_code ec;
  std::filesystem::remove_all(g_temp, ec);
}

}  // namespace aro::test
