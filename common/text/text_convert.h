#pragma once
// Conversions between UTF-8 (narrow texts, paths), wide texts (wchar_t,
// UTF-32 on Linux) and UTF-16 (file and network formats that are defined
// as UTF-16).
//
// Malformed input never fails a conversion and never crashes: every
// ill-formed UTF-8 sequence (stray continuation bytes, truncated or overlong
// sequences, encoded surrogates, values above U+10FFFF) becomes one U+FFFD
// per maximal ill-formed part, and every wide or UTF-16 unit that is not a
// character (a lone surrogate, a value above U+10FFFF) becomes U+FFFD. A
// surrogate pair found in a wide text is joined into its character.

#include <string>

namespace bo::common {

// Converts src_bytes bytes of UTF-8 (all up to the NUL when src_bytes < 0)
// into dst and writes a NUL after the converted characters; returns the
// character count. dst_chars counts the room including the NUL. When the
// result does not fit, nothing is converted: dst receives an empty text and
// the result is 0. With a null dst the result is the number of characters
// the conversion needs (without the NUL).
int utf8_to_wide_buf(const char* src, int src_bytes, wchar_t* dst, int dst_chars);

// The reverse of utf8_to_wide_buf: src_chars wide characters (up to the NUL
// when negative) into dst_bytes bytes of UTF-8 with a NUL; returns the byte
// count, 0 when nothing was converted.
int wide_to_utf8_buf(const wchar_t* src, int src_chars, char* dst, int dst_bytes);

// 0 on success; an empty input gives an empty output and 0; a conversion
// that yields nothing gives -1 and leaves out unchanged.
int utf8_to_wide(const std::string& in, std::wstring& out);
int wide_to_utf8(const std::wstring& in, std::string& out);

// Value-returning forms (empty on failure); the conversions used throughout.
std::wstring to_wide(const std::string& utf8);
std::string to_utf8_string(const std::wstring& wide);

// Explicit UTF-16 for formats defined that way; characters above U+FFFF
// become surrogate pairs, and pairs are joined again on the way back.
std::u16string to_utf16(const std::wstring& wide);
std::wstring from_utf16(const std::u16string& utf16);

}  // namespace bo::common
