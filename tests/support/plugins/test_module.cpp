// A configurable test module. Copies of this file under other names play
// different modules: each copy reads its settings from the control file
// named by ARO_TEST_PLUGIN_CONF, under keys "<file stem>.<field>" (or
// "<file stem>#<index>.<field>" for the module of another index, or
// "*.<field>" for every copy), and appends one line per message received
// to the file named by ARO_TEST_PLUGIN_LOG.
//
// Fields: count (modules served, 1..4), name, nick, id, order, version,
// flags_mask (kept bits of the host's flags, 16), init (answer to
// "internal.init"), run_test, run ("wait" until "internal.stop", or a
// number returned at once), exit_on (a message after which the module asks
// the host to exit), throw_on (a message the callback throws on), hang_on (a
// message the callback never returns from).

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "common/io/memory_buffer.h"
#include "common/module/module_descriptor.h"

namespace {

constexpr int MAX_MODULES = 4;

struct Module_Settings {
  std::string name;
  std::string nick;
  int id = 20000;
  int order = 20000;
  Version version{2, 0, 1, 1200};
  int flags_mask = 0x10;
  int init = 0;
  int run_test = 0;
  std::string run = "wait";
  std::string exit_on;
  std::string throw_on;
  std::string hang_on;
};

std::mutex g_lock;
std::condition_variable g_stopped;
bool g_stop_seen = false;
Host_Entry g_host_entry = nullptr;
int g_count = 1;
Module_Settings g_modules[MAX_MODULES];
int* g_argc = nullptr;
char** g_argv = nullptr;

std::string own_stem() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&EBOStartup), &info) || !info.dli_fname) return "mev_test";
  std::string file = info.dli_fname;
  std::size_t slash = file.find_last_of('/');
  if (slash != std::string::npos) file = file.substr(slash + 1);
  if (file.size() > 3 && file.compare(file.size() - 3, 3, ".so") == 0) file.resize(file.size() - 3);
  return file;
}

std::map<std::string, std::string> read_control_file() {
  std::map<std::string, std::string> values;
  const char* path = getenv("ARO_TEST_PLUGIN_CONF");
  if (!path) return values;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

void load_settings() {
  const std::string stem = own_stem();
  const auto values = read_control_file();
  auto lookup = [&](int index, const char* field, std::string* out) {
    const std::string keys[] = {stem + "#" + std::to_string(index) + "." + field,
                                index == 0 ? stem + "." + field : std::string(),
                                std::string("*.") + field};
    for (const auto& key : keys) {
      if (key.empty()) continue;
      auto it = values.find(key);
      if (it == values.end()) continue;
      *out = it->second;
      return true;
    }
    return false;
  };
  std::string v;
  g_count = lookup(0, "count", &v) ? std::atoi(v.c_str()) : 1;
  if (g_count > MAX_MODULES) g_count = MAX_MODULES;
  const std::string base = stem.compare(0, 4, "mev_") == 0 ? stem.substr(4) : stem;
  for (int i = 0; i < MAX_MODULES; ++i) {
    Module_Settings s;
    s.name = i == 0 ? base : base + std::to_string(i);
    s.nick = stem;
    if (lookup(i, "name", &v)) s.name = v;
    if (lookup(i, "nick", &v)) s.nick = v;
    if (lookup(i, "id", &v)) s.id = std::atoi(v.c_str());
    if (lookup(i, "order", &v)) s.order = std::atoi(v.c_str());
    if (lookup(i, "version", &v)) s.version.parse(v);
    if (lookup(i, "flags_mask", &v)) s.flags_mask = std::atoi(v.c_str());
    if (lookup(i, "init", &v)) s.init = std::atoi(v.c_str());
    if (lookup(i, "run_test", &v)) s.run_test = std::atoi(v.c_str());
    if (lookup(i, "run", &v)) s.run = v;
    if (lookup(i, "exit_on", &v)) s.exit_on = v;
    if (lookup(i, "throw_on", &v)) s.throw_on = v;
    if (lookup(i, "hang_on", &v)) s.hang_on = v;
    g_modules[i] = s;
  }
}

void record(const std::string& line) {
  const char* path = getenv("ARO_TEST_PLUGIN_LOG");
  if (!path) return;
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string text = line + "\n";
  // One write per line keeps lines of concurrent writers whole.
  (void)!write(fd, text.data(), text.size());
  close(fd);
}

bool on_main_thread() { return syscall(SYS_gettid) == getpid(); }

std::string words(std::intptr_t p1, std::intptr_t p2, std::intptr_t p3, std::intptr_t p4) {
  return " p1=" + std::to_string(p1) + " p2=" + std::to_string(p2) + " p3=" + std::to_string(p3) +
         " p4=" + std::to_string(p4);
}

bool is_life_cycle(const std::string& m) {
  return m == "internal.init" || m == "internal.run-test" || m == "internal.start" ||
         m == "internal.run" || m == "internal.pulse" || m == "internal.pre-stop" ||
         m == "internal.stop" || m == "internal.fini" || m == "internal.service-not-found";
}

int handle(int index, const char* message, std::intptr_t p1, std::intptr_t p2, std::intptr_t p3,
           std::intptr_t p4) {
  const Module_Settings& self = g_modules[index];
  const std::string m = message ? message : "";
  std::string line = self.name + " " + m + " main=" + (on_main_thread() ? "1" : "0");
  if (m == "internal.init") {
    g_argc = reinterpret_cast<int*>(p3);
    g_argv = reinterpret_cast<char**>(p4);
    line += " argc=" + std::to_string(g_argc ? *g_argc : -1) + " argv=";
    for (int i = 0; g_argc && g_argv && i < *g_argc; ++i)
      line += std::string(i ? "|" : "") + g_argv[i];
    const auto* text = reinterpret_cast<const Memory_Buffer*>(p1);
    line += " text=" + (text ? text->str() : std::string("(null)"));
  } else if (m == "internal.start") {
    // The vector handed with "internal.init" must still be readable.
    line += " argv_last=";
    if (g_argc && g_argv && *g_argc > 0) line += g_argv[*g_argc - 1];
  } else if (m == "internal.service-not-found") {
    line += std::string(" target=") + (p3 ? reinterpret_cast<const char*>(p3) : "(null)");
  }
  line += words(p1, p2, p3, p4);
  record(line);

  if (!self.throw_on.empty() && m == self.throw_on) throw std::runtime_error("test module throws");
  if (!self.hang_on.empty() && m == self.hang_on) {
    // Long past any deadline of the host's, but not for ever.
    std::this_thread::sleep_for(std::chrono::seconds(120));
  }
  int result = 0;
  if (m == "internal.init") {
    result = self.init;
  } else if (m == "internal.run-test") {
    result = self.run_test;
  } else if (m == "internal.run") {
    if (self.run == "wait") {
      std::unique_lock<std::mutex> lock(g_lock);
      g_stopped.wait_for(lock, std::chrono::seconds(60), [] { return g_stop_seen; });
    } else {
      result = std::atoi(self.run.c_str());
    }
  } else if (m == "internal.stop") {
    std::lock_guard<std::mutex> lock(g_lock);
    g_stop_seen = true;
    g_stopped.notify_all();
  } else if (!is_life_cycle(m)) {
    // Requests are answered with the module's id and, when a reply buffer
    // comes along, with "<name>:<message>".
    if (p2) {
      const std::string reply = self.name + ":" + m;
      reinterpret_cast<Memory_Buffer*>(p2)->append(reply.data(),
                                                   static_cast<uint32_t>(reply.size()));
    }
    result = self.id;
  }
  if (!self.exit_on.empty() && m == self.exit_on && g_host_entry)
    g_host_entry("internal.exit", 0, 0, 0, 0);
  return result;
}

template <int I>
int callback(const char* message, std::intptr_t p1, std::intptr_t p2, std::intptr_t p3,
             std::intptr_t p4) {
  return handle(I, message, p1, p2, p3, p4);
}

const Module_Callback g_callbacks[MAX_MODULES] = {&callback<0>, &callback<1>, &callback<2>,
                                                  &callback<3>};

void copy_text(char* field, std::size_t size, const std::string& text) {
  std::snprintf(field, size, "%s", text.c_str());
}

}  // namespace

extern "C" int EBOStartup(Module_Descriptor* descriptor, int index) {
  if (!descriptor || index < 0) return -1;
  if (index == 0) load_settings();
  if (index >= g_count) return -1;
  const Module_Settings& s = g_modules[index];
  descriptor->version = s.version;
  descriptor->id = s.id;
  copy_text(descriptor->family, sizeof(descriptor->family), "MEV");
  copy_text(descriptor->name, sizeof(descriptor->name), s.name);
  copy_text(descriptor->nick, sizeof(descriptor->nick), s.nick);
  descriptor->reserved[0] = '\0';
  descriptor->order = s.order;
  descriptor->flags &= s.flags_mask;
  descriptor->callback =
      (descriptor->flags & Module_Descriptor::FLAG_CALLBACK) ? g_callbacks[index] : nullptr;
  g_host_entry = descriptor->host_entry;
  return 0;
}
