/*
 * Keeps one io_context pointer behind a mutex, with a flag for whether this object must delete it.
 */
#include "common/net/tcp_io_context.h"

#include <boost/asio/io_context.hpp>

namespace bo::common::nal {

Tcp_Io_Context::~Tcp_Io_Context() {
  if (owned_) delete io_;
}

void Tcp_Io_Context::set(boost::asio::io_context* io, bool owned) {
  std::lock_guard<std::mutex> guard(lock_);
  // Setting the held pointer again changes only its ownership; deleting it first would leave io_
  // dangling.
  if (io_ == io) {
    owned_ = owned;
    return;
  }
  if (owned_) delete io_;
  io_ = io;
  owned_ = owned;
}

boost::asio::io_context* Tcp_Io_Context::get() {
  std::lock_guard<std::mutex> guard(lock_);
  return io_;
}

}  // namespace bo::common::nal
