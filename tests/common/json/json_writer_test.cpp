#include "common/json/json_writer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "common/json/json_document.h"
#include "common/json/json_put.h"

namespace {

using boost::property_tree::wptree;
using namespace bo::common;

std::wstring boost_pretty(const wptree& tree) {
  std::wostringstream out;
  boost::property_tree::write_json(out, tree, true);
  return out.str();
}

wptree tree_from(const std::wstring& json) {
  std::wistringstream in(json);
  wptree tree;
  boost::property_tree::read_json(in, tree);
  return tree;
}

// Where boost's writer is right (nothing above U+FFFF) the output must be the
// same text, character for character: readers on the other side were written
// against it.
TEST(JsonWriter, MatchesBoostLayoutBelowTheAstralPlanes) {
  const std::vector<std::wstring> documents = {
      L"{}",
      L"[]",
      L"[\"a\", \"b\"]",
      LR"({"a": "1", "b": {"c": [], "d": {}, "e": ["x", {"f": "g"}, [], ["h"]]}})",
      LR"({"esc": "q\" b\\ s\/ \b\f\n\r\t \u0001\u001f \u007f", "": "empty key"})",
      LR"({"latin": "\u00e9\u00ff", "cjk": "\u65e5\u672c", "bmp_top": "\uffff\ufffd"})",
      LR"({"n": 1.5e3, "t": true, "z": null, "list": [{"id": "1"}, {"id": "2"}]})",
      LR"({"k\"ey/\u0100": "v"})",
  };
  for (const auto& json : documents) {
    const wptree tree = tree_from(json);
    std::wstring mine;
    ASSERT_TRUE(write_json_wide(tree, mine));
    EXPECT_EQ(mine, boost_pretty(tree)) << std::string(json.begin(), json.end());
  }
}

TEST(JsonWriter, AstralCharactersBecomeSurrogatePairsAndReadBack) {
  struct Case {
    std::wstring value;
    std::wstring escaped;
  };
  const std::vector<Case> cases = {
      {L"\U0001F600", L"\\uD83D\\uDE00"},
      {L"a\U0001F600b\U0001F44D", L"a\\uD83D\\uDE00b\\uD83D\\uDC4D"},
      {L"\U00010000", L"\\uD800\\uDC00"},
      {L"\U0010FFFF", L"\\uDBFF\\uDFFF"},
      {L"\u00e9\u65e5\U0001D11E", L"\u00e9\\u65E5\\uD834\\uDD1E"},
  };
  for (const auto& c : cases) {
    wptree tree;
    json_put_wstring(tree, L"title", c.value);
    const std::wstring text = json_to_wstring(tree);
    EXPECT_EQ(text, L"{\n    \"title\": \"" + c.escaped + L"\"\n}\n");

    Json_Document doc;
    ASSERT_TRUE(doc.parse(text));
    EXPECT_EQ(doc.get_string(L"title"), c.value);
  }
}

// Units that are no character must not make the text unreadable: a lone half
// of a surrogate pair or a value beyond U+10FFFF is written as U+FFFD, while a
// well-formed pair of UTF-16 units is kept.
TEST(JsonWriter, InvalidUnitsStayReadable) {
  struct Case {
    std::wstring value;
    std::wstring read_back;
  };
  const std::vector<Case> cases = {
      {std::wstring(1, wchar_t(0xD83D)), L"\uFFFD"},
      {std::wstring(1, wchar_t(0xDE00)) + L"x", L"\uFFFDx"},
      {std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}, L"\U0001F600"},
      {std::wstring{wchar_t(0xDE00), wchar_t(0xD83D)}, L"\uFFFD\uFFFD"},
      {std::wstring(1, wchar_t(0x110000)), L"\uFFFD"},
      {std::wstring(1, wchar_t(-1)), L"\uFFFD"},
  };
  for (const auto& c : cases) {
    wptree tree;
    json_put_wstring(tree, L"v", c.value);
    Json_Document doc;
    ASSERT_TRUE(doc.parse(json_to_wstring(tree)));
    EXPECT_EQ(doc.get_string(L"v"), c.read_back);
  }
}

TEST(JsonWriter, TreesThatAreNoJsonGiveAnEmptyText) {
  wptree root_with_value(L"value");
  wptree mixed;
  json_put_wstring(mixed, L"a", L"1");
  json_put_wstring(mixed, L"a.b", L"2");  // "a" now has a value and a child
  for (const wptree* tree : {&root_with_value, &mixed}) {
    std::wstring out = L"kept";
    EXPECT_FALSE(write_json_wide(*tree, out));
    EXPECT_EQ(out, L"kept");
    EXPECT_EQ(json_to_wstring(*tree), L"");
  }
  EXPECT_EQ(json_to_wstring(wptree()), L"{\n}\n");
}

}  // namespace
