/*
 * Sends the process-wide log to a memory sink from construction to destruction and reads it back
 * as text or as a count of lines. The log is installed for the whole process, so captures should
 * not overlap.
 */
#include "tests/support/log_capture.h"

#include <sstream>

#include "common/log/log_manager.h"

namespace aro::test {

Log_Capture::Log_Capture(bool with_levels) : log_(std::make_unique<bo::common::Log_Manager>()) {
  log_->set_sinks(bo::common::MEM);
  log_->set_options(with_levels ? bo::common::OPT_LEVEL : 0);
  log_->set_mask(bo::common::LM_DEBUG | bo::common::LM_INFO | bo::common::LM_WARNING |
                 bo::common::LM_ERROR);
  bo::common::install_log(log_.get(), false);
}

Log_Capture::~Log_Capture() { bo::common::install_log(nullptr, false); }

std::string Log_Capture::text() const { return log_->memory_text(); }

std::size_t Log_Capture::lines_with(const std::string& part) const {
  std::istringstream lines(text());
  std::size_t count = 0;
  // Adds one for a matching line, however often part occurs in it.
  for (std::string line; std::getline(lines, line);) count += line.find(part) != std::string::npos;
  return count;
}

}  // namespace aro::test
