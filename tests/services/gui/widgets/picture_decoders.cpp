#include "tests/services/gui/widgets/picture_decoders.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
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

// The fields of a stat line after the command, the state first.
std::vector<std::string> fields_after_command(const fs::path& stat_file) {
  std::ifstream file(stat_file);
  const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> fields;
  const std::size_t after = stat.rfind(')');
  if (after == std::string::npos) return fields;
  std::istringstream rest(stat.substr(after + 1));
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields;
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

long minor_faults(pid_t pid) {
  // minflt is the 10th field of the line, the 8th after the command.
  const std::vector<std::string> fields =
      fields_after_command("/proc/" + std::to_string(pid) + "/stat");
  return fields.size() > 7 ? std::atol(fields[7].c_str()) : -1;
}

bool all_asleep(pid_t pid) {
  std::error_code ec;
  bool any = false;
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/task", ec), end;
       !ec && it != end; it.increment(ec)) {
    const std::vector<std::string> fields = fields_after_command(it->path() / "stat");
    if (fields.empty() || fields[0] != "S") return false;
    any = true;
  }
  return any;
}

}  // namespace aro::test
