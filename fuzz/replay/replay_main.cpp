// The main() of a fuzz target outside a fuzz build: it feeds the target
// each file named on its command line, and each file of each folder named
// there (its seeds, in name order), once, as libFuzzer would. A crash or an
// abort of the target ends the run as it would end the fuzzer's; a file
// that cannot be read fails it.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Only some targets prepare anything first.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

namespace fs = std::filesystem;

bool replay(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "replay: cannot read %s\n", file.c_str());
    return false;
  }
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
  std::printf("replay: %s (%zu bytes)\n", file.c_str(), bytes.size());
  std::fflush(stdout);
  // As libFuzzer hands it over: a buffer of its own of exactly the
  // input's size (never a null pointer), so that a sanitizer sees a read
  // past its end.
  const std::unique_ptr<uint8_t[]> input(new uint8_t[bytes.size()]);
  if (!bytes.empty()) std::memcpy(input.get(), bytes.data(), bytes.size());
  LLVMFuzzerTestOneInput(input.get(), bytes.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  std::vector<fs::path> files;
  for (int i = 1; i < argc; ++i) {
    const fs::path given = argv[i];
    if (!fs::is_directory(given)) {
      files.push_back(given);
      continue;
    }
    std::vector<fs::path> seeds;
    for (const auto& entry : fs::directory_iterator(given))
      if (entry.is_regular_file()) seeds.push_back(entry.path());
    std::sort(seeds.begin(), seeds.end());
    if (seeds.empty()) {
      std::fprintf(stderr, "replay: no seeds in %s\n", given.c_str());
      return 1;
    }
    files.insert(files.end(), seeds.begin(), seeds.end());
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: %s seed-file-or-folder...\n", argv[0]);
    return 2;
  }
  for (const fs::path& file : files)
    if (!replay(file)) return 1;
  std::printf("replay: %zu inputs, none crashed\n", files.size());
  return 0;
}
