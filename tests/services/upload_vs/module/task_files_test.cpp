// The user's task files: what is written, how loading turns items back into
// tasks, and damaged files.

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <fstream>

#include "tests/services/upload_vs/common/upload_vs_fixture.h"
#include "tests/support/test_env.h"

namespace aro::test {
namespace {

class UploadVsTaskFiles : public Upload_Vs_Fixture {
 protected:
  void TearDown() override {
    put_config(
        "<cf><param name='upload_auto_upload' value='false'/>"
        "<param name='upload_check_hd_video' value='false'/></cf>");
    Upload_Vs_Fixture::TearDown();
  }
  void put_config(const std::string& xml) {
    Memory_Buffer b;
    b.append(xml.data(), static_cast<uint32_t>(xml.size()));
    harness().send("internal.put-config", reinterpret_cast<std::intptr_t>(&b));
  }
  // The items of every list packet sent so far, by task id.
  std::map<std::string, Reported_State> listed() {
    std::map<std::string, Reported_State> out;
    for (const std::string& text : packets_named("upload.syncuploadlist")) {
      Command_Packet p;
      Command_Packet::parse_text(text, p);
      for (const auto& e : p.lists["uploading"].entries) out[e.value("id")] = {e.attributes};
    }
    return out;
  }
};

TEST_F(UploadVsTaskFiles, LoadingTurnsItemsIntoIdleOrFailedTasks) {
  put_config("<cf><param name='upload_check_hd_video' value='true'/></cf>");
  write_file(task_folder() / "uploading.xml",
             "<task><item id='1' errorcode='100' state='5' hd='1' filename='/a'/>"
             "<item id='2' errorcode='105' state='11' hd='2'/>"
             "<item id='' errorcode='100' hd='0' unknown='x'/>"
             "<other id='4' errorcode='100' hd='hd2' progress='77'/></task>");
  send_packet(packet("upload.getuploadlist"));
  auto items = listed();
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items["1"].value("state"), "5");
  EXPECT_EQ(items["1"].value("hd"), "mp4");
  EXPECT_EQ(items["2"].value("state"), "11");
  EXPECT_EQ(items["2"].value("hd"), "hd2");
  EXPECT_EQ(items["4"].value("progress"), "77");
  // The item without an id got one.
  for (const auto& [id, item] : items) {
    EXPECT_FALSE(id.empty());
    EXPECT_EQ(item.value("timeid"), id);
  }
  // Written back, "hd" keeps its format name.
  send_packet(packet("upload.sort", "<taskid><item>1</item></taskid>"));
  const std::string text = read_task_file("uploading.xml");
  EXPECT_NE(text.find("hd='mp4' id='1'"), std::string::npos) << text;
  EXPECT_EQ(text.find("unknown"), std::string::npos);
}

TEST_F(UploadVsTaskFiles, AutoUploadStartsEveryTaskThatWasNotPausedOrFailed) {
  put_config("<cf><param name='upload_auto_upload' value='true'/></cf>");
  write_file(task_folder() / "uploading.xml",
             "<task><item id='1' errorcode='100' state='1' filename='/missing/a'/>"
             "<item id='2' errorcode='100' state='5' filename='/missing/b'/>"
             "<item id='3' errorcode='109' state='11' filename='/missing/c'/>"
             "<item id='4' errorcode='100' state='99' filename='/missing/d'/></task>");
  send_packet(packet("upload.getuploadlist"));
  // Only the first is started; its file is gone, so it fails reading it.
  EXPECT_TRUE(wait_status("1", "11"));
  const auto states = reported_states();
  for (const auto& s : states) {
    if (s.value("id") == "1" && s.value("status") == "11") {
      EXPECT_EQ(s.value("errorcode"), "114");
    }
    EXPECT_TRUE(s.value("id") == "1" || s.value("status") != "1") << s.value("id");
  }
}

TEST_F(UploadVsTaskFiles, TasksAStopCutShortStartAgainWhenLoaded) {
  // Automatic uploads are off: only the tasks that were hashing, started,
  // sending or waiting for a place without an error go on.
  write_file(task_folder() / "uploading.xml",
             "<task><item id='1' errorcode='100' state='0' filename='/missing/a'/>"
             "<item id='2' errorcode='100' state='1' filename='/missing/b'/>"
             "<item id='3' errorcode='100' state='2' filename='/missing/c'/>"
             "<item id='4' errorcode='100' state='7' filename='/missing/d'/>"
             "<item id='5' errorcode='100' state='5' filename='/missing/e'/>"
             "<item id='6' errorcode='100' state='99' filename='/missing/f'/>"
             "<item id='7' errorcode='115' state='2' filename='/missing/g'/></task>");
  send_packet(packet("upload.getuploadlist"));
  // Their files are gone, so each fails reading it.
  for (const char* id : {"1", "2", "3", "4"}) {
    EXPECT_TRUE(pulse_until([&] { return last_status(id) == "11"; })) << id;
  }
  for (const auto& s : reported_states()) {
    const std::string id = s.value("id");
    if (id == "5" || id == "6" || id == "7") {
      EXPECT_NE(s.value("status"), "1") << id;
    }
  }
  const auto items = listed();
  EXPECT_EQ(items.at("5").value("state"), "5");
  EXPECT_EQ(items.at("6").value("state"), "5");
  EXPECT_EQ(items.at("7").value("state"), "11");
}

TEST_F(UploadVsTaskFiles, ADamagedFileLoadsItsWholeItemsAndIsKeptAside) {
  const std::string damaged =
      "<task><item id='1' errorcode='100' title='first'/><item id='2' title='bro"
      "<item id='3' errorcode='100' title='third'/><item id='4' errorcode='1";
  write_file(task_folder() / "uploading.xml", damaged);
  send_packet(packet("upload.getuploadlist"));
  auto items = listed();
  EXPECT_EQ(items.size(), 2u);
  EXPECT_EQ(items["1"].value("title"), "first");
  EXPECT_EQ(items["3"].value("title"), "third");
  EXPECT_EQ(read_task_file("uploading.xml.damaged"), damaged);
  // The next save writes a whole file and leaves the damaged copy alone.
  send_packet(packet("upload.sort", "<taskid><item>1</item></taskid>"));
  const std::string text = read_task_file("uploading.xml");
  EXPECT_NE(text.find("id='3'"), std::string::npos);
  EXPECT_EQ(text.rfind("</task>\n"), text.size() - 8);
  EXPECT_EQ(read_task_file("uploading.xml.damaged"), damaged);
  // A second damaged load does not overwrite the first copy.
  write_file(task_folder() / "uploading.xml", "garbage");
  send_packet(packet("upload.getuploadlist"));
  EXPECT_EQ(read_task_file("uploading.xml.damaged"), damaged);
  EXPECT_EQ(read_task_file("uploading.xml.damaged.1"), "garbage");
}

TEST_F(UploadVsTaskFiles, AnItemWhoseSizeIsNoSizeIsDamaged) {
  // A size that is written must be decimal digits; one left out reads as
  // empty, as every missing value does.
  const std::string uploading =
      "<task><item id='1' errorcode='100' filesize='1000'/>"
      "<item id='2' errorcode='100' filesize='-1'/>"
      "<item id='3' errorcode='100' filesize='12x'/>"
      "<item id='4' errorcode='100'/></task>";
  write_file(task_folder() / "uploading.xml", uploading);
  send_packet(packet("upload.getuploadlist"));
  auto items = listed();
  EXPECT_EQ(items.size(), 2u);
  EXPECT_EQ(items.count("1"), 1u);
  EXPECT_EQ(items.count("4"), 1u);
  EXPECT_EQ(read_task_file("uploading.xml.damaged"), uploading);

  write_file(task_folder() / "uploaded.xml",
             "<task><item vid='V1' filesize='-1'/><item vid='V2' filesize='5'/></task>");
  harness().clear();
  send_packet(packet("upload.finisheduploadlist"));
  Recorded_Message m;
  ASSERT_TRUE(
      harness().wait_for_message("service-name.gui.upload-vs", std::chrono::seconds(2), &m));
  EXPECT_EQ(m.target, "upload.syncfinishedlist");
  EXPECT_EQ(m.bytes.find("V1"), std::string::npos) << m.bytes;
  EXPECT_NE(m.bytes.find("V2"), std::string::npos) << m.bytes;
  EXPECT_TRUE(std::filesystem::exists(task_folder() / "uploaded.xml.damaged"));
}

TEST_F(UploadVsTaskFiles, AFileBeyondTheCapLoadsWhatLiesWithinAndIsKeptAside) {
  // The default cap, 32 MiB: two items, then a comment that runs past it.
  const std::string head = "<task><item id='1' errorcode='100'/><item id='2' errorcode='100'/><!--";
  {
    std::filesystem::create_directories(task_folder());
    std::ofstream out(task_folder() / "uploading.xml", std::ios::binary);
    out << head << std::string((33u << 20) - head.size(), 'c') << "--><item id='3'/></task>";
  }
  send_packet(packet("upload.getuploadlist"));
  auto items = listed();
  EXPECT_EQ(items.size(), 2u);
  EXPECT_EQ(items.count("3"), 0u);
  EXPECT_TRUE(std::filesystem::exists(task_folder() / "uploading.xml.damaged"));
}

TEST_F(UploadVsTaskFiles, ALoggedOutServiceWritesNoUploadingFile) {
  write_file(task_folder() / "uploading.xml", "<task><item id='1' errorcode='100'/></task>");
  send_packet(packet("upload.getuploadlist"));
  // The logout itself writes the list one last time.
  login(3);
  EXPECT_NE(read_task_file("uploading.xml").find("id='1'"), std::string::npos);
  std::filesystem::remove(task_folder() / "uploading.xml");
  send_packet(packet("upload.sort", "<taskid><item>1</item></taskid>"));
  send_packet(packet("upload.getuploadlist"));
  harness().send("internal.stop");
  EXPECT_FALSE(std::filesystem::exists(task_folder() / "uploading.xml"));
}

TEST_F(UploadVsTaskFiles, ASecondStopWritesTheUploadingFileNoMore) {
  write_file(task_folder() / "uploading.xml", "<task><item id='1' errorcode='100'/></task>");
  send_packet(packet("upload.getuploadlist"));
  harness().send("internal.stop");
  const std::string after_first = read_task_file("uploading.xml");
  EXPECT_NE(after_first.find("id='1'"), std::string::npos);
  std::filesystem::remove(task_folder() / "uploading.xml");
  harness().send("internal.stop");
  EXPECT_FALSE(std::filesystem::exists(task_folder() / "uploading.xml"));
}

// Counts the times a file of a folder was replaced (written whole and
// renamed into place).
class Replacements {
 public:
  Replacements(const std::filesystem::path& folder, std::string name) : name_(std::move(name)) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Both ends of a rename are watched: alone, the identical ends of
    // renames in a row would be merged into one event.
    ::inotify_add_watch(fd_, folder.c_str(), IN_MOVED_FROM | IN_MOVED_TO);
  }
  ~Replacements() { ::close(fd_); }
  int count() {
    alignas(inotify_event) char buffer[65536];
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      for (char* p = buffer; p < buffer + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(p);
        if ((e->mask & IN_MOVED_TO) && e->len > 0 && name_ == e->name) ++count_;
        p += sizeof(inotify_event) + e->len;
      }
    }
    return count_;
  }

 private:
  int fd_ = -1;
  std::string name_;
  int count_ = 0;
};

TEST_F(UploadVsTaskFiles, StartingManyTasksDoesNotWriteTheListOncePerStart) {
  // Three hundred tasks whose files are gone: each starts and fails at
  // once, and the next one starts.
  constexpr int tasks = 300;
  std::string items;
  for (int i = 1; i <= tasks; ++i) {
    items += "<item id='" + std::to_string(i) + "' errorcode='100' filesize='10' filename='/gone/" +
             std::to_string(i) + "'/>";
  }
  write_file(task_folder() / "uploading.xml", "<task>" + items + "</task>");
  send_packet(packet("upload.getuploadlist"));
  Replacements writes(task_folder(), "uploading.xml");
  send_packet(packet("upload.startupload", "<all>1</all>"));
  ASSERT_TRUE(pulse_until(
      [&] {
        int failed = 0;
        for (int i = 1; i <= tasks; ++i) failed += last_status(std::to_string(i)) == "11";
        return failed == tasks;
      },
      std::chrono::seconds(120)));
  // Every start and every failure changed the list; it was written far
  // less often, and whole at the end.
  EXPECT_TRUE(wait_for([&] {
    const std::string text = read_task_file("uploading.xml");
    int failed = 0;
    for (std::size_t at = 0; (at = text.find("state='11'", at)) != std::string::npos; ++at) {
      ++failed;
    }
    return failed == tasks;
  }));
  EXPECT_LT(writes.count(), tasks / 3);
}

TEST_F(UploadVsTaskFiles, ListPacketsCarryAtMostAHundredTasks) {
  for (int n : {250, 200}) {
    std::string items;
    for (int i = 1; i <= n; ++i) items += "<item id='" + std::to_string(i) + "' errorcode='100'/>";
    write_file(task_folder() / "uploading.xml", "<task>" + items + "</task>");
    harness().clear();
    send_packet(packet("upload.getuploadlist"));
    const auto packets = packets_named("upload.syncuploadlist");
    ASSERT_EQ(packets.size(), static_cast<std::size_t>((n + 99) / 100)) << n;
    for (std::size_t i = 0; i < packets.size(); ++i) {
      Command_Packet p;
      Command_Packet::parse_text(packets[i], p);
      EXPECT_EQ(p.items["index"].text, std::to_string(i));
      const std::size_t expect = std::min<std::size_t>(100, n - i * 100);
      EXPECT_EQ(p.lists["uploading"].entries.size(), expect);
    }
  }
}

}  // namespace
}  // namespace aro::test
