#pragma once
// What the effect-pack tests share: packs made by the test (entry by entry,
// far larger than memory when their bytes repeat), a gate that holds the
// unpack worker at one of its steps, bounded waits, and the fixture with
// an empty staging folder, no live effects, short pauses and a whole pack
// (pack_: the nine catalogues and a sound).

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tests/host/basic/basic_test_support.h"

namespace aro::test {

// A catalogue the window plug-in loads: one category of themes.
extern const std::string kCatalogue;

// The nine catalogues of a whole pack ("effects/<type>.cfg", one category
// each), theme.cfg holding kCatalogue.
std::vector<std::pair<std::string, std::string>> catalogues();

// An entry of a generated pack: its name and either its text or its size
// and the byte it repeats.
struct Entry {
  std::string name;
  std::string text;
  std::uint64_t size = 0;
  char byte = 'x';
};

// Writes a pack entry by entry, a block at a time: packs of entries far
// larger than memory are cheap to make (their bytes repeat, so they
// deflate to almost nothing).
void write_big_zip(const std::filesystem::path& path, const std::vector<Entry>& entries);

// Holds the unpack worker at one of its steps until released.
class Step_Gate {
 public:
  explicit Step_Gate(std::string step);
  ~Step_Gate();
  bool wait_reached(std::chrono::milliseconds timeout);
  void release();

 private:
  std::string step_;
  std::mutex lock_;
  std::condition_variable changed_;
  bool reached_ = false;
  bool open_ = false;
};

// Waits (bounded) until test holds.
bool eventually(const std::function<bool()>& test,
                std::chrono::milliseconds timeout = std::chrono::seconds(30));

ino_t inode_of(const std::filesystem::path& path);

class Effects : public Basic_Fixture {
 protected:
  void SetUp() override;
  void TearDown() override;
  static std::filesystem::path temp_folder();
  static std::filesystem::path live();
  // The live folder holds the previous pack's catalogue.
  static void make_live();
  // The result the query sent (-1: none) and the MD5 it carried.
  std::pair<int, std::string> result();
  static std::string staged();
  std::size_t pack_downloads();

  std::string pack_;
};

}  // namespace aro::test
