#pragma once
// The message pump: a module owning a few asio I/O services and the worker
// threads that run them. Components post their work here so that module
// callbacks never hold the sender.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <vector>

#include "common/module/module.h"

namespace boost::asio {
class io_context;
}

namespace bo::common {

class Mpm : public Module {
 public:
  explicit Mpm(int flags = 1);
  ~Mpm() override;

  int fini() override;
  int start() override;
  // Bits: 2 keeps the I/O services running until their queued handlers are
  // done; 4 waits at most 1000 ms per thread; any of 1, 2, 4 joins. A stop
  // called on one of the pump's own workers joins the others.
  int stop(int flags) override;
  int run() override;
  std::ostream& print(std::ostream& stream, int verbose) override;

  virtual int prepare(int thread_count, int second_arg, int max_io_services, const char* name);
  virtual int join(int milliseconds);
  virtual void worker(boost::asio::io_context* io);
  virtual boost::asio::io_context* next_io_service();
  virtual int get_io_service(boost::asio::io_context** out, int reserved);

  // Posts a handler to the next I/O service: 0, or -1 (logged) when it
  // cannot be posted (no I/O service, pump stopping or stopped).
  int dispatch(std::function<void()> handler);
  static int dispatch(boost::asio::io_context* io, std::function<void()> handler);

  int thread_count() const { return thread_count_; }
  std::size_t io_service_count() const;

 private:
  struct Impl;

  std::unique_ptr<Impl> impl_;
  int thread_count_ = 0;
  int second_arg_ = 0;
  int max_io_services_ = 0;
  int flags_ = 1;
  std::size_t next_index_ = 0;
  // Guards the vectors and next_index_; never held while handlers run or
  // while threads are joined.
  mutable std::recursive_mutex lock_;
};

}  // namespace bo::common
