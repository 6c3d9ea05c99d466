#pragma once
// Notification of changes of the machine's address table.

namespace bo::platform {

// What the address monitor waits on between two passes; a fake stands in
// for it in tests.
class Address_Change_Source {
 public:
  virtual ~Address_Change_Source() = default;
  // Blocks until the address table changes (1), interrupt() was called
  // (0; every later wait answers 0 at once until reset()), or the source
  // cannot wait (-1).
  virtual int wait_for_change() = 0;
  // Wakes the waiter; safe from any thread.
  virtual void interrupt() = 0;
  // Makes the source wait again after an interrupt.
  virtual void reset() = 0;
};

// A NETLINK_ROUTE socket subscribed to IPv4 address changes
// (RTMGRP_IPV4_IFADDR) and link changes (RTMGRP_LINK: a link going down
// takes its address out of use), plus an eventfd for interrupt().
class Netlink_Monitor : public Address_Change_Source {
 public:
  Netlink_Monitor();
  ~Netlink_Monitor() override;
  Netlink_Monitor(const Netlink_Monitor&) = delete;
  Netlink_Monitor& operator=(const Netlink_Monitor&) = delete;

  // Opens the socket (also done by the first wait); 0 or an errno value.
  int open();

  int wait_for_change() override;
  void interrupt() override;
  void reset() override;

 private:
  int socket_ = -1;
  int wake_ = -1;
};

}  // namespace bo::platform
