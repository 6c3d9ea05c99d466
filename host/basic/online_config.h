#pragma once
// The product's server-side configuration: fetched a few seconds after
// start and then every eight hours (an hour after a failure), and handed
// section by section to the modules it names. Every applicable section is
// merged into the configuration store and, unless it is the basic service's
// own, sent to its module as "service-name.<module>.put-config". The same
// request brings the server's clock, broadcast as
// "service-name.broadcast.servertime".

#include <atomic>
#include <cstdint>
#include <string>

#include "common/module/module.h"
#include "common/module/singleton.h"
#include "common/version/version.h"
#include "host/basic/component_worker.h"

namespace mev::svc::basic {

class Online_Config : public bo::common::Module, public bo::common::Singleton<Online_Config> {
 public:
  static constexpr int64_t max_reply_bytes = 1048576;

  struct Timings {
    int64_t first_delay_ms = 10000;
    int64_t success_period_ms = 28800000;
    int64_t failure_period_ms = 3600000;
  };

  Online_Config();
  ~Online_Config() override;

  int start() override;
  // The program's stop has begun: no fetch starts any more and the one
  // in progress is cancelled; stop() then only joins.
  void begin_stop();
  int stop(int flag) override;
  // The loop on the pump's worker; returns when the state leaves STARTED.
  int run() override;

  void set_sender(Sender sender);
  void set_timings(const Timings& timings);

  // One fetch: the reply's bytes in body; 0, or -1 on failure.
  int fetch(std::string& body);
  // Applies the sections of a reply; the number of sections merged.
  int dispatch(const std::string& text);

  // Completed fetches (tests wait on it).
  int fetches() const { return fetches_.load(); }

 private:
  bool find_module(const std::string& piece, std::string* name, Version* version);
  std::string name_of_nick(const std::string& nick);
  Timings timings() const;

  Component_Worker worker_{"online-config"};
  std::atomic<int64_t> next_run_ms_{0};
  std::atomic<int> fetches_{0};
  Timings timings_;  // under the worker's lock
};

}  // namespace mev::svc::basic
