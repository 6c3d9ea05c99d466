#pragma once
// The md5sum tool over groups of files, a process for each group at once
// (as a script checks a file beside its pieces): the digests by path, or an
// empty map when one of the runs failed.

#include <cstddef>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common/platform/process.h"

namespace aro::bench {

inline std::map<std::string, std::string> md5sums(
    const std::vector<std::vector<std::string>>& groups) {
  std::vector<bo::platform::Captured_Output> outs(groups.size());
  std::vector<std::thread> runs;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    runs.emplace_back([&, g] {
      bo::platform::Child_Start md5sum;
      md5sum.argv = {"md5sum"};
      md5sum.argv.insert(md5sum.argv.end(), groups[g].begin(), groups[g].end());
      outs[g] = bo::platform::run_captured(md5sum, 0, 30 * 60 * 1000, std::size_t{1} << 24);
    });
  }
  for (auto& run : runs) run.join();
  std::map<std::string, std::string> digests;
  for (const auto& out : outs) {
    if (out.exit_status != 0) return {};
    std::size_t at = 0;
    for (std::size_t end; (end = out.output.find('\n', at)) != std::string::npos; at = end + 1) {
      const std::string line = out.output.substr(at, end - at);
      if (line.size() > 34) digests[line.substr(34)] = line.substr(0, 32);
    }
  }
  return digests;
}

}  // namespace aro::bench
