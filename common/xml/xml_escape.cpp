/*
 * Turns plain text into XML-ready text and back. Both escape functions share one loop and one
 * table, differing only in how tab and line feed are treated. Unescaping covers the five named
 * entities alone, so the character references written for line ends and tabs are not turned back
 * here.
 */
#include "common/xml/xml_escape.h"

#include <cstring>

namespace TARN {
namespace {

const char* entity_of(char c, bool attribute) {
  switch (c) {
    case '"': return "&quot;";
    case '&': return "&amp;";
    case '\'': return "&apos;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '\r': return "&#13;";
    case '\n': return attribute ? "&#10;" : nullptr;
    case '\t': return attribute ? "&#9;" : nullptr;
    default: return nullptr;
  }
}

std::string escape(const std::string& text, bool attribute) {
  std::size_t first = 0;
  while (first < text.size() && !entity_of(text[first], attribute)) ++first;
  // Nothing to replace, so the text is returned without building a second string.
  if (first == text.size()) return text;
  std::string out;
  out.reserve(text.size() + 16);
  out.append(text, 0, first);
  for (std::size_t i = first; i < text.size(); ++i) {
    if (const char* e = entity_of(text[i], attribute)) {
      out += e;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::string xml_escape(const std::string& text) { return escape(text, false); }

std::string xml_escape_attribute(const std::string& text) { return escape(text, true); }

void xml_unescape(const char* data, std::size_t length, std::string& out, bool append) {
  static const struct {
    const char* entity;
    std::size_t size;
    char c;
  } entities[] = {{"&amp;", 5, '&'},
                  {"&quot;", 6, '"'},
                  {"&apos;", 6, '\''},
                  {"&lt;", 4, '<'},
                  {"&gt;", 4, '>'}};
  // Built apart from out, so data may point into out itself.
  std::string result;
  result.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    char c = data[i];
    // One pass, so a resolved character is not looked at again: "&amp;lt;" becomes "&lt;", not
    // "<". The length check comes before memcmp because data need not end in a null.
    if (c == '&') {
      for (const auto& e : entities) {
        if (length - i >= e.size && std::memcmp(data + i, e.entity, e.size) == 0) {
          c = e.c;
          i += e.size - 1;
          break;
        }
      }
    }
    result += c;
  }
  if (append) {
    out += result;
  } else {
    out = std::move(result);
  }
}

}  // namespace TARN
