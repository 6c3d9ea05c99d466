// The XML configuration manager: items bound to variables, written as
// "param" elements, read back from XML or a query text, kept in a plain or
// zipped file.

#include "common/config/config_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/io/memory_buffer.h"
#include "tests/support/test_env.h"

namespace {

using bo::common::Config_Manager;

// Binds an int, a bool and two strings in the groups "upload" and "other". The initial values act
// as the defaults that the tests compare with, and applied counts the calls of apply.
class Sample_Config : public Config_Manager {
 public:
  void register_items() override {
    register_int("count", "how many", "upload", &count);
    register_bool("auto", "", "upload", &automatic);
    register_string("path", "", "other", &path);
    register_string("locked", "", "upload", &locked);
  }
  int apply() override {
    ++applied;
    return 0;
  }
  int count = 3;
  bool automatic = false;
  std::string path = "/p";
  std::string locked = "fixed";
  int applied = 0;
};

// Writes as XML and checks that this worked; an empty group selects the items of all groups.
std::string buffer_text(Config_Manager& c, int flags, const std::string& group = "") {
  Memory_Buffer b;
  EXPECT_EQ(c.write_to_buffer(&b, Config_Manager::FORMAT_XML, flags, group), 0);
  return b.str();
}

// Hands the result back unchecked, so that tests can also expect a failure.
int read_text(Config_Manager& c, const std::string& text, int format, int flags) {
  Memory_Buffer b;
  b.append(text.data(), static_cast<uint32_t>(text.size()));
  return c.read_buffer(&b, format, flags);
}

TEST(ConfigManager, WritesEveryItemWithItsAttributesInRegistrationOrder) {
  Sample_Config c;
  // The desc attribute is the name with the description joined on without a space: "count" and
  // "how many" give "counthow many", and an empty description leaves the name alone.
  EXPECT_EQ(buffer_text(c, 0),
            "<cf><param desc='counthow many' group='upload' name='count' permanent='true' "
            "type='integer' value='3'/>\n"
            "<param desc='auto' group='upload' name='auto' permanent='true' type='bool' "
            "value='false'/>\n"
            "<param desc='path' group='other' name='path' permanent='true' type='string' "
            "value='/p'/>\n"
            "<param desc='locked' group='upload' name='locked' permanent='true' type='string' "
            "value='fixed'/>\n"
            "</cf>\n");
}

TEST(ConfigManager, NameValueOnlyAndGroupSelectWhatIsWritten) {
  Sample_Config c;
  // The flag drops every attribute but name and value, and the group leaves out the three "upload"
  // items.
  EXPECT_EQ(buffer_text(c, Config_Manager::WRITE_NAME_VALUE_ONLY, "other"),
            "<cf><param name='path' value='/p'/>\n</cf>\n");
}

TEST(ConfigManager, QueryTextSetsItemsWithEscapesDecoded) {
  Sample_Config c;
  // In the path %2F gives a slash, and both the plus sign and %20 give a space. A part without an
  // equals sign and an unknown name are passed over, and the read still succeeds.
  ASSERT_EQ(read_text(c, "count=7&path=%2Fa+b%20c&auto=true&noise&unknown=1",
                      Config_Manager::FORMAT_QUERY, 0),
            0);
  EXPECT_EQ(c.count, 7);
  EXPECT_EQ(c.path, "/a b c");
  EXPECT_TRUE(c.automatic);
  EXPECT_EQ(c.value_text("unknown"), "");
  // Only a lower bound, so the test does not fix how often one read applies.
  EXPECT_GE(c.applied, 1);
}

TEST(ConfigManager, ValuesThatDoNotConvertGiveZeroAndFalse) {
  Sample_Config c;
  // Starts as true, so that the false below must come from reading "yes"; the word "true" is what
  // sets a bool.
  c.automatic = true;
  read_text(c, "<cf><param name='count' value='many'/><param name='auto' value='yes'/></cf>",
            Config_Manager::FORMAT_XML, 0);
  // The unreadable number replaces the 3 instead of leaving it in place.
  EXPECT_EQ(c.count, 0);
  EXPECT_FALSE(c.automatic);
}

TEST(ConfigManager, UnknownNamesBecomeStringItemsOnlyWhenAsked) {
  const std::string text = "<cf><param name='extra' value='x' group='g'/></cf>";
  Sample_Config c;
  read_text(c, text, Config_Manager::FORMAT_XML, 0);
  EXPECT_EQ(c.value_text("extra"), "");
  read_text(c, text, Config_Manager::FORMAT_XML, Config_Manager::READ_CREATE_UNKNOWN);
  EXPECT_EQ(c.value_text("extra"), "x");
  // The created item is written out from now on like a registered one.
  EXPECT_NE(buffer_text(c, 0).find("name='extra'"), std::string::npos);
}

TEST(ConfigManager, ReadOnlyItemsChangeOnlyWithTheirFlag) {
  Sample_Config c;
  const std::string text = "<cf><param name='ro' value='new' read_only='true'/></cf>";
  // Creating the item takes its first value although it is marked read-only; the mark guards
  // against later changes.
  read_text(c, "<cf><param name='ro' value='old' read_only='true'/></cf>",
            Config_Manager::FORMAT_XML, Config_Manager::READ_CREATE_UNKNOWN);
  read_text(c, text, Config_Manager::FORMAT_XML, 0);
  EXPECT_EQ(c.value_text("ro"), "old");
  // Setting the item directly is refused as well, not just reading it from a text.
  EXPECT_FALSE(c.set_value_text("ro", "other"));
  // With this flag the same text that was ignored above gets through.
  read_text(c, text, Config_Manager::FORMAT_XML, Config_Manager::READ_SET_READ_ONLY);
  EXPECT_EQ(c.value_text("ro"), "new");
  EXPECT_EQ(buffer_text(c, Config_Manager::WRITE_SKIP_READ_ONLY).find("'ro'"), std::string::npos);
}

TEST(ConfigManager, ChangesReachTheListenersUnlessSilent) {
  Sample_Config c;
  std::vector<std::string> heard;
  c.add_listener([&](const std::string& name, const std::string& group, const std::string& old_text,
                     const std::string& new_text) {
    heard.push_back(name + "|" + group + "|" + old_text + "|" + new_text);
    return true;
  });
  // The path is given its present value, "/p", so just the count, going from 3 to 4, is reported.
  read_text(c, "count=4&path=/p", Config_Manager::FORMAT_QUERY, 0);
  // A silent read still stores the 5, as the last check shows, but calls no listener.
  read_text(c, "count=5", Config_Manager::FORMAT_QUERY, Config_Manager::READ_SILENT);
  EXPECT_EQ(heard, (std::vector<std::string>{"count|upload|3|4"}));
  EXPECT_EQ(c.notifications_made(), 1);
  // The listener returned true, which counts the change as taken.
  EXPECT_EQ(c.notifications_taken(), 1);
  EXPECT_EQ(c.count, 5);
}

TEST(ConfigManager, RegisteringANameTwiceKeepsTheFirst) {
  Sample_Config c;
  // Makes the manager register its own items first; otherwise the registration below could be the
  // first one for this name.
  c.value_text("count");
  int other = 9;
  EXPECT_EQ(c.register_int("count", "", "", &other), -1);
  read_text(c, "count=8", Config_Manager::FORMAT_QUERY, 0);
  EXPECT_EQ(c.count, 8);
  // The refused variable is not bound, so the 8 reaches count and leaves this one alone.
  EXPECT_EQ(other, 9);
}

TEST(ConfigManager, BrokenXmlAndUnknownFormatsFail) {
  Sample_Config c;
  // The text ends inside the element, so the value 1 must not be stored although it was already
  // readable; the check at the end expects the default 3.
  EXPECT_EQ(read_text(c, "<cf><param name='count' value='1'", Config_Manager::FORMAT_XML, 0), -1);
  EXPECT_EQ(read_text(c, "count=1", 7, 0), -1);
  Memory_Buffer b;
  // The query form can be read but not written.
  EXPECT_EQ(c.write_to_buffer(&b, Config_Manager::FORMAT_QUERY, 0, ""), -1);
  EXPECT_EQ(c.count, 3);
}

TEST(ConfigManager, SavesAndLoadsPlainAndZippedFiles) {
  const auto dir = aro::test::make_temp_subdir("config_manager");
  for (bool zipped : {false, true}) {
    Sample_Config c;
    // The file name and the password have to be set before save or load uses them.
    c.set_file_name((dir / (zipped ? "z.dat" : "p.xml")).string());
    c.set_zipped(zipped);
    c.set_password("secret");
    c.count = 42;
    c.path = "/x y";
    ASSERT_EQ(c.save(), 0);
    const std::string bytes = aro::test::read_file(c.file_name());
    // Zip files begin with "PK". Searching backwards from position 0 tests just the start of the
    // text.
    EXPECT_EQ(bytes.rfind("PK", 0) == 0, zipped);

    Sample_Config back;
    // This object is not told whether the file is zipped; load finds that out from the file, as
    // the check of zipped below shows.
    back.set_file_name(c.file_name());
    back.set_password("secret");
    ASSERT_EQ(back.load(), 0);
    EXPECT_EQ(back.count, 42);
    EXPECT_EQ(back.path, "/x y");
    EXPECT_EQ(back.zipped(), zipped);

    Sample_Config wrong;
    wrong.set_file_name(c.file_name());
    wrong.set_password("other");
    // The password matters for the zipped file alone: the plain one loads with a wrong password
    // too.
    EXPECT_EQ(wrong.load(), zipped ? -1 : 0);
  }
}

TEST(ConfigManager, SaveRefusesWhileDisabled) {
  Sample_Config c;
  c.set_file_name((aro::test::make_temp_subdir("config_manager") / "c.xml").string());
  c.set_save_enabled(0);
  // Capturing starts before save, and the whole output is compared, so save may write this one
  // line and nothing else to stderr.
  testing::internal::CaptureStderr();
  EXPECT_EQ(c.save(), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error,save config disabled!\n");
}

}  // namespace
