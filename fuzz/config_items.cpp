// Feeds arbitrary bytes to the configuration reader, both as a file's text
// (one character per byte) and as UTF-8 from a message, then checks that
// what the configuration writes reads back to the very same text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/config/config_manager_json.h"
#include "common/text/text_convert.h"

namespace {

struct Fuzz_Config : ebo::utils::Config_Manager_Json {
  bool flag = false;
  unsigned int count = 0;
  unsigned short port = 0;
  unsigned long long big = 0;
  std::string name;
  std::wstring title;

  int register_items() override {
    add_item(L"flag", &flag);
    add_item(L"count", &count);
    add_item(L"port", &port);
    add_item(L"big", &big);
    add_item(L"name", &name);
    add_item(L"title", &title);
    return 0;
  }
};

void check_round_trip(const std::wstring& text) {
  Fuzz_Config config;
  const int merged = config.put(text, true);
  if (merged != 0 && merged != -1) std::abort();
  std::wstring written;
  if (config.get(written) != 0) std::abort();
  // The file form holds one byte per character.
  for (const wchar_t c : written) {
    if (static_cast<unsigned>(c) > 0xFF) std::abort();
  }
  Fuzz_Config again;
  if (again.put(written, true) != 0) std::abort();
  std::wstring rewritten;
  if (again.get(rewritten) != 0 || rewritten != written) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::wstring file_text;
  for (const char c : bytes) file_text += static_cast<wchar_t>(static_cast<unsigned char>(c));
  check_round_trip(file_text);
  check_round_trip(bo::common::to_wide(bytes));
  return 0;
}
