#pragma once
// What the upload benchmarks' child processes report: their peak resident
// memory, written as "key=value" lines that the parent reads back.

#include <cstdlib>
#include <fstream>
#include <string>

namespace upload_bench {

inline long peak_rss_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

// The value of "key=value" in a child's output; empty when it is missing.
inline std::string value_of(const std::string& text, const std::string& key) {
  const auto at = text.find(key + "=");
  if (at == std::string::npos) return {};
  return text.substr(at + key.size() + 1, text.find('\n', at) - at - key.size() - 1);
}

}  // namespace upload_bench
