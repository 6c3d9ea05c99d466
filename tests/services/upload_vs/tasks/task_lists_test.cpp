// The uploading list while a load of the uploading file has it out: a task
// that ends meanwhile must not come back from the file, which still holds
// it until the next write.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "services/upload_vs/tasks/task_lists.h"

namespace bo::svc::upload {
namespace {

Task_Ptr task_with_id(const std::string& id) {
  Task_Record r;
  r.id = id;
  return std::make_shared<UploadingTask>(std::move(r));
}

constexpr int MAX_RUNNING = 3;
constexpr int PROCESSORS = 4;

// A task listed and started, its digest made: it runs.
Task_Ptr running_task(Task_Lists& lists) {
  const Task_Ptr task = task_with_id("7");
  lists.append(task);
  EXPECT_EQ(lists.admit(task, MAX_RUNNING, PROCESSORS), Task_Lists::Admission::started);
  lists.digest_ended();
  return task;
}

TEST(TaskLists, ATaskThatEndsWhileALoadHasTheListOutStaysOut) {
  Task_Lists lists;
  const Task_Ptr done = task_with_id("7");
  lists.append(done);
  // The load takes the list out; the task ends and leaves meanwhile.
  const auto taken = lists.take_all();
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_FALSE(lists.remove(done));
  // The file, not yet written again, still holds it: the load's copy and
  // the kept object alike stay out.
  lists.append_loaded({task_with_id("7"), done, task_with_id("8")});
  EXPECT_EQ(lists.uploading_ids(), std::vector<std::string>{"8"});
}

TEST(TaskLists, AnEndingTaskTakesTheCopyALoadPutInItsPlace) {
  Task_Lists lists;
  const Task_Ptr done = task_with_id("7");
  lists.append(done);
  lists.take_all();
  // The load read the task back as a new object before it left.
  lists.append_loaded({task_with_id("7")});
  EXPECT_TRUE(lists.remove(done));
  EXPECT_TRUE(lists.uploading_ids().empty());
}

TEST(TaskLists, OnceTheFileIsWrittenALoadedTaskOfThatIdIsTakenAgain) {
  Task_Lists lists;
  const Task_Ptr removed = task_with_id("7");
  lists.append(removed);
  ASSERT_EQ(lists.take_named({"7"}).size(), 1u);
  lists.append_loaded({task_with_id("7")});
  EXPECT_TRUE(lists.uploading_ids().empty());
  // Written without it: what the file holds from now on is the list's.
  ASSERT_TRUE(lists.to_save().has_value());
  lists.append_loaded({task_with_id("7")});
  EXPECT_EQ(lists.uploading_ids(), std::vector<std::string>{"7"});
}

// A start that comes after a run has ended but before that run gave its
// place back: the run before must not give back the new run's place, or the
// scheduler counts a running upload for ever once the new run ends.
TEST(TaskLists, AStartBetweenARunsEndAndItsGivingBackIsCountedOnce) {
  Task_Lists lists;
  const Task_Ptr task = running_task(lists);
  ASSERT_EQ(lists.running_count(), 1);
  // Paused; its last worker concludes the run (it gives its place back
  // after, with no lock held).
  task->pause();
  const UploadingTask::Worker_End end = task->conclude_workers(nullptr);
  ASSERT_TRUE(end.ending.give_back);
  // The window starts it again in between.
  lists.admit(task, MAX_RUNNING, PROCESSORS);
  lists.run_ended(task);
  // The ending's schedule offers the waiting tasks again.
  lists.admit_listed(false, MAX_RUNNING, PROCESSORS);
  lists.digest_ended();
  EXPECT_EQ(lists.running_count(), 1);
  EXPECT_EQ(task->state_code(), TASK_RUNNING);
  // The new run ends: nothing runs any more.
  task->pause();
  task->conclude_workers(nullptr);
  lists.run_ended(task);
  EXPECT_EQ(lists.running_count(), 0);
}

// The site has the video: until the task has left the list, the window may
// still pause, start, change or remove it (a pause-all, a start-all). None
// of that may change its "9", or start it again: it would be reported
// paused or waiting, and then leave the list that way.
TEST(TaskLists, ADoneTaskStaysDoneUntilItLeavesTheList) {
  Task_Lists lists;
  const Task_Ptr task = running_task(lists);
  // The last worker checks and commits.
  ASSERT_TRUE(task->conclude_workers(nullptr).finish);
  const Run_Ending ending = task->end_finish(true, nullptr, nullptr);
  ASSERT_EQ(ending.after, After_Run::remove_done);
  lists.run_ended(task);
  ASSERT_EQ(task->state(), "9");
  // Before the finishing thread takes it out of the list:
  task->pause();
  EXPECT_EQ(lists.admit(task, MAX_RUNNING, PROCESSORS), Task_Lists::Admission::refused);
  EXPECT_EQ(lists.admit_listed(true, MAX_RUNNING, PROCESSORS).size(), 0u);
  EXPECT_FALSE(task->apply_change(Task_Change{}, 1, ""));
  // Its finishing thread retires it, not the remover.
  EXPECT_FALSE(task->mark_removed());
  EXPECT_EQ(task->state(), "9");
  EXPECT_EQ(task->state_code(), TASK_DONE);
  EXPECT_EQ(lists.running_count(), 0);
}

}  // namespace
}  // namespace bo::svc::upload
