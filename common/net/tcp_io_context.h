#pragma once
// The I/O service on which the blocking TCP client resolves host names. The
// detector's log component hands it its log pump's service at start (not
// owned); replacing the held service deletes the previous one only when it
// was owned. With none held, names are resolved on a private service.

#include <mutex>

#include "common/module/singleton.h"

namespace boost::asio {
class io_context;
}

namespace bo::common::nal {

class Tcp_Io_Context : public bo::common::Singleton<Tcp_Io_Context> {
 public:
  ~Tcp_Io_Context();

  void set(boost::asio::io_context* io, bool owned);
  boost::asio::io_context* get();

 private:
  friend class bo::common::Singleton<Tcp_Io_Context>;
  Tcp_Io_Context() = default;

  std::mutex lock_;
  boost::asio::io_context* io_ = nullptr;
  bool owned_ = false;
};

}  // namespace bo::common::nal
