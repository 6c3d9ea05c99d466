#pragma once
// Fixtures of the basic service's tests: a recording host (the plug-in
// harness as the host entry, answering the host requests the service
// makes), the simulator's settings with a private peer block and work root,
// signing keys and zip archives made by the test, and a basic module run
// through its life cycle.

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/module/module_descriptor.h"
#include "common/net_status/address_monitor.h"
#include "tests/support/plugin_harness.h"
#include "tests/support/sitesim_fixture.h"

namespace aro::test {

// An Ed25519 key pair made for one test.
struct Test_Key {
  std::string private_pem;
  std::string public_pem;
  std::string public_hex;  // the 32 raw bytes as 64 hex digits
};
Test_Key make_test_key();

// A zip archive of the entries (name, bytes), deflated, no password.
std::string make_zip(const std::vector<std::pair<std::string, std::string>>& entries);

// The host as the basic service sees it: every message recorded (with
// copies of the texts it carries) and the host requests answered from a
// table of modules.
class Basic_Host {
 public:
  struct Module {
    std::string name;
    std::string nick;
    Version version;
  };

  Basic_Host();
  ~Basic_Host();

  Plugin_Harness& harness() { return harness_; }
  Host_Entry entry() const { return harness_.host_entry(); }
  // The modules "internal.find" and "internal.svc-list" know.
  void set_modules(const std::vector<Module>& modules);

  std::vector<Recorded_Message> messages(const std::string& name) const;
  std::size_t count(const std::string& name) const { return harness_.count(name); }
  bool wait_for(const std::string& name, std::size_t times = 1,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));
  void clear() { harness_.clear(); }

 private:
  mutable Plugin_Harness harness_;
  std::vector<Module_Descriptor> descriptors_;
};

// Simulator settings plus a private peer block, the work root in the
// test's folder and the given extras; the basic service's senders go to
// the recording host.
class Basic_Fixture : public Sitesim_Fixture {
 protected:
  void SetUp() override;
  void TearDown() override;
  void write_basic_settings(const std::map<std::string, std::string>& extra = {});

  Basic_Host host_;
  std::string peer_block_;
};

// An address monitor whose status a test sets; it never watches anything.
class Fake_Monitor : public bo::common::Address_Monitor {
 public:
  int start() override { return 0; }
  int stop(int) override { return 0; }
  int status() const override { return status_.load(); }
  int64_t server_time() const override { return server_time_.load(); }
  void set_server_time(int64_t t) override { server_time_ = t; }
  void subscribe(Listener listener) override { listener_ = std::move(listener); }

  void set_status(int status) { status_ = status; }
  // What the monitor's thread does on a change.
  void fire() {
    if (listener_) listener_();
  }

 private:
  std::atomic<int> status_{UP};
  std::atomic<int64_t> server_time_{1700000000};
  Listener listener_;
};

// The basic module driven as the host drives it: descriptor filled with the
// recording host's entry, "internal.init" and "internal.start" on begin(),
// "internal.stop" and "internal.fini" on end() (also from the destructor).
class Basic_Module {
 public:
  explicit Basic_Module(Basic_Host& host);
  ~Basic_Module();

  int init(const std::vector<std::string>& args);
  int start();
  int begin(const std::vector<std::string>& args = {"Aro"});
  void end();
  int send(const char* message, std::intptr_t p1 = 0, std::intptr_t p2 = 0, std::intptr_t p3 = 0,
           std::intptr_t p4 = 0);
  Fake_Monitor& monitor() { return monitor_; }

 private:
  Basic_Host& host_;
  Module_Descriptor descriptor_{};
  Fake_Monitor monitor_;
  std::vector<std::string> words_;
  std::vector<char*> argv_;
  int argc_ = 0;
  bool running_ = false;
};

// What the recording host copies while a message is sent: the wide text
// it carries in payload (p4 of put-config and call-webui, p3 of the
// upgrade query result), the wide p3 of call-webui as UTF-8 in target, and
// byte texts (feedback, effect MD5, server date) in bytes.

}  // namespace aro::test
