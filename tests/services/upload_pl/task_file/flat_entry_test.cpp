// Entries of a task file read in one pass: the form the writer puts is
// taken, with the texts the common reader gives; every other form is left
// to the common reader.

#include "services/upload_pl/task_file/flat_entry.h"

#include <gtest/gtest.h>

#include <string>

#include <json/value.h>

#include "common/json/json_reader.h"

namespace mev::svc::upload_pl {
namespace {

// The name also becomes the test's name, so it must be unique and made of letters, digits and
// underscores. The flag says whether the flat reader is to accept the text.
struct Flat_Case {
  const char* name;
  std::string text;
  bool taken;
};

// Lets a failing case be printed by its name instead of as the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const Flat_Case& c) { return out << c.name; }

class FlatEntry : public ::testing::TestWithParam<Flat_Case> {};

// No expected texts are written out: for an accepted form, the common reader parses the same text
// and its values are the measure.
TEST_P(FlatEntry, TakesTheWritersFormWithTheCommonReadersTextsAndLeavesTheRest) {
  const Flat_Case& c = GetParam();
  Flat_Entry flat;
  // A read before leaves nothing behind.
  ASSERT_TRUE(flat.read("{\"id\": \"1\", \"stale\": \"x\\ny\"}"));
  // The same object is read twice on purpose. The first read stored an id and a stale key with an
  // escape in it, so anything not cleared would show in the checks below.
  ASSERT_EQ(flat.read(c.text), c.taken);
  if (!c.taken) {
    // A refused text must not leave the id of the first read, nor one found before the refusal: in
    // cut_after_backslash and the like, a half-read entry may not pass for a whole one.
    EXPECT_EQ(flat.find("id"), nullptr);
    return;
  }
  bo::common::Json_Read_Options options;
  // Needed for key_given_twice, where both readers then have to agree on which of the values "1"
  // and "2" the id keeps.
  options.allow_duplicate_keys = true;
  Json::Value value;
  ASSERT_TRUE(bo::common::read_json_value(c.text, value, nullptr, options));
  ASSERT_TRUE(value.isObject());
  EXPECT_EQ(flat.find("stale"), nullptr);
  // Goes through the common reader's keys, so a key the flat reader missed fails here. For the
  // empty object the loop has no pass, and the check for the stale key does the work.
  for (const std::string& key : value.getMemberNames()) {
    const std::string_view* text = flat.find(key);
    ASSERT_NE(text, nullptr) << key;
    ASSERT_TRUE(value[key].isString()) << key;
    EXPECT_EQ(std::string(*text), value[key].asString()) << key;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, FlatEntry,
    ::testing::Values(
        Flat_Case{"as_written",
                  "{\n            \"id\": \"7\",\n            \"token\": \"tk\",\n"
                  "            \"info_title\": \"\xE4\xB8\xAD\xE6\x96\x87\"\n        }",
                  true},
        Flat_Case{"plain_escapes",
                  "{\"d\": \"line\\nbreak \\\"q\\\" \\\\ \\/ \\b\\f\\r\\t\", \"e\": \"\\\\\"}",
                  true},
        Flat_Case{"key_given_twice", "{\"id\": \"1\", \"x\": \"a\\tb\", \"id\": \"2\"}", true},
        Flat_Case{"empty_object", "{ }", true},
        Flat_Case{"empty_values", "{\"a\":\"\",\"b\":\"\"}", true},
        Flat_Case{"bytes_not_utf8_kept", "{\"a\": \"\xFF\xFE x\"}", true},
        Flat_Case{"number", "{\"id\": 7}", false}, Flat_Case{"literal", "{\"a\": true}", false},
        Flat_Case{"null", "{\"a\": null}", false},
        Flat_Case{"nested", "{\"a\": {\"b\": \"c\"}}", false},
        Flat_Case{"list", "{\"a\": [\"b\"]}", false},
        Flat_Case{"unicode_escape", "{\"a\": \"\\u4E2D\"}", false},
        Flat_Case{"other_escape", "{\"a\": \"\\x\"}", false},
        Flat_Case{"control_character", std::string("{\"a\": \"x\ny\"}"), false},
        Flat_Case{"escape_in_key", "{\"i\\u0064\": \"1\"}", false},
        Flat_Case{"text_after", "{\"a\": \"b\"} x", false},
        Flat_Case{"trailing_comma", "{\"a\": \"b\",}", false},
        Flat_Case{"no_colon", "{\"a\" \"b\"}", false}, Flat_Case{"cut_short", "{\"a\": \"b", false},
        Flat_Case{"cut_after_backslash", "{\"a\": \"b\\", false},
        Flat_Case{"not_an_object", "[\"a\"]", false}),
    [](const ::testing::TestParamInfo<Flat_Case>& info) { return info.param.name; });

}  // namespace
}  // namespace mev::svc::upload_pl
