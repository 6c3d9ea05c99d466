#include "common/gui_utils/process_wait.h"

#include <cerrno>

#include "common/platform/process.h"
#include "common/system/command_line_args.h"
#include "common/text/text_convert.h"

namespace bo::utils {
namespace {

int start_and_wait(std::vector<std::string> argv, int timeout_ms) {
  if (argv.empty() || argv.front().empty()) return -EINVAL;
  bo::platform::Child_Start start;
  start.argv = std::move(argv);
  int pid = 0;
  const int rc = bo::platform::start_child(start, &pid);
  if (rc != 0) return rc;
  if (timeout_ms != 0 && bo::platform::wait_child(pid, timeout_ms, nullptr) == 1) return 0;
  bo::platform::release_child(pid);
  return 0;
}

}  // namespace

int start_process_wait(const std::wstring& application, const std::wstring& arguments,
                       int timeout_ms) {
  try {
    std::vector<std::string> argv = split_command_line(bo::common::to_utf8_string(arguments));
    // A program that is not a full path is looked up on PATH, which is what
    // a second try through a joined command line would do; the application
    // is never joined with the arguments into one text.
    if (!application.empty()) argv.insert(argv.begin(), bo::common::to_utf8_string(application));
    return start_and_wait(std::move(argv), timeout_ms);
  } catch (...) {
    return -ENOMEM;
  }
}

int start_process_wait(const std::vector<std::wstring>& argv, int timeout_ms) {
  try {
    std::vector<std::string> args;
    args.reserve(argv.size());
    for (const std::wstring& arg : argv) args.push_back(bo::common::to_utf8_string(arg));
    return start_and_wait(std::move(args), timeout_ms);
  } catch (...) {
    return -ENOMEM;
  }
}

}  // namespace bo::utils
