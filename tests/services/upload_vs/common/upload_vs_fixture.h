#pragma once
// The first-site upload plug-in under the plug-in harness, against the site
// simulator: one plug-in per test process, a fresh user (and so fresh task
// files) per test, the window layer linked, and helpers that send command
// packets and read the notifications back.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/user/login_info.h"
#include "common/xml/command_packet.h"
#include "tests/support/plugin_harness.h"
#include "tests/support/sitesim_fixture.h"
#include "tools/sitesim/routes/site1/upload_store.h"

namespace aro::test {

// One task as a progress packet reported it.
struct Reported_State {
  std::map<std::string, std::string> fields;
  std::string value(const std::string& key) const {
    auto it = fields.find(key);
    return it == fields.end() ? std::string() : it->second;
  }
};

class Upload_Vs_Fixture : public Sitesim_Fixture {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  static Plugin_Harness& harness();

  // The deployment settings of the tests (short gateway time-out and
  // give-up time) with these on top, and the plug-in initialised again so
  // that it reads them.
  void use_settings(const std::map<std::string, std::string>& extra);
  // Logs the test's user in (state 1) or out (state 3).
  void login(int state = 1);
  // Sends a packet as "internal.xml"; the reply text.
  std::string send_packet(const std::string& packet, int* result = nullptr);
  std::string packet(const std::string& method, const std::string& d = "");
  // An add request for these files (attributes form, or child elements).
  std::string add_packet(const std::vector<std::string>& files, bool as_elements = false);
  // The reply items of an add request.
  std::vector<Command_Packet_Entry> add(const std::vector<std::string>& files,
                                        bool as_elements = false);
  // Adds one file and returns its task id (empty when refused).
  std::string add_one(const std::string& file);

  // Every item of every "upload.updateupload" packet sent so far, in order.
  std::vector<Reported_State> reported_states();
  // Every packet text of one kind ("upload.syncuploadlist", ...).
  std::vector<std::string> packets_named(const std::string& name);
  // Waits until a progress packet reports the task with that status.
  bool wait_status(const std::string& id, const std::string& status,
                   std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // The last status reported for a task ("" when none).
  std::string last_status(const std::string& id);
  // Sends pulses until pred holds (bounded).
  bool pulse_until(const std::function<bool()>& pred,
                   std::chrono::milliseconds timeout = std::chrono::seconds(20));

  // A file of random bytes in the test's folder.
  std::filesystem::path make_file(const std::string& name, std::size_t bytes, uint32_t seed = 1);
  std::filesystem::path task_folder() const;
  std::string read_task_file(const std::string& name) const;
  // The statistics records the service hands over now.
  std::vector<std::pair<std::string, std::string>> collect_stats();

  // The simulator's record of the only upload of this test.
  sitesim::site1::Upload_Record only_upload();

  std::string user_id_;
  // The notifications read so far, kept so that waiting costs only what is
  // new.
  void catch_up();
  std::size_t seen_messages_ = 0;
  std::size_t seen_clears_ = 0;
  std::vector<std::pair<std::string, std::string>> packets_;  // method, text
  std::vector<Reported_State> states_;
  std::string access_token_ = "sim-access-token";
  std::filesystem::path dir_;
  Login_Info login_info_;
  std::atomic<int> next_k_{1};
};

// The environment variable that shortens the service's pauses in tests.
inline constexpr const char* FAST_TIMING = "retry_ms=40,check_ms=20,md5_ms=0,api_retry_ms=20";

// The gateway time-out of one request in tests: short, so that a trickling
// answer ends soon.
inline constexpr int IO_TIMEOUT_MS = 1500;

// How long a test's upload waits for a gateway that cannot be reached.
inline constexpr int GIVE_UP_MS = 10000;

std::string xml_attr(const std::string& text);

}  // namespace aro::test
