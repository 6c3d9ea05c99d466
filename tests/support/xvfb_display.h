#pragma once
// A private X display for tests that need a real window system (the
// embedded browser): an Xvfb server started on a display number it picks
// itself (-displayfd), bound to this process's life and stopped with the
// object. Start it before any other thread exists.
//
//   aro::test::Xvfb_Display xvfb;
//   if (!xvfb.start(&why)) ...;           // a test run fails, never skips
//   setenv("DISPLAY", xvfb.display().c_str(), 1);

#include <string>

namespace aro::test {

class Xvfb_Display {
 public:
  Xvfb_Display() = default;
  ~Xvfb_Display();
  Xvfb_Display(const Xvfb_Display&) = delete;
  Xvfb_Display& operator=(const Xvfb_Display&) = delete;

  // Starts the server and waits (bounded) until it accepts connections.
  bool start(std::string* why);
  // Ends the server and reaps it. Idempotent.
  void stop();
  // ":<number>" once started.
  const std::string& display() const { return display_; }

 private:
  int pid_ = -1;
  std::string display_;
};

}  // namespace aro::test
