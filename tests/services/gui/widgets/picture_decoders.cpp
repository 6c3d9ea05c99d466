#include "tests/services/gui/widgets/picture_decoders.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace aro::test {

std::vector<int> picture_decoder_pids() {
  namespace fs = std::filesystem;
  std::vector<int> pids;
  const char* program = std::getenv("ARO_PICTURE_DECODER");
  if (program == nullptr) return pids;
  std::error_code ec;
  const fs::path wanted = fs::canonical(program, ec);
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    // "pid (command) state ppid ...": the command may hold anything but
    // ends at the last parenthesis.
    std::ifstream stat_file(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
    const std::size_t after = stat.rfind(')');
    if (after == std::string::npos || after + 4 > stat.size()) continue;
    const char state = stat[after + 2];
    const int parent = std::atoi(stat.c_str() + after + 4);
    if (parent != ::getpid() || state == 'Z' || state == 'X') continue;
    std::error_code link_error;
    if (fs::read_symlink(entry.path() / "exe", link_error) != wanted) continue;
    pids.push_back(std::stoi(name));
  }
  std::sort(pids.begin(), pids.end());
  return pids;
}

int thread_count(int pid) {
  namespace fs = std::filesystem;
  std::error_code ec;
  int count = 0;
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/task", ec), end;
       !ec && it != end; it.increment(ec))
    ++count;
  return count;
}

}  // namespace aro::test
