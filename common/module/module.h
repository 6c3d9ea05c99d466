#pragma once
// Base of everything with a life cycle: the host state machine, service
// modules and their components, the pump, the log, the console.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

namespace bo::common {

class Module {
 public:
  enum State : int {
    INITIALIZING = 0,
    INITIALIZED = 1,
    STARTING = 2,
    STARTED = 3,
    RUNNING = 4,
    STOPPING = 5,
    STOPPED = 6,
    FINISHING = 7,
    FINISHED = 8,
  };

  Module() = default;
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  virtual int init(std::intptr_t p1, std::intptr_t p2);
  virtual int fini();
  virtual int start();
  virtual int stop(int flag);
  virtual int run();
  virtual int reserved();
  virtual void set_name(const char* name);
  virtual const char* name() const;
  virtual int state() const;
  virtual void set_state(int state);
  virtual int type() const;
  virtual void set_type(int type);
  virtual std::size_t size() const;
  virtual std::ostream& print(std::ostream& stream, int arg);
  virtual std::string status_text(int arg);
  virtual ~Module();

  // The listing text of a state value ("Unknown" for anything else).
  static const char* state_name(int state);

 private:
  // Read by pump workers and timers while another thread changes it.
  std::atomic<int> state_{FINISHED};
  std::atomic<int> type_{0};
  std::string name_;
};

}  // namespace bo::common
