// Feeds arbitrary bytes to the unzip helpers, in memory and as a file.
// Whatever the archive claims, extraction must not crash and must never
// write outside the target folder; an unpacking under tight limits either
// stays within what its directory declared or writes nothing and says why.

#include <dirent.h>
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "common/fs/dir_tree.h"
#include "common/io/memory_buffer.h"
#include "common/zip/zip_utils.h"

namespace {

std::string g_base;

// The names directly inside folder.
std::vector<std::string> entries_of(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return names;
  while (const struct dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  return names;
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

// The bytes as an archive file: its directory agrees with what an
// unpacking under small limits accepts, and a refusal leaves nothing.
void unpack_file(const uint8_t* data, size_t size, const std::string& target) {
  const std::string file = g_base + "/in.zip";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::vector<bo::utils::Zip_Entry_Info> entries;
  bo::utils::Unzip_Report listed;
  const int read = bo::utils::zip_file_entries(file, &entries, &listed);
  if (read != 0 && listed.error == bo::utils::Unzip_Error::none)
    fail("a failed listing says no why");

  bo::utils::Unzip_Options tight;
  tight.max_entry_bytes = 4096;
  tight.max_total_bytes = 16384;
  tight.max_entries = 16;
  bo::utils::Unzip_Report report;
  tight.report = &report;
  const int result = bo::utils::unzip_file(file, target, nullptr, "", tight);
  if (result != 0) {
    if (report.error == bo::utils::Unzip_Error::none) fail("a failed unpacking says no why");
    if (!entries_of(target).empty()) fail("a refused archive left files in the target");
  } else if (read == 0) {
    uint64_t total = 0;
    for (const auto& entry : entries) {
      if (entry.size > tight.max_entry_bytes) fail("an entry over its limit was unpacked");
      total += entry.size;
    }
    if (total > tight.max_total_bytes || entries.size() > tight.max_entries)
      fail("an archive over its limits was unpacked");
  }
  bo::utils::dir_remove_tree(target);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  char templ[] = "/tmp/fuzz-zip-XXXXXX";
  if (!::mkdtemp(templ)) std::abort();
  g_base = templ;
  std::atexit([] { bo::utils::dir_remove_tree(g_base); });
  // Settings and data folders stay inside the scratch folder.
  ::setenv("XDG_DATA_HOME", (g_base + "/data").c_str(), 1);
  ::setenv("HOME", g_base.c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  const int length = static_cast<int>(size);
  for (const char* password : {"", "pw"}) {
    Memory_Buffer out;
    bo::utils::unzip_first_entry(bytes, length, &out, password);
  }

  const std::string target = g_base + "/out/target";
  std::vector<std::string> names;
  bo::utils::unzip_to_folder(bytes, length, target, &names, "pw");
  // Only the target may appear beside the scratch folders, and no staging
  // folder may stay inside it.
  for (const std::string& name : entries_of(g_base)) {
    if (name != "out" && name != "data" && name != "in.zip") {
      std::fprintf(stderr, "written outside the target: %s\n", name.c_str());
      std::abort();
    }
  }
  for (const std::string& name : entries_of(g_base + "/out")) {
    if (name != "target") {
      std::fprintf(stderr, "written beside the target: %s\n", name.c_str());
      std::abort();
    }
  }
  // A staging folder is ".unzip-" and six more characters; an archive may
  // hold a name like that itself, and then it is the archive's.
  std::set<std::string> extracted;
  for (const std::string& name : names) {
    std::string relative;
    if (!bo::utils::safe_entry_path(name, relative) || relative.empty()) continue;
    extracted.insert(relative.substr(0, relative.find('/')));
  }
  for (const std::string& name : entries_of(target)) {
    if (name.size() == 13 && name.rfind(".unzip-", 0) == 0 && !extracted.count(name)) {
      std::fprintf(stderr, "staging folder left behind: %s\n", name.c_str());
      std::abort();
    }
  }
  bo::utils::dir_remove_tree(target);
  unpack_file(data, size, target);
  return 0;
}
