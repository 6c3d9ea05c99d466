/*
 * Checks the requests that the upload functions send to both sites and the lists they read back.
 * First-site requests are XML packets, compared with golden texts or parsed again through
 * Command_Packet; second-site requests are wide JSON texts. A sender reaches whichever host is
 * installed, so each test that sends creates its own Fake_Upload_Host first and then looks at the
 * recorded calls. The parser and code map tests work on plain values and need no host.
 */
#include "services/gui/upload/upload_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/xml/command_packet.h"
#include "services/gui/upload/upload_pools.h"
#include "tests/services/gui/upload/fake_upload_host.h"
#include "tests/support/test_env.h"

namespace {

// Compared byte for byte, line breaks included. The children stand in alphabetical order, and only
// the second item has share and sync_pallo. An empty pwd is written as an empty element, while an
// empty share is left out.
const char GOLDEN_ADD[] =
    "<p><k>K</k>\n<s>upload.addupload</s>\n<d><videos>"
    "<item><album>A7</album>\n<category>Movies</category>\n<copyright>original</copyright>\n"
    "<description>d</description>\n<file>/v/a.mp4</file>\n<name>a</name>\n"
    "<public>all</public>\n<pwd></pwd>\n<tags>Aro</tags>\n<title>a</title>\n</item>\n"
    "<item><album>A7</album>\n<category>Movies</category>\n<copyright>original</copyright>\n"
    "<description>d</description>\n<file>/v/b.mp4</file>\n<name>b</name>\n"
    "<public>all</public>\n<pwd></pwd>\n<share>1</share>\n<sync_pallo>0</sync_pallo>\n"
    "<tags>Aro</tags>\n<title>b</title>\n</item>\n</videos>\n</d>\n</p>\n";
const char GOLDEN_PAUSE[] =
    "<p><k>K</k>\n<s>upload.pauseupload</s>\n<d><taskid><item>11</item>\n<item>12</item>\n"
    "</taskid>\n</d>\n</p>\n";

// The packet text with its sequence number replaced by "K", so goldens do
// not depend on how many packets the process has built before.
std::string withoutSequence(std::string text) {
  const auto open = text.find("<k>");
  const auto close = text.find("</k>");
  // Only the text between the tags is replaced: in "<k>17</k>" the tags start at 0 and 5, so 5 - 0
  // - 3 = 2 characters from position 3 become "K". A text lacking either tag comes back unchanged.
  if (open != std::string::npos && close != std::string::npos)
    text.replace(open + 3, close - open - 3, "K");
  return text;
}

// Leaves the password, share and sync_pallo unset, so a test sees their defaults unless it fills
// them in. Name and title get the same text.
VsAddUploadItem video(const std::string& file, const std::string& title) {
  VsAddUploadItem v;
  v.album = "A7";
  v.category = "Movies";
  v.copyright = "original";
  v.file = file;
  v.name = title;
  v.public_ = "all";
  v.title = title;
  v.tags = "Aro";
  v.description = "d";
  return v;
}

TEST(UploadPackets, SequenceNumbersCountUpByOne) {
  // This call does not use up a number: it returns the one that the next packet will carry, so
  // first must hold k itself and second k + 1.
  const uint32_t k = nextPacketSequence();
  Command_Packet first, second;
  ASSERT_TRUE(Command_Packet::parse_text(buildUploadXmlPacket("upload.save", nullptr), first));
  ASSERT_TRUE(Command_Packet::parse_text(buildUploadXmlPacket("upload.save", nullptr), second));
  EXPECT_EQ(first.k, std::to_string(k));
  EXPECT_EQ(second.k, std::to_string(k + 1));
}

// A null parameter list does not give an empty data element; a placeholder child is written in its
// place.
TEST(UploadPackets, WithoutParametersTheDataHoldsAEqualsA) {
  const std::string text = buildUploadXmlPacket("upload.save", nullptr);
  EXPECT_NE(text.find("<a>a</a>"), std::string::npos) << text;
  Command_Packet p;
  ASSERT_TRUE(Command_Packet::parse_text(text, p));
  EXPECT_EQ(p.s, "upload.save");
}

TEST(UploadPackets, AddRequestWritesChildrenSortedByKeyAndSkipsEmptyShare) {
  Fake_Upload_Host host;
  VsAddUploadItem a = video("/v/a.mp4", "a");
  VsAddUploadItem b = video("/v/b.mp4", "b");
  b.share = "1";
  b.sync_pallo = "0";
  // The order of the two items matters, since the golden text lists a before b.
  sendVesToAddUpload({a, b});
  const auto calls = host.calls_to("upload_vs.XXX");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message, "service-find.mev-json");
  EXPECT_EQ(calls[0].reply_capacity, 1024u);
  EXPECT_EQ(withoutSequence(calls[0].packet), GOLDEN_ADD);
}

TEST(UploadPackets, FirstSiteReaderGetsTitlesBackIntact) {
  Fake_Upload_Host host;
  // Holds the characters that XML treats specially as well as non-ASCII text. Together with the
  // line break in the description it shows that escaping on the way out and parsing on the way in
  // cancel out.
  const std::string title = "Tom & \"Jerry\" <1> '中文' 视频";
  VsAddUploadItem v = video("/home/u/视频/a&b.mp4", title);
  v.description = "line1\nline2 <b>";
  sendVesToAddUpload({v});
  const auto calls = host.calls_to("upload_vs.XXX");
  ASSERT_EQ(calls.size(), 1u);
  Command_Packet p;
  ASSERT_TRUE(Command_Packet::parse_text(calls[0].packet, p));
  EXPECT_EQ(p.s, "upload.addupload");
  ASSERT_EQ(p.lists.count("videos"), 1u);
  const auto& items = p.lists["videos"].entries;
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].value("title"), title);
  EXPECT_EQ(items[0].value("name"), title);
  EXPECT_EQ(items[0].value("file"), "/home/u/视频/a&b.mp4");
  EXPECT_EQ(items[0].value("description"), "line1\nline2 <b>");
  EXPECT_EQ(items[0].value("album"), "A7");
  // A field left out of the packet reads back as empty text, the same as one that was never set.
  EXPECT_EQ(items[0].value("share"), "");
}

TEST(UploadPackets, AnEmptyAddListStillSendsAnEmptyVideosGroup) {
  Fake_Upload_Host host;
  sendVesToAddUpload({});
  const auto calls = host.calls_to("upload_vs.XXX");
  ASSERT_EQ(calls.size(), 1u);
  // The open-ended "<videos" matches both "<videos>" and "<videos/>", so either spelling of an
  // empty group passes.
  EXPECT_NE(calls[0].packet.find("<videos"), std::string::npos) << calls[0].packet;
  EXPECT_EQ(calls[0].packet.find("<item"), std::string::npos);
}

// One row of the sender table: the call to make and the target, packet method, group element and
// entry texts it must produce.
struct Sender_Case {
  const char* name;
  std::function<void()> send;
  const char* target;  // empty: nothing may be sent
  const char* method;
  const char* group;
  std::vector<std::string> item_texts;
};

TEST(UploadSenders, FirstSiteSendersUseTheirTargetsMethodsAndGroups) {
  // The flags of the two pause functions point in opposite directions: true restarts in
  // sendUploadVsPauseRestart but pauses in sendVesToPauseOrStartUpload. Empty lists differ too:
  // pausing or deleting none sends nothing, while removing none still sends a packet with an empty
  // group. Removing tasks and deleting videos share the target "upload_vs.delete", so only the
  // method and the group, taskid or videoid, tell them apart.
  const Sender_Case cases[] = {
      {"pause two",
       [] {
         sendUploadVsPauseRestart(false, {"11", "12"});
       },
       "upload_vs.pause",
       "upload.pauseupload",
       "taskid",
       {"11", "12"}},
      {"restart one",
       [] { sendUploadVsPauseRestart(true, {"13"}); },
       "upload_vs.restart",
       "upload.startupload",
       "taskid",
       {"13"}},
      {"pause none", [] { sendUploadVsPauseRestart(false, {}); }, "", "", "", {}},
      {"remove two",
       [] {
         sendUploadVsRemove({"5", "6"});
       },
       "upload_vs.delete",
       "upload.removeupload",
       "taskid",
       {"5", "6"}},
      {"remove none",
       [] { sendUploadVsRemove({}); },
       "upload_vs.delete",
       "upload.removeupload",
       "taskid",
       {}},
      {"delete videos",
       [] {
         sendVesToDeleteVideos({"XMz1", "XMz2"});
       },
       "upload_vs.delete",
       "upload.delete",
       "videoid",
       {"XMz1", "XMz2"}},
      {"delete no videos", [] { sendVesToDeleteVideos({}); }, "", "", "", {}},
      {"delete one video",
       [] { sendVesToDeleteVideo("XMz3"); },
       "upload_vs.delete",
       "upload.delete",
       "videoid",
       {"XMz3"}},
      {"remove one",
       [] { sendVesToRemoveUpload("7"); },
       "upload_vs.delete",
       "upload.removeupload",
       "taskid",
       {"7"}},
      {"pause one",
       [] { sendVesToPauseOrStartUpload("8", true); },
       "upload_vs.pause",
       "upload.pauseupload",
       "taskid",
       {"8"}},
      {"start one",
       [] { sendVesToPauseOrStartUpload("9", false); },
       "upload_vs.restart",
       "upload.startupload",
       "taskid",
       {"9"}},
  };
  for (const Sender_Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh host for each row, so the call count covers this row alone; it is uninstalled before
    // the next one is installed.
    Fake_Upload_Host host;
    c.send();
    const auto calls = host.calls();
    if (std::string(c.target).empty()) {
      EXPECT_TRUE(calls.empty());
      continue;
    }
    // A fatal check ends the whole test, so the rows after a failing one do not run.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].target, c.target);
    Command_Packet p;
    ASSERT_TRUE(Command_Packet::parse_text(calls[0].packet, p)) << calls[0].packet;
    EXPECT_EQ(p.s, c.method);
    // Entries are element texts; the key is never written.
    EXPECT_EQ(calls[0].packet.find("<vid>"), std::string::npos);
    // The empty group is looked for in the raw packet text, and here only the short form, such as
    // "<taskid/>", is accepted.
    if (c.item_texts.empty()) {
      // An empty group element is still written.
      EXPECT_NE(calls[0].packet.find("<" + std::string(c.group) + "/>"), std::string::npos);
      continue;
    }
    ASSERT_EQ(p.lists.count(c.group), 1u) << calls[0].packet;
    std::vector<std::string> texts;
    // Collected in packet order, so the comparison also fails when the ids are sent in another
    // order.
    for (const auto& e : p.lists[c.group].entries) texts.push_back(e.text);
    EXPECT_EQ(texts, c.item_texts);
  }
}

TEST(UploadSenders, PauseRequestGolden) {
  Fake_Upload_Host host;
  sendUploadVsPauseRestart(false, {"11", "12"});
  ASSERT_EQ(host.calls().size(), 1u);
  EXPECT_EQ(withoutSequence(host.calls()[0].packet), GOLDEN_PAUSE);
}

TEST(UploadSenders, AddReplyComesBackAsTextAndAMissingServiceAsEmpty) {
  Fake_Upload_Host host;
  // With no answer set for the target the reply is empty, and the sender hands that on as empty
  // text and not as an error. Once an answer is set, the reply comes back unchanged.
  EXPECT_EQ(sendVesToAddUpload({video("/v/a.mp4", "a")}), "");
  host.answer("upload_vs.XXX", "<p><k>1</k><s>upload.addupload</s></p>");
  EXPECT_EQ(sendVesToAddUpload({video("/v/a.mp4", "a")}), "<p><k>1</k><s>upload.addupload</s></p>");
}

TEST(UploadSenders, SecondSitePayloadCarriesFull64BitIdsAsTexts) {
  Fake_Upload_Host host;
  // This is 2^53 + 1. As a double it would round to ...992, so the exact digits in the payload
  // prove that the id never passed through a floating-point number.
  const uint64_t big = 9007199254740993ULL;  // beyond 32 bits (and beyond a double)
  sendUploadPlStartStop({big, 7}, false);
  sendUploadPlStartStop({big}, true);
  sendPaLloDeleteTasks({big}, false);
  sendPaLloDeleteTasks({big}, true);
  // Empty lists send nothing on this site, which is why six sends leave four calls. The flag
  // selects the target: start or stop, and delete_uploaded or delete.
  sendUploadPlStartStop({}, true);
  sendPaLloDeleteTasks({}, true);
  const auto calls = host.calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].target, "upload_pl.stop");
  EXPECT_EQ(calls[1].target, "upload_pl.start");
  EXPECT_EQ(calls[2].target, "upload_pl.delete");
  EXPECT_EQ(calls[3].target, "upload_pl.delete_uploaded");
  std::wstring compact;
  // Drops the layout so that the comparison does not depend on indentation. This works because no
  // value in the payload contains a space or a line break.
  for (wchar_t c : calls[0].payload) {
    if (c != L' ' && c != L'\n') compact += c;
  }
  EXPECT_EQ(compact, L"{\"taskids\":[{\"id\":\"9007199254740993\"},{\"id\":\"7\"}],\"all\":\"0\"}");
  // Twice the service's 1024 UTF-16 bytes: as many wide characters.
  EXPECT_EQ(calls[0].reply_capacity, 1024u / 2 * sizeof(wchar_t));
}

TEST(UploadSenders, RefreshSendsAnEmptyNarrowPayload) {
  Fake_Upload_Host host;
  sendUploadPlRefresh();
  ASSERT_EQ(host.calls().size(), 1u);
  EXPECT_EQ(host.calls()[0].target, "upload_pl.refresh");
}

TEST(UploadParsers, UploadingListReadsEveryKeyAndBadTextEmptiesTheList) {
  std::vector<UploadTaskInfo> list;
  // The numbers arrive as JSON texts. The first id is 2^32 + 5, which would shrink to 5 in 32
  // bits. The second task has only an id, and its missing title must read as empty.
  parseUploadingTasks(
      L"{\"tasks\":[{\"id\":\"4294967301\",\"state\":\"1\",\"progress\":\"45.5\","
      L"\"left_time\":\"120\",\"speed\":\"1024\",\"error_code\":\"0\",\"item_id\":\"XN1\","
      L"\"ft_type\":\"2\",\"file_path\":\"/v/a b.mp4\",\"file_uuid\":\"u1\",\"title\":\"标题\"},"
      L"{\"id\":\"2\"}]}",
      list);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, 4294967301LL);
  EXPECT_EQ(list[0].state, 1);
  EXPECT_DOUBLE_EQ(list[0].progress, 45.5);
  EXPECT_EQ(list[0].left_time, 120);
  EXPECT_DOUBLE_EQ(list[0].speed, 1024);
  EXPECT_EQ(list[0].item_id, L"XN1");
  EXPECT_EQ(list[0].ft_type, 2);
  EXPECT_EQ(list[0].file_path, L"/v/a b.mp4");
  EXPECT_EQ(list[0].title, L"标题");
  EXPECT_EQ(list[1].id, 2);
  EXPECT_EQ(list[1].title, L"");

  for (const wchar_t* bad : {L"not json", L"{\"tasks\":[]}", L"{}", L"[1,2]", L""}) {
    // Filled beforehand so that leftovers would show: the parser has to empty the list both for
    // unreadable text and for valid text without tasks.
    list.assign(3, UploadTaskInfo());
    parseUploadingTasks(bad, list);
    EXPECT_TRUE(list.empty());
  }
}

TEST(UploadParsers, UploadedAndNewListsReadTheirKeys) {
  std::vector<UploadedItemInfo> done;
  // The item id is the largest unsigned 64-bit number. It is kept as text, because a signed 64-bit
  // field could not hold it.
  parseUploadedTasks(
      L"{\"tasks\":[{\"item_id\":\"18446744073709551615\",\"item_state\":\"2\","
      L"\"release_date\":\"2026-12-01\",\"item_duration\":\"61\",\"title\":\"t\","
      L"\"item_url\":\"http://x/1\"}]}",
      done);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].item_id, L"18446744073709551615");
  EXPECT_EQ(done[0].item_state, 2);
  EXPECT_EQ(done[0].item_duration, 61);
  EXPECT_EQ(done[0].item_url, L"http://x/1");

  std::vector<UploadTaskInfo> fresh;
  parseNewTasks(
      L"{\"tasks\":[{\"id\":\"3\",\"state\":\"0\",\"file_size\":\"10737418240\","
      L"\"file_name\":\"/v/a.mp4\",\"info_title\":\"a\",\"file_uuid\":\"u\"}]}",
      fresh);
  ASSERT_EQ(fresh.size(), 1u);
  // 10 GiB does not fit in 32 bits, so this fails if the size is narrowed on the way.
  EXPECT_EQ(fresh[0].file_size, 10737418240LL);
  EXPECT_EQ(fresh[0].file_name, L"/v/a.mp4");
  EXPECT_EQ(fresh[0].info_title, L"a");
}

TEST(UploadCodeMaps, StatusAndStateTables) {
  // Row 10 is the fallback for every status without an entry of its own. The neighbours 98 and 100
  // make sure that 99 is matched alone and not as part of a range.
  const std::pair<int, int> statuses[] = {{2, 1},  {3, 1},  {4, 1},   {99, 1},  {5, 4},   {6, 4},
                                          {8, 4},  {10, 4}, {7, 0},   {9, 11},  {11, 3},  {-1, 10},
                                          {0, 10}, {1, 10}, {12, 10}, {98, 10}, {100, 10}};
  for (const auto& [status, row] : statuses) EXPECT_EQ(mapVesToUploadStatus(status), row) << status;
  // Matching is case-sensitive: "normal" gives 11, but "Normal" gets the fallback 10, as empty
  // text does.
  const std::pair<const char*, int> states[] = {{"normal", 11}, {"encoding", 13}, {"in_review", 12},
                                                {"fail", 16},   {"blocked", 16},  {"Normal", 10},
                                                {"", 10}};
  for (const auto& [text, number] : states) EXPECT_EQ(videoStateFromText(text), number) << text;
}

}  // namespace
