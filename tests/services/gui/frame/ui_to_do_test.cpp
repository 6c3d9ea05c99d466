// Work handed to the UI thread through the main frame.

#include "services/gui/core/ui_to_do.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>

#include "services/gui/main/mainframe/mainframe.h"
#include "services/gui/core/ui_registry.h"
#include "tests/services/gui/frame/recording_host.h"
#include "tests/support/test_env.h"

namespace {

using namespace std::chrono_literals;
using KGloble::ui_to_do_param;

// Both texts are compared whole with recorded warnings, so a change of wording in the code under
// test must be repeated here.
const char* const kPostDropped = "UiToDoPostMode error:ui exited!";
const char* const kSendDropped = "UiToDoSendMode error:ui exited!";

// Qt's warnings, from any thread.
std::mutex g_messagesLock;
// Guarded by g_messagesLock. SetUp empties it, so each test counts from zero.
std::vector<std::string> g_messages;

// Qt calls the handler on whichever thread logs, hence the lock. Messages of other types are
// swallowed while the handler is installed.
void recordMessage(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type != QtWarningMsg) return;
  std::lock_guard<std::mutex> guard(g_messagesLock);
  g_messages.push_back(text.toStdString());
}

// Counts whole-text matches only: each comparison adds 1 or 0, and a longer message that contains
// the text adds nothing.
int countMessages(const std::string& text) {
  std::lock_guard<std::mutex> guard(g_messagesLock);
  int n = 0;
  for (const std::string& m : g_messages) n += m == text;
  return n;
}

// Waits for a condition while the UI thread keeps serving its queue.
bool serveUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
  // Each check serves the queue before it looks at the condition. A worker blocked in a send needs
  // this thread to run its work, so a plain join in its place would leave both waiting for each
  // other.
  return aro::test::wait_for(
      [&] {
        QCoreApplication::processEvents();
        return done();
      },
      timeout);
}

// Runs the application's loop until it has handled what is queued now; the
// loop's end is what the program sees when the user quits.
void runLoopToItsEnd() {
  // The exit is queued rather than called because it only has an effect on a loop that is already
  // running.
  QMetaObject::invokeMethod(
      qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
  QCoreApplication::exec();
}

class UiToDoTest : public testing::Test {
 protected:
  // The registry is reset and the handler installed before the frame exists, so warnings from its
  // construction are recorded too.
  void SetUp() override {
    UiRegistry::instance().reset();
    {
      std::lock_guard<std::mutex> guard(g_messagesLock);
      g_messages.clear();
    }
    previous_ = qInstallMessageHandler(recordMessage);
    frame_ = std::make_unique<MainFrame>("Aro://|user|");
  }

  void TearDown() override {
    // The frame goes first, while recordMessage is still installed and the queue can still be
    // drained afterwards.
    frame_.reset();
    // Drop what the tests left queued and clear a quit the loop never saw.
    QCoreApplication::processEvents();
    if (quitCalled_) runLoopToItsEnd();
    qInstallMessageHandler(previous_);
  }

  // Tests close the frame through this helper so that TearDown knows it has to run the loop once
  // more.
  void quit() {
    quitCalled_ = true;
    frame_->closeMainFrame();
  }

  Recording_Host host_;
  std::unique_ptr<MainFrame> frame_;
  QtMessageHandler previous_ = nullptr;
  bool quitCalled_ = false;
};

}  // namespace

TEST_F(UiToDoTest, PostFromTheUiThreadRunsLaterSendRunsAtOnce) {
  int posted = 0;
  int sent = 0;
  // A post only queues, even when the caller is the UI thread, so the counter stays 0 until the
  // events are processed.
  KGloble::ui_to_do_post(ui_to_do_param([&] { ++posted; }));
  EXPECT_EQ(posted, 0);
  // A send from the UI thread has to run inline: waiting for its own queue to serve it would never
  // end.
  KGloble::ui_to_do_send(ui_to_do_param([&] { ++sent; }));
  EXPECT_EQ(sent, 1);
  QCoreApplication::processEvents();
  EXPECT_EQ(posted, 1);
}

TEST_F(UiToDoTest, WorkerSendReturnsOnlyAfterTheWorkRanOnTheUiThread) {
  std::atomic<bool> ranOnUi{false};
  std::atomic<bool> sawWorkDone{false};
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    KGloble::ui_to_do_send(ui_to_do_param([&] { ranOnUi = is_ui_thread(); }));
    // Read straight after the send returns. If the send came back early, this would store false
    // even though ranOnUi turns true later, which the check on ranOnUi alone would not show.
    sawWorkDone = ranOnUi.load();
    finished = true;
  });
  EXPECT_TRUE(serveUntil([&] { return finished.load(); }));
  worker.join();
  EXPECT_TRUE(ranOnUi);
  EXPECT_TRUE(sawWorkDone);
}

TEST_F(UiToDoTest, WorkerPostRunsOnTheUiThread) {
  std::atomic<bool> ran{false};
  std::atomic<bool> onUi{false};
  std::thread worker([&] {
    KGloble::ui_to_do_post(ui_to_do_param([&] {
      // Set before ran, so a test thread that sees ran as true also sees the final value of onUi.
      onUi = is_ui_thread();
      ran = true;
    }));
  });
  // The join needs no serving of the queue because a post does not wait. The work is still only
  // queued afterwards, which is why ran must be false.
  worker.join();
  EXPECT_FALSE(ran);
  EXPECT_TRUE(serveUntil([&] { return ran.load(); }));
  EXPECT_TRUE(onUi);
}

TEST_F(UiToDoTest, EmptyRequestsRunNothingAndWarnNothing) {
  KGloble::ui_to_do_post(ui_to_do_param());
  KGloble::ui_to_do_send(ui_to_do_param());
  // A parameter built around an empty std::function must count as empty too; calling such a
  // function would throw std::bad_function_call.
  KGloble::ui_to_do_send(ui_to_do_param(std::function<void()>()));
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    // With nothing to run, the worker's send must still return, or finished is never set and the
    // wait times out.
    KGloble::ui_to_do_send(ui_to_do_param());
    finished = true;
  });
  EXPECT_TRUE(serveUntil([&] { return finished.load(); }));
  worker.join();
  QCoreApplication::processEvents();
  EXPECT_EQ(countMessages(kPostDropped) + countMessages(kSendDropped), 0);
}

TEST_F(UiToDoTest, AfterQuitEveryRequestFromAnyThreadWarnsOnceAndRunsNothing) {
  // The frame object still exists in this test; the requests are refused because it was closed,
  // not because it was destroyed.
  quit();
  struct Case {
    const char* name;
    bool send;
    bool fromWorker;
    const char* warning;
  };
  const Case cases[] = {
      {"post on the UI thread", false, false, kPostDropped},
      {"send on the UI thread", true, false, kSendDropped},
      {"post from a worker", false, true, kPostDropped},
      {"send from a worker", true, true, kSendDropped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Messages pile up over the cases and each text serves two of them, so the check is relative:
    // the third case starts at 1 and expects 2.
    const int before = countMessages(c.warning);
    std::atomic<int> ran{0};
    auto call = [&] {
      ui_to_do_param work([&] { ++ran; });
      if (c.send)
        KGloble::ui_to_do_send(work);
      else
        KGloble::ui_to_do_post(work);
    };
    if (c.fromWorker) {
      std::thread worker(call);
      worker.join();  // a dropped send returns at once
    } else {
      call();
    }
    // Would run work that had been queued by mistake, so a count of 0 afterwards means dropped and
    // not just pending.
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(countMessages(c.warning), before + 1);
  }
}

TEST_F(UiToDoTest, QueuedWorkStillRunsAfterQuitWhileTheLoopRuns) {
  int ran = 0;
  KGloble::ui_to_do_post(ui_to_do_param([&] { ++ran; }));
  // The order matters: work accepted before the quit keeps its place in the queue, and only
  // requests made after it are refused.
  quit();
  QCoreApplication::processEvents();
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(countMessages(kPostDropped), 0);
}

TEST_F(UiToDoTest, SendAfterTheLoopEndedReturnsAsDropped) {
  runLoopToItsEnd();
  std::atomic<int> ran{0};
  std::thread worker([&] { KGloble::ui_to_do_send(ui_to_do_param([&] { ++ran; })); });
  // Nothing serves the queue during this join, so the worker's send has to return by itself once
  // the loop has ended.
  worker.join();
  KGloble::ui_to_do_send(ui_to_do_param([&] { ++ran; }));
  KGloble::ui_to_do_post(ui_to_do_param([&] { ++ran; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(ran, 0);
  // One send came from the worker and one from the UI thread, so two warnings; the single post
  // gives one of its own text.
  EXPECT_EQ(countMessages(kSendDropped), 2);
  EXPECT_EQ(countMessages(kPostDropped), 1);
}

TEST_F(UiToDoTest, WaitingSenderIsReleasedWhenTheLoopEnds) {
  std::atomic<int> ran{0};
  std::atomic<bool> returned{false};
  // Held outside the queued lambda because the thread starts inside the loop but is joined after
  // exec has returned.
  std::unique_ptr<std::thread> worker;
  int postedBeforeEnd = 0;
  // Inside the loop: a worker's send gets queued, then the loop is told to
  // end before it reaches that request.
  QMetaObject::invokeMethod(
      qApp,
      [&] {
        KGloble::ui_to_do_post(ui_to_do_param([&] { ++postedBeforeEnd; }));
        worker = std::make_unique<std::thread>([&] {
          KGloble::ui_to_do_send(ui_to_do_param([&] { ++ran; }));
          returned = true;
        });
        // Makes sure the send is already waiting when the loop ends; otherwise it could arrive
        // later and be refused on entry, which is another case. The UI thread is busy in this
        // lambda, so it cannot serve the send meanwhile.
        aro::test::wait_for([] { return KGloble::ui_to_do_waiting_sends() == 1; });
        QCoreApplication::exit(0);
      },
      Qt::QueuedConnection);
  QCoreApplication::exec();
  ASSERT_TRUE(worker);
  // Waits without serving the queue, so the release must come from the end of the loop itself.
  EXPECT_TRUE(aro::test::wait_for([&] { return returned.load(); }, 5s));
  worker->join();
  QCoreApplication::processEvents();
  EXPECT_EQ(ran, 0);
  // The work posted before the end is discarded as well: the later processEvents does not bring it
  // back.
  EXPECT_EQ(postedBeforeEnd, 0);
  EXPECT_EQ(countMessages(kSendDropped), 1);
  EXPECT_EQ(KGloble::ui_to_do_waiting_sends(), 0u);
}

TEST_F(UiToDoTest, WaitingSenderIsReleasedWhenTheFrameGoes) {
  std::atomic<int> ran{0};
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    KGloble::ui_to_do_send(ui_to_do_param([&] { ++ran; }));
    returned = true;
  });
  // The frame may only go once the sender is blocked, or the test would cover a request made
  // without a frame instead of a waiting one.
  ASSERT_TRUE(aro::test::wait_for([] { return KGloble::ui_to_do_waiting_sends() == 1; }));
  frame_.reset();
  EXPECT_TRUE(aro::test::wait_for([&] { return returned.load(); }, 5s));
  worker.join();
  QCoreApplication::processEvents();
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(countMessages(kSendDropped), 1);
}

// A send's work on the UI thread waits for another worker that posts: no
// lock may be held by the waiting sender, or the poster never gets through.
TEST_F(UiToDoTest, WorkWaitingForAPostingWorkerFinishes) {
  std::atomic<bool> posterDone{false};
  std::atomic<bool> workSawPoster{false};
  std::atomic<bool> senderReturned{false};
  std::thread poster;
  std::thread sender([&] {
    // This work holds the UI thread until the poster is through. If the waiting sender kept a lock
    // that a post needs, the inner wait would run out after 5 s and workSawPoster would be false.
    KGloble::ui_to_do_send(ui_to_do_param([&] {
      poster = std::thread([&] {
        KGloble::ui_to_do_post(ui_to_do_param([] {}));
        posterDone = true;
      });
      workSawPoster = aro::test::wait_for([&] { return posterDone.load(); }, 5s);
    }));
    senderReturned = true;
  });
  // Longer than the 5 s inside the work, so on a failure the inner wait gives up first and the
  // sender can still be joined.
  EXPECT_TRUE(serveUntil([&] { return senderReturned.load(); }, 10s));
  sender.join();
  // The poster is started by the sent work, so there is nothing to join if that work never ran.
  if (poster.joinable()) poster.join();
  EXPECT_TRUE(workSawPoster);
}

TEST_F(UiToDoTest, SendsFromTwoWorkersRunOneAfterTheOther) {
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> done{0};
  auto work = [&] {
    // Work that starts while another is still inside sees a count of 2 and records an overlap; the
    // yield gives such an overlap a chance to happen.
    if (++inside > 1) ++overlaps;
    std::this_thread::yield();
    --inside;
  };
  std::vector<std::thread> workers;
  for (int i = 0; i < 2; ++i)
    workers.emplace_back([&] {
      for (int k = 0; k < 10; ++k) KGloble::ui_to_do_send(ui_to_do_param(work));
      ++done;
    });
  EXPECT_TRUE(serveUntil([&] { return done.load() == 2; }));
  for (std::thread& t : workers) t.join();
  EXPECT_EQ(overlaps, 0);
}

TEST_F(UiToDoTest, ThrowingWorkIsCaughtInBothSlots) {
  int after = 0;
  KGloble::ui_to_do_post(ui_to_do_param([] { throw std::runtime_error("posted"); }));
  // Shows that the queue carries on after the work before it threw.
  KGloble::ui_to_do_post(ui_to_do_param([&] { ++after; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(after, 1);
  // An int is thrown, so a handler for std::exception alone would not be enough.
  KGloble::ui_to_do_send(ui_to_do_param([] { throw 7; }));
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    // The exception arises on the UI thread while the worker waits; the worker must be released
    // all the same.
    KGloble::ui_to_do_send(ui_to_do_param([] { throw std::logic_error("sent"); }));
    returned = true;
  });
  EXPECT_TRUE(serveUntil([&] { return returned.load(); }));
  worker.join();
  // Work that threw did run, so it must not be reported as dropped.
  EXPECT_EQ(countMessages(kSendDropped), 0);
}
