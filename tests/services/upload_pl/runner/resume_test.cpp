// An upload whose process is killed in the middle resumes after a restart:
// the task file brings the task back, the gateway's bitmap tells which
// pieces it lacks, and only the pieces that were in flight go again.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "tests/services/upload_pl/support/upl_fixture.h"
#include "tests/support/test_env.h"

extern char** environ;

namespace aro::test::upl {
namespace {

class Resume : public Upload_Fixture {};

TEST_F(Resume, KilledProcessResumesAndSendsAtMostThreePiecesTwice) {
  constexpr int pieces = 48;
  sim().set_value("site2.piece_size", "65536");
  sim().set_value("site2.fault.piece", "kind=delay;delay=40");
  const auto file = make_file("resume.mp4", pieces * 65536 - 100, 53);

  const std::string child = ARO_UPL_CHILD;
  std::vector<std::string> args = {child, plugin_file(), uid, file.string()};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, child.c_str(), nullptr, nullptr, argv.data(), environ), 0);

  // Killed once a good part of the pieces is on the gateway.
  const bool under_way =
      wait_for([&] { return gateway_requests("/upload").size() >= 12; }, std::chrono::seconds(30));
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(under_way);
  ASSERT_TRUE(WIFSIGNALED(status));
  const std::string item = gateway_requests("/upload").front().query_param("iid");
  ASSERT_NE(sim().value("site2.finished." + item), "1");
  const int posts_before = std::stoi(sim().value("site2.posts." + item));
  ASSERT_LT(posts_before, pieces);

  sim().set_value("site2.fault.piece", "");
  command("load_old_tasks");
  ASSERT_EQ(sent("service-name.gui.uploading-load").size(), 1u);
  ASSERT_TRUE(pulse_until_state(77, 2));
  EXPECT_EQ(item_id_of(77), item);
  EXPECT_EQ(gateway_requests("/mps3/upreq").size(), 1u);
  EXPECT_EQ(sim().value("site2.finished." + item), "1");
  EXPECT_LE(std::stoi(sim().value("site2.resent." + item)), 3);
  EXPECT_EQ(sha256_of(sim().value("site2.file." + item)), sha256_of(file));
}

}  // namespace
}  // namespace aro::test::upl
