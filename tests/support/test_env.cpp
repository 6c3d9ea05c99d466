#include "tests/support/test_env.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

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

void setup_environment() {
  // A short path: Unix socket paths are limited to 107 bytes.
  char templ[] = "/tmp/aro-XXXXXX";
  if (!mkdtemp(templ)) {
    perror("mkdtemp");
    std::abort();
  }
  chmod(templ, 0700);
  g_temp = templ;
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
}

void teardown_environment() {
  if (g_temp.empty() || getenv("ARO_KEEP_TEST_DIR")) return;
  std::error_code ec;
  std::filesystem::remove_all(g_temp, ec);
}

}  // namespace aro::test
