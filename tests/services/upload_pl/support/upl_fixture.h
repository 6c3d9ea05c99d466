#pragma once
// The second-site upload plug-in under Plugin_Harness against the site
// simulator: each test gets a fresh user (its own task folder), a logged-in
// module with short waits, the user service's answers, and helpers to send
// commands, drive pulses and read what the module sent.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/io/memory_buffer.h"
#include "common/user/login_info.h"
#include "tests/support/plugin_harness.h"
#include "tests/support/sitesim_fixture.h"

namespace aro::test::upl {

// One entry of a "tasks" list of a notification, every value as text.
using Entry = std::map<std::string, std::string>;

// The entries of the "tasks" (or another) list of a wide JSON text.
std::vector<Entry> entries_of(const std::wstring& json, const std::string& list = "tasks");
// A value at the root of a wide JSON text.
std::string value_of(const std::wstring& json, const std::string& key);

// A file of size bytes of a repeating pattern (seeded) in the test folder.
std::filesystem::path make_file(const std::string& name, uint64_t size, unsigned seed = 1);
std::string sha256_of(const std::filesystem::path& path);
// A port of 127.0.0.1 where nothing listens (connections are refused).
int closed_port();

// A reported error code as a case expects it: exactly code, or within
// [code, code_to) when code_to is not 0.
::testing::AssertionResult code_as_expected(int actual, int code, int code_to);

class Upload_Fixture : public Sitesim_Fixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Settings besides the simulator's (merged; a later call wins per key).
  void use_settings(const std::map<std::string, std::string>& extra);
  void log_in(int state = 1);
  void log_out();

  // A command "upload_pl.<verb>" with a wide JSON payload; the reply text.
  std::wstring command(const std::string& verb, const std::wstring& payload = L"");
  // Adds one file: the new task's id (0 when none was made).
  int add(const std::filesystem::path& file, const std::wstring& title = L"title", int sort_id = 0,
          int64_t works_file_id = 0);
  void pulse();

  // The latest entry of a task in the uploading-update notifications.
  bool latest_update(int task_id, Entry* out) const;
  // Pulses until the task's latest update satisfies pred.
  bool pulse_until(int task_id, const std::function<bool(const Entry&)>& pred,
                   std::chrono::milliseconds timeout = std::chrono::seconds(20));
  bool pulse_until_state(int task_id, int state,
                         std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Pulses until the pred holds.
  bool pulse_while_not(const std::function<bool()>& pred,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20));

  std::vector<Recorded_Message> sent(const std::string& name) const;
  std::vector<Recorded_Message> sent_to(const std::string& target) const;

  std::filesystem::path task_folder() const;
  std::string read_task_file(const std::string& name) const;

  // The site's item id the gateway gave a task (from its updates).
  std::string item_id_of(int task_id) const;
  // The gateway's port, for a relay (a line the test switches) to stand
  // before it; and every call and piece of the gateway sent through the
  // relay at port.
  uint16_t gateway_port() const;
  void use_line(uint16_t port);
  // Journal entries of the gateway at path (raw listener).
  std::vector<sitesim::Journal_Entry> gateway_requests(const std::string& path) const;

  Plugin_Harness h;
  std::string uid;
  Login_Info login{};
  std::map<std::string, std::string> settings;
};

// The plug-in file under test.
const char* plugin_file();

// The user service's answer to "user_pl.get-userid" in a reply buffer.
void answer_user_id(Memory_Buffer* reply, const std::string& uid);

}  // namespace aro::test::upl
