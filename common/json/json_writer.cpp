#include "common/json/json_writer.h"

#include <cstdint>

#include <boost/property_tree/ptree.hpp>

namespace bo::common {
namespace {

using boost::property_tree::wptree;

constexpr std::uint32_t k_replacement = 0xFFFD;

bool is_high_surrogate(std::uint32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(std::uint32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

void append_unit_escape(std::wstring& out, std::uint32_t unit) {
  static const wchar_t hex[] = L"0123456789ABCDEF";
  out += L"\\u";
  out += hex[(unit >> 12) & 0xF];
  out += hex[(unit >> 8) & 0xF];
  out += hex[(unit >> 4) & 0xF];
  out += hex[unit & 0xF];
}

bool verify(const wptree& node, bool is_root) {
  if (is_root && !node.data().empty()) return false;
  if (!node.data().empty() && !node.empty()) return false;
  for (const auto& child : node) {
    if (!verify(child.second, false)) return false;
  }
  return true;
}

void indent(std::wstring& out, int level) { out.append(4 * static_cast<std::size_t>(level), L' '); }

bool is_array(const wptree& node) {
  for (const auto& child : node) {
    if (!child.first.empty()) return false;
  }
  return true;
}

void write_node(std::wstring& out, const wptree& node, int level) {
  if (level > 0 && node.empty()) {
    out += L'"';
    append_json_escaped(out, node.data());
    out += L'"';
    return;
  }
  const bool array = level > 0 && is_array(node);
  out += array ? L'[' : L'{';
  out += L'\n';
  for (auto it = node.begin(); it != node.end(); ++it) {
    indent(out, level + 1);
    if (!array) {
      out += L'"';
      append_json_escaped(out, it->first);
      out += L"\": ";
    }
    write_node(out, it->second, level + 1);
    if (std::next(it) != node.end()) out += L',';
    out += L'\n';
  }
  indent(out, level);
  out += array ? L']' : L'}';
}

}  // namespace

void append_json_escaped(std::wstring& out, const std::wstring& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const wchar_t ch = text[i];
    // wchar_t is signed here: a negative unit is no character at all.
    const auto c = static_cast<std::uint32_t>(ch);
    if (c == 0x20 || c == 0x21 || (c >= 0x23 && c <= 0x2E) || (c >= 0x30 && c <= 0x5B) ||
        (c >= 0x5D && c <= 0xFF)) {
      out += ch;
      continue;
    }
    switch (c) {
      case '\b': out += L"\\b"; continue;
      case '\f': out += L"\\f"; continue;
      case '\n': out += L"\\n"; continue;
      case '\r': out += L"\\r"; continue;
      case '\t': out += L"\\t"; continue;
      case '/': out += L"\\/"; continue;
      case '"': out += L"\\\""; continue;
      case '\\': out += L"\\\\"; continue;
      default: break;
    }
    if (c > 0x10FFFF) {
      append_unit_escape(out, k_replacement);
    } else if (c >= 0x10000) {
      const std::uint32_t v = c - 0x10000;
      append_unit_escape(out, 0xD800 | (v >> 10));
      append_unit_escape(out, 0xDC00 | (v & 0x3FF));
    } else if (is_high_surrogate(c) && i + 1 < text.size() &&
               is_low_surrogate(static_cast<std::uint32_t>(text[i + 1]))) {
      // Already split into UTF-16 units: keep the pair.
      append_unit_escape(out, c);
      append_unit_escape(out, static_cast<std::uint32_t>(text[++i]));
    } else if (is_high_surrogate(c) || is_low_surrogate(c)) {
      // A lone half of a pair would make the text unreadable for JSON readers.
      append_unit_escape(out, k_replacement);
    } else {
      append_unit_escape(out, c);
    }
  }
}

bool write_json_wide(const wptree& tree, std::wstring& out) {
  if (!verify(tree, true)) return false;
  write_node(out, tree, 0);
  out += L'\n';
  return true;
}

}  // namespace bo::common
