/*
 * Checks how values are put into a property tree, written as JSON text and read back. The put
 * helpers store each value as a string, json_to_wstring turns the tree into text, and
 * Json_Document parses that text so the typed getters can recover the numbers. The locale fixture
 * runs the same round trip under two kinds of decimal-comma locale, restoring the process-wide
 * settings after each test. The last test overwrites the stored strings and looks at the same
 * memory afterwards.
 */
#include "common/json/json_put.h"

#include <gtest/gtest.h>

#include <clocale>
#include <limits>
#include <locale>
#include <string>

#include "common/json/json_document.h"
#include "tests/support/comma_locale.h"

namespace {

using boost::property_tree::wptree;
using namespace bo::common;

TEST(JsonPut, EveryPutStoresTextAndWritesQuoted) {
  wptree tree;
  json_put_wstring(tree, L"title", L"clip");
  json_put_wcstr(tree, L"path", L"/home/u/a b.mp4");
  // A null pointer adds no node, so "absent" is missing from the expected text below instead of
  // appearing as an empty string.
  json_put_wcstr(tree, L"absent", nullptr);
  json_put_value(tree, L"id", -5);
  json_put_value_2(L"mode", tree, 3);
  json_put_value_3(tree, L"flags", std::numeric_limits<unsigned int>::max());
  json_put_int64(tree, L"start", std::numeric_limits<std::int64_t>::min());
  json_put_value_4(tree, L"loop", true);
  json_put_value_4(tree, L"mute", false);
  json_put_double(tree, L"volume", 0.1);
  // The dot is a path separator: "pos.x" and "pos.y" end up as two members of one nested object
  // "pos".
  json_put_double(tree, L"pos.x", 2.0);
  json_put_double(tree, L"pos.y", 1e21);
  json_put_value(tree, L"id", 1);  // replaces in place

  // Numbers and booleans are quoted like strings, slashes are written as \/, and members keep
  // their insertion order. The second put of "id" therefore changes -5 to 1 without moving it to
  // the end.
  EXPECT_EQ(json_to_wstring(tree),
            L"{\n"
            L"    \"title\": \"clip\",\n"
            L"    \"path\": \"\\/home\\/u\\/a b.mp4\",\n"
            L"    \"id\": \"1\",\n"
            L"    \"mode\": \"3\",\n"
            L"    \"flags\": \"4294967295\",\n"
            L"    \"start\": \"-9223372036854775808\",\n"
            L"    \"loop\": \"true\",\n"
            L"    \"mute\": \"false\",\n"
            L"    \"volume\": \"0.1\",\n"
            L"    \"pos\": {\n"
            L"        \"x\": \"2\",\n"
            L"        \"y\": \"1e+21\"\n"
            L"    }\n"
            L"}\n");
}

TEST(JsonPut, ValuesReadBackThroughTheDocument) {
  wptree tree;
  // This is 2^53 + 1, which a double cannot hold. A detour through double on either side would
  // give 9007199254740992.
  json_put_int64(tree, L"start", 9007199254740993LL);
  // The comparison below is exact, so the text must carry enough digits to recover the same
  // double.
  json_put_double(tree, L"speed", 1.0 / 3.0);
  json_put_value_4(tree, L"loop", true);
  json_put_value(tree, L"n", -42);
  wptree item;
  json_put_wstring(item, L"name", L"a \"b\" \\ 😀");
  // A child with an empty key is how a property tree represents an array element.
  tree.add_child(L"list", wptree()).push_back({L"", item});

  Json_Document doc;
  ASSERT_TRUE(doc.parse(json_to_wstring(tree)));
  EXPECT_EQ(json_node_get_int64(L"start", doc), 9007199254740993LL);
  EXPECT_EQ(json_node_get_double(L"speed", doc), 1.0 / 3.0);
  EXPECT_TRUE(json_node_get_bool(L"loop", doc));
  EXPECT_EQ(json_node_get_int(L"n", doc), -42);
  ASSERT_TRUE(doc.select(L"list"));
  EXPECT_EQ(doc.item_string(L"name"), L"a \"b\" \\ 😀");
}

// A numeric facet with a decimal comma and digit grouping, as a user locale
// may bring; installed as the global C++ locale.
struct Comma_Numpunct : std::numpunct<wchar_t> {
  wchar_t do_decimal_point() const override { return L','; }
  wchar_t do_thousands_sep() const override { return L'.'; }
  // Groups of three digits: a stream that used this facet would write 1234567 as 1.234.567.
  std::string do_grouping() const override { return "\3"; }
};
struct Comma_Numpunct_Narrow : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

class JsonPutLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_global_ = std::locale();
    // Copied into a string because a later setlocale call may overwrite the storage behind the
    // returned pointer.
    saved_c_ = std::setlocale(LC_ALL, nullptr);
  }
  void TearDown() override {
    // Setting a named global C++ locale also sets the C locale, so the C locale is restored second
    // to have the last word.
    std::locale::global(saved_global_);
    std::setlocale(LC_ALL, saved_c_.c_str());
  }

  // Call this after the locale under test is in force. A failed ASSERT here leaves just this
  // helper, not the calling test.
  static void expect_locale_free() {
    wptree tree;
    json_put_double(tree, L"d", 1234.5);
    json_put_value(tree, L"i", 1234567);
    json_put_int64(tree, L"l", -1234567890123LL);
    EXPECT_EQ(tree.get<std::wstring>(L"d"), L"1234.5");
    EXPECT_EQ(tree.get<std::wstring>(L"i"), L"1234567");
    EXPECT_EQ(tree.get<std::wstring>(L"l"), L"-1234567890123");

    Json_Document doc;
    ASSERT_TRUE(doc.parse(json_to_wstring(tree)));
    EXPECT_EQ(json_node_get_double(L"d", doc), 1234.5);
    EXPECT_EQ(json_node_get_int(L"i", doc), 1234567);
    EXPECT_EQ(json_node_get_int64(L"l", doc), -1234567890123LL);
    // Text in the comma style must not be accepted either: "2,5" reads as 0.0 rather than 2.5, and
    // "1.234" as 0 rather than 1234.
    ASSERT_TRUE(doc.parse(LR"({"d": "2,5", "g": "1.234"})"));
    EXPECT_EQ(json_node_get_double(L"d", doc), 0.0);
    EXPECT_EQ(json_node_get_int(L"g", doc), 0);
  }

  std::locale saved_global_;
  std::string saved_c_;
};

TEST_F(JsonPutLocale, NumbersIgnoreACommaDecimalGlobalLocale) {
  // The locale takes ownership of the facets, so they are not deleted here. Both character widths
  // are replaced, which covers narrow and wide streams.
  std::locale::global(std::locale(std::locale(std::locale::classic(), new Comma_Numpunct),
                                  new Comma_Numpunct_Narrow));
  expect_locale_free();
}

TEST_F(JsonPutLocale, NumbersIgnoreACommaDecimalCLocale) {
  const std::string name = aro::test::comma_decimal_locale();
  ASSERT_FALSE(name.empty()) << "no comma-decimal locale could be made";
  ASSERT_NE(std::setlocale(LC_ALL, name.c_str()), nullptr);
  std::locale::global(std::locale(name.c_str()));
  expect_locale_free();
}
TEST(JsonPut, WipeLeavesNoValueBehind) {
  boost::property_tree::wptree tree;
  bo::common::json_put_wstring(tree, L"user_id", L"bob");
  bo::common::json_put_wstring(tree, L"password", L"s3cret-long-enough-for-the-heap");
  bo::common::json_put_wstring(tree, L"nested.password", L"another secret");
  // Taken before the wipe: an equal pointer afterwards shows that the characters were overwritten
  // in their own buffer, not left behind in a freed one.
  const wchar_t* stored = tree.get_child(L"password").data().c_str();
  bo::common::json_wipe(tree);
  EXPECT_EQ(tree.get_child(L"password").data().c_str(), stored) << "wiped in place";
  for (const wchar_t* path : {L"user_id", L"password", L"nested.password"}) {
    const std::wstring& value = tree.get_child(path).data();
    EXPECT_EQ(value.find_first_not_of(L'\0'), std::wstring::npos) << path;
  }
}

}  // namespace
