/*
 * Checks the conversions between UTF-8, wide and UTF-16 text, where one wide unit holds a whole
 * code point. Tables send well-formed text both ways, then feed ill-formed input and expect U+FFFD
 * in the result instead of a failure. The last test covers the forms that write to a caller's
 * buffer: they return the length without the NUL, and 0 for empty or null input or a result that
 * does not fit.
 */
#include "common/text/text_convert.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace bo::common;

TEST(TextConvert, RoundTripsThroughWideAndUtf16) {
  const struct {
    const char* name;
    std::string utf8;
    std::wstring wide;
    // Counts code units, not characters: the emoji row has three characters but 4 units, as the
    // emoji takes a surrogate pair.
    size_t utf16_units;
  } cases[] = {
      {"empty", "", L"", 0},
      {"ascii", "Aro 2.0 /tmp/a b", L"Aro 2.0 /tmp/a b", 16},
      {"latin-1", "caf\xC3\xA9 \xC3\x9F", L"caf\u00E9 \u00DF", 6},
      {"cjk", "\xE8\xA7\x86\xE9\xA2\x91", L"\u89C6\u9891", 2},
      {"emoji", "a\xF0\x9F\x98\x80z", L"a\U0001F600z", 4},
      {"highest", "\xF4\x8F\xBF\xBF", L"\U0010FFFF", 2},
      {"embedded nul", std::string("a\0b", 3), std::wstring(L"a\0b", 3), 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(to_wide(c.utf8), c.wide);
    EXPECT_EQ(to_utf8_string(c.wide), c.utf8);
    const std::u16string u16 = to_utf16(c.wide);
    EXPECT_EQ(u16.size(), c.utf16_units);
    EXPECT_EQ(from_utf16(u16), c.wide);
  }
}

TEST(TextConvert, EmojiBecomesASurrogatePair) {
  EXPECT_EQ(to_utf16(L"\U0001F600"), std::u16string(u"\xD83D\xDE00"));
  EXPECT_EQ(from_utf16(u"\xD83D\xDE00"), std::wstring(L"\U0001F600"));
}

// Bytes that could still have begun a character share one U+FFFD, others get one each. E8 A7 at
// the end is a valid start and gives one; in E0 80 AF the 80 may not follow E0, so the three bytes
// give three.
TEST(TextConvert, IllFormedUtf8BecomesReplacementCharacters) {
  const struct {
    const char* name;
    std::string utf8;
    std::wstring wide;
  } cases[] = {
      {"stray continuation", "a\x80z", L"a\uFFFDz"},
      {"latin-1 byte", "caf\xE9", L"caf\uFFFD"},
      {"truncated at end", "ab\xE8\xA7", L"ab\uFFFD"},
      {"truncated mid text", "\xE8\xA7z", L"\uFFFDz"},
      {"overlong slash", "\xC0\xAF", L"\uFFFD\uFFFD"},
      {"overlong three", "\xE0\x80\xAF", L"\uFFFD\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"invalid lead", "\xFF\xFE", L"\uFFFD\uFFFD"},
      {"lead only", "\xF0", L"\uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The old content shows that the result replaces the target instead of being appended to it.
    std::wstring out = L"unchanged";
    EXPECT_EQ(utf8_to_wide(c.utf8, out), 0);
    EXPECT_EQ(out, c.wide);
  }
}

TEST(TextConvert, WideUnitsThatAreNotCharactersBecomeReplacements) {
  // Surrogates in two neighbouring wide units are joined, so D83D DE00 gives the four bytes of
  // U+1F600. Either one alone becomes U+FFFD.
  const struct {
    const char* name;
    std::wstring wide;
    std::string utf8;
  } cases[] = {
      {"lone high surrogate", std::wstring(1, wchar_t(0xD83D)) + L"x", "\xEF\xBF\xBDx"},
      {"lone low surrogate", std::wstring(1, wchar_t(0xDE00)), "\xEF\xBF\xBD"},
      {"joined pair", std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}, "\xF0\x9F\x98\x80"},
      {"beyond unicode", std::wstring(1, wchar_t(0x110000)), "\xEF\xBF\xBD"},
      {"negative unit", std::wstring(1, wchar_t(-1)), "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(to_utf8_string(c.wide), c.utf8);
  }
  EXPECT_EQ(from_utf16(std::u16string(1, char16_t(0xDC00))), L"\uFFFD");
}

TEST(TextConvert, BufferFormsTerminateAndRefuseWhatDoesNotFit) {
  wchar_t wide[4];
  EXPECT_EQ(utf8_to_wide_buf("\xE8\xA7\x86z", -1, wide, 4), 2);
  EXPECT_EQ(std::wstring(wide), L"\u89C6z");
  // Four characters need 5 units with the NUL. The text is not cut to fit: the target is left as
  // an empty string.
  EXPECT_EQ(utf8_to_wide_buf("abcd", 4, wide, 4), 0) << "no room for the NUL";
  EXPECT_EQ(wide[0], L'\0');
  EXPECT_EQ(utf8_to_wide_buf("abcd", 2, wide, 4), 2);
  EXPECT_EQ(std::wstring(wide), L"ab");
  EXPECT_EQ(utf8_to_wide_buf("abcd", -1, nullptr, 0), 4) << "null target asks for the size";

  char utf8[5];
  EXPECT_EQ(wide_to_utf8_buf(L"\U0001F600", -1, utf8, 5), 4);
  EXPECT_EQ(std::string(utf8), "\xF0\x9F\x98\x80");
  EXPECT_EQ(wide_to_utf8_buf(L"\U0001F600", -1, utf8, 4), 0);
  EXPECT_EQ(utf8[0], '\0');
  EXPECT_EQ(wide_to_utf8_buf(L"", -1, utf8, 5), 0);
  EXPECT_EQ(wide_to_utf8_buf(nullptr, 3, utf8, 5), 0);
}

}  // namespace
