// The program started where no X display answers (a session that has none
// yet, a display that has gone, a wrong DISPLAY): it says why and ends with
// status 1, never by an abort with a core and a crash report.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "tests/journeys/driver/journey.h"

namespace aro::journey {
namespace {

// A display number no server can take while the test holds it: its
// abstract socket bound and never listened on, so a client is refused there
// (and finds no socket file either).
class Unserved_Display {
 public:
  Unserved_Display() {
    for (int number = 6000; number < 7000 && name_.empty(); ++number) {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) return;
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
      std::memcpy(address.sun_path + 1, path.data(), path.size());
      const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
      if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
          ::access(path.c_str(), F_OK) != 0) {
        fd_ = fd;
        name_ = ":" + std::to_string(number);
      } else {
        ::close(fd);
      }
    }
  }
  ~Unserved_Display() {
    if (fd_ >= 0) ::close(fd_);
  }
  Unserved_Display(const Unserved_Display&) = delete;
  Unserved_Display& operator=(const Unserved_Display&) = delete;

  // ":<number>", empty when none could be held.
  const std::string& name() const { return name_; }

 private:
  int fd_ = -1;
  std::string name_;
};

class NoDisplayJourney : public Journey {};

TEST_F(NoDisplayJourney, WithoutADisplayTheProgramSaysWhyAndEndsWithStatus1) {
  const Unserved_Display unserved;
  ASSERT_FALSE(unserved.name().empty()) << "no display number could be held";
  struct Case {
    std::string display;
    std::string said;
  };
  const Case cases[] = {
      {unserved.name(), "the X display \"" + unserved.name() + "\" cannot be reached"},
      {"", "no X display is named"},
  };
  app().stop();
  for (const Case& c : cases) {
    SCOPED_TRACE("DISPLAY=" + c.display);
    Program_Options options;
    options.environment["DISPLAY"] = c.display;
    std::string why = "(the program started)";
    try {
      app().start(options);
    } catch (const Journey_Error& e) {
      why = e.what();
    }
    EXPECT_NE(why.find("the program ended while starting"), std::string::npos) << why;
    std::ifstream in(app().output_file());
    const std::string output(std::istreambuf_iterator<char>(in), {});
    EXPECT_NE(output.find("Aro: the window cannot be shown: " + c.said), std::string::npos)
        << output;
    app().stop();
    const std::string fault = app().take_ending_fault();
    EXPECT_NE(fault.find("it ended with status 1"), std::string::npos) << fault;
    EXPECT_EQ(fault.find(';'), std::string::npos) << fault;
  }
}

}  // namespace
}  // namespace aro::journey
