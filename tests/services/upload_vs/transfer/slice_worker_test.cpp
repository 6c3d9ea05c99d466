// The end of a run of slice workers: the last worker decides it only once
// every other thread of the run is done, so that nothing of the task runs
// on once the window layer sees it end.

#include "services/upload_vs/transfer/slice_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

#include "services/upload_vs/controller/vesto_upload_ctrl.h"
#include "tests/support/test_env.h"

namespace bo::svc::upload {
namespace {

using namespace std::chrono_literals;

TEST(SliceWorker, TheRunEndsOnlyOnceEveryOtherThreadOfTheTaskIsDone) {
  Vesto_Upload_Ctrl ctrl;
  Task_Record record;
  record.id = "7";
  const Task_Ptr task = std::make_shared<UploadingTask>(std::move(record));
  ctrl.lists().append(task);
  ASSERT_EQ(ctrl.lists().admit(task, 3, 4), Task_Lists::Admission::started);
  ctrl.lists().digest_ended();
  task->begin_slices();
  task->pause();
  // Another thread of the run (the task's thread, or a worker that has
  // ended its transfer) is still on its way out.
  std::promise<void> let_go;
  std::shared_future<void> go = let_go.get_future().share();
  ASSERT_TRUE(ctrl.start_thread([go] { go.wait(); }, task.get()));
  // The last worker ends the run.
  std::atomic<bool> ended{false};
  ASSERT_TRUE(ctrl.start_thread(
      [&] {
        conclude_run(task, ctrl);
        ended = true;
      },
      task.get()));
  // Not while the other thread runs: the pause is not yet over.
  EXPECT_FALSE(aro::test::wait_for([&] { return ended.load(); }, 1s));
  EXPECT_EQ(task->state(), "99");
  let_go.set_value();
  ASSERT_TRUE(aro::test::wait_for([&] { return ended.load(); }, 20s));
  EXPECT_EQ(task->state(), "5");
  EXPECT_EQ(ctrl.lists().running_count(), 0);
}

}  // namespace
}  // namespace bo::svc::upload
