#pragma once
// The host's built-in module "basic": it owns the configuration store and
// drives the online configuration, the effect-pack download, the upgrade
// manager, the command-line utilities and the address monitor from its own
// life cycle. Other modules reach it only through messages addressed to
// "basic"; it turns the address monitor's changes into the
// "service-name.broadcast.internet-status" broadcast.

#include <atomic>
#include <cstdint>
#include <string>

#include "common/module/module.h"
#include "common/module/module_descriptor.h"
#include "common/module/singleton.h"

namespace bo::common {
class Address_Monitor;
}

namespace mev::svc::basic {

class Basic : public bo::common::Module, public bo::common::Singleton<Basic> {
 public:
  static constexpr int module_id = 1001;

  Basic();
  ~Basic() override;

  int fini() override;
  int start() override;
  // "internal.pre-stop": the program's stop has begun. No download, query
  // or upgrade starts any more, and what runs is told to end now, while
  // the modules before this one stop; stop() then only joins and saves.
  int begin_stop();
  int stop(int flag) override;
  using bo::common::Module::init;
  virtual int init(int argc, char** argv, const char* command_text);
  virtual int pulse();
  virtual int notify_internet_status_changed(int type, int delay);

  // The message entry (module_callback forwards here).
  int handle(const char* message, std::intptr_t p1, std::intptr_t p2, std::intptr_t p3,
             std::intptr_t p4);

  // The monitor whose status is announced ("internal.addressmonitor");
  // the process's own until replaced.
  void set_address_monitor(bo::common::Address_Monitor* monitor);
  bo::common::Address_Monitor* address_monitor() const { return monitor_.load(); }
  // How long a regained network waits before it is announced (3000 ms).
  void set_internet_delay_ms(int64_t delay_ms) { internet_delay_ms_ = delay_ms; }

  // The "basic.get-info" text.
  std::wstring info_text();

 private:
  bool stop_began() const;
  int accept_put_config(std::intptr_t sender_id, const wchar_t* text);

  // Set by the monitor's thread, read by the pulse's.
  std::atomic<int> status_pending_{0};
  std::atomic<int64_t> due_ms_{0};
  std::atomic<int64_t> internet_delay_ms_{3000};
  std::atomic<bo::common::Address_Monitor*> monitor_;
  bo::common::Address_Monitor* subscribed_ = nullptr;
};

int module_callback(const char* message, std::intptr_t p1, std::intptr_t p2, std::intptr_t p3,
                    std::intptr_t p4);

// The built-in startup function: descriptor of "basic" for index 0.
int fill_descriptor(Module_Descriptor* descriptor, int index);

}  // namespace mev::svc::basic
