// An own-account login with the user service (mev_user_pl.so, loaded as the
// host loads it) against the local simulator over HTTPS: from
// "user_pl.login" to the login-state broadcast, and on to the end of the
// binding query that follows it (its prompt to the window layer). The same
// three POSTs (token, user information, binding query) are then made one
// after another with the curl command line, each on a new connection as the
// service makes them and trusting the same certificates. Prints the medians
// and the ratio; checks nothing.

#include <dlfcn.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/module/module_descriptor.h"
#include "common/config/settings_catalogue.h"
#include "common/fs/digest.h"
#include "common/io/memory_buffer.h"
#include "common/user/login_info.h"
#include "tools/sitesim/site_sim.h"

// Times the same login through a loaded plugin and through child processes. main sets up a private
// home folder and a running simulator, loads the plugin with host_entry as its way back, and sends
// requests through the descriptor's callback. host_entry counts the messages that mark the end of
// a stage and wakes wait_until, which is how main learns when to read the clock. The environment
// and the deployment file must be in place before the plugin is loaded, and the simulator has to
// run until both series are measured.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int RUNS = 30;
// USER and PASSWORD feed the curl half; the service's login text in main spells out the same
// values, so change them together.
constexpr char USER[] = "alice";
constexpr char PASSWORD[] = "alice-pw";

// Guards the counters below. They are not reset between rounds: a waiter compares them with values
// copied before its request.
std::mutex g_lock;
std::condition_variable g_changed;
int g_broadcasts = 0;
int g_last_state = -1;
int g_prompts = 0;

// For the login-state broadcast p4 holds the address of a Login_Info; for the find message p3
// holds the address of the target's name. Just the state is copied out, so no pointer is kept
// after the call. A null message becomes an empty name and matches neither case.
int host_entry(const char* message, std::intptr_t, std::intptr_t, std::intptr_t p3,
               std::intptr_t p4) {
  const std::string name = message ? message : "";
  std::lock_guard<std::mutex> guard(g_lock);
  if (name == "service-name.broadcast.login-state" && p4) {
    ++g_broadcasts;
    g_last_state = reinterpret_cast<const Login_Info*>(p4)->login_state;
  } else if (name == "service-find.mev-json" && p3 &&
             std::string(reinterpret_cast<const char*>(p3)) == "gui.bind.login_bind_prompt") {
    ++g_prompts;
  }
  g_changed.notify_all();
  return 0;
}

// The predicate runs with g_lock held, so it may read the counters but must not lock again. It is
// tested before the first sleep, so a count raised earlier ends the wait at once. Returns false if
// it still fails after 30 seconds.
template <class Pred>
bool wait_until(Pred pred) {
  std::unique_lock<std::mutex> guard(g_lock);
  return g_changed.wait_for(guard, std::chrono::seconds(30), pred);
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Works on a copy, because sorting reorders it. With an even count it takes the upper middle: 30
// values give v[15], the 16th smallest.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Runs curl with the arguments and returns what it printed ("" on failure).
std::string run_curl(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // posix_spawnp wants writable char pointers, so argv points into tool and copy, which must stay
  // alive and unchanged until the spawn.
  std::string tool = "curl";
  argv.push_back(tool.data());
  std::vector<std::string> copy = args;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return "";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "curl", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must be closed before reading; while it is open, read would wait for
  // more instead of reporting the end.
  close(pipe_fds[1]);
  std::string out;
  char block[4096];
  // Drains the pipe before waitpid: a child blocked on a full pipe would not exit, and the wait
  // would not return.
  for (ssize_t n; rc == 0 && (n = read(pipe_fds[0], block, sizeof block)) > 0;)
    out.append(block, n);
  close(pipe_fds[0]);
  int status = 0;
  if (rc != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "";
  return out;
}

// Looks up root[a], or root[a][b] when b is given. An integer becomes decimal text, so an id of 7
// gives "7"; a missing key, another type or unparsable text gives "".
std::string json_text_at(const std::string& text, const char* a, const char* b = nullptr) {
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) return "";
  const Json::Value& v = b ? root[a][b] : root[a];
  return v.isString() ? v.asString() : v.isIntegral() ? std::to_string(v.asInt64()) : "";
}

}  // namespace

int main() {
  // mkdtemp replaces the X's in place, so this must be a writable array; afterwards it holds the
  // real path.
  char folder[] = "/tmp/aro-bench-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  const std::filesystem::path home(folder);
  for (const char* sub : {"data", "config", "run"}) std::filesystem::create_directories(home / sub);
  setenv("HOME", folder, 1);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);

  sitesim::Site_Sim sim({folder, true});
  if (!sim.start()) {
    std::fprintf(stderr, "sitesim: %s\n", sim.error().c_str());
    return 1;
  }
  auto settings = sim.settings();
  settings["secret_store"] = "memory";
  Json::Value deployment;
  for (const auto& [k, v] : settings) deployment[k] = v;
  std::filesystem::create_directories(home / "data/Aro/config");
  // The temporary stream is destroyed at the end of this statement, so the file is flushed and
  // closed before the plugin loads.
  std::ofstream(home / "data/Aro/config/deployment.json") << deployment.toStyledString();

  // RTLD_NOW resolves the symbols here, so a missing function fails the load and not a timed
  // round.
  void* plugin = dlopen(ARO_USER_PL_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  auto startup = plugin ? reinterpret_cast<Module_Startup>(dlsym(plugin, "EBOStartup")) : nullptr;
  Module_Descriptor d{};
  // The descriptor works both ways: flags and host_entry are set before startup, and callback must
  // be filled in when it returns.
  d.flags = Module_Descriptor::FLAG_CALLBACK;
  d.host_entry = host_entry;
  if (!startup || startup(&d, 0) != 0 || !d.callback) {
    std::fprintf(stderr, "cannot load %s\n", ARO_USER_PL_PLUGIN);
    return 1;
  }
  d.callback("internal.init", 0, 0, 0, 0);
  const std::wstring login =
      L"{\"user_id\":\"alice\",\"password\":\"alice-pw\","
      L"\"user_save_pwd\":\"false\",\"user_auto_login\":\"true\"}";
  const std::wstring empty = L"{}";
  // Passes the reply buffer and payload as integer addresses, valid until the callback returns.
  // The reply is dropped; the outcome is read from host_entry's counters.
  auto request = [&](const char* target, const std::wstring& payload) {
    Memory_Buffer reply(nullptr, 1024, 1);
    d.callback("internal.json", 0, reinterpret_cast<std::intptr_t>(&reply),
               reinterpret_cast<std::intptr_t>(target),
               reinterpret_cast<std::intptr_t>(payload.c_str()));
  };

  std::vector<double> to_broadcast;
  std::vector<double> service;
  for (int i = -3; i < RUNS; ++i) {  // three rounds to warm up
    // Copied before the request, so a broadcast that arrives before the wait begins still counts:
    // from 4, the wait ends at 5.
    int broadcasts = 0;
    int prompts = 0;
    {
      std::lock_guard<std::mutex> guard(g_lock);
      broadcasts = g_broadcasts;
      prompts = g_prompts;
    }
    const auto start = Clock::now();
    request("user_pl.login", login);
    if (!wait_until([&] { return g_broadcasts > broadcasts; }) || g_last_state != 1) {
      std::fprintf(stderr, "login failed\n");
      return 1;
    }
    const auto broadcast = Clock::now();
    if (!wait_until([&] { return g_prompts > prompts; })) {
      std::fprintf(stderr, "no binding prompt\n");
      return 1;
    }
    const auto done = Clock::now();
    if (i >= 0) {
      to_broadcast.push_back(ms(broadcast - start));
      service.push_back(ms(done - start));
    }
    // Logs out after the clock was read, so this call is not part of the round's time.
    request("user_pl.logout", empty);
  }
  d.callback("internal.fini", 0, 0, 0, 0);

  const std::string base = settings["site1_api_base"];
  // The service trusts the system's CAs plus the deployment's CA file and
  // reads them for every connection; curl gets the same certificates.
  const std::string ca = (home / "all-ca.pem").string();
  {
    std::ifstream system_ca("/etc/ssl/certs/ca-certificates.crt", std::ios::binary);
    std::ifstream sim_ca(settings["ca_file"], std::ios::binary);
    std::ofstream all(ca, std::ios::binary);
    // The newline keeps the last line of one certificate file apart from the first line of the
    // next. The block's end closes the output before curl reads it.
    all << system_ca.rdbuf() << '\n' << sim_ca.rdbuf();
  }
  const std::string client_id(bo::config::settings::site1_client_id.default_value);
  const std::string secret(bo::config::settings::site1_client_secret.default_value);
  std::string digest = bo::utils::digest_hex(bo::utils::Digest_Kind::md5, PASSWORD, 8);
  std::transform(digest.begin(), digest.end(), digest.begin(), ::tolower);
  // The -d option makes curl send a POST, and --noproxy "*" bypasses any proxy set in the
  // inherited environment.
  auto post = [&](const std::string& path, const std::string& form) {
    return run_curl({"-s", "--noproxy", "*", "--cacert", ca, "-d", form, base + path});
  };
  std::vector<double> tool;
  for (int i = -3; i < RUNS; ++i) {
    const auto start = Clock::now();
    // The later requests depend on this answer: its token goes into the second and its group id
    // into the third, so the order is fixed.
    const std::string token_answer =
        post("/v2/oauth2/token.json", "client_id=" + client_id + "&client_secret=" + secret +
                                          "&grant_type=multiplatform&username=" + USER +
                                          "&password=" + digest);
    const std::string token = json_text_at(token_answer, "vesto", "access_token");
    const std::string info =
        post("/v2/users/myinfo.json", "client_id=" + client_id + "&access_token=" + token);
    const std::string uid = json_text_at(token_answer, "group", "id");
    const std::string band = post("/v2/p/passport/get_band.json?",
                                  "client_id=" + client_id + "&uid=" + uid + "&user_type=0");
    const auto done = Clock::now();
    // Checked after the clock was read, so parsing the user information is not timed, while taking
    // the token and id from the first answer is.
    if (token.empty() || json_text_at(info, "name").empty() ||
        band.find("band_type") == band.npos) {
      std::fprintf(stderr, "curl run failed\n");
      return 1;
    }
    if (i >= 0) tool.push_back(ms(done - start));
  }

  const double service_ms = median(service);
  const double tool_ms = median(tool);
  std::printf("login to broadcast (token, user information)   %8.2f ms\n", median(to_broadcast));
  std::printf("login to binding prompt (all three requests)   %8.2f ms\n", service_ms);
  std::printf("curl command line, the same three POSTs        %8.2f ms\n", tool_ms);
  // A service median of 12 ms against 10 ms for curl prints 1.20, just at the goal; a tool median
  // of 0 prints 0 instead of dividing.
  std::printf("ratio service / curl                           %8.2f (goal <= 1.2)\n",
              tool_ms > 0 ? service_ms / tool_ms : 0.0);
  // The simulator was given this folder, so it is stopped before the folder is deleted.
  sim.stop();
  std::filesystem::remove_all(home);
  return 0;
}
