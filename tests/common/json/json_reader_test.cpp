/*
 * Exercises the JSON readers that fill a jsoncpp value or a property tree, mainly with input they
 * must refuse. A helper sends one text through the value reader and both tree readers, so that
 * limits on depth and length can be compared across them. Other tests check that a refusal reports
 * a reason and leaves the target as it was, and how the options change what is accepted. The last
 * one feeds good and bad texts to a single reusable reader and compares each result with a fresh
 * read.
 */
#include "common/json/json_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <boost/property_tree/ptree.hpp>
#include <json/value.h>

namespace {

using bo::common::Json_Read_Options;
using bo::common::read_json_tree;
using bo::common::read_json_value;

// The brackets wrap the inner text, so nested(3) is [[[1]]], three levels deep.
std::string nested(int depth, const std::string& inner = "1") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

// Widens byte by byte, which is correct for ASCII text only; a UTF-8 sequence would be split into
// several characters.
std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// The three ways in, each with the same text and options.
struct Outcome {
  bool value = false;
  bool narrow_tree = false;
  bool wide_tree = false;
  std::string value_error;
  std::string tree_error;
};

Outcome read_all(const std::string& text, const Json_Read_Options& options = {}) {
  Outcome o;
  Json::Value value;
  boost::property_tree::ptree narrow;
  boost::property_tree::wptree wide_tree;
  std::string wide_error;
  o.value = read_json_value(text, value, &o.value_error, options);
  o.narrow_tree = read_json_tree(text, narrow, &o.tree_error, options);
  o.wide_tree = read_json_tree(wide(text), wide_tree, &wide_error, options);
  // The narrow and wide tree readers must give the same message, so the outcome carries one tree
  // error for both. The value reader's message is kept apart.
  EXPECT_EQ(o.tree_error, wide_error);
  return o;
}

TEST(JsonReader, DeepNestingIsRefusedByEveryReaderWithAClearReason) {
  // 1,100 levels made jsoncpp throw past its callers and ended the program.
  for (const std::string& text : {nested(1100), "{\"a\":" + nested(1100) + "}",
                                  std::string(100000, '{'), std::string(300000, '[')}) {
    const Outcome o = read_all(text);
    EXPECT_FALSE(o.value);
    EXPECT_FALSE(o.narrow_tree);
    EXPECT_FALSE(o.wide_tree);
    // A run of opening braces is malformed from its second character, yet the expected reason is
    // the depth. The depth check has to win over the syntax error.
    EXPECT_EQ(o.value_error, "nested deeper than 256 levels");
    EXPECT_EQ(o.tree_error, "nested deeper than 256 levels");
  }
}

TEST(JsonReader, NestingUpToTheLimitIsRead) {
  // The limit is inclusive: 256 levels are read. The same holds for a limit of 3 below, where
  // three levels pass and four fail.
  const Outcome o = read_all(nested(256));
  EXPECT_TRUE(o.value) << o.value_error;
  EXPECT_TRUE(o.narrow_tree) << o.tree_error;
  EXPECT_TRUE(o.wide_tree);

  Json_Read_Options shallow;
  shallow.max_depth = 3;
  EXPECT_TRUE(read_all(nested(3), shallow).value);
  EXPECT_FALSE(read_all(nested(4), shallow).value);
  EXPECT_FALSE(read_all(nested(4), shallow).narrow_tree);
}

TEST(JsonReader, BracketsInsideStringsAndCommentsDoNotCount) {
  Json_Read_Options shallow;
  shallow.max_depth = 2;
  // The real depth is 1. The escaped quote in the middle must not end the string, or the four
  // brackets after it would count against the limit of 2.
  const std::string in_string = "{\"a\": \"[[[[{{{{\\\"[[[[\"}";
  const Outcome o = read_all(in_string, shallow);
  EXPECT_TRUE(o.value) << o.value_error;
  EXPECT_TRUE(o.narrow_tree) << o.tree_error;

  // A quote inside a comment must not hide the brackets after it.
  Json_Read_Options lenient;
  lenient.strict = false;
  // Lenient mode permits the comment. A scanner that took its lone quote for the start of a string
  // would skip the 5000 brackets and miss the default limit of 256.
  const std::string hidden = "/* \" */ " + nested(5000);
  Json::Value value;
  std::string error;
  EXPECT_FALSE(read_json_value(hidden, value, &error, lenient));
  EXPECT_EQ(error, "nested deeper than 256 levels");
}

TEST(JsonReader, LongTextIsRefusedBeforeItIsRead) {
  Json_Read_Options small;
  small.max_length = 16;
  // This text has 19 characters, above the limit of 16; the shorter one below has 14 and passes.
  const Outcome o = read_all("{\"a\": \"0123456789\"}", small);
  EXPECT_FALSE(o.value);
  EXPECT_FALSE(o.narrow_tree);
  EXPECT_EQ(o.value_error, "longer than 16 characters");
  EXPECT_TRUE(read_all("{\"a\": \"01234\"}", small).value);
}

TEST(JsonReader, MalformedTextGivesFalseAndKeepsTheTarget) {
  const std::vector<std::string> texts = {
      "",
      "   ",
      "{",
      "}",
      "[1,]x",
      "{\"a\": }",
      "{\"a\": 1} trailing",
      "nonsense",
      "{\"a\": \"\\uD83D\"}",
      "{\"a\"",
      "\"only a string\"",
      "[1, 2, 3",
  };
  for (const std::string& text : texts) {
    // The target starts with content of its own, so a reader that cleared or partly filled it
    // before failing would lose "kept".
    Json::Value value(Json::objectValue);
    value["kept"] = 1;
    std::string error;
    EXPECT_FALSE(read_json_value(text, value, &error)) << text;
    EXPECT_FALSE(error.empty()) << text;
    EXPECT_EQ(value["kept"].asInt(), 1) << text;
  }
  for (const std::string& text : texts) {
    // A bare value at the root is JSON to the tree reader.
    if (text == "\"only a string\"") continue;
    boost::property_tree::ptree tree;
    tree.put("kept", "1");
    std::string error;
    EXPECT_FALSE(read_json_tree(text, tree, &error)) << text;
    EXPECT_FALSE(error.empty()) << text;
    EXPECT_EQ(tree.get<std::string>("kept"), "1") << text;
  }
}

TEST(JsonReader, StrictAndLenientKeepTheirCallersRules) {
  Json::Value value;
  Json_Read_Options lenient;
  lenient.strict = false;
  // Default options are strict and refuse comments. Lenient mode accepts them and also ignores
  // text after the value, unless fail_if_extra is set as well.
  EXPECT_FALSE(read_json_value("{\"a\": 1} // note", value));
  EXPECT_TRUE(read_json_value("{\"a\": 1} // note", value, nullptr, lenient));
  EXPECT_TRUE(read_json_value("{\"a\": 1} trailing", value, nullptr, lenient));
  lenient.fail_if_extra = true;
  EXPECT_FALSE(read_json_value("{\"a\": 1} trailing", value, nullptr, lenient));

  EXPECT_FALSE(read_json_value("{\"a\": 1, \"a\": 2}", value));
  Json_Read_Options duplicates;
  duplicates.allow_duplicate_keys = true;
  // Duplicate keys are a separate switch that works without leaving strict mode; the later value
  // replaces the earlier one.
  ASSERT_TRUE(read_json_value("{\"a\": 1, \"a\": 2}", value, nullptr, duplicates));
  EXPECT_EQ(value["a"].asInt(), 2);
}

TEST(JsonReader, ReadsWhatTheWriterWrites) {
  boost::property_tree::wptree tree;
  ASSERT_TRUE(read_json_tree(
      std::wstring(L"{\"e\": \"\\uD83D\\uDE00 \\u00e9\", \"l\": [\"1\", \"2\"]}"), tree));
  // The two escapes form one character: 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600. The wide tree
  // holds it as a single wchar_t, the jsoncpp value as four UTF-8 bytes.
  EXPECT_EQ(tree.get<std::wstring>(L"e"), L"\U0001F600 \u00e9");
  EXPECT_EQ(tree.get_child(L"l").size(), 2u);
  Json::Value value;
  ASSERT_TRUE(read_json_value("{\"e\": \"\\uD83D\\uDE00\"}", value));
  EXPECT_EQ(value["e"].asString(), "\xF0\x9F\x98\x80");
}

TEST(JsonReader, OneReaderForManyTextsReadsEachAsAReaderOfItsOwn) {
  Json_Read_Options options;
  options.allow_duplicate_keys = true;
  bo::common::Json_Value_Reader reader(options);
  // Refusals of every kind between texts that read: none leaves anything
  // behind for the next.
  const std::vector<std::string> texts = {"{\"a\": \"1\", \"a\": \"2\"}",
                                          nested(300),
                                          "{\"b\": [1, 2",
                                          "{\"c\": {\"d\": true}}",
                                          "[1] 2",
                                          "{\"e\": \"\\uD83D\\uDE00\"}",
                                          "",
                                          "{\"f\": null}"};
  for (const std::string& text : texts) {
    Json::Value alone, shared;
    std::string alone_error, shared_error;
    // The one-shot read serves as the reference. The shared reader must match its result, its
    // message and its value, even straight after a refused text.
    const bool read_alone = read_json_value(text, alone, &alone_error, options);
    EXPECT_EQ(reader.read(text, shared, &shared_error), read_alone) << text;
    EXPECT_EQ(shared_error, alone_error) << text;
    EXPECT_EQ(shared, alone) << text;
  }
}

}  // namespace
