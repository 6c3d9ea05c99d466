/*
 * Drives a handler pump through prepare, start, dispatch, stop and fini, and checks its states,
 * return codes, the threads that ran the handlers and the text of print. Handlers are held in a
 * Gate or made to meet in a Rendezvous, so that stop is called while work is known to be queued or
 * running. The flag given to stop decides what becomes of the queue: 2 drains it, while 1 and 4
 * drop it. One more test checks the alternate signal stack object by itself.
 */
#include "common/pump/mpm.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/system/system_error.hpp>
#include <boost/thread/thread.hpp>

#include "common/log/log_manager.h"
#include "common/platform/alt_signal_stack.h"
#include "tests/support/test_env.h"

namespace {

using bo::common::Log_Manager;
using bo::common::Module;
using bo::common::Mpm;
using namespace std::chrono_literals;

// A one-shot latch with a bounded wait, to hold a worker inside a handler.
class Gate {
 public:
  // The flag changes under the lock, so a waiter cannot miss the wake-up between testing the flag
  // and going to sleep.
  void open() {
    std::lock_guard<std::mutex> guard(lock_);
    open_ = true;
    changed_.notify_all();
  }
  // Returns false on time-out. Since open_ is never reset, a wait that begins after open returns
  // true at once.
  bool wait(std::chrono::milliseconds timeout = 30s) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, timeout, [this] { return open_; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool open_ = false;
};

// n parties meet: each arrives and waits (bounded) for the others.
class Rendezvous {
 public:
  explicit Rendezvous(int n) : n_(n) {}
  // The last party finds the count complete and passes without sleeping. The count never goes
  // down, so an object serves one meeting and later arrivals pass straight through.
  bool arrive_and_wait(std::chrono::milliseconds timeout = 10s) {
    std::unique_lock<std::mutex> guard(lock_);
    ++arrived_;
    changed_.notify_all();
    return changed_.wait_for(guard, timeout, [this] { return arrived_ >= n_; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int n_;
  int arrived_ = 0;
};

// Gives the id as text so that it can be compared with the ids that print lists.
std::string boost_thread_id() {
  std::ostringstream s;
  s << boost::this_thread::get_id();
  return s.str();
}

TEST(Mpm, WithoutWorkersRunServesTheCallingThread) {
  Mpm pump;
  ASSERT_EQ(pump.prepare(0, 0, 1, "mpm_main "), 0);
  EXPECT_STREQ(pump.name(), "mpm_main ");
  EXPECT_EQ(pump.io_service_count(), 1u);
  ASSERT_EQ(pump.start(), 0);
  EXPECT_EQ(pump.state(), Module::STARTED);

  int count = 0;
  std::thread::id ran_on;
  // These are queued before anything serves the pump. They stand ahead of the handler that calls
  // stop(1), so they run although that flag drops what is still queued.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(pump.dispatch([&] { ++count; }), 0);
  ASSERT_EQ(pump.dispatch([&] {
    ran_on = std::this_thread::get_id();
    pump.stop(1);
  }),
            0);
  EXPECT_EQ(pump.run(), 0);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  EXPECT_EQ(pump.state(), Module::STOPPED);
  EXPECT_EQ(pump.fini(), 0);
  EXPECT_EQ(pump.state(), Module::FINISHED);
}

// One worker holds a handler while 1000 more are queued; stop is called and
// the worker is released once stop is under way.
TEST(Mpm, StopDrainsOrDropsTheQueueAsAsked) {
  struct Case {
    int flags;
    bool drains;
  };
  for (Case c : {Case{2, true}, Case{1, false}, Case{4, false}}) {
    SCOPED_TRACE(c.flags);
    Mpm pump;
    ASSERT_EQ(pump.prepare(1, 1, 1, "mpm_log"), 0);
    ASSERT_EQ(pump.start(), 0);
    // Fetched for the releaser below, which recognises a dropping stop by this context being
    // stopped.
    boost::asio::io_context* io = nullptr;
    ASSERT_EQ(pump.get_io_service(&io, 0), 0);
    ASSERT_NE(io, nullptr);

    Gate gate;
    ASSERT_EQ(pump.dispatch([&] { gate.wait(); }), 0);
    // Neither container needs a lock: the single worker fills them, and the test reads them after
    // stop and fini.
    std::vector<int> order;
    std::set<std::thread::id> threads;
    for (int i = 0; i < 1000; ++i) {
      ASSERT_EQ(pump.dispatch([&, i] {
        order.push_back(i);
        threads.insert(std::this_thread::get_id());
      }),
                0);
    }
    // Release the held handler only when stop has done its first steps.
    std::thread releaser([&] {
      // A draining stop shows as STOPPING, a dropping one as a stopped context. Opening the gate
      // before that would let the worker run queued handlers, and the dropping cases would no
      // longer find order empty.
      aro::test::wait_for(
          [&] { return c.drains ? pump.state() == Module::STOPPING : io->stopped(); });
      gate.open();
    });
    EXPECT_EQ(pump.stop(c.flags), 0);
    releaser.join();
    EXPECT_EQ(pump.state(), Module::STOPPED);
    EXPECT_EQ(pump.fini(), 0);

    if (c.drains) {
      ASSERT_EQ(order.size(), 1000u);
      // The values 0 to 999 in sequence show that one worker runs handlers in the order they were
      // dispatched.
      for (int i = 0; i < 1000; ++i) ASSERT_EQ(order[i], i);
      ASSERT_EQ(threads.size(), 1u);
      EXPECT_NE(*threads.begin(), std::this_thread::get_id());
    } else {
      EXPECT_TRUE(order.empty());
    }
  }
}

TEST(Mpm, FourThreadsShareTwoIoServicesRoundRobin) {
  Mpm pump;
  ASSERT_EQ(pump.prepare(4, 4, 2, "pool"), 0);
  ASSERT_EQ(pump.io_service_count(), 2u);
  // Two services are handed out in turn, so the third call gives the first again and the fourth
  // the second.
  boost::asio::io_context* first = pump.next_io_service();
  boost::asio::io_context* second = pump.next_io_service();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(pump.next_io_service(), first);
  EXPECT_EQ(pump.next_io_service(), second);
  ASSERT_EQ(pump.start(), 0);
  EXPECT_EQ(pump.thread_count(), 4);

  // Two handlers per I/O service that wait for each other can only finish
  // when two threads serve that I/O service.
  std::mutex lock;
  std::set<std::string> ids[2];
  Rendezvous meet[2] = {Rendezvous(2), Rendezvous(2)};
  std::atomic<int> met{0};
  for (int k = 0; k < 2; ++k) {
    for (int n = 0; n < 2; ++n) {
      ASSERT_EQ(Mpm::dispatch(k == 0 ? first : second,
                              [&, k] {
                                {
                                  std::lock_guard<std::mutex> guard(lock);
                                  ids[k].insert(boost_thread_id());
                                }
                                // If one thread served a service, its first handler would time out
                                // uncounted and only the second would pass, so met would stay
                                // below 4.
                                if (meet[k].arrive_and_wait()) ++met;
                              }),
                0);
    }
  }
  ASSERT_TRUE(aro::test::wait_for([&] { return met == 4; }));

  // The statistics list the threads in creation order: 0 and 2 serve the
  // first I/O service, 1 and 3 the second.
  std::ostringstream text;
  pump.print(text, 1);
  std::vector<std::string> listed;
  std::istringstream lines(text.str());
  for (std::string line; std::getline(lines, line);) {
    // Thread lines begin with a tab and the id ends at the first space. In "\t7f01 total" the
    // space is at 5, so substr(1, 4) gives "7f01".
    if (!line.empty() && line[0] == '\t') listed.push_back(line.substr(1, line.find(' ') - 1));
  }
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_EQ(ids[0], (std::set<std::string>{listed[0], listed[2]}));
  EXPECT_EQ(ids[1], (std::set<std::string>{listed[1], listed[3]}));
  EXPECT_EQ(pump.stop(1), 0);
  EXPECT_EQ(pump.fini(), 0);
}

TEST(Mpm, PostingFailsWhenThePumpCannotRunIt) {
  // Each arrange function brings a fresh pump into one state. A failed ASSERT inside it leaves
  // only that function, not the test.
  struct Case {
    const char* name;
    void (*arrange)(Mpm&);
  };
  const Case cases[] = {
      {"never prepared", [](Mpm&) {}},
      {"no io service",
       [](Mpm& p) {
         ASSERT_EQ(p.prepare(2, 0, 0, "none"), 0);
         ASSERT_EQ(p.start(), 0);
       }},
      {"stopped",
       [](Mpm& p) {
         ASSERT_EQ(p.prepare(1, 0, 1, "gone"), 0);
         ASSERT_EQ(p.start(), 0);
         ASSERT_EQ(p.stop(1), 0);
       }},
      {"finished",
       [](Mpm& p) {
         ASSERT_EQ(p.prepare(1, 0, 1, "gone"), 0);
         ASSERT_EQ(p.start(), 0);
         ASSERT_EQ(p.stop(1), 0);
         ASSERT_EQ(p.fini(), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Mpm pump;
    c.arrange(pump);
    bool ran = false;
    EXPECT_EQ(pump.dispatch([&] { ran = true; }), -1);
    EXPECT_FALSE(ran);
  }

  // Threads without an I/O service are accepted by prepare and start; run then has nothing to
  // serve and returns 0 at once.
  Mpm empty;
  ASSERT_EQ(empty.prepare(2, 0, 0, "none"), 0);
  ASSERT_EQ(empty.start(), 0);
  EXPECT_EQ(empty.io_service_count(), 0u);
  EXPECT_EQ(empty.next_io_service(), nullptr);
  EXPECT_EQ(empty.run(), 0);

  EXPECT_EQ(Mpm::dispatch(nullptr, [] {}), -1);
  // A valid context is used here, so the refusal can only be due to the empty function.
  boost::asio::io_context io;
  EXPECT_EQ(Mpm::dispatch(&io, std::function<void()>()), -1);
}

TEST(Mpm, WrongStateCallsHaveNoEffect) {
  Mpm pump;
  // Starting an unprepared pump reports 0 yet starts nothing: the state is still FINISHED, so
  // callers cannot tell from the return code.
  EXPECT_EQ(pump.start(), 0);
  EXPECT_EQ(pump.state(), Module::FINISHED);
  ASSERT_EQ(pump.prepare(1, 0, 1, "life"), 0);
  EXPECT_EQ(pump.prepare(1, 0, 1, "again"), -1);
  EXPECT_STREQ(pump.name(), "life");
  // fini before start also reports 0 and leaves the pump INITIALIZED, which is why the start below
  // still works.
  EXPECT_EQ(pump.fini(), 0);
  EXPECT_EQ(pump.state(), Module::INITIALIZED);
  ASSERT_EQ(pump.start(), 0);
  ASSERT_EQ(pump.stop(1), 0);
  ASSERT_EQ(pump.fini(), 0);

  // A finished pump can be prepared and run again.
  ASSERT_EQ(pump.prepare(2, 0, 1, "again"), 0);
  ASSERT_EQ(pump.start(), 0);
  std::atomic<int> ran{0};
  ASSERT_EQ(pump.dispatch([&] { ++ran; }), 0);
  // The handler must have run before stop(1), which would drop it from the queue.
  EXPECT_TRUE(aro::test::wait_for([&] { return ran == 1; }));
  EXPECT_EQ(pump.stop(1), 0);
  EXPECT_EQ(pump.fini(), 0);
}

// stop(4) gives up on a thread stuck in a handler; a second stop must not
// wait for it either; fini joins it once the handler returns.
TEST(Mpm, BoundedStopReturnsWhileAHandlerIsStuck) {
  Mpm pump;
  ASSERT_EQ(pump.prepare(2, 0, 1, "stuck"), 0);
  ASSERT_EQ(pump.start(), 0);
  Gate gate;
  std::atomic<bool> inside{false};
  ASSERT_EQ(pump.dispatch([&] {
    inside = true;
    gate.wait();
  }),
            0);
  // Without this wait stop could drop the handler before a worker took it, and no thread would be
  // stuck.
  ASSERT_TRUE(aro::test::wait_for([&] { return inside.load(); }));

  // Run on another thread so that the wait can be bounded. The gate holds the handler for up to 30
  // s, longer than the 20 s allowed, so a stop that waited for the handler would fail here.
  auto first = std::async(std::launch::async, [&] { return pump.stop(4); });
  ASSERT_EQ(first.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(first.get(), 0);
  EXPECT_EQ(pump.state(), Module::STOPPED);

  auto second = std::async(std::launch::async, [&] { return pump.stop(1); });
  ASSERT_EQ(second.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(second.get(), 0);
  EXPECT_EQ(pump.state(), Module::STOPPED);

  // The gate has to open before fini, which joins the stuck thread.
  gate.open();
  EXPECT_EQ(pump.fini(), 0);
  EXPECT_EQ(pump.state(), Module::FINISHED);
}

TEST(Mpm, StopFromAWorkerJoinsTheOtherWorkers) {
  Mpm pump;
  ASSERT_EQ(pump.prepare(3, 0, 3, "self"), 0);
  ASSERT_EQ(pump.start(), 0);
  // Three threads on three services give each service one worker, so choosing a service chooses
  // the worker.
  boost::asio::io_context* ios[3] = {pump.next_io_service(), pump.next_io_service(),
                                     pump.next_io_service()};

  // The other two workers finish their handler only after stop has begun.
  std::atomic<int> started{0};
  std::atomic<int> finished{0};
  for (int k = 1; k < 3; ++k) {
    ASSERT_EQ(Mpm::dispatch(ios[k],
                            [&] {
                              ++started;
                              // The comparison relies on the order of the states: a worker that
                              // looks late and already sees a later state still goes on.
                              aro::test::wait_for([&] { return pump.state() >= Module::STOPPING; });
                              ++finished;
                            }),
              0);
  }
  // Both handlers must be running before stop(1) is called, or it would drop them and finished
  // would not reach 2.
  ASSERT_TRUE(aro::test::wait_for([&] { return started == 2; }));

  std::atomic<bool> done{false};
  // The start values differ from the expected results. Plain ints suffice because the worker
  // writes them before it sets done, and the test reads them after seeing done.
  int result = -2;
  int finished_when_stop_returned = -1;
  ASSERT_EQ(Mpm::dispatch(ios[0],
                          [&] {
                            result = pump.stop(1);
                            // Taken inside the handler as soon as stop returns: a count of 2 shows
                            // that stop waited for both other workers.
                            finished_when_stop_returned = finished;
                            done = true;
                          }),
            0);
  ASSERT_TRUE(aro::test::wait_for([&] { return done.load(); }));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(finished_when_stop_returned, 2);
  EXPECT_EQ(pump.state(), Module::STOPPED);
  EXPECT_EQ(pump.fini(), 0);
}

TEST(Mpm, ThrowingHandlerIsLoggedAndThePumpKeepsRunning) {
  Log_Manager log;
  // The memory sink lets the test read the logged text back through memory_text.
  log.set_sinks(bo::common::MEM);
  log.set_mask(0xF);
  bo::common::install_log(&log, false);

  struct Case {
    const char* name;
    std::function<void()> thrower;
    const char* logged;
  };
  const Case cases[] = {
      {"standard", [] { throw std::runtime_error("boom"); }, "handler failed: boom"},
      {"system",
       [] {
         throw boost::system::system_error(
             boost::system::errc::make_error_code(boost::system::errc::io_error));
       },
       "handler failed: "},
      {"other", [] { throw 42; }, "handler failed with an unknown exception"},
  };
  {
    // The pump lives in an inner scope, so its workers are gone before the log is uninstalled.
    Mpm pump;
    ASSERT_EQ(pump.prepare(1, 1, 1, "throwing"), 0);
    ASSERT_EQ(pump.start(), 0);
    std::atomic<int> after{0};
    int expected = 0;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      ++expected;  // counted before the dispatch: the handler may run at once
      ASSERT_EQ(pump.dispatch(c.thrower), 0);
      // The only worker takes this after the throwing handler, so once it has counted, the
      // exception has been dealt with and the thread has survived it.
      ASSERT_EQ(pump.dispatch([&] { ++after; }), 0);
      ASSERT_TRUE(aro::test::wait_for([&] { return after == expected; }));
      EXPECT_NE(log.memory_text().find(std::string("Mpm::worker: throwing: ") + c.logged),
                std::string::npos)
          << log.memory_text();
    }
    EXPECT_EQ(pump.stop(2), 0);
    EXPECT_EQ(pump.fini(), 0);
  }
  // The log is a local object and must be uninstalled before it is destroyed.
  bo::common::install_log(nullptr, false);
}

TEST(Mpm, WorkersRunOnThreadsWithAnAlternateSignalStack) {
  Mpm pump;
  ASSERT_EQ(pump.prepare(2, 2, 1, "mpm_alt"), 0);
  ASSERT_EQ(pump.start(), 0);
  // An alternate signal stack belongs to one thread, so the question has to be asked on the worker
  // itself and the answer carried back.
  std::promise<bool> seen;
  ASSERT_EQ(
      pump.dispatch([&seen] { seen.set_value(bo::platform::Alt_Signal_Stack::thread_has_one()); }),
      0);
  auto answer = seen.get_future();
  ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(answer.get());
  pump.stop(1);
  pump.fini();
}

TEST(AltSignalStack, LivesWithTheObjectAndLeavesAnExistingStackAlone) {
  // A new thread keeps the test's own thread out of it and starts without a stack, unless the
  // run-time environment gives it one.
  std::thread([] {
    // A sanitizer may already give every thread a stack of its own.
    const bool had_one = bo::platform::Alt_Signal_Stack::thread_has_one();
    {
      bo::platform::Alt_Signal_Stack outer;
      EXPECT_EQ(outer.installed(), !had_one);
      EXPECT_TRUE(bo::platform::Alt_Signal_Stack::thread_has_one());
      {
        bo::platform::Alt_Signal_Stack inner;
        EXPECT_FALSE(inner.installed());
      }
      EXPECT_TRUE(bo::platform::Alt_Signal_Stack::thread_has_one())
          << "the inner one took nothing away";
    }
    // Destroying the outer object brings the thread back to what it had before.
    EXPECT_EQ(bo::platform::Alt_Signal_Stack::thread_has_one(), had_one);
  }).join();
}

TEST(Mpm, StatisticsText) {
  Mpm pump;
  ASSERT_EQ(pump.prepare(2, 0, 1, "stats"), 0);
  ASSERT_EQ(pump.start(), 0);
  // Both threads are known to run once they meet in two handlers.
  Rendezvous meet(2);
  std::atomic<int> met{0};
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(pump.dispatch([&] {
      if (meet.arrive_and_wait()) ++met;
    }),
              0);
  }
  ASSERT_TRUE(aro::test::wait_for([&] { return met == 2; }));

  const std::regex thread_line(
      "\t(\\S+) total-time=( *[0-9]+), user-time=( *[0-9]+),  kernel-time=( *[0-9]+) "
      "\\[microseconds\\]");
  const std::regex summary(
      " name=       stats, thread-count=  2, ios-count=  1 total-time=( *[0-9]+) microseconds");

  std::ostringstream verbose;
  pump.print(verbose, 1);
  std::istringstream lines(verbose.str());
  std::string line;
  long long sum = 0;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(std::getline(lines, line));
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, thread_line)) << line;
    // Groups 2 to 4 are the total, user and kernel times, each padded with blanks to 16
    // characters: 1500 is printed as 12 blanks and 4 digits.
    for (int k = 2; k <= 4; ++k) EXPECT_EQ(m[k].length(), 16) << line;
    long long total = std::stoll(m[2]);
    EXPECT_EQ(total, std::stoll(m[3]) + std::stoll(m[4]));
    sum += total;
  }
  ASSERT_TRUE(std::getline(lines, line));
  std::smatch m;
  ASSERT_TRUE(std::regex_match(line, m, summary)) << line;
  EXPECT_EQ(m[1].length(), 16);
  // The summary must equal the sum of the printed thread totals exactly, so both have to come from
  // the same readings.
  EXPECT_EQ(std::stoll(m[1]), sum);
  EXPECT_FALSE(std::getline(lines, line));
  EXPECT_EQ(verbose.str().back(), '\n');

  std::ostringstream quiet;
  pump.print(quiet, 0);
  std::string quiet_text = quiet.str();
  ASSERT_FALSE(quiet_text.empty());
  EXPECT_EQ(quiet_text.back(), '\n');
  // regex_match has to cover the whole text and the summary pattern has no line end. Level 0
  // therefore prints the summary alone, without thread lines.
  quiet_text.pop_back();
  EXPECT_TRUE(std::regex_match(quiet_text, summary)) << quiet_text;

  // Threads that have ended can no longer be read; a joined thread's task
  // may linger a moment in the kernel's table before it goes.
  ASSERT_EQ(pump.stop(1), 0);
  // After stop the two threads are still listed and counted, but each line reads ERROR and adds
  // nothing to the total.
  const std::regex ended_text(
      "(\t\\S+ ERROR\n){2} name=       stats, thread-count=  2, ios-count=  1 "
      "total-time=               0 microseconds\n");
  std::string ended;
  EXPECT_TRUE(aro::test::wait_for([&] {
    std::ostringstream text;
    pump.print(text, 1);
    // Kept outside the lambda so that a failure shows the last text printed.
    ended = text.str();
    return std::regex_match(ended, ended_text);
  })) << ended;
  EXPECT_EQ(pump.fini(), 0);
}

}  // namespace
