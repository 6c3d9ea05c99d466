/*
 * Sends requests to a real manager and checks the notifications that come back and what becomes of
 * the clips it opened. The host entry copies notifications into a global list under a lock, while
 * an engine whose clip part answers by file name notes openings, additions and drops in Openings.
 * Adding runs on a worker, so the tests wait for the state-1 notification or stop the manager
 * before they judge the results. Holding an opening keeps the worker in the middle of a file while
 * a test clears the project or stops the manager.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/json/json_document.h"
#include "common/text/text_convert.h"
#include "tests/services/multimedia/module/empty_engine.h"
#include "services/multimedia/clip/clip_refusal.h"
#include "services/multimedia/module/manager.h"
#include "tests/services/multimedia/module/module_test_support.h"
#include "tests/support/test_env.h"

namespace mm = mev::svc::multimedia;
using aro::test::json_value;
using aro::test::request;

namespace {

// Notifications the manager sent through its host entry.
struct Notification {
  std::string message;
  std::string target;
  std::wstring payload;
};

// The host entry is a plain function that cannot reach the fixture, so its list is global; SetUp
// empties it for each test.
std::mutex g_lock;
std::vector<Notification> g_sent;

int record_host_entry(const char* message, std::intptr_t, std::intptr_t p2, std::intptr_t p3,
                      std::intptr_t p4) {
  std::lock_guard<std::mutex> guard(g_lock);
  Notification n;
  n.message = message;
  // A missing reply buffer is written into the message name, so the name check in progress() fails
  // on it.
  if (p2 == 0) n.message += " <no reply buffer>";
  if (p3 != 0) n.target = reinterpret_cast<const char*>(p3);
  // The target is a narrow string and the payload a wide one. Both are copied here, so the
  // sender's buffers need not outlive the call.
  if (p4 != 0) n.payload = reinterpret_cast<const wchar_t*>(p4);
  g_sent.push_back(std::move(n));
  return 0;
}

// Returns a copy, so a test can go through it while the worker adds more.
std::vector<Notification> sent() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_sent;
}

// What the opening engine below did; kept by the test, so it can be read
// after the manager has ended the engine.
class Openings {
 public:
  mm::Clip_Entry open(const std::wstring& file_name, int sort_id) {
    std::unique_lock<std::mutex> lock(lock_);
    // Counted before the wait and before the name is looked at: wait_opening() sees an opening
    // that is held, and one that will fail.
    ++opening_;
    changed_.notify_all();
    // The wait gives up the lock, so release() and the readers can get in while the worker is held
    // here.
    changed_.wait(lock, [this] { return !hold_; });
    mm::Clip_Entry entry;
    entry.file_name = file_name;
    entry.sort_id = sort_id;
    // A refused file uses up no id: the next good one gets the number it would have had.
    if (file_name.find(L"broken") != std::wstring::npos) {
      entry.refusal = mm::CLIP_REFUSAL_DAMAGED;
      return entry;
    }
    entry.id = next_id_++;
    entry.duration_us = 1000000;
    entry.thumbnail_addr = 4096;
    // Still a usable clip with an id: 1 s can be read of the 12 s the file lists.
    if (file_name.find(L"cut") != std::wstring::npos) {
      entry.damaged = true;
      entry.listed_duration_us = 12000000;
    }
    return entry;
  }
  void added(const std::vector<int>& ids) {
    std::lock_guard<std::mutex> guard(lock_);
    added_.insert(added_.end(), ids.begin(), ids.end());
  }
  void dropped(const std::vector<int>& ids) {
    std::lock_guard<std::mutex> guard(lock_);
    dropped_.insert(dropped_.end(), ids.begin(), ids.end());
  }

  // Must be called before the request, or the worker may be past its first file already.
  void hold() {
    std::lock_guard<std::mutex> guard(lock_);
    hold_ = true;
  }
  // Waits until n openings have begun, finished or not; false after 10 seconds, so a worker that
  // never starts fails the test rather than hanging it.
  bool wait_opening(int n) {
    std::unique_lock<std::mutex> lock(lock_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return opening_ >= n; });
  }
  void release() {
    std::lock_guard<std::mutex> guard(lock_);
    hold_ = false;
    changed_.notify_all();
  }
  std::vector<int> added() {
    std::lock_guard<std::mutex> guard(lock_);
    return added_;
  }
  std::vector<int> dropped() {
    std::lock_guard<std::mutex> guard(lock_);
    return dropped_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool hold_ = false;
  int opening_ = 0;
  int next_id_ = 100;
  std::vector<int> added_;
  std::vector<int> dropped_;
};

// Opens every file as a clip with ids from 100 on (a file named "broken"
// fails), optionally holding the first opening until released; the other
// concerns are the empty engine's.
class Opening_Clips : public mm::Empty_Clips {
 public:
  // Keeps a reference, so the Openings must outlive this object.
  Opening_Clips(mm::Empty_State& state, Openings& openings)
      : Empty_Clips(state), openings_(openings) {}
  mm::Clip_Entry open_clip(const std::wstring& file_name, int sort_id) override {
    return openings_.open(file_name, sort_id);
  }
  int add_opened_clips(const std::vector<int>& ids) override {
    openings_.added(ids);
    return 0;
  }
  void drop_opened_clips(const std::vector<int>& ids) override { openings_.dropped(ids); }

 private:
  Openings& openings_;
};

class AddClipsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      std::lock_guard<std::mutex> guard(g_lock);
      g_sent.clear();
    }
    folder_ = aro::test::make_temp_subdir("add");
    for (const char* name : {"a.mp4", "b.mp4", "c d.mp4", "broken.mp4", "cut.mp4"}) {
      // The content does not matter, since the test's engine never reads it; the files only have
      // to exist.
      aro::test::write_file(folder_ / name, "x");
    }
    manager_.set_host_entry(record_host_entry);
    // Takes the empty engine's parts and replaces the clips alone. This comes before any request,
    // so no clip is opened by the empty engine.
    mm::Engine_Concerns concerns = engine_.concerns();
    concerns.clips = &clips_;
    manager_.set_engine(concerns);
  }

  std::wstring path(const char* name) { return bo::common::to_wide((folder_ / name).string()); }

  // The count is given apart from the files, so a test can announce a wrong one. A file's sort_id
  // is its index in the list. Names go in without escaping, so they must hold no quote or
  // backslash.
  std::wstring payload(int count, const std::vector<std::wstring>& files) {
    std::wstring text = L"{\"count\":\"" + std::to_wstring(count) + L"\",\"clips\":[";
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (i) text += L",";
      text += L"{\"file_name\":\"" + files[i] + L"\",\"sort_id\":\"" + std::to_wstring(i) + L"\"}";
    }
    return text + L"]}";
  }

  // The "progress" values of the add-state notifications, and the state-1
  // payload (empty when none came).
  std::vector<std::wstring> progress(std::wstring* final_payload = nullptr) {
    std::vector<std::wstring> values;
    for (const Notification& n : sent()) {
      // Checks every notification sent so far, so one of another kind fails any test that calls
      // this.
      EXPECT_EQ(n.message, "service-find.mev-json");
      EXPECT_EQ(n.target, "gui.operationcontainer.add_clip_state");
      if (json_value(n.payload, L"state") == L"0")
        values.push_back(json_value(n.payload, L"progress"));
      if (json_value(n.payload, L"state") == L"1" && final_payload) *final_payload = n.payload;
    }
    return values;
  }

  bool finished() {
    for (const Notification& n : sent()) {
      if (json_value(n.payload, L"state") == L"1") return true;
    }
    return false;
  }

  std::filesystem::path folder_;
  // Declared before the clips that refer to it and the manager that uses them: members are
  // destroyed in reverse, so the manager goes first.
  Openings openings_;
  // The engine outlives the manager, which ends it when it stops.
  mm::Empty_Engine engine_;
  Opening_Clips clips_{engine_.state, openings_};
  mm::Manager manager_;
};

TEST_F(AddClipsTest, ReportsProgressPerExistingFileThenTheClipList) {
  Openings* opening = &openings_;

  const std::wstring text =
      payload(3, {path("a.mp4"), path("missing.mp4"), path("broken.mp4"), L""});
  EXPECT_EQ(request(manager_, "multimedia.add_clips", text), L"");
  ASSERT_TRUE(aro::test::wait_for([this] { return finished(); }));

  std::wstring final_payload;
  // The two existing files give 95 * 1 / 3 = 31 and 95 * 2 / 3 = 63, cut to whole numbers; the
  // missing file and the empty name report nothing. 100 comes with the end.
  EXPECT_EQ(progress(&final_payload), (std::vector<std::wstring>{L"31", L"63", L"100"}));
  // The refused file has no clip to add, so the engine is given the first one's id alone.
  EXPECT_EQ(opening->added(), (std::vector<int>{100}));

  bo::common::Json_Document document;
  ASSERT_TRUE(document.parse(final_payload));
  ASSERT_TRUE(document.select(L"clips"));
  EXPECT_EQ(document.item_string(L"id"), L"100");
  EXPECT_EQ(document.item_string(L"file_name"), path("a.mp4"));
  EXPECT_EQ(document.item_string(L"sort_id"), L"0");
  EXPECT_EQ(document.item_string(L"fade_id"), L"-1");
  EXPECT_EQ(document.item_string(L"duration"), L"1000000");
  EXPECT_EQ(document.item_string(L"thumbnail_addr"), L"4096");
  EXPECT_EQ(document.item_string(L"damaged"), L"0");
  ASSERT_TRUE(document.next());
  // A file that exists but cannot be opened: id -1, no duration or
  // thumbnail, and why.
  EXPECT_EQ(document.item_string(L"id"), L"-1");
  // The place in the request is kept: the missing file had 1, and its number is not given to the
  // next.
  EXPECT_EQ(document.item_string(L"sort_id"), L"2");
  EXPECT_EQ(document.item_string(L"duration"), L"");
  EXPECT_EQ(document.item_string(L"thumbnail_addr"), L"");
  EXPECT_EQ(document.item_string(L"refusal"), L"2");  // damaged
  // Neither the missing file nor the empty name has an entry in the list.
  EXPECT_FALSE(document.next());
}

// A file whose data ends early is taken at what can be read; its entry
// says so, with the length the file lists.
TEST_F(AddClipsTest, AFileTakenInPartIsMarkedDamagedWithItsListedLength) {
  EXPECT_EQ(request(manager_, "multimedia.add_clips", payload(1, {path("cut.mp4")})), L"");
  ASSERT_TRUE(aro::test::wait_for([this] { return finished(); }));
  std::wstring final_payload;
  progress(&final_payload);
  bo::common::Json_Document document;
  ASSERT_TRUE(document.parse(final_payload));
  ASSERT_TRUE(document.select(L"clips"));
  EXPECT_EQ(document.item_string(L"duration"), L"1000000");
  EXPECT_EQ(document.item_string(L"damaged"), L"1");
  EXPECT_EQ(document.item_string(L"listed_duration"), L"12000000");
}

TEST_F(AddClipsTest, ProgressNeverPassesNinetyFiveBeforeTheEnd) {
  struct Case {
    int count;
    std::vector<std::wstring> expected;
  };
  // The values match 95 * n / d, with d the larger of the count and the number of files there: two
  // files give 47 and 95, three give 31, 63 and 95 even when the count is too low.
  const Case cases[] = {
      {2, {L"47", L"95", L"100"}},
      {0, {L"31", L"63", L"95", L"100"}},  // a count of 0 counts as 1; three files are there
      {1, {L"31", L"63", L"95", L"100"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    {
      std::lock_guard<std::mutex> guard(g_lock);
      // Without this, finished() would find the end of the case before and return at once.
      g_sent.clear();
    }
    const std::vector<std::wstring> files =
        c.expected.size() == 3
            ? std::vector<std::wstring>{path("a.mp4"), path("b.mp4")}
            : std::vector<std::wstring>{path("a.mp4"), path("b.mp4"), path("c d.mp4")};
    EXPECT_EQ(request(manager_, "multimedia.add_clips", payload(c.count, files)), L"");
    ASSERT_TRUE(aro::test::wait_for([this] { return finished(); }));
    EXPECT_EQ(progress(), c.expected);
  }
}

TEST_F(AddClipsTest, UnparsablePayloadStartsNothing) {
  EXPECT_EQ(request(manager_, "multimedia.add_clips", L"{\"count\":"), L"");
  // Stopping first makes the empty list mean something: a worker that was merely slow would have
  // sent its notifications by now.
  manager_.on_stop();  // joins any worker
  EXPECT_TRUE(sent().empty());
}

TEST_F(AddClipsTest, ClearDuringTheWorkerDropsItsClips) {
  Openings* opening = &openings_;
  opening->hold();

  EXPECT_EQ(request(manager_, "multimedia.add_clips",
                    payload(3, {path("a.mp4"), path("b.mp4"), path("c d.mp4")})),
            L"");
  // The worker must be inside the first opening before the clear, so that the project changes
  // under a clip being opened.
  ASSERT_TRUE(opening->wait_opening(1));
  EXPECT_EQ(request(manager_, "multimedia.clear", L""), L"");
  // Has to come before on_stop(), which waits for the worker: a worker still held would never end.
  opening->release();
  manager_.on_stop();  // returns only once the worker has ended

  EXPECT_EQ(opening->added(), std::vector<int>());
  // Only the first file was opened; its clip goes back to the engine instead of into the changed
  // project.
  EXPECT_EQ(opening->dropped(), (std::vector<int>{100}));
  // The file being opened was reported; nothing after the project changed.
  EXPECT_EQ(progress(), (std::vector<std::wstring>{L"31"}));
  EXPECT_FALSE(finished());
}

TEST_F(AddClipsTest, StopJoinsTheWorkerAndRefusesNewOnes) {
  Openings* opening = &openings_;
  opening->hold();
  request(manager_, "multimedia.add_clips", payload(2, {path("a.mp4"), path("b.mp4")}));
  ASSERT_TRUE(opening->wait_opening(1));
  // Runs on a thread of its own, because it blocks until the worker ends and the worker is held
  // until this test releases it.
  auto stopped = std::async(std::launch::async, [this] { manager_.on_stop(); });
  // The release waits for this, so the worker finds the manager stopping as soon as its opening
  // returns and cannot go on to finish both files.
  ASSERT_TRUE(aro::test::wait_for([this] { return manager_.stopping(); }));
  opening->release();
  stopped.get();
  const std::size_t after_stop = sent().size();
  EXPECT_FALSE(finished());
  EXPECT_EQ(opening->dropped(), (std::vector<int>{100}));

  EXPECT_EQ(request(manager_, "multimedia.add_clips", payload(1, {path("a.mp4")})), L"");
  // A second stop would join a worker started by mistake, so a late notification could not slip
  // past the count below.
  manager_.on_stop();
  EXPECT_EQ(sent().size(), after_stop);
}

TEST_F(AddClipsTest, JumpedClipDataIsSentAsAnAddState) {
  EXPECT_EQ(request(manager_, "multimedia.get_jumped_clip_data", LR"({"mode":"1"})"), L"confirm");
  // The clip list, then the output-size choices.
  const std::vector<Notification> notifications = sent();
  ASSERT_GE(notifications.size(), 1u);
  EXPECT_EQ(notifications[0].target, "gui.operationcontainer.add_clip_state");
  EXPECT_EQ(json_value(notifications[0].payload, L"state"), L"1");
}

}  // namespace
