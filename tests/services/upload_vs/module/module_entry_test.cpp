// The module "upload_vs": its descriptor, the messages it takes and those
// it lets fall through, its configuration and statistics.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

#include "common/io/memory_buffer.h"
#include "common/text/text_convert.h"
#include "tests/services/upload_vs/common/upload_vs_fixture.h"
#include "tests/support/test_env.h"

namespace aro::test {
namespace {

// Talks to the module as its host does: through the descriptor, the start function and raw
// messages with four words each. Pointers travel in those words as integers, and which word holds
// the buffer differs from message to message, so the tests cover both the right word and empty
// ones. Configuration set by one test would carry over to the next, so TearDown puts back the
// values that the tests here change. The statistics tests likewise collect once at the start, to
// drop records left from before.
class UploadVsModule : public Upload_Vs_Fixture {
 protected:
  std::string config_text(std::intptr_t all_attributes) {
    Memory_Buffer b;
    // The module writes into the buffer in the second word. The third chooses the form: 0 gives
    // names and values, 1 all the attributes.
    EXPECT_EQ(harness().send("internal.get-config", 0, reinterpret_cast<std::intptr_t>(&b),
                             all_attributes),
              0);
    return b.str();
  }
  void put_config_xml(const std::string& xml) {
    Memory_Buffer b;
    // The XML goes in as bytes with their length in the first word. The wide JSON form uses the
    // fourth word instead.
    b.append(xml.data(), static_cast<uint32_t>(xml.size()));
    harness().send("internal.put-config", reinterpret_cast<std::intptr_t>(&b));
  }
  void TearDown() override {
    // This has to come before the base TearDown, while the harness is still there to take the
    // message. The order test relies on the count of 3.
    put_config_xml(
        "<cf><param name='upload_max_count' value='3'/><param name='upload_check_hd_video' "
        "value='false'/></cf>");
    Upload_Vs_Fixture::TearDown();
  }
};

TEST_F(UploadVsModule, TheDescriptorNamesTheModule) {
  const Module_Descriptor& d = harness().descriptor();
  EXPECT_STREQ(d.name, "upload_vs");
  EXPECT_STREQ(d.family, "MEV");
  EXPECT_STREQ(d.nick, "mev_upload_vs");
  EXPECT_EQ(d.id, 20800);
  EXPECT_EQ(d.order, 20800);
  EXPECT_EQ(d.version.to_string(), "2.0.1.1200");
  EXPECT_EQ(d.flags, 0x10);
  EXPECT_NE(d.callback, nullptr);

  // RTLD_NOLOAD gives a handle only if the library is already loaded, so this reaches the
  // harness's own copy and never brings in a second one. The dlclose below gives back just this
  // extra reference.
  void* handle = dlopen(ARO_UPLOAD_VS_PLUGIN, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(handle, nullptr);
  auto startup = reinterpret_cast<Module_Startup>(dlsym(handle, "EBOStartup"));
  ASSERT_NE(startup, nullptr);
  Module_Descriptor other{};
  // This gives 0x6f, the low seven bits without 0x10, the one flag the module has. Nothing is left
  // in common, so the start succeeds but leaves the flags at 0 and sets no callback.
  other.flags = 0x7f & ~0x10;
  other.host_entry = harness().host_entry();
  EXPECT_EQ(startup(&other, 0), 0);
  EXPECT_EQ(other.flags, 0);
  EXPECT_EQ(other.callback, nullptr);
  // Any failure here is told by -1: for a second argument of 1 and for a missing descriptor.
  EXPECT_EQ(startup(&other, 1), -1);
  EXPECT_EQ(startup(nullptr, 0), -1);
  dlclose(handle);
}

TEST_F(UploadVsModule, PacketsThatCannotBeReadAreRefused) {
  // Besides text that is no XML, the list has packets without "k" and "s", and one whose root is
  // never closed.
  for (const char* text : {"", "x", "not xml", "<p/>", "<p><d><a>a</a></d></p>", "<p><k>1</k>"}) {
    // The result starts at the opposite of what is expected, here and in the second half, so a
    // value left untouched would fail the test.
    int result = 0;
    EXPECT_EQ(send_packet(text, &result), "") << text;
    EXPECT_EQ(result, -1) << text;
  }
  int result = -1;
  // A packet that can be read but names no known method is no error: the result is 0 and the reply
  // is empty.
  EXPECT_EQ(send_packet(packet("interaction.upload.addupload"), &result), "");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(send_packet(packet("unknown.method")), "");
}

TEST_F(UploadVsModule, MessagesWhoseWordsDoNotFitFallThrough) {
  EXPECT_EQ(harness().send("internal.interaction", 0, 0), 0);
  EXPECT_EQ(harness().send("internal.get-config", 0, 0), 0);
  EXPECT_EQ(harness().send("internal.login-state", 0, 0, 0, 0), 0);
  EXPECT_EQ(harness().send("internal.something-else"), 0);
  // A connection that is not the window layer's changes nothing: progress
  // still flows.
  const auto file = make_file("a.bin", 1000);
  // The number 12345 stands for some other connection. If the module took it for the window
  // layer's, the reports that wait_status needs would stop.
  harness().send("internal.connection-close", 0, 0, 0, 12345);
  const std::string id = add_one(file.string());
  ASSERT_FALSE(id.empty());
  EXPECT_TRUE(wait_status(id, "9"));
}

TEST_F(UploadVsModule, InteractionMessagesCarryThePacketInTheFirstWord) {
  const std::string text = packet("upload.getfilesize", "<file>/no/such/file</file>");
  Memory_Buffer in;
  in.append(text.data(), static_cast<uint32_t>(text.size()));
  Memory_Buffer reply;
  // The packet is in the first word and the reply buffer in the second, whereas "internal.xml"
  // takes the text in its fourth.
  EXPECT_EQ(harness().send("internal.interaction", reinterpret_cast<std::intptr_t>(&in),
                           reinterpret_cast<std::intptr_t>(&reply)),
            0);
  Command_Packet p;
  ASSERT_TRUE(Command_Packet::parse_text(reply.str(), p));
  EXPECT_EQ(p.items["result"].text, "114");
}

TEST_F(UploadVsModule, ConfigurationIsWrittenWithOrWithoutItsAttributes) {
  const std::string short_form = config_text(0);
  // The search from position 0 makes this a check of the beginning: the count is the first item,
  // and each item ends its line as this one does.
  EXPECT_EQ(short_form.rfind("<cf><param name='upload_max_count' value='3'/>\n", 0), 0u)
      << short_form;
  EXPECT_EQ(short_form.find("group="), std::string::npos);
  const std::string long_form = config_text(1);
  EXPECT_NE(long_form.find("<param desc='upload_max_count' group='upload' name='upload_max_count' "
                           "permanent='true' type='integer' value='3'/>"),
            std::string::npos);
  // The thirteen items, in their order.
  const char* names[] = {"upload_max_count",   "upload_personal_path",  "upload_shutdown",
                         "upload_auto_upload", "upload_check_hd_video", "upload_hd_video",
                         "upload_sd_video",    "upload_title_info",     "upload_tags_info",
                         "upload_brief_info",  "upload_category_info",  "upload_copyright_info",
                         "upload_album_info"};
  std::size_t at = 0;
  for (const char* name : names) {
    // The position is carried from one name to the next, so a name that stands earlier in the text
    // than its predecessor is not found and the test fails.
    at = short_form.find(std::string("name='") + name + "'", at);
    ASSERT_NE(at, std::string::npos) << name;
  }
}

TEST_F(UploadVsModule, PutConfigClampsTheUploadCountInBothForms) {
  struct Case {
    std::string value;
    std::string expect;
  } cases[] = {{"0", "1"}, {"9", "6"}, {"4", "4"}, {"x", "1"}};
  // The count is kept within 1 to 6: 0 is raised to 1, 9 is lowered to 6, and 4 stays. Text that
  // is no number ends up at the lower bound, 1.
  for (const auto& c : cases) {
    put_config_xml("<cf><param name='upload_max_count' value='" + c.value + "'/></cf>");
    EXPECT_NE(config_text(0).find("name='upload_max_count' value='" + c.expect + "'"),
              std::string::npos)
        << c.value;
  }
  // The configuration store's broadcast: wide JSON in the fourth word.
  const std::wstring json = L"{\"upload_max_count\": \"2\", \"upload_check_hd_video\": \"1\"}";
  harness().send("internal.put-config", 0, 0, 0, reinterpret_cast<std::intptr_t>(json.c_str()));
  const std::string text = config_text(0);
  EXPECT_NE(text.find("name='upload_max_count' value='2'"), std::string::npos);
  // The JSON gives the switch as the string "1", and the configuration writes it back as "true".
  EXPECT_NE(text.find("name='upload_check_hd_video' value='true'"), std::string::npos);
}

TEST_F(UploadVsModule, StatisticsSumUpAddsAndKeepTheUsersSecretsOut) {
  collect_stats();
  // A second collection straight after the first is empty, which shows that collecting also clears
  // the records.
  EXPECT_TRUE(collect_stats().empty());
  const auto file = make_file("a.bin", 2048);
  auto items = add({file.string()});
  ASSERT_EQ(items.size(), 1u);
  // A title with a tab, sent as an element.
  const auto records = collect_stats();
  ASSERT_GE(records.size(), 2u);
  EXPECT_EQ(records[0].first, "mev-upload-vs");
  EXPECT_EQ(records[0].second.rfind("2.0.1.1200\t1\t", 0), 0u) << records[0].second;
  // Thirteen tabs make fourteen fields in the summary.
  EXPECT_EQ(std::count(records[0].second.begin(), records[0].second.end(), '\t'), 13);
  EXPECT_EQ(records[1].first, "mev-upload-vs-err");
  std::vector<std::string> fields;
  std::size_t start = 0;
  const std::string& line = records[1].second;
  // Empty fields are kept, since the positions checked below count them. The last field has no tab
  // after it and is added after the loop, so 24 tabs give 25 fields.
  for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
    fields.push_back(line.substr(start, tab - start));
  }
  fields.push_back(line.substr(start));
  ASSERT_EQ(fields.size(), 25u) << line;
  EXPECT_EQ(fields[2], "a.bin");
  EXPECT_EQ(fields[3], "2048");
  EXPECT_EQ(fields[11], "0");  // digest
  // The session id and the upload token appear only as "0", so their places in the line stay but
  // their values do not leave the module.
  EXPECT_EQ(fields[15], "0");  // session id
  EXPECT_EQ(fields[16], "0");  // upload token
  EXPECT_EQ(fields[24], "2.0.1.1200");
}

TEST_F(UploadVsModule, AnEventRecordHasOneLinePerTask) {
  collect_stats();
  const auto file = make_file("tabbed.bin", 100);
  // The tab and the line feed are written as character references, because an XML parser turns the
  // bare characters in an attribute into spaces.
  send_packet(packet("upload.addupload", "<videos><item file='" + xml_attr(file.string()) +
                                             "' title='a&#9;b&#10;c' description='d'/></videos>"));
  const auto records = collect_stats();
  ASSERT_GE(records.size(), 2u);
  // Both become spaces in the record, as a tab would shift the later fields and a line feed would
  // split the line.
  EXPECT_NE(records[1].second.find("\ta b c\td\t"), std::string::npos) << records[1].second;
}

TEST_F(UploadVsModule, LoginStateTwoCountsAsLoggedInAndThreeAsOut) {
  login(3);
  const auto file = make_file("a.bin", 100);
  auto items = add({file.string()});
  ASSERT_EQ(items.size(), 1u);
  // While logged out the add is answered all the same, with the code 139 for its file.
  EXPECT_EQ(items[0].value("errorcode"), "139");
  // The message is built by hand here, with the token and user id filled in again, so that the
  // state 2 arrives with a complete login.
  login_info_.login_state = 2;
  login_info_.access_token = access_token_;
  login_info_.user_id = user_id_;
  harness().send("internal.login-state", 0, 0, 0, reinterpret_cast<std::intptr_t>(&login_info_));
  items = add({file.string()});
  ASSERT_EQ(items.size(), 1u);
  // The same file is accepted now, so the refused add has left nothing behind that would make this
  // one a repeat.
  EXPECT_EQ(items[0].value("errorcode"), "100");
}

TEST_F(UploadVsModule, AUserIdThatIsNoFolderNameGetsNoTaskFiles) {
  login(3);
  // The id is changed between a logout and a login, so that the module gets it with the new login.
  user_id_ = "../outside";
  login(1);
  const auto file = make_file("a.bin", 100);
  // The upload itself is still accepted under such an id; only its task files are not written.
  ASSERT_FALSE(add_one(file.string()).empty());
  const char* data = std::getenv("XDG_DATA_HOME");
  // Two places are checked: where the id leads when ".." is followed up from the upload folder,
  // and where it would lead with ".." dropped.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(data) / "Aro" / "outside"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(data) / "Aro" / "upload" / "outside"));
}

}  // namespace
}  // namespace aro::test
