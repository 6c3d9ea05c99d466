/*
 * Converts texts between UTF-8, wchar_t and UTF-16 by way of single code points. UTF-8 is read by
 * decode_utf8, wide and UTF-16 units by next_code_point; both replace malformed input with U+FFFD
 * and consume at least one unit per call, which is what ends the loops around them. The buffer
 * functions build the whole result first and copy it only when it fits with its NUL, while the
 * string functions hand over the finished text.
 */
#include "common/text/text_convert.h"

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <type_traits>

namespace bo::common {
namespace {

constexpr char32_t replacement_char = 0xFFFD;

bool is_surrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDFFF; }
bool is_high_surrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(uint32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Decodes one character at p and advances p. An ill-formed sequence gives
// U+FFFD and p moves past its maximal ill-formed part (at least one byte),
// the way the Unicode standard recommends.
char32_t decode_utf8(const unsigned char*& p, const unsigned char* end) {
  // The caller guarantees p < end here; the bytes after the lead are checked against end one by
  // one.
  const unsigned char lead = *p++;
  if (lead < 0x80) return lead;

  int trailing = 0;
  char32_t c = 0;
  // Only the second byte can reveal an overlong form, a surrogate or a value above U+10FFFF, so
  // the leads concerned narrow its range. E0 80 is refused because E0 needs at least A0 next.
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    trailing = 1;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trailing = 2;
    c = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trailing = 3;
    c = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    // Stray continuation bytes and the leads C0, C1 and F5 to FF end here, one U+FFFD for each
    // byte.
    return replacement_char;
  }

  for (int i = 0; i < trailing; ++i) {
    if (p == end) return replacement_char;
    const unsigned char b = *p;
    const unsigned char lo = i == 0 ? low : 0x80;
    const unsigned char hi = i == 0 ? high : 0xBF;
    // The offending byte is not consumed, so the next call reads it as a lead: E2 41 gives U+FFFD
    // and then "A".
    if (b < lo || b > hi) return replacement_char;
    // Each trailing byte adds six bits. E2 82 AC starts with 2, grows to 0x82 and ends as 0x20AC,
    // the euro sign.
    c = (c << 6) | (b & 0x3F);
    ++p;
  }
  return c;
}

// Reads one character of a wide or UTF-16 text at index i and advances i;
// a surrogate pair is joined, anything else that is not a character gives
// U+FFFD.
template <typename Unit>
char32_t next_code_point(const Unit* src, size_t count, size_t& i) {
  // Going through the unsigned type of the same width keeps a negative wchar_t from slipping under
  // the range checks; it becomes a huge value and ends as U+FFFD.
  const uint32_t c = static_cast<uint32_t>(static_cast<std::make_unsigned_t<Unit>>(src[i++]));
  if (is_high_surrogate(c) && i < count) {
    const uint32_t next = static_cast<uint32_t>(static_cast<std::make_unsigned_t<Unit>>(src[i]));
    if (is_low_surrogate(next)) {
      // The second unit is consumed only when it completes the pair; otherwise it is read again as
      // a character of its own. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      ++i;
      return 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
    }
  }
  if (is_surrogate(c) || c > 0x10FFFF) return replacement_char;
  return c;
}

// Expects a value next_code_point has already checked: surrogates and values above U+10FFFF would
// be encoded here without complaint.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::wstring decode_all(const char* src, size_t bytes) {
  // Room for the characters (the bytes that begin one), not for the bytes:
  // a text beyond ASCII would keep up to three times the room it needs.
  size_t chars = 0;
  for (size_t i = 0; i < bytes; ++i) {
    // Bytes of the form 10xxxxxx continue a character and are not counted. Stray ones still
    // produce a U+FFFD each, so the reserve is an estimate and the string may grow past it.
    chars += (static_cast<unsigned char>(src[i]) & 0xC0) != 0x80 ? 1 : 0;
  }
  std::wstring out;
  out.reserve(chars);
  auto p = reinterpret_cast<const unsigned char*>(src);
  const auto end = p + bytes;
  while (p < end) out.push_back(static_cast<wchar_t>(decode_utf8(p, end)));
  return out;
}

std::string encode_all(const wchar_t* src, size_t count) {
  std::string out;
  // One byte per character is exact for ASCII only; other texts make the string grow.
  out.reserve(count);
  for (size_t i = 0; i < count;) append_utf8(out, next_code_point(src, count, i));
  return out;
}

}  // namespace

int utf8_to_wide_buf(const char* src, int src_bytes, wchar_t* dst, int dst_chars) {
  // A null src is treated as an empty text. With an explicit length, NUL bytes inside the text are
  // converted like other characters.
  const size_t bytes = !src ? 0 : src_bytes < 0 ? std::strlen(src) : static_cast<size_t>(src_bytes);
  const std::wstring wide = decode_all(src, bytes);
  if (!dst) return static_cast<int>(wide.size());
  if (dst_chars <= 0) return 0;
  // The NUL needs its own place: "abc" fits in 4 characters, while 3 give an empty text and 0. A
  // result of 0 therefore does not tell an empty input from a buffer that is too small.
  if (wide.size() + 1 > static_cast<size_t>(dst_chars)) {
    dst[0] = L'\0';
    return 0;
  }
  if (!wide.empty()) std::wmemcpy(dst, wide.data(), wide.size());
  dst[wide.size()] = L'\0';
  return static_cast<int>(wide.size());
}

// Follows the same steps as utf8_to_wide_buf, but the room is counted in bytes, so one character
// may need up to four.
int wide_to_utf8_buf(const wchar_t* src, int src_chars, char* dst, int dst_bytes) {
  const size_t count = !src ? 0 : src_chars < 0 ? std::wcslen(src) : static_cast<size_t>(src_chars);
  const std::string utf8 = encode_all(src, count);
  if (!dst) return static_cast<int>(utf8.size());
  if (dst_bytes <= 0) return 0;
  if (utf8.size() + 1 > static_cast<size_t>(dst_bytes)) {
    dst[0] = '\0';
    return 0;
  }
  if (!utf8.empty()) std::memcpy(dst, utf8.data(), utf8.size());
  dst[utf8.size()] = '\0';
  return static_cast<int>(utf8.size());
}

int utf8_to_wide(const std::string& in, std::wstring& out) {
  if (in.empty()) {
    out.clear();
    return 0;
  }
  // Decoding into a local text leaves out as it was until the result is complete.
  std::wstring wide = decode_all(in.data(), in.size());
  if (wide.empty()) return -1;
  out = std::move(wide);
  return 0;
}

int wide_to_utf8(const std::wstring& in, std::string& out) {
  if (in.empty()) {
    out.clear();
    return 0;
  }
  std::string utf8 = encode_all(in.data(), in.size());
  if (utf8.empty()) return -1;
  out = std::move(utf8);
  return 0;
}

std::wstring to_wide(const std::string& utf8) {
  std::wstring out;
  utf8_to_wide(utf8, out);
  return out;
}

std::string to_utf8_string(const std::wstring& wide) {
  std::string out;
  wide_to_utf8(wide, out);
  return out;
}

std::u16string to_utf16(const std::wstring& wide) {
  std::u16string out;
  out.reserve(wide.size());
  for (size_t i = 0; i < wide.size();) {
    const char32_t c = next_code_point(wide.data(), wide.size(), i);
    if (c < 0x10000) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      // The offset above 0x10000 has 20 bits, ten for each half: 0x1F600 leaves 0xF600, giving
      // D83D and DE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
  }
  return out;
}

std::wstring from_utf16(const std::u16string& utf16) {
  std::wstring out;
  out.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size();)
    out.push_back(static_cast<wchar_t>(next_code_point(utf16.data(), utf16.size(), i)));
  return out;
}

}  // namespace bo::common
