// The window layer's command packets: adding with its checks, task info,
// changes, pause, start, sort, removal, the finished list and deletion.

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/services/upload_vs/common/upload_vs_fixture.h"
#include "tests/support/test_env.h"

namespace aro::test {
namespace {

using sitesim::Fault;
using sitesim::Peer;

// Sends the plug-in the window layer's command packets and judges them by the reply, the task
// files on disk and the requests the simulated site received. Tasks get into a test in two ways:
// add starts them for real, while load_tasks has them read from a written uploading.xml, so they
// sit idle. A test that needs started tasks to stay in the list calls hold_create before it starts
// them. Sorting and removal are checked through listed_ids, which reads the order back from the
// file and not from a reply.
class UploadVsCommands : public Upload_Vs_Fixture {
 protected:
  // An uploading file of idle tasks, loaded with getuploadlist.
  void load_tasks(const std::string& items) {
    // The file has to be written before the packet goes out, because the list request is what
    // makes the service read it.
    write_file(task_folder() / "uploading.xml", "<task>" + items + "</task>");
    send_packet(packet("upload.getuploadlist"));
  }
  std::vector<std::string> listed_ids() {
    std::vector<std::string> ids;
    const std::string text = read_task_file("uploading.xml");
    // The leading space in the pattern keeps "vid='" from matching. The pattern is five characters
    // long, so for " id='12'" found at 0 the value starts at 5, the closing quote is at 7, and the
    // length comes to 7 - 5 = 2.
    for (std::size_t at = 0; (at = text.find(" id='", at)) != std::string::npos; at += 5) {
      ids.push_back(text.substr(at + 5, text.find('\'', at + 5) - at - 5));
    }
    return ids;
  }
  // Keeps every create request waiting, so added tasks stay running.
  void hold_create() {
    Fault f;
    // The hold lasts three seconds, so what a test checks of a running task must be done within
    // that time.
    f.delay_ms = 3000;
    set_fault(Peer::site1, "/v2/uploads/create.json", f);
  }
};

TEST_F(UploadVsCommands, AddAnswersEachFileWithItsCode) {
  const auto good = make_file("good.bin", 1000);
  const auto big = make_file("big.bin", 3000);
  const auto empty = make_file("empty.bin", 0);
  login(3);
  // The limit is changed while logged out, and the login and init-check follow it, so that the add
  // below is judged by 3000 bytes.
  sim().set_value("site1_max_file_size", "3000");
  login(1);
  send_packet(packet("upload.init-check"));
  auto items = add({good.string(), good.string(), big.string(), empty.string(), "/no/such.mp4"});
  ASSERT_EQ(items.size(), 5u);
  // The codes stand in the order of the files: accepted, the same file a second time in one
  // request, too big, empty, and not there. A file of exactly 3000 bytes already counts as too big
  // under a limit of 3000.
  const char* codes[] = {"100", "140", "113", "114", "114"};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(items[i].value("errorcode"), codes[i]) << i;
  EXPECT_NE(items[0].value("id"), "0");
  EXPECT_EQ(items[0].value("id"), items[0].value("timeid"));
  EXPECT_EQ(items[0].value("size"), "1000");
  // A refused file still has its entry in the reply, but with the id 0 and no size.
  EXPECT_EQ(items[1].value("id"), "0");
  EXPECT_EQ(items[1].value("size"), "");
  EXPECT_EQ(items[0].value("title"), "good");

  Command_Packet size_reply;
  ASSERT_TRUE(Command_Packet::parse_text(
      send_packet(packet("upload.getfilesize", "<file>" + big.string() + "</file>")), size_reply));
  // The size query applies the same limit as the add and answers with the same code, not with the
  // number of bytes.
  EXPECT_EQ(size_reply.items["result"].text, "113");
}

TEST_F(UploadVsCommands, AddTakesFieldsAsAttributesOrAsElements) {
  // Held at its create request, the task is still in the list when its details are asked for
  // below.
  hold_create();
  for (bool as_elements : {false, true}) {
    // Each round has a file of its own, so the second add cannot be refused as a repeat of the
    // first.
    const auto file = make_file(as_elements ? "elements.bin" : "attributes.bin", 500);
    auto items = add({file.string()}, as_elements);
    ASSERT_EQ(items.size(), 1u);
    ASSERT_EQ(items[0].value("errorcode"), "100");
    Command_Packet info;
    ASSERT_TRUE(Command_Packet::parse_text(
        send_packet(packet("upload.get-taskinfo", "<id>" + items[0].value("id") + "</id>")), info));
    EXPECT_EQ(info.items["file"].text, file.string());
    EXPECT_EQ(info.items["tags"].text, "t1,t2");
    EXPECT_EQ(info.items["category"].text, "TV");
    EXPECT_EQ(info.items["share"].text, "1");
    EXPECT_FALSE(info.items["brief"].text.empty());
  }
  // An id that no task has gets an empty reply, not a packet with empty fields.
  EXPECT_EQ(send_packet(packet("upload.get-taskinfo", "<id>424242</id>")), "");
}

TEST_F(UploadVsCommands, RememberedFormValuesFollowAddsButNotPlaceholders) {
  const auto a = make_file("a.bin", 10);
  send_packet(packet("upload.addupload",
                     "<videos><item file='" + a.string() +
                         "' title='Kept' description='real' tags='x' copyright='2'/></videos>"));
  const auto b = make_file("b.bin", 10);
  // Only the description is a placeholder here, yet the title of this add is not remembered
  // either: the form values are kept or passed over together.
  send_packet(packet("upload.addupload", "<videos><item file='" + b.string() +
                                             "' title='Ignored' description='稍后补充视频简介'/>"
                                             "</videos>"));
  Command_Packet info;
  ASSERT_TRUE(Command_Packet::parse_text(send_packet(packet("upload.get-titleinfo")), info));
  EXPECT_EQ(info.items["title"].text, "Kept");
  EXPECT_EQ(info.items["brief"].text, "real");
  EXPECT_EQ(info.items["copyright"].text, "2");
  // The configuration goes out in its XML form, names and values only.
  std::vector<std::string> sent;
  for (const auto& m : harness().messages()) {
    if (m.name == "service-name.basic.put-config") sent.push_back(m.bytes);
  }
  // Two messages go out over the two adds: the first carries the values to keep, the second has an
  // empty body.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_NE(sent[0].find("<param name='upload_title_info' value='Kept'/>"), std::string::npos)
      << sent[0];
  EXPECT_EQ(sent[1], "");
}

TEST_F(UploadVsCommands, ChangingATaskLeavesRunningOnesAloneAndANewFileStartsAfresh) {
  // The fields tied to the old file are filled in, so that the checks below can tell a cleared
  // value from one that was never set.
  load_tasks(
      "<item id='11' filename='/old/a.mp4' filesize='5' token='TOKEN' sever='127.0.0.1' "
      "hash='ABC' vid='V1' progress='3' errorcode='105' state='11'/>");
  const auto file = make_file("new.bin", 700);
  // The hold must be in place before the change is sent, since the change itself starts the task.
  // An early answer from the site could fill in the token and video id before they are found
  // empty.
  hold_create();
  const std::string reply =
      send_packet(packet("upload.modify-taskinfo",
                         "<id>11</id><file>" + file.string() +
                             "</file><title>New</title><brief>b</brief><tags>t</tags>"
                             "<album>A</album><category>TV</category><copyright>1</copyright>"
                             "<public>all</public><pwd></pwd><share>0</share>"));
  Command_Packet p;
  ASSERT_TRUE(Command_Packet::parse_text(reply, p));
  // The task keeps its id although its file is replaced.
  EXPECT_EQ(p.items["id"].text, "11");
  // The task runs again, from nothing: no token, digest or server of the old file.
  ASSERT_TRUE(
      wait_for([&] { return read_task_file("uploading.xml").find("New") != std::string::npos; }));
  const std::string text = read_task_file("uploading.xml");
  EXPECT_NE(text.find("filesize='700'"), std::string::npos) << text;
  EXPECT_NE(text.find("token=''"), std::string::npos) << text;
  EXPECT_NE(text.find("vid=''"), std::string::npos) << text;
  EXPECT_NE(text.find("progress='0'"), std::string::npos) << text;
  // Now it runs (its create waits): a second change is refused.
  EXPECT_EQ(send_packet(packet("upload.modify-taskinfo",
                               "<id>11</id><file>/other.mp4</file><title>Again</title>")),
            "");
  Command_Packet info;
  ASSERT_TRUE(
      Command_Packet::parse_text(send_packet(packet("upload.get-taskinfo", "<id>11</id>")), info));
  EXPECT_EQ(info.items["title"].text, "New");
}

TEST_F(UploadVsCommands, PauseAllStopsRunningAndWaitingTasks) {
  // Without the hold a running task could finish before the pause, and a waiting one would take
  // its place.
  hold_create();
  std::vector<std::string> files;
  for (int i = 0; i < 5; ++i) files.push_back(make_file("f" + std::to_string(i), 100).string());
  // One request, so all five are offered (three run, two wait) at once.
  std::vector<std::string> ids;
  for (const auto& item : add(files)) ids.push_back(item.value("id"));
  ASSERT_EQ(ids.size(), 5u);
  send_packet(packet("upload.pauseupload", "<all>1</all>"));
  // Status "5" is the paused one, and it has to be reported for the two waiting tasks as well as
  // for the three running.
  for (const auto& id : ids) EXPECT_TRUE(wait_status(id, "5")) << id;
  // What was told of the first task so far.
  auto told = [&] {
    std::vector<std::string> statuses;
    for (const auto& st : reported_states()) {
      if (st.value("id") == ids[0]) statuses.push_back(st.value("status"));
    }
    return statuses;
  };
  // The first run may already have reported "0" or "1", so only statuses after this count prove
  // the new start.
  const std::size_t before = told().size();
  send_packet(
      packet("upload.startupload", "<all>0</all><taskid><item>" + ids[0] + "</item></taskid>"));
  // Started again: reported with "1", or already digesting ("0"); it may go
  // on at once, since its create request came back during the pause.
  EXPECT_TRUE(pulse_until([&] {
    const auto statuses = told();
    return std::any_of(statuses.begin() + static_cast<std::ptrdiff_t>(before), statuses.end(),
                       [](const std::string& st) { return st == "1" || st == "0"; });
  }));
}

TEST_F(UploadVsCommands, SortMovesTheNamedTasksToTheEndInTheirOrder) {
  load_tasks("<item id='1'/><item id='2'/><item id='3'/><item id='4'/>");
  send_packet(
      packet("upload.sort", "<taskid><item>2</item><item>1</item><item>99</item></taskid>"));
  // From 1 2 3 4 the named 2 and 1 are taken out, which leaves 3 4, and are then put at the end in
  // the order of the request. The unknown 99 is skipped and adds no entry.
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"3", "4", "2", "1"}));
  send_packet(packet("upload.sort", "<taskid><item>77</item></taskid>"));
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"3", "4", "2", "1"}));
}

TEST_F(UploadVsCommands, RemovingByIdAlsoRemovesTheTaskWithThatVideoId) {
  load_tasks(
      "<item id='5' errorcode='100'/><item id='6' vid='5' errorcode='100'/><item id='7' "
      "errorcode='100'/><item id='8' vid='5' errorcode='100'/>");
  // One id takes every task whose id or video id it is.
  send_packet(packet("upload.removeupload", "<all>0</all><taskid><item>5</item></taskid>"));
  // Task 5 goes by its own id, 6 and 8 by their video id. With two such tasks the test also shows
  // that the removal does not stop at its first match.
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"7"}));
  send_packet(packet("upload.removeupload", "<all>1</all>"));
  EXPECT_TRUE(listed_ids().empty());
}

TEST_F(UploadVsCommands, RemovingAFailedTaskCancelsItsUploadOnTheSite) {
  load_tasks("<item id='8' token='T8' errorcode='115' state='11'/>");
  send_packet(packet("upload.removeupload", "<all>0</all><taskid><item>8</item></taskid>"));
  // The journal is read without waiting, so the cancel request has to be made before the command
  // returns.
  const auto cancels = journal().find(Peer::site1, "/v2/uploads/cancel.json");
  ASSERT_EQ(cancels.size(), 1u);
  EXPECT_EQ(cancels[0].query_param("upload_token"), "T8");
  // The loaded task names no server, and the cancel is still sent, with that parameter empty.
  EXPECT_EQ(cancels[0].query_param("upload_server_ip"), "");
}

TEST_F(UploadVsCommands, TheCategoryListIsFetchedOnceAndAnsweredAsItCame) {
  const std::string first = send_packet(packet("upload.getcategory"));
  // The search is tied to position 0, so this checks how the reply begins: it is the site's JSON,
  // not a command packet.
  EXPECT_EQ(first.rfind("{\"categories\":[", 0), 0u) << first;
  EXPECT_EQ(send_packet(packet("upload.getcategory")), first);
  // Fetched at most once (an earlier login may have fetched it already).
  EXPECT_LE(journal().count(Peer::site1, "/v2/schemas/video/category.json"), 1u);
}

TEST_F(UploadVsCommands, TheFinishedListKeepsWhatIsNotDeleted) {
  // Two entries share V1 and one has no video id, to show what saving does with repeats.
  write_file(task_folder() / "uploaded.xml",
             "<task><item vid='V1' title='one'/><item vid='V1' title='twin'/>"
             "<item vid='V2' title='two'/><item vid='' title='none'/></task>");
  send_packet(packet("upload.finisheduploadlist"));
  Recorded_Message m;
  // The list reaches the window layer as a message of its own, with the same bytes as the file,
  // and not as the reply to the command.
  ASSERT_TRUE(
      harness().wait_for_message("service-name.gui.upload-vs", std::chrono::seconds(2), &m));
  EXPECT_EQ(m.target, "upload.syncfinishedlist");
  EXPECT_EQ(m.bytes, read_task_file("uploaded.xml"));

  send_packet(packet("upload.updatesaveinfo",
                     "<update_save_info><item video_id='V2' video_thumbnail='/t.jpg' "
                     "video_duration='12' video_publish='2024-01-02 03:04' video_url='http://v/2'/>"
                     "</update_save_info>"));
  // The update is looked for in the file only after the save. The new address is stored there
  // under another name, play_url.
  send_packet(packet("upload.save"));
  std::string text = read_task_file("uploaded.xml");
  EXPECT_NE(text.find("title='one'"), std::string::npos) << text;
  // Of the entries with the same video id the first stays and the later one is dropped.
  EXPECT_EQ(text.find("twin"), std::string::npos) << text;
  EXPECT_NE(text.find("play_url='http://v/2'"), std::string::npos) << text;

  // A deletion the site did not confirm keeps the entry; a confirmed one
  // drops it.
  send_packet(packet("upload.delete", "<videoid><item>V1</item></videoid>"));
  send_packet(packet("upload.save"));
  EXPECT_NE(read_task_file("uploaded.xml").find("V1"), std::string::npos);
  // Now the simulated site has the video V1, so the same deletion as above can be confirmed.
  sim().set_value("site1_video_V1", "1");
  send_packet(packet("upload.delete", "<videoid><item>V1</item></videoid>"));
  send_packet(packet("upload.save"));
  text = read_task_file("uploaded.xml");
  EXPECT_EQ(text.find("V1"), std::string::npos) << text;
  EXPECT_NE(text.find("V2"), std::string::npos) << text;
}

}  // namespace
}  // namespace aro::test
