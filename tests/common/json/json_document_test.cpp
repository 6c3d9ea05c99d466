/*
 * Checks Json_Document, which parses wide or narrow text and keeps a separate document and cursor
 * for each form. A getter for the root takes a dotted path; select copies a list and stands on its
 * first element, select_sub does the same for a list inside that element, and next and next_sub
 * move on. Missing values, failed conversions and reads past the end give an empty text, 0 or
 * false instead of an error. Callers therefore learn of failure only from the results of parse,
 * select and next.
 */
#include "common/json/json_document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using bo::common::Json_Document;

TEST(JsonDocument, ParseRejectsWhatIsNotJson) {
  const std::vector<std::wstring> wide = {
      L"",
      L"   ",
      L"{",
      L"error",
      L"{\"a\": }",
      L"{\"a\": \"1\"} trailing",
      L"{\"e\": \"\\uDE00\"}",                                  // stray low surrogate
      L"{\"a\": \"\x01\"}",                                     // raw control character
      std::wstring(100000, L'[') + std::wstring(100000, L']'),  // nesting that would blow the stack
  };
  for (const auto& text : wide) {
    Json_Document doc;
    // Prints the size and not the text, as the nested row has 200000 characters.
    EXPECT_FALSE(doc.parse(text)) << text.size();
  }
  // The byte FF cannot occur in UTF-8, and C3 opens a two-byte character whose second byte is
  // missing here, so the narrow form must check the encoding as well as the grammar.
  const std::vector<std::string> narrow = {
      "", "{", "nonsense", "{\"a\": \"\xff\"}", "{\"a\": \"\xc3\"}", std::string(100000, '{'),
  };
  for (const auto& text : narrow) {
    Json_Document doc;
    EXPECT_FALSE(doc.parse_narrow(text)) << text.substr(0, 20);
  }
}

TEST(JsonDocument, ReasonableNestingStillParses) {
  std::wstring text = L"{\"a\": ";
  // The limit on nesting must lie above these 200 levels and below the 100000 that the test before
  // refuses.
  for (int i = 0; i < 200; ++i) text += L"[";
  text += L"\"deep\"";
  for (int i = 0; i < 200; ++i) text += L"]";
  // Brackets inside a string are text. They must not count toward the nesting, nor need a closing
  // partner.
  text += L", \"b\": \"[[[[{{{{\"}";
  Json_Document doc;
  ASSERT_TRUE(doc.parse(text));
  EXPECT_EQ(doc.get_string(L"b"), L"[[[[{{{{");
}

// A failed parse must not leave an earlier payload's values readable.
TEST(JsonDocument, FailedParseClearsDocumentAndCursors) {
  // The empty text and the broken one are both tried, since a parser could return early on empty
  // input and skip the clearing.
  const std::vector<std::wstring> bad_wide = {L"", L"{\"broken\""};
  for (const auto& bad : bad_wide) {
    Json_Document doc;
    // The second, empty element matters: next() could still succeed on it if the old list survived
    // the failed parse.
    ASSERT_TRUE(doc.parse(LR"({"name": "old", "list": [{"id": "1", "sub": [{"v": "2"}]}, {}]})"));
    ASSERT_TRUE(doc.select(L"list"));
    ASSERT_TRUE(doc.select_sub(L"sub"));
    EXPECT_FALSE(doc.parse(bad));
    EXPECT_EQ(doc.get_string(L"name"), L"");
    EXPECT_EQ(doc.item_string(L"id"), L"");
    EXPECT_EQ(doc.sub_item_int(L"v"), 0);
    EXPECT_FALSE(doc.next());
    EXPECT_FALSE(doc.next_sub());
    EXPECT_FALSE(doc.select(L"list"));
  }
  // The same demand for the narrow form, which has its own document and cursor.
  const std::vector<std::string> bad_narrow = {"", "[1,"};
  for (const auto& bad : bad_narrow) {
    Json_Document doc;
    ASSERT_TRUE(doc.parse_narrow(R"({"name": "old", "list": [{"id": "1"}, {}]})"));
    ASSERT_TRUE(json_select_narrow("list", doc));
    EXPECT_FALSE(doc.parse_narrow(bad));
    EXPECT_EQ(json_node_get_string_narrow("name", doc), "");
    EXPECT_EQ(json_get_string_narrow("id", doc), "");
    EXPECT_FALSE(doc.next());
  }
}

// Every numeric reader shares one conversion: the same text must read the
// same at the root, below a list element and below a sub-list element.
TEST(JsonDocument, NumberConversionTable) {
  struct Case {
    // Quoted and bare values must convert alike, so both spellings appear in the table.
    std::wstring json;  // the value as written in the document
    int as_int;
    std::int64_t as_int64;
    double as_double;
  };
  // The whole text has to be a number, apart from trailing blanks: "12 " gives 12 but "12abc"
  // gives 0. A value outside the target type gives 0 and is not clamped, so twenty nines are 0 as
  // an integer yet 1e20 as a double. 9007199254740993 is 2^53 + 1: the 64-bit reader keeps it
  // exactly, while a double can only hold its neighbour ending in 2.
  const std::vector<Case> cases = {
      {L"\"12\"", 12, 12, 12.0},
      {L"12", 12, 12, 12.0},
      {L"\"12 \"", 12, 12, 12.0},
      {L"\"12abc\"", 0, 0, 0.0},
      {L"\"-7\"", -7, -7, -7.0},
      {L"\"\"", 0, 0, 0.0},
      {L"\"2.5\"", 0, 0, 2.5},
      {L"1e3", 0, 0, 1000.0},
      {L"\"0x10\"", 0, 0, 0.0},
      {L"\"4294967296\"", 0, 4294967296LL, 4294967296.0},
      {L"\"9007199254740993\"", 0, 9007199254740993LL, 9007199254740992.0},
      {L"\"99999999999999999999\"", 0, 0, 1e20},
      {L"\"1,5\"", 0, 0, 0.0},
      {L"true", 0, 0, 0.0},
      {L"null", 0, 0, 0.0},
      {L"{\"x\": \"1\"}", 0, 0, 0.0},
  };
  for (const auto& c : cases) {
    // Puts the same value at the root, in a list element and in a sub-list element, so one parse
    // serves all three groups of readers.
    const std::wstring text = L"{\"v\": " + c.json + L", \"list\": [{\"v\": " + c.json +
                              L", \"sub\": [{\"v\": " + c.json + L"}]}]}";
    // Narrowing character by character is enough here because the values in the table are plain
    // ASCII.
    SCOPED_TRACE(std::string(c.json.begin(), c.json.end()));
    Json_Document doc;
    ASSERT_TRUE(doc.parse(text));
    ASSERT_TRUE(doc.select(L"list"));
    ASSERT_TRUE(doc.select_sub(L"sub"));
    EXPECT_EQ(json_node_get_int(L"v", doc), c.as_int);
    EXPECT_EQ(doc.item_int(L"v"), c.as_int);
    EXPECT_EQ(doc.sub_item_int(L"v"), c.as_int);
    EXPECT_EQ(json_node_get_int64(L"v", doc), c.as_int64);
    EXPECT_EQ(doc.item_int64(L"v"), c.as_int64);
    EXPECT_EQ(doc.sub_item_int64(L"v"), c.as_int64);
    EXPECT_DOUBLE_EQ(json_node_get_double(L"v", doc), c.as_double);
    EXPECT_DOUBLE_EQ(doc.sub_item_double(L"v"), c.as_double);
  }
  Json_Document doc;
  ASSERT_TRUE(doc.parse(L"{}"));
  EXPECT_EQ(json_node_get_int(L"missing", doc), 0);
  // The path already fails at its first step, and the missing parent must be treated like a
  // missing value.
  EXPECT_EQ(json_node_get_int64(L"missing.deeper", doc), 0);
  EXPECT_EQ(json_node_get_double(L"missing", doc), 0.0);
}

TEST(JsonDocument, BoolConversionTable) {
  struct Case {
    const wchar_t* json;
    bool expected;
  };
  // Only "true" and "1" count as true, quoted or bare, with trailing blanks allowed. Capitals,
  // other numbers and words such as "yes" are false.
  const Case cases[] = {
      {L"\"true\"", true},  {L"true", true},       {L"\"1\"", true},  {L"1", true},
      {L"\"true \"", true}, {L"\"false\"", false}, {L"false", false}, {L"\"0\"", false},
      {L"\"yes\"", false},  {L"\"TRUE\"", false},  {L"\"2\"", false}, {L"\"\"", false},
      {L"null", false},     {L"\"1x\"", false},
  };
  for (const auto& c : cases) {
    Json_Document doc;
    // The first part is made a std::wstring because two plain literals or pointers cannot be
    // joined with +.
    ASSERT_TRUE(
        doc.parse(std::wstring(L"{\"b\": ") + c.json + L", \"l\": [{\"b\": " + c.json + L"}]}"));
    ASSERT_TRUE(doc.select(L"l"));
    EXPECT_EQ(json_node_get_bool(L"b", doc), c.expected) << c.json;
    EXPECT_EQ(doc.item_bool(L"b"), c.expected) << c.json;
  }
  Json_Document doc;
  ASSERT_TRUE(doc.parse(L"{}"));
  EXPECT_FALSE(json_node_get_bool(L"missing", doc));
}

TEST(JsonDocument, StringsAndDottedPaths) {
  Json_Document doc;
  ASSERT_TRUE(
      doc.parse(LR"({"a.b": "dotted key", "a": {"b": "member of a", "c": {"d": "3"}},
                            "t": "Gr\u00fc\u00dfe \"q\" \\ \/ \n", "n": 5, "o": {"x": "1"}})"));
  // A dot separates the steps of a path, so "a.b" reaches the member b of a and not the key that
  // is spelled with a dot.
  EXPECT_EQ(doc.get_string(L"a.b"), L"member of a");
  EXPECT_EQ(doc.get_string(L"a.c.d"), L"3");
  EXPECT_EQ(doc.get_string(L"t"), L"Grüße \"q\" \\ / \n");
  // A bare number can be read as text, in the way it is written.
  EXPECT_EQ(doc.get_string(L"n"), L"5");
  EXPECT_EQ(doc.get_string(L"o"), L"");  // an object has no text of its own
  EXPECT_EQ(doc.get_string(L"missing"), L"");

  ASSERT_TRUE(doc.parse(LR"({"x.y": "unreachable"})"));
  // There is no second try with the whole path as one key, even when nothing else matches.
  EXPECT_EQ(doc.get_string(L"x.y"), L"");
}

TEST(JsonDocument, ReadsSurrogatePairEscapesAsOneCharacter) {
  Json_Document doc;
  ASSERT_TRUE(
      doc.parse(LR"({"upper": "\uD83D\uDE00", "lower": "a\ud83d\ude00b", "max": "\uDBFF\uDFFF"})"));
  // The pair joins to 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600. The comparison expects one wide
  // character, as wchar_t has 32 bits on Linux.
  EXPECT_EQ(doc.get_string(L"upper"), L"\U0001F600");
  EXPECT_EQ(doc.get_string(L"lower"), L"a\U0001F600b");
  EXPECT_EQ(doc.get_string(L"max"), L"\U0010FFFF");
  // A high surrogate must be followed by a low one; at the end of the string or before an ordinary
  // letter the whole document is refused.
  EXPECT_FALSE(doc.parse(LR"({"half": "\uD83D"})"));
  EXPECT_FALSE(doc.parse(LR"({"half": "\uD83Dx"})"));

  ASSERT_TRUE(doc.parse_narrow(R"({"e": "\uD83D\uDE00", "raw": "日本"})"));
  // The narrow form gives the same character as its four UTF-8 bytes.
  EXPECT_EQ(json_node_get_string_narrow("e", doc), "\xF0\x9F\x98\x80");
  EXPECT_EQ(json_node_get_string_narrow("raw", doc), "日本");
}

TEST(JsonDocument, WalksListInOrderAndStaysSafePastTheEnd) {
  Json_Document doc;
  // Getters before any select have no current element.
  EXPECT_EQ(doc.item_string(L"id"), L"");
  EXPECT_FALSE(doc.next());
  EXPECT_FALSE(doc.next_sub());
  EXPECT_FALSE(doc.select_sub(L"x"));

  ASSERT_TRUE(
      doc.parse(LR"({"list": [{"id": "1", "name": "a"}, {"id": "2", "name": "b"},
                                       {"id": "3", "name": "c"}],
                            "obj": {"k1": "v1", "k2": "v2"}})"));
  ASSERT_TRUE(doc.select(L"list"));
  std::wstring names;
  int ids = 0;
  // select already stands on the first element, so the loop reads first and moves afterwards;
  // calling next() up front would skip that element.
  do {
    names += doc.item_string(L"name");
    // Builds 1, 12, 123, so a skipped, repeated or swapped element would change the number.
    ids = ids * 10 + doc.item_int(L"id");
  } while (doc.next());
  EXPECT_EQ(names, L"abc");
  EXPECT_EQ(ids, 123);
  // Past the end: every further move and read gives the defaults.
  EXPECT_FALSE(doc.next());
  // Asked twice to show that the cursor stays at the end and does not start over.
  EXPECT_FALSE(doc.next());
  EXPECT_EQ(doc.item_string(L"name"), L"");
  EXPECT_EQ(doc.item_int64(L"id"), 0);
  EXPECT_FALSE(doc.select_sub(L"name"));

  // An object walks its members in the order of the text.
  ASSERT_TRUE(doc.select(L"obj"));
  // An empty path means the current element itself, which is how the plain values of an object's
  // members are read.
  EXPECT_EQ(doc.item_string(L""), L"v1");
  ASSERT_TRUE(doc.next());
  EXPECT_EQ(doc.item_string(L""), L"v2");
  EXPECT_FALSE(doc.next());
}

TEST(JsonDocument, SelectOfEmptyOrMissingList) {
  Json_Document doc;
  ASSERT_TRUE(doc.parse(LR"({"list": [{"id": "1"}, {"id": "2"}], "empty": [], "text": "x"})"));
  ASSERT_TRUE(doc.select(L"list"));
  // Moves to the second element so that a kept cursor shows: id 2 below proves that the failed
  // select did not go back to the first.
  ASSERT_TRUE(doc.next());

  // A missing path keeps the list and the cursor.
  EXPECT_FALSE(doc.select(L"missing"));
  EXPECT_EQ(doc.item_int(L"id"), 2);
  EXPECT_FALSE(doc.next());

  // A named empty list (or a plain value) becomes the list, with no element.
  const std::vector<std::wstring> empty_paths = {L"empty", L"text"};
  for (const auto& path : empty_paths) {
    // Selected anew for each path, because the select of an empty list or plain value replaces the
    // list.
    ASSERT_TRUE(doc.select(L"list"));
    EXPECT_FALSE(doc.select(path));
    EXPECT_EQ(doc.item_int(L"id"), 0);
    EXPECT_FALSE(doc.next());
  }

  // The list is a copy: a new parse does not disturb a walk in progress.
  ASSERT_TRUE(doc.select(L"list"));
  ASSERT_TRUE(doc.parse(LR"({"other": "1"})"));
  EXPECT_EQ(doc.item_int(L"id"), 1);
  // The walk goes on in the copied list although the document now holds only "other".
  EXPECT_TRUE(doc.next());
  EXPECT_EQ(doc.item_int(L"id"), 2);
}

TEST(JsonDocument, SubListsOfEachElement) {
  Json_Document doc;
  ASSERT_TRUE(
      doc.parse(LR"({"categories": [
      {"category_id": "7", "list": [{"name": "a", "size": "1.5", "big": "8589934592"},
                                    {"name": "b", "size": "2"}]},
      {"category_id": "8", "list": []},
      {"category_id": "9"},
      {"category_id": "10", "list": [{"name": "c", "size": "x"}]}]})"));
  ASSERT_TRUE(doc.select(L"categories"));
  std::wstring seen;
  do {
    seen += doc.item_string(L"category_id") + L":";
    // A false result covers both an empty sub-list and a missing one. The continue jumps to the
    // loop's condition, so next() still moves to the following category.
    if (!doc.select_sub(L"list")) {
      seen += L"-;";
      continue;
    }
    do {
      // Times ten makes the fraction visible as an integer: "1.5" shows as 15, and the unreadable
      // "x" shows as 0.
      seen += doc.sub_item_string(L"name") + L"=" +
              std::to_wstring(static_cast<int>(doc.sub_item_double(L"size") * 10)) + L",";
    } while (doc.next_sub());
    EXPECT_FALSE(doc.next_sub());
    EXPECT_EQ(doc.sub_item_string(L"name"), L"");
    seen += L";";
  } while (doc.next());
  EXPECT_EQ(seen, L"7:a=15,b=20,;8:-;9:-;10:c=0,;");

  // The walk above ran past the end, so the list has to be selected again to have a current
  // element.
  ASSERT_TRUE(doc.select(L"categories"));
  // For a sub-list the empty path names nothing, unlike in item_string, where it means the element
  // itself.
  EXPECT_FALSE(doc.select_sub(L""));
  ASSERT_TRUE(doc.select_sub(L"list"));
  EXPECT_EQ(doc.sub_item_int64(L"big"), 8589934592LL);
  // 8589934592 is 2^33, which the 64-bit reader keeps and the int reader turns into 0.
  EXPECT_EQ(doc.sub_item_int(L"big"), 0);
}

// next() follows the form of the last parse: wide after parse, narrow after
// parse_narrow; the other form's cursor stays where it was.
TEST(JsonDocument, NextMovesTheCursorOfTheLastParsedForm) {
  Json_Document doc;
  ASSERT_TRUE(doc.parse(LR"({"w": [{"v": "w1"}, {"v": "w2"}, {"v": "w3"}]})"));
  ASSERT_TRUE(doc.select(L"w"));
  // The wide walk stops on the second of three elements, so a stray move by the narrow walk would
  // show up as "w3" or as an empty text.
  ASSERT_TRUE(doc.next());
  EXPECT_EQ(doc.item_string(L"v"), L"w2");

  ASSERT_TRUE(doc.parse_narrow(R"({"n": [{"v": "n1", "k": "5"}, {"v": "ñ2"}]})"));
  ASSERT_TRUE(json_select_narrow("n", doc));
  EXPECT_EQ(json_get_string_narrow("v", doc), "n1");
  EXPECT_EQ(json_get_string_narrow("k", doc), "5");
  ASSERT_TRUE(doc.next());
  EXPECT_EQ(json_get_string_narrow("v", doc), "ñ2");
  EXPECT_FALSE(doc.next());
  // A narrow cursor past its end gives an empty text, just as the wide one does.
  EXPECT_EQ(json_get_string_narrow("v", doc), "");
  EXPECT_EQ(doc.item_string(L"v"), L"w2");  // the wide walk did not move

  EXPECT_FALSE(json_select_narrow("missing", doc));
  EXPECT_EQ(json_get_int_narrow("n", doc), 0);
  ASSERT_TRUE(doc.parse_narrow(R"({"count": "42", "bad": "4 2"})"));
  // No list is selected here: this reader starts at the root, whereas json_get_string_narrow above
  // reads from the current element.
  EXPECT_EQ(json_get_int_narrow("count", doc), 42);
  // A blank between the digits makes the text no number at all, so the result is 0 and not 4 or
  // 42.
  EXPECT_EQ(json_get_int_narrow("bad", doc), 0);
  EXPECT_FALSE(doc.next_sub());  // nothing selects a narrow sub-list
}

}  // namespace
