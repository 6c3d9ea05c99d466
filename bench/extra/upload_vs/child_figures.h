#pragma once
// What the upload benchmarks' child processes report: their peak resident
// memory, written as "key=value" lines that the parent reads back; and the
// file they send.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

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

// A file of bytes random bytes, the same bytes for the same size.
inline void write_random_file(const std::filesystem::path& path, uint64_t bytes) {
  std::ofstream out(path, std::ios::binary);
  std::mt19937_64 gen(7);
  std::vector<uint64_t> block(1 << 17);
  for (uint64_t done = 0; done < bytes; done += block.size() * 8) {
    for (auto& w : block) w = gen();
    out.write(reinterpret_cast<const char*>(block.data()),
              static_cast<std::streamsize>(std::min<uint64_t>(block.size() * 8, bytes - done)));
  }
}

}  // namespace upload_bench
