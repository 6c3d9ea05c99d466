#pragma once
// Shared by the peer block tests: a block name of their own, raw access to
// the object's bytes and the accelerator's registry keys cleared.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/platform/registry_store.h"
#include "common/platform/shared_memory.h"

namespace peer_test {

inline const wchar_t* const ACCELERATOR_KEY = L"Software\\VesTo\\eBoAcc";
inline const wchar_t* const CLIENT_APP_KEY =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\PalloVa.exe";

inline std::string unique_block_name() {
  static std::atomic<int> counter{0};
  return "/aro-peer-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

// The object's bytes, read through the file system (an independent reader
// of the layout).
inline std::string raw_bytes(const std::string& name) {
  std::ifstream in("/dev/shm" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void raw_write(const std::string& name, std::size_t offset, const std::string& bytes) {
  std::fstream out("/dev/shm" + name, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(static_cast<std::streamoff>(offset));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

template <typename T>
T le(const std::string& bytes, std::size_t offset) {
  uint64_t v = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i)
    v |= static_cast<uint64_t>(static_cast<uint8_t>(bytes.at(offset + i))) << (8 * i);
  return static_cast<T>(v);
}

template <typename T>
std::string le_bytes(T value) {
  std::string out;
  for (std::size_t i = 0; i < sizeof(T); ++i)
    out += static_cast<char>((static_cast<uint64_t>(value) >> (8 * i)) & 0xFF);
  return out;
}

class Block_Test : public ::testing::Test {
 protected:
  void SetUp() override {
    name_ = unique_block_name();
    RegEdit::delete_key_tree(HKEY_CURRENT_USER, ACCELERATOR_KEY);
    RegEdit::delete_key_tree(HKEY_LOCAL_MACHINE, CLIENT_APP_KEY);
  }
  void TearDown() override {
    names_.push_back(name_);
    for (const auto& name : names_) {
      ::shm_unlink(name.c_str());
      ::unlink(bo::platform::Shared_Memory::default_lock_path(name).c_str());
    }
  }
  // One more block name, removed after the test.
  std::string another_name() {
    names_.push_back(unique_block_name());
    return names_.back();
  }
  std::string name_;
  std::vector<std::string> names_;
};

}  // namespace peer_test
