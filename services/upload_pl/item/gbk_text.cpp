/*
 * Converts wide text to GBK bytes with iconv, feeding it one character at a time and counting each
 * "?" it puts in. When iconv offers no such conversion, a plain loop keeps the ASCII characters.
 */
#include "services/upload_pl/item/gbk_text.h"

#include <iconv.h>

#include <cerrno>

namespace mev::svc::upload_pl {

std::string to_gbk(const std::wstring& text, std::size_t* replaced) {
  if (replaced) *replaced = 0;
  if (text.empty()) return {};
  iconv_t cd = ::iconv_open("GBK", "WCHAR_T");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    // No converter: only ASCII survives.
    std::string out;
    for (const wchar_t c : text) {
      const bool ascii = c >= 0 && c < 0x80;
      out.push_back(ascii ? static_cast<char>(c) : '?');
      if (!ascii && replaced) ++*replaced;
    }
    return out;
  }
  std::string out;
  // GBK needs at most two bytes a character, so appending does not reallocate.
  out.reserve(text.size() * 2);
  // One character at a time, so an unconvertible one is replaced alone.
  for (const wchar_t c : text) {
    wchar_t in_char = c;
    char buffer[8];
    char* in = reinterpret_cast<char*>(&in_char);
    std::size_t in_left = sizeof(in_char);
    char* to = buffer;
    std::size_t to_left = sizeof(buffer);
    // A failed character adds nothing from buffer, and the descriptor is reset so the next one
    // starts clean.
    if (::iconv(cd, &in, &in_left, &to, &to_left) == static_cast<std::size_t>(-1)) {
      ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
      out.push_back('?');
      if (replaced) ++*replaced;
      continue;
    }
    out.append(buffer, static_cast<std::size_t>(to - buffer));
  }
  ::iconv_close(cd);
  return out;
}

}  // namespace mev::svc::upload_pl
