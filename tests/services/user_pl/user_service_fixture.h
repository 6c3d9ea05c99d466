#pragma once
// The real mev_user_pl.so under Plugin_Harness against the site simulator.
// Every test loads a fresh copy of the plug-in file (its own singletons,
// settings read afresh), with the simulator's deployment settings and the
// in-memory secret store unless the test asks otherwise. The harness plays
// the host: it routes "service-name.user_pl.logout" back to the module as
// "internal.logout", and stands in for the basic service by sending every
// "service-name.basic.put-config" back as "internal.put-config".
//
// At the end of every test nothing the service wrote (log, configuration
// payloads, the cookie file) may hold a password or the client secret.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/io/memory_buffer.h"
#include "common/log/log_manager.h"
#include "common/user/login_info.h"
#include "tests/support/plugin_harness.h"
#include "tests/support/sitesim_fixture.h"

namespace user_pl_test {

using Settings = std::map<std::string, std::string>;

// The test accounts' passwords (tools/sitesim/routes/site1/account.cpp).
extern const char* const ACCOUNT_PASSWORDS[];

class User_Service : public aro::test::Sitesim_Fixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes the settings (over the simulator's), loads a fresh copy of the
  // plug-in with the given host flags and initialises it. SetUp calls it
  // with the in-memory secret store; a test may call it again.
  void start_plugin(const Settings& settings = {{"secret_store", "memory"}}, int flags = 16);
  // start_plugin without the init: the log is handed over, nothing else.
  void load_plugin(const Settings& settings = {{"secret_store", "memory"}}, int flags = 16);

  // "internal.json" as the host delivers "service-find.mev-json": the
  // module's result; its reply text in *reply (without the wide NUL).
  int request(const std::string& target, const std::wstring& payload,
              std::wstring* reply = nullptr);
  std::wstring reply_of(const std::string& target, const std::wstring& payload = L"{}");
  void send_login(const std::string& name, const std::string& password, bool save = false,
                  bool auto_login = true);

  // The n-th login-state broadcast (1-based) as its receivers saw it;
  // waits for it (bounded). An empty record with state -1 when none came.
  Login_Info broadcast(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  std::size_t broadcast_count() const;
  // send_login, then the broadcast that ends it.
  Login_Info login(const std::string& name, const std::string& password, bool save = false,
                   bool auto_login = true);

  // Returns once everything posted to the service's pump so far has run
  // (a video check of a refused address goes through the pump last).
  void drain_pump();

  // Wide JSON payloads of the "service-name.basic.put-config" messages.
  std::vector<std::wstring> put_configs() const;
  // Messages sent to a window-layer target, in order (wide payloads).
  std::vector<std::wstring> window_messages(const std::string& target) const;
  // What this copy of the plug-in logged.
  std::string log_text() { return log_->memory_text(); }
  std::size_t requests(const std::string& path) const;
  // The decoded form field of the n-th request (0-based) to path.
  std::string form_field(const std::string& path, std::size_t n, const std::string& name) const;
  bool form_has(const std::string& path, std::size_t n, const std::string& name) const;

  void install_readers();

  aro::test::Plugin_Harness harness_;
  bool readers_set_ = false;
  bo::common::Log_Manager* log_ = nullptr;
  std::vector<bo::common::Log_Manager*> logs_;
  mutable std::mutex lock_;
  std::vector<Login_Info> broadcasts_;
};

// The value of a key in a wide JSON object; empty when missing.
std::wstring json_value(const std::wstring& json, const std::wstring& key);
bool json_has(const std::wstring& json, const std::wstring& key);
std::string narrow(const std::wstring& text);

}  // namespace user_pl_test
