// A task's state under each operation, from each state a user can meet:
// idle (no free slot), running, stopped and failed.

#include <gtest/gtest.h>

#include "common/text/text_convert.h"
#include "tests/services/upload_pl/support/upl_fixture.h"
#include "tests/support/test_env.h"

namespace aro::test::upl {
namespace {

using bo::common::to_wide;

// Brings an upload task into a starting state, performs one operation on it, and compares what the
// uploading file then holds, and whether the gateway got a cancel request, with a row of a table.
// prepare() reaches each state through ordinary commands and the simulated gateway's faults. Those
// faults outlast the call, so a test whose pieces must get through has to clear them. The plain
// tests at the end reuse the fixture for log-in and log-out cases.
enum class From { idle, running, stopped, failed };
enum class Operation { stop, start, remove, logout };

struct Transition {
  From from;
  Operation op;
  // The state saved in the uploading file afterwards; -1 when the task is
  // gone from it.
  int saved_state;
  bool cancel_sent;  // the gateway was told to drop the upload
};

// The arrays are indexed by the enumerators' values, so their order must follow From and
// Operation. The text also becomes the test's name: a remove from idle reads "idle_delete".
std::ostream& operator<<(std::ostream& out, const Transition& t) {
  static const char* from[] = {"idle", "running", "stopped", "failed"};
  static const char* op[] = {"stop", "start", "delete", "logout"};
  return out << from[static_cast<int>(t.from)] << "_" << op[static_cast<int>(t.op)];
}

class StateTransitions : public Upload_Fixture, public ::testing::WithParamInterface<Transition> {
 protected:
  std::wstring ids(int id) {
    return L"{\"all\":\"0\",\"taskids\":[{\"id\":\"" + std::to_wstring(id) + L"\"}]}";
  }

  // A task in the asked state; its pieces crawl so that a run stays in its
  // piece loop.
  int prepare(From from) {
    // Set before any task is added, so that even the first piece is slowed.
    sim().set_value("site2.fault.piece", "kind=delay;delay=5000");
    switch (from) {
      case From::running: {
        const int id = add(make_file("t.mp4", 2 * 262144, 71));
        // A piece request comes after the upload request, so from here on the gateway knows an
        // upload that a delete has to cancel.
        EXPECT_TRUE(wait_for([&] { return !gateway_requests("/upload").empty(); }));
        EXPECT_TRUE(pulse_until_state(id, 1));
        return id;
      }
      case From::idle: {
        // With one slot, the blocker must be running before the second task is added; otherwise
        // the second could take the slot and would not be idle.
        h.send("internal.put-config", 0, 0, 0,
               reinterpret_cast<std::intptr_t>(L"{\"upload_max_count\":\"1\"}"));
        const int blocker = add(make_file("blocker.mp4", 2 * 262144, 72));
        EXPECT_TRUE(pulse_until_state(blocker, 1));
        return add(make_file("t.mp4", 2 * 262144, 73));
      }
      case From::stopped: {
        // Goes through a real run first, so the stopped task already has an upload at the gateway
        // and deleting it sends a cancel.
        const int id = prepare(From::running);
        command("stop", ids(id));
        EXPECT_TRUE(pulse_until_state(id, 4));
        return id;
      }
      case From::failed: {
        // The content "1,1" has a size and a count but no bitmap, which makes the progress answer
        // unusable and fails the run.
        sim().set_value("site2.fault.progress",
                        "kind=body;body={\"result\":\"true\",\"content\":\"1,1\"}");
        const int id = add(make_file("t.mp4", 2 * 262144, 74));
        EXPECT_TRUE(pulse_until_state(id, 3));
        // Cleared so that a later start of the failed task can reach state 1 again.
        sim().set_value("site2.fault.progress", "");
        return id;
      }
    }
    return 0;
  }

  // Reads the file, not the live list: a running task shows state 1 in the list but is saved as 0.
  int saved_state(int id) {
    for (const Entry& e : entries_of(to_wide(read_task_file("uploading")))) {
      if (e.at("id") == std::to_string(id)) return std::stoi(e.at("state"));
    }
    return -1;
  }
};

TEST_P(StateTransitions, EndInTheExpectedState) {
  const Transition& t = GetParam();
  const int id = prepare(t.from);
  ASSERT_NE(id, 0);
  // Counted after prepare(), so only requests caused by the operation itself make a difference.
  const std::size_t cancels_before = gateway_requests("/mps3/usercancel").size();
  switch (t.op) {
    case Operation::stop:
      command("stop", ids(id));
      // A run needs time to notice the stop; in the other states there is no run to wait for.
      if (t.from == From::running) {
        ASSERT_TRUE(pulse_until_state(id, 4));
      }
      command("noop");
      break;
    case Operation::start:
      command("start", ids(id));
      // An idle task stays at 0 while the blocker holds the only slot, so waiting for state 1
      // would fail there.
      if (t.from == From::stopped || t.from == From::failed) {
        ASSERT_TRUE(pulse_until_state(id, 1));
      }
      command("noop");
      break;
    case Operation::remove:
      command("delete", ids(id));
      if (t.cancel_sent) {
        ASSERT_TRUE(
            wait_for([&] { return gateway_requests("/mps3/usercancel").size() > cancels_before; }));
      }
      command("noop");
      break;
    // No noop follows here: the file must already be written when log_out() returns.
    case Operation::logout: log_out(); break;
  }
  EXPECT_EQ(saved_state(id), t.saved_state);
  if (!t.cancel_sent) {
    EXPECT_EQ(gateway_requests("/mps3/usercancel").size(), cancels_before);
  }
}

// All sixteen pairs of state and operation. An idle task never ran, so its delete sends no cancel;
// the deletes from the other three states do.
INSTANTIATE_TEST_SUITE_P(
    States, StateTransitions,
    ::testing::Values(Transition{From::idle, Operation::stop, 4, false},
                      Transition{From::idle, Operation::start, 0, false},
                      Transition{From::idle, Operation::remove, -1, false},
                      Transition{From::idle, Operation::logout, 0, false},
                      Transition{From::running, Operation::stop, 4, false},
                      // Already running: the start changes nothing (saved as idle).
                      Transition{From::running, Operation::start, 0, false},
                      Transition{From::running, Operation::remove, -1, true},
                      // Saved as idle at the logout, so it resumes at the next load.
                      Transition{From::running, Operation::logout, 0, false},
                      Transition{From::stopped, Operation::stop, 4, false},
                      Transition{From::stopped, Operation::start, 0, false},
                      Transition{From::stopped, Operation::remove, -1, true},
                      Transition{From::stopped, Operation::logout, 4, false},
                      Transition{From::failed, Operation::stop, 3, false},
                      Transition{From::failed, Operation::start, 0, false},
                      Transition{From::failed, Operation::remove, -1, true},
                      Transition{From::failed, Operation::logout, 3, false}),
    [](const auto& info) {
      // Test names must be unique within the suite, so a second row with the same state and
      // operation cannot be added as it stands.
      std::ostringstream name;
      name << info.param;
      return name.str();
    });

// A TEST_F on this fixture has no parameter, so GetParam() must not be called in it.
TEST_F(StateTransitions, ALoggedOutTaskNeverWritesTheFileAgain) {
  const int id = prepare(From::running);
  log_out();
  const std::string saved = read_task_file("uploading");
  // Makes sure the snapshot holds the task; two empty texts would also compare equal below.
  ASSERT_NE(saved.find("\"id\": \"" + std::to_string(id) + "\""), std::string::npos);
  // The released run's threads end without touching the file.
  sim().set_value("site2.fault.piece", "");
  h.send("internal.fini");
  EXPECT_EQ(read_task_file("uploading"), saved);
}

// The two in the log-in record and the state 2 awaited for the task are separate numbers: the
// first admits the user, the second is the task's end.
TEST_F(StateTransitions, LoginStateTwoCountsAsLoggedIn) {
  log_in(2);
  const int id = add(make_file("two.mp4", 1000, 75));
  sim().set_value("site2.fault.piece", "");
  ASSERT_TRUE(pulse_until_state(id, 2));
}

TEST_F(StateTransitions, LogoutWithoutAUserNameEmptiesTheListsAndKeepsTheTasksSaved) {
  login.user_name.clear();
  h.send("internal.login-state", 0, 0, 0, reinterpret_cast<std::intptr_t>(&login));
  // Holds the run in its upload request, so the task is still unfinished at the log-out.
  sim().set_value("site2.fault.upreq", "kind=delay;delay=5000");
  const auto file = make_file("nameless.mp4", 1000, 76);
  const int id = add(file);
  login.login_state = 3;
  h.send("internal.login-state", 0, 0, 0, reinterpret_cast<std::intptr_t>(&login));
  const std::wstring asked = L"{\"file_path\":\"" + to_wide(file.string()) + L"\"}";
  // "false" shows that the list in memory was emptied, while the saved state below shows that the
  // file kept the task.
  EXPECT_EQ(value_of(command("check_exist_upload", asked), "is_exist"), "false");
  // The lists are the user's whatever the login record's name: the task
  // is kept and comes back with the next log-in.
  EXPECT_EQ(saved_state(id), 0);
  log_in();
  EXPECT_EQ(value_of(command("check_exist_upload", asked), "is_exist"), "true");
}

}  // namespace
}  // namespace aro::test::upl
