#include "tests/services/gui/widgets/picture_decoders.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace aro::test {
namespace {

namespace fs = std::filesystem;

// The state ('R', 'S', 'Z'...) and parent of a process from its stat line
// ("pid (command) state ppid ...": the command may hold anything but ends
// at the last parenthesis); false when it is gone.
bool state_of(pid_t pid, char* state, pid_t* parent) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::size_t after = stat.rfind(')');
  if (after == std::string::npos || after + 4 > stat.size()) return false;
  *state = stat[after + 2];
  *parent = static_cast<pid_t>(std::atoi(stat.c_str() + after + 4));
  return true;
}

}  // namespace

std::vector<pid_t> picture_decoder_pids(pid_t parent) {
  std::vector<pid_t> pids;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    const auto pid = static_cast<pid_t>(std::stoi(name));
    char state = 0;
    pid_t its_parent = 0;
    if (!state_of(pid, &state, &its_parent) || its_parent != parent || state == 'Z') continue;
    std::error_code link_error;
    if (fs::read_symlink(entry.path() / "exe", link_error).filename() == "aro_picture_decoder")
      pids.push_back(pid);
  }
  std::sort(pids.begin(), pids.end());
  return pids;
}

bool all_ended(const std::vector<pid_t>& pids) {
  return std::all_of(pids.begin(), pids.end(), [](pid_t pid) {
    char state = 0;
    pid_t parent = 0;
    return !state_of(pid, &state, &parent) || state == 'Z' || state == 'X';
  });
}

int thread_count(pid_t pid) {
  std::error_code ec;
  int count = 0;
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/task", ec), end;
       !ec && it != end; it.increment(ec))
    ++count;
  return count;
}

}  // namespace aro::test
