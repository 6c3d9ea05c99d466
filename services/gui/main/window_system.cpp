#include "services/gui/main/window_system.h"

#include <xcb/xcb.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

// Qt's own choice on this system when nothing names a platform.
constexpr const char* DEFAULT_PLATFORM = "xcb";

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::string unreachable_display(int argc, char** argv) {
  std::string platform = DEFAULT_PLATFORM;
  if (const char* chosen = std::getenv("QT_QPA_PLATFORM"); chosen && *chosen) platform = chosen;
  const char* display = nullptr;
  // Qt reads "-platform" and "-display" (or with two dashes) over the
  // environment.
  for (int i = 1; i + 1 < argc; ++i) {
    if (!argv[i] || argv[i][0] != '-') continue;
    const char* name = argv[i] + (argv[i][1] == '-' ? 2 : 1);
    if (std::strcmp(name, "platform") == 0) {
      platform = argv[++i];
    } else if (std::strcmp(name, "display") == 0) {
      display = argv[++i];
    }
  }
  // Platform options follow a colon; a list falls back on its next entry
  // by itself.
  if (platform.find(';') != std::string::npos) return {};
  if (lower(platform.substr(0, platform.find(':'))) != DEFAULT_PLATFORM) return {};

  int screen = 0;
  xcb_connection_t* connection = xcb_connect(display, &screen);
  const int error = xcb_connection_has_error(connection);
  xcb_disconnect(connection);
  if (error == 0) return {};

  const char* named = display ? display : std::getenv("DISPLAY");
  if (!named || !*named) return "no X display is named (DISPLAY is empty)";
  const std::string quoted = std::string("\"") + named + "\"";
  switch (error) {
    case XCB_CONN_CLOSED_PARSE_ERR: return "the X display name " + quoted + " is not one";
    case XCB_CONN_CLOSED_INVALID_SCREEN: return "the X display " + quoted + " has no such screen";
    default:
      return "the X display " + quoted +
             " cannot be reached (no display server answers there, or it refused the connection)";
  }
}
