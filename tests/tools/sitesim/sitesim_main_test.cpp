// The simulator run by hand (scripts/run shows what it prints): every
// account it offers comes with each password the program then asks for.

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/guarded_environment.h"
#include "tests/support/test_env.h"
#include "tools/sitesim/routes/site1/site1_accounts.h"

namespace {

// The lines of the "accounts:" block, once the program printed them all
// (it flushes after the block and then serves); empty after 30 s.
std::vector<std::string> printed_accounts() {
  int out[2];
  if (::pipe(out) != 0) return {};
  const std::string dir = aro::test::make_temp_subdir("sitesim-main").string();
  aro::test::Exec_Environment environment = aro::test::guarded_environment();
  char** const envp = environment.envp();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // It ends with the test, whatever ends the test.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::execle(SITESIM_MAIN, SITESIM_MAIN, dir.c_str(), static_cast<char*>(nullptr), envp);
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  auto block = [&text] {
    const std::size_t at = text.find("\naccounts:\n");
    return at == std::string::npos ? std::string() : text.substr(at + 11);
  };
  // Three accounts; the block ends with a line break.
  auto complete = [&] {
    const std::string b = block();
    return std::count(b.begin(), b.end(), '\n') >= 3;
  };
  while (!complete() && std::chrono::steady_clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(out[0], buffer, sizeof(buffer));
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(out[0]);
  std::vector<std::string> lines;
  std::istringstream in(block());
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

TEST(SitesimMain, PrintsEveryPasswordAnAccountIsAskedFor) {
  const std::vector<std::string> lines = printed_accounts();
  ASSERT_EQ(lines.size(), 3u);
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    // "  <site>  <name> / <password>   (...)"
    const std::size_t slash = line.find(" / ");
    ASSERT_NE(slash, std::string::npos);
    const std::size_t start = line.rfind(' ', slash - 1) + 1;
    const sitesim::site1::Account* account =
        sitesim::site1::find_account(line.substr(start, slash - start));
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(line.substr(slash + 3, std::string(account->password).size()), account->password);
    // A first-site account with a second-site twin is offered a binding,
    // which asks for the twin's password.
    if (account->band_type == 2) {
      EXPECT_NE(line.find(account->pl_password), std::string::npos);
    }
  }
}

}  // namespace
