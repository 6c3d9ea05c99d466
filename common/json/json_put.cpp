#include "common/json/json_put.h"

#include <charconv>

#include "common/json/json_writer.h"

namespace bo::common {
namespace {

using boost::property_tree::wptree;

void put_text(wptree& tree, const std::wstring& path, const std::wstring& value) {
  try {
    tree.put(wptree::path_type(path), value);
  } catch (...) {
  }
}

// std::to_chars never consults the locale, so a decimal comma or digit
// grouping of the user's locale cannot reach a payload.
template <class T>
void put_number(wptree& tree, const std::wstring& path, T value) {
  char digits[64];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  if (result.ec != std::errc()) return;
  try {
    tree.put(wptree::path_type(path), std::wstring(digits, result.ptr));
  } catch (...) {
  }
}

}  // namespace

void json_put_wstring(wptree& tree, const std::wstring& path, const std::wstring& value) {
  put_text(tree, path, value);
}

void json_put_wcstr(wptree& tree, const std::wstring& path, const wchar_t* value) {
  if (value == nullptr) return;
  try {
    tree.put(wptree::path_type(path), std::wstring(value));
  } catch (...) {
  }
}

void json_put_value(wptree& tree, const std::wstring& path, int value) {
  put_number(tree, path, value);
}

void json_put_value_2(const std::wstring& path, wptree& tree, int value) {
  put_number(tree, path, value);
}

void json_put_value_3(wptree& tree, const std::wstring& path, unsigned int value) {
  put_number(tree, path, value);
}

void json_put_int64(wptree& tree, const std::wstring& path, std::int64_t value) {
  put_number(tree, path, value);
}

void json_put_value_4(wptree& tree, const std::wstring& path, bool value) {
  try {
    tree.put(wptree::path_type(path), std::wstring(value ? L"true" : L"false"));
  } catch (...) {
  }
}

void json_put_double(wptree& tree, const std::wstring& path, double value) {
  put_number(tree, path, value);
}

namespace {

void wipe_text(std::wstring& text) {
  volatile wchar_t* p = text.data();
  for (std::size_t i = 0; i < text.size(); ++i) p[i] = L'\0';
}

}  // namespace

void json_wipe(wptree& tree) {
  wipe_text(tree.data());
  for (auto& child : tree) json_wipe(child.second);
}

std::wstring json_to_wstring(const wptree& tree) {
  try {
    std::wstring text;
    if (!write_json_wide(tree, text)) return {};
    return text;
  } catch (...) {
    return {};
  }
}

}  // namespace bo::common
