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

}  // namespace
}  // namespace bo::svc::upload
