// A process killed while it writes (SIGKILL, at moments that differ from
// run to run) leaves a works database that passes the integrity check and
// holds every work whose insert had succeeded; an import killed midway
// writes nothing and runs again at the next start.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/io/memory_buffer.h"
#include "services/gui/core/host_link.h"
#include "services/gui/works/db/sqlite.h"
#include "services/gui/works/db/works_load_old_thread.h"
#include "tests/services/gui/works/db/works_db_fixture.h"
#include "tests/support/fake_multimedia.h"
#include "tests/support/plugin_harness.h"

extern char** environ;

namespace works_test {
namespace {

// The helper process with its standard output on a pipe.
class Child {
 public:
  explicit Child(const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(WORKS_DB_CHILD));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, WORKS_DB_CHILD, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = fds[0];
  }
  ~Child() {
    kill();
    if (out_ >= 0) ::close(out_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool running() const { return pid_ > 0; }

  // The next line it wrote; false at its end or after the time-out. The
  // wait ends as soon as the child writes or exits: the bound only catches
  // a child that hangs, and a loaded machine may take many seconds to start
  // one.
  bool read_line(std::string* line, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const std::size_t end = pending_.find('\n');
      if (end != std::string::npos) {
        *line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char buffer[4096];
      const ssize_t n = ::read(out_, buffer, sizeof buffer);
      if (n <= 0) return false;
      pending_.append(buffer, static_cast<std::size_t>(n));
    }
  }

  // SIGKILL and reap.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string pending_;
};

using WorksDbCrash = Works_Db_Test;

TEST_F(WorksDbCrash, KilledWritersLoseNoAcknowledgedWorkAndLeaveASoundFile) {
  ASSERT_TRUE(Sqlite::instance().createWorksDb(db_path()));
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> acks_before_kill(0, 60);
  std::set<std::string> acknowledged;
  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Child child({"insert", db_file().string()});
    ASSERT_TRUE(child.running());
    std::string line;
    for (int n = acks_before_kill(random); n > 0; --n) {
      ASSERT_TRUE(child.read_line(&line));
      acknowledged.insert(line);
    }
    child.kill();
    // What it acknowledged before it died is in the pipe still.
    while (child.read_line(&line, std::chrono::milliseconds(0))) acknowledged.insert(line);

    Raw_Db raw(db_file());
    ASSERT_EQ(raw.column("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    const std::vector<std::string> stored = raw.column("SELECT file_uuid FROM photos_mv");
    const std::set<std::string> present(stored.begin(), stored.end());
    for (const std::string& uuid : acknowledged) ASSERT_TRUE(present.count(uuid)) << uuid;
  }
  EXPECT_GT(acknowledged.size(), 0u);
}

TEST_F(WorksDbCrash, AnImportKilledMidwayRunsAgainAtTheNextStart) {
  ASSERT_TRUE(Sqlite::instance().createWorksDb(db_path()));
  const std::filesystem::path folder = home_ / "Videos";
  for (const char* name : {"a.mp4", "b.mp4", "c.mp4"}) touch(folder / name);
  {
    Child child({"import", home_.string(), folder.string()});
    std::string line;
    ASSERT_TRUE(child.read_line(&line));
    ASSERT_EQ(line, "mid");
  }
  {
    Sqlite::Session session(Sqlite::instance(), db_path());
    EXPECT_FALSE(Sqlite::instance().importFinished());
    EXPECT_EQ(Sqlite::instance().selectCount(1), 0);
  }

  // The next start finds the import unfinished and runs it again.
  aro::test::Plugin_Harness host;
  aro::test::Fake_Multimedia engine;
  engine.attach(host);
  const std::wstring config = L"{\"path_user_data_save_mv\":\"" + folder.wstring() + L"\"}";
  host.answer("service-name.basic.get-config", [&](const aro::test::Recorded_Message& m) {
    reinterpret_cast<Memory_Buffer*>(m.p2)->append(
        config.c_str(), static_cast<uint32_t>((config.size() + 1) * sizeof(wchar_t)));
    return 0;
  });
  host_link::set_host_entry(host.host_entry());
  WorksLoadOldthread import;
  const bool imported = import.importOldWorks();
  host_link::set_host_entry(nullptr);
  ASSERT_TRUE(imported);
  Sqlite::Session session(Sqlite::instance(), db_path());
  EXPECT_TRUE(Sqlite::instance().importFinished());
  EXPECT_EQ(Sqlite::instance().selectCount(1), 3);
  Raw_Db raw(db_file());
  EXPECT_EQ(raw.column("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
}

}  // namespace
}  // namespace works_test
