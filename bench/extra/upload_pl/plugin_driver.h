#pragma once
// What the second-site upload benchmarks share: a private home, the
// deployment's settings, the plug-in loaded as the host loads it with a
// host entry that only answers the user id, and this process's memory
// figures.

#include <dlfcn.h>
#include <stdlib.h>

#include <atomic>
#include <cstdint>
#include <cwchar>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "common/config/deployment_settings.h"
#include "common/io/memory_buffer.h"
#include "common/module/module_descriptor.h"
#include "common/text/text_convert.h"
#include "common/user/login_info.h"

namespace upl_bench {

inline constexpr char k_user_id[] = "1234567";

// A fresh folder with the home, data, configuration and runtime folders the
// program uses; its path.
inline std::string make_home(const char* name) {
  std::string templ = std::string("/tmp/aro-bench-") + name + "-XXXXXX";
  if (!mkdtemp(templ.data())) return {};
  for (const char* sub : {"home", "data", "config", "run"}) {
    std::filesystem::create_directories(templ + "/" + sub);
  }
  setenv("HOME", (templ + "/home").c_str(), 1);
  setenv("XDG_DATA_HOME", (templ + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (templ + "/config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (templ + "/run").c_str(), 1);
  setenv("TMPDIR", templ.c_str(), 1);
  return templ;
}

inline void write_settings(const std::map<std::string, std::string>& values) {
  std::string text = "{\n";
  std::size_t i = 0;
  for (const auto& [k, v] : values) {
    text += "  \"" + k + "\": \"" + v + "\"" + (++i < values.size() ? ",\n" : "\n");
  }
  text += "}\n";
  const std::string path = bo::config::deployment_settings_path();
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << text;
}

// VmRSS:, VmHWM: ... of this process in KiB.
inline long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0)
      return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
  }
  return -1;
}

// The peak resident size starts again from the current one.
inline void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The state in the latest progress report (benchmarks upload one task).
inline std::atomic<int> g_last_state{-1};

inline void note_state(const Memory_Buffer* buffer) {
  if (!buffer || buffer->length() < sizeof(wchar_t)) return;
  const std::wstring text(reinterpret_cast<const wchar_t*>(buffer->begin),
                          buffer->length() / sizeof(wchar_t));
  const std::size_t key = text.find(L"\"state\"");
  if (key == std::wstring::npos) return;
  const std::size_t value = text.find_first_of(L"0123456789", key + 7);
  if (value != std::wstring::npos) g_last_state = std::wcstol(text.c_str() + value, nullptr, 10);
}

inline int host_entry(const char* message, std::intptr_t p1, std::intptr_t p2, std::intptr_t p3,
                      std::intptr_t) {
  if (std::strcmp(message, "service-name.gui.uploading-update") == 0) {
    note_state(reinterpret_cast<const Memory_Buffer*>(p1));
  }
  if (std::strcmp(message, "service-find.mev-json") == 0 && p3 &&
      std::strcmp(reinterpret_cast<const char*>(p3), "user_pl.get-userid") == 0 && p2) {
    const std::wstring text = L"{\"user_id\":\"" + bo::common::to_wide(k_user_id) + L"\"}";
    auto* reply = reinterpret_cast<Memory_Buffer*>(p2);
    reply->append(text.c_str(), static_cast<uint32_t>((text.size() + 1) * sizeof(wchar_t)));
    reply->end -= sizeof(wchar_t);
  }
  return 0;
}

// mev_upload_pl as the host loads it, logged in as k_user_id.
struct Plugin {
  Module_Callback callback = nullptr;
  Login_Info login;
  std::atomic<int>& last_state = g_last_state;

  bool load(const char* file) {
    void* handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return false;
    auto startup = reinterpret_cast<Module_Startup>(dlsym(handle, "EBOStartup"));
    if (!startup) return false;
    static Module_Descriptor descriptor{};
    descriptor.flags = Module_Descriptor::FLAG_CALLBACK;
    descriptor.host_entry = host_entry;
    if (startup(&descriptor, 0) != 0) return false;
    callback = descriptor.callback;
    if (!callback) return false;
    send("internal.init");
    login.login_state = 1;
    login.user_name = "bench";
    login.password = "bench";
    login.plid = k_user_id;
    send("internal.login-state", 0, 0, reinterpret_cast<std::intptr_t>(&login));
    return true;
  }
  void send(const char* message, std::intptr_t p2 = 0, std::intptr_t p3 = 0, std::intptr_t p4 = 0) {
    callback(message, 0, p2, p3, p4);
  }
  // "upload_pl.<verb>" with a wide JSON payload.
  void command(const char* verb, const std::wstring& payload) {
    Memory_Buffer reply(nullptr, 1024, 1);
    const std::string target = std::string("upload_pl.") + verb;
    send("internal.json", reinterpret_cast<std::intptr_t>(&reply),
         reinterpret_cast<std::intptr_t>(target.c_str()),
         reinterpret_cast<std::intptr_t>(payload.c_str()));
  }
  void stop() {
    send("internal.stop");
    send("internal.fini");
  }
};

}  // namespace upl_bench
