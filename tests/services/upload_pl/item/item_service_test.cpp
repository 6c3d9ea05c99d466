// The site's item service through the plug-in: metadata in GBK, the
// uploaded-list refresh in groups, deletion, categories and bound accounts.

#include <gtest/gtest.h>

#include "common/text/text_convert.h"
#include "tests/services/upload_pl/support/upl_fixture.h"
#include "tests/support/test_env.h"

namespace aro::test::upl {
namespace {

using bo::common::to_wide;

// Commands go to the plug-in as text, and the tests then read the outcome in up to three places:
// the journal and values of the simulated site, the messages meant for the window, and the task's
// files on disk. Tests of the uploaded list first write that list and have it loaded, then change
// single items at the simulator, so a command meets a known difference between the record and the
// site. A refresh is over once its gui.uploaded-refresh message has come; what it fetched is
// checked after that.
class ItemService : public Upload_Fixture {
 protected:
  // Above 4294967295, so an id kept in 32 bits would not come back whole. The ids counted up from
  // here also keep eleven digits, so none is found inside another in a text search.
  static constexpr uint64_t k_first_item = 10000000000ull;

  // An uploaded file of n items (ids from k_first_item) that the site knows.
  void make_uploaded(int n, const std::string& state = "12") {
    // The JSON is put together by hand, without spaces after the colons, and the deletion test
    // searches for exactly that form. Code, address, date and picture start empty and the title
    // starts as "old <id>", so a value taken from the site can be told from one the record had.
    std::string text = "{\"tasks\":[";
    for (int i = 0; i < n; ++i) {
      const std::string id = std::to_string(k_first_item + i);
      // The site side of the item: its value is the user it belongs to. A test that empties this
      // value makes the site forget the item while the list still holds it.
      sim().set_value("site2.item." + id, uid);
      text += std::string(i ? "," : "") + "{\"file_path\":\"/v/" + id + ".mp4\",\"item_id\":\"" +
              id + "\",\"item_code\":\"\",\"title\":\"old " + id +
              "\",\"item_url\":\"\",\"release_date\":\"\",\"item_state\":\"" + state +
              "\",\"item_duration\":\"0\",\"picture_path\":\"\",\"item_secret\":\"false\"}";
    }
    write_file(task_folder() / "uploaded", text + "]}");
    command("load_old_tasks");
  }
  std::vector<Entry> uploaded() {
    command("noop");
    return entries_of(to_wide(read_task_file("uploaded")));
  }
  // Each call sends a command and reads the file anew, so an entry held from before does not
  // follow later changes. An id that is not listed gives an empty entry.
  Entry uploaded_entry(uint64_t id) {
    for (const Entry& e : uploaded()) {
      if (e.at("item_id") == std::to_string(id)) return e;
    }
    return {};
  }
  // The calls share one path and differ in the method parameter, so the path alone would mix the
  // state queries with the info queries.
  std::vector<sitesim::Journal_Entry> gw(const std::string& method) {
    std::vector<sitesim::Journal_Entry> out;
    for (auto& e : journal().find(sitesim::Peer::site2, "/v3/gw")) {
      if (e.query_param("method") == method) out.push_back(e);
    }
    return out;
  }
};

TEST_F(ItemService, MetadataGoesInGbkPercentEncoded) {
  const std::wstring title = L"\u4E2D\u6587\u6807\u9898";  // 中文标题
  command("add", L"{\"tasks\":[{\"file_name\":\"" +
                     to_wide(make_file("gbk.mp4", 1000, 101).string()) + L"\",\"info_title\":\"" +
                     title +
                     L"\",\"info_description\":\"a \U0001F600\",\"info_tags\":\"x y\","
                     L"\"info_category\":\"5\",\"info_password\":\"pw\"}]}");
  // The id is given by the plug-in and read back from the last create message, as the command
  // itself names none.
  const int id =
      std::stoi(entries_of(sent_to("gui.upload.create_new_task").back().payload)[0].at("id"));
  ASSERT_TRUE(pulse_until_state(id, 2));
  // The update before the finish goes beside it: it may come after.
  const std::string update_path = "/my/programs/service/updateItem.html";
  ASSERT_TRUE(pulse_while_not(
      [&] { return journal().find(sitesim::Peer::site2, update_path).size() >= 2; }));
  const auto updates = journal().find(sitesim::Peer::site2, update_path);
  ASSERT_EQ(updates.size(), 2u);
  const std::string item = item_id_of(id);
  // Each GBK character is two bytes, so four characters become eight escapes. The emoji has no GBK
  // code and goes as a question mark, %3F, and a space goes as %20, not as a plus sign.
  EXPECT_EQ(updates[0].body, "userId=" + uid + "&itemId=" + item +
                                 "&title=%D6%D0%CE%C4%B1%EA%CC%E2&description=a%20%3F&tags=x%20y"
                                 "&channelId=5&downEnable=true&picurl=&revenue=false&itemSync=0"
                                 "&deletePassword=false&password=pw");
  // The simulator holds the title in UTF-8, three bytes for each of the same four characters,
  // which shows that the GBK bytes decode to the text that was typed.
  EXPECT_EQ(sim().value("site2.item." + item + ".title"),
            "\xE4\xB8\xAD\xE6\x96\x87\xE6\xA0\x87\xE9\xA2\x98");
}

TEST_F(ItemService, RefreshAsksInGroupsOfTwentyAndMapsTheStates) {
  make_uploaded(45);
  // The site's numbers are not the list's: 1, 4 and 6 come out below as 11, 14 and 16. With 7 the
  // entry reads 12, the state it was made with.
  sim().set_value("site2.item." + std::to_string(k_first_item) + ".state", "1");
  sim().set_value("site2.item." + std::to_string(k_first_item + 1) + ".state", "4");
  sim().set_value("site2.item." + std::to_string(k_first_item + 2) + ".state", "6");
  sim().set_value("site2.item." + std::to_string(k_first_item + 3) + ".state", "7");
  // An empty title from the site must not wipe the one in the record, while the next item's title
  // does replace it.
  sim().set_value("site2.item." + std::to_string(k_first_item + 4) + ".title", "");
  sim().set_value("site2.item." + std::to_string(k_first_item + 5) + ".title", "new title");
  command("refresh");
  command("refresh");  // ignored: the first still runs
  ASSERT_TRUE(h.wait_for_message("service-name.gui.uploaded-refresh", std::chrono::seconds(20)));
  h.send("internal.fini");

  for (const char* method : {"item.state.get", "item.info.get"}) {
    const auto groups = gw(method);
    // 45 ids in groups of twenty make 20, 20 and 5. A second refresh running beside the first
    // would add groups of its own and break the count.
    ASSERT_EQ(groups.size(), 3u) << method;
    std::vector<std::size_t> sizes;
    for (const auto& g : groups) {
      const std::string ids = g.query_param("itemCodes");
      // The ids are joined by commas, so a group of twenty has nineteen of them.
      sizes.push_back(static_cast<std::size_t>(std::count(ids.begin(), ids.end(), ',') + 1));
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{20, 20, 5})) << method;
  }
  EXPECT_EQ(uploaded_entry(k_first_item)["item_state"], "11");
  EXPECT_EQ(uploaded_entry(k_first_item + 1)["item_state"], "14");
  EXPECT_EQ(uploaded_entry(k_first_item + 2)["item_state"], "16");
  EXPECT_EQ(uploaded_entry(k_first_item + 3)["item_state"], "12");
  EXPECT_EQ(uploaded_entry(k_first_item + 4)["title"], "old " + std::to_string(k_first_item + 4));
  EXPECT_EQ(uploaded_entry(k_first_item + 5)["title"], "new title");
  const Entry first = uploaded_entry(k_first_item);
  EXPECT_EQ(first.at("item_code"), "c" + std::to_string(k_first_item));
  EXPECT_EQ(first.at("item_duration"), "12");
  const auto cover = task_folder() / "uploaded-image" / (std::to_string(k_first_item) + ".jpg");
  EXPECT_EQ(first.at("picture_path"), cover.string());
  EXPECT_TRUE(std::filesystem::exists(cover));
  EXPECT_EQ(journal().count(sitesim::Peer::site2, "/cover.jpg"), 45u);

  // Covers already on disk are not fetched again.
  h.clear();
  command("refresh");
  ASSERT_TRUE(h.wait_for_message("service-name.gui.uploaded-refresh", std::chrono::seconds(20)));
  // The journal still counts the first refresh, so an unchanged 45 means that the second one
  // fetched no cover.
  EXPECT_EQ(journal().count(sitesim::Peer::site2, "/cover.jpg"), 45u);
}

TEST_F(ItemService, WhatTheSiteGivesIsCheckedBeforeItReachesTheWindowOrAFile) {
  make_uploaded(2);
  const std::string bad = std::to_string(k_first_item);
  const std::string good = std::to_string(k_first_item + 1);
  // Each field of this item gets a value of the wrong form: a code with path parts, addresses with
  // schemes other than http, a title with a line break and a date with an escape character. The
  // other item stays as the simulator makes it, to show that one bad item does not spoil its
  // neighbour.
  sim().set_value("site2.item." + bad + ".code", "../../trav");
  sim().set_value("site2.item." + bad + ".url", "javascript:alert(1)");
  sim().set_value("site2.item." + bad + ".cover", "file:///etc/passwd");
  sim().set_value("site2.item." + bad + ".title", "evil\r\nX-Head: title");
  sim().set_value("site2.item." + bad + ".pub_date", "2024-01-02\x1b[2J");
  command("refresh");
  ASSERT_TRUE(h.wait_for_message("service-name.gui.uploaded-refresh", std::chrono::seconds(20)));
  // Keyed by id, so the order of the entries in the message does not matter.
  std::map<std::string, Entry> told;
  for (const Entry& e : entries_of(sent("service-name.gui.uploaded-refresh").back().payload)) {
    told[e.at("item_id")] = e;
  }
  // Must stop the test here: told[...] below would make an empty entry for an absent id, and the
  // checks for empty fields would then pass.
  ASSERT_EQ(told.size(), 2u);
  // Refused: the record keeps what it had, and no cover is fetched.
  EXPECT_EQ(told[bad]["item_code"], "");
  EXPECT_EQ(told[bad]["item_url"], "");
  EXPECT_EQ(told[bad]["title"], "old " + bad);
  EXPECT_EQ(told[bad]["release_date"], "");
  EXPECT_EQ(told[bad]["picture_path"], "");
  EXPECT_FALSE(std::filesystem::exists(task_folder() / "uploaded-image" / (bad + ".jpg")));
  // What holds is taken.
  EXPECT_EQ(told[good]["item_code"], "c" + good);
  EXPECT_EQ(told[good]["item_url"], sim().base(sitesim::Peer::site2) + "/v/" + good);
  EXPECT_EQ(told[good]["title"], "item " + good);
  EXPECT_EQ(told[good]["release_date"], "2024-01-02 03:04");
  EXPECT_TRUE(std::filesystem::exists(task_folder() / "uploaded-image" / (good + ".jpg")));
  // The file is looked at too, as the checks above saw just the message to the window.
  EXPECT_EQ(uploaded_entry(k_first_item)["item_code"], "");
}

TEST_F(ItemService, DeletionAsksTheSiteOnlyForListedItemsAndKeepsRefusals) {
  make_uploaded(4);
  sim().set_value("site2.account." + login.user_name, login.password);
  // 0 is under review (12), 1 is gone from the site (14), 2 is listed (11)
  // but the site no longer knows it, 3 is listed (11).
  auto set_state = [&](int i, const std::string& state) {
    std::string text = read_task_file("uploaded");
    const std::string key = "\"item_id\":\"" + std::to_string(k_first_item + i) + "\"";
    std::size_t at = text.find(key);
    // Starts at the item's id, so the match is the state that follows it in the same record. This
    // holds once per item: with its 12 replaced, the search would run on into a later record. The
    // 17 is the length of "item_state":"12" with its quotes.
    at = text.find("\"item_state\":\"12\"", at);
    text.replace(at, 17, "\"item_state\":\"" + state + "\"");
    write_file(task_folder() / "uploaded", text);
  };
  set_state(1, "14");
  set_state(2, "11");
  set_state(3, "11");
  sim().set_value("site2.item." + std::to_string(k_first_item + 2), "");
  command("load_old_tasks");

  auto ids = [&](std::vector<int> which) {
    std::wstring list;
    for (int i : which) {
      list += std::wstring(list.empty() ? L"" : L",") + L"{\"id\":\"" +
              std::to_wstring(k_first_item + i) + L"\"}";
    }
    return L"{\"all\":\"0\",\"taskids\":[" + list + L"]}";
  };
  command("delete_uploaded", ids({1, 2, 3}));
  const auto requests =
      journal().find(sitesim::Peer::site2, "/uis/item/deleteItemWithToken.action");
  // Three items were named but two requests went: item 1, gone from the site already, leaves the
  // list without one.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("Authorization").rfind("Basic ", 0), 0u);
  EXPECT_EQ(sim().value("site2.deleted." + std::to_string(k_first_item + 3)), "1");
  // Item 0 was not named and item 2 was refused, so both stay.
  auto left = uploaded();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].at("item_id"), std::to_string(k_first_item));
  EXPECT_EQ(left[1].at("item_id"), std::to_string(k_first_item + 2));

  // "all" removes what the site deletes and keeps what it refuses.
  command("delete_uploaded", L"{\"all\":\"1\"}");
  left = uploaded();
  // Item 0 goes this time, though under review; item 2 is refused again and remains.
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].at("item_id"), std::to_string(k_first_item + 2));
}

TEST_F(ItemService, CategoriesAndBoundAccountsAreAnswered) {
  const std::wstring categories = command("get_category");
  EXPECT_NE(categories.find(L"\"error\":0"), std::wstring::npos);
  EXPECT_NE(categories.find(L"\u7535\u5F71"), std::wstring::npos);  // 电影
  sim().set_value("site2.bound." + uid, "102");
  EXPECT_EQ(value_of(command("get_bind_third"), "info_bind_third"), "102");
  sim().set_fault(sitesim::Peer::site2, "/partner/common/getUserSettingStatus.action",
                  sitesim::Fault{0, 0, sitesim::Fault_Kind::garbage_json, -1});
  // Empty, not the 102 of a moment ago: an answer that cannot be read is not covered up with the
  // earlier one.
  EXPECT_EQ(value_of(command("get_bind_third"), "info_bind_third"), "");
  sim().set_fault(sitesim::Peer::site2, "/crp/getCategoryList.action",
                  sitesim::Fault{0, 503, sitesim::Fault_Kind::none, -1});
  // A failed query gives no text whatever, not an object with another error number, even after a
  // query that succeeded.
  EXPECT_EQ(command("get_category"), L"");
}

}  // namespace
}  // namespace aro::test::upl
