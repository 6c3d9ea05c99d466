// A list of 20,000 tasks: loaded whole with the log-in and shown in
// messages the window takes whole, and changed without a write of the
// whole list for every change.

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>

#include "common/text/text_convert.h"
#include "tests/services/upload_pl/support/upl_fixture.h"
#include "tests/support/test_env.h"

namespace aro::test::upl {
namespace {

using bo::common::to_wide;

constexpr int k_tasks = 20000;
// The most tasks the window takes from one message.
constexpr std::size_t k_window_takes = 5000;

std::string task_list_text() {
  std::string text = "{\"tasks\":[";
  for (int i = 1; i <= k_tasks; ++i) {
    const std::string n = std::to_string(i);
    text += std::string(i > 1 ? "," : "") + "{\"id\":\"" + n + "\",\"sort_id\":\"" + n +
            "\",\"item_id\":\"" + std::to_string(4294968296ull + i) + "\",\"token\":\"tk" + n +
            "\",\"file_name\":\"/nonexistent/clip " + n +
            ".mp4\",\"start_time\":\"2024-01-02 03:04\",\"file_size\":\"1048576\",\"state\":"
            "\"4\",\"progress\":\"50\",\"uploadingurl\":\"http://127.0.0.1:9/upload\","
            "\"piece_size\":\"262144\",\"piece_bitmap\":\"1100\",\"info_title\":\"clip " +
            n + "\"}";
  }
  return text + "]}";
}

// Counts the times a file of a folder is replaced.
class Replacements {
 public:
  Replacements(const std::filesystem::path& folder, std::string name)
      : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), name_(std::move(name)) {
    if (fd_ >= 0) ::inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO);
  }
  ~Replacements() {
    if (fd_ >= 0) ::close(fd_);
  }
  int count() {
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) return count_;
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        if (e->len > 0 && name_ == e->name) ++count_;
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
  }

 private:
  int fd_;
  std::string name_;
  int count_ = 0;
};

class LongLists : public Upload_Fixture {
 protected:
  void SetUp() override {
    Upload_Fixture::SetUp();
    log_out();
    write_file(task_folder() / "uploading", task_list_text());
    h.clear();
    log_in();
  }
};

TEST_F(LongLists, TwentyThousandTasksLoadWithTheLogInAndAreAllShown) {
  std::size_t shown = 0;
  const auto messages = sent("service-name.gui.uploading-load");
  for (const auto& m : messages) {
    const std::size_t n = entries_of(m.payload).size();
    EXPECT_LE(n, k_window_takes);
    shown += n;
  }
  EXPECT_EQ(shown, static_cast<std::size_t>(k_tasks));
  EXPECT_EQ(value_of(command("check_exist_upload", L"{\"file_path\":\"/nonexistent/clip " +
                                                       std::to_wstring(k_tasks) + L".mp4\"}"),
                     "is_exist"),
            "true");
}

TEST_F(LongLists, ChangesBetweenTwoPulsesAreWrittenOnce) {
  Replacements replaced(task_folder(), "uploading");
  for (int i = 1; i <= 100; ++i) {
    command("sort", L"{\"tasks\":[{\"id\":\"" + std::to_wstring(i) + L"\",\"sort_id\":\"" +
                        std::to_wstring(100000 + i) + L"\"}]}");
  }
  command("stop", L"{\"taskids\":[{\"id\":\"1\"},{\"id\":\"2\"}]}");
  EXPECT_EQ(replaced.count(), 0);

  // The pulse has them written, off its thread; the command that names no
  // command saves once more, at once.
  pulse();
  // A long list written under a sanitizer on a busy machine takes a while.
  ASSERT_TRUE(wait_for([&] { return replaced.count() >= 1; }, std::chrono::minutes(2)));
  command("noop");
  EXPECT_EQ(replaced.count(), 2);
  const auto saved = entries_of(to_wide(read_task_file("uploading")));
  ASSERT_EQ(saved.size(), static_cast<std::size_t>(k_tasks));
  for (int i = 1; i <= 100; ++i) {
    EXPECT_EQ(saved[i - 1].at("sort_id"), std::to_string(100000 + i));
  }
  EXPECT_EQ(saved[100].at("sort_id"), "101");
}

// 全部开始 changes every task at once (here each fails: its file is gone):
// the pulse tells the window every change, in messages it takes whole, and
// the file holds every task's new state.
TEST_F(LongLists, AStartOfEveryTaskIsReportedInMessagesTheWindowTakesWhole) {
  h.clear();
  command("start", L"{\"all\":\"1\"}");
  pulse();
  std::size_t reported = 0;
  for (const auto& m : sent("service-name.gui.uploading-update")) {
    const auto entries = entries_of(m.payload);
    EXPECT_LE(entries.size(), k_window_takes);
    for (const Entry& e : entries) reported += e.at("state") == "3" ? 1 : 0;
  }
  EXPECT_EQ(reported, static_cast<std::size_t>(k_tasks));
  command("noop");
  const auto saved = entries_of(to_wide(read_task_file("uploading")));
  ASSERT_EQ(saved.size(), static_cast<std::size_t>(k_tasks));
  EXPECT_EQ(saved.front().at("error_code"), "301700001");
  EXPECT_EQ(saved.back().at("error_code"), "301700001");
}

}  // namespace
}  // namespace aro::test::upl
